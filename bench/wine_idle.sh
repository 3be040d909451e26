#!/usr/bin/env bash
# How much CPU the idle Windows program costs: starts Tapvane.exe under Wine on a private
# virtual display, lets it settle, then lets it idle for a while and prints the CPU time per
# second of its process and of the Wine server (from /proc), and the size of the executable.
# Prints figures only; nothing is asserted.
#
#   bench/wine_idle.sh [BUILD_DIR] [SECONDS]     (default: build-win, 10 s)
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(realpath "${1:-$here/build-win}")"
seconds="${2:-10}"
exe="$build/bin/Tapvane.exe"
prefix="$build/wine-prefix-bench"
[ -f "$exe" ] || { echo "no $exe: build the Windows program first (scripts/setup.sh test)" >&2; exit 1; }

work="$(mktemp -d)"
runner=""
cleanup() {
    "$here/tools/wine-run.sh" --kill --prefix "$prefix" || true
    [ -z "$runner" ] || wait "$runner" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# A program folder with a few bound positions, no hint sound.
cp "$exe" "$build"/bin/*.txt "$work/"
printf '[Main]\r\nClickHintSound=0\r\n' >"$work/Tapvane.ini"
printf '100 100 \xc4\xac\xc8\xcf F3\r\n200 200 \xc4\xac\xc8\xcf F4\r\n300 300 \xc4\xac\xc8\xcf Ctrl+F5\r\n' \
    >"$work/Tapvane.txt"

"$here/tools/wine-run.sh" --display --prefix "$prefix" "$work/Tapvane.exe" >/dev/null 2>&1 &
runner=$!

# The processes of this prefix, found by the prefix in their environment.
prefix_pids() {
    local pid
    for pid in $(ls /proc | grep -E '^[0-9]+$'); do
        { tr '\0' '\n' <"/proc/$pid/environ"; } 2>/dev/null | grep -qx "WINEPREFIX=$prefix" &&
            echo "$pid"
    done
    return 0
}
pid_named() {  # the prefix's process whose name matches the pattern $1 (Wine names a
    local pid name  # program's process after the program)
    for pid in $(prefix_pids); do
        name="$(cat "/proc/$pid/comm" 2>/dev/null || true)"
        # shellcheck disable=SC2053
        [[ "$name" == $1 ]] && { echo "$pid"; return 0; }
    done
    return 1
}
# Nanoseconds on the CPU so far (the scheduler's own count).
cpu_ns() {
    awk '{print $1}' "/proc/$1/schedstat" 2>/dev/null || echo 0
}

program=""
for _ in $(seq 300); do
    program="$(pid_named Tapvane.exe || true)"
    [ -n "$program" ] && break
    sleep 0.1
done
[ -n "$program" ] || { echo "Tapvane.exe did not start" >&2; exit 1; }
server="$(pid_named "wineserver*" || true)"
sleep 5  # start-up: loading, first drawing, the hint window

p0=$(cpu_ns "$program"); s0=$( [ -n "$server" ] && cpu_ns "$server" || echo 0 )
t0=$(date +%s%N)
sleep "$seconds"
p1=$(cpu_ns "$program"); s1=$( [ -n "$server" ] && cpu_ns "$server" || echo 0 )
t1=$(date +%s%N)

elapsed_ms=$(( (t1 - t0) / 1000000 ))
awk -v p=$((p1 - p0)) -v s=$((s1 - s0)) -v ms="$elapsed_ms" -v size="$(stat -c %s "$exe")" 'BEGIN {
    printf "Tapvane.exe idle under Wine for %.1f s\n", ms / 1000
    printf "  program:    %.3f ms CPU per second (%.3f%% of one core)\n", p / 1e6 / (ms / 1000), p / 1e4 / ms
    printf "  wineserver: %.3f ms CPU per second (%.3f%% of one core)\n", s / 1e6 / (ms / 1000), s / 1e4 / ms
    printf "  Tapvane.exe: %d bytes\n", size
}'
