#!/usr/bin/env bash
# Runs a cross-built Windows program under Wine, the way the tests need it:
#
#   wine-run.sh [--prefix DIR] [--display] [--kill] PROGRAM.exe [ARGS...]
#
#   --prefix DIR  the Wine prefix to use; created on first use (default: wine-prefix beside
#                 the program)
#   --display     give the program a private virtual X display (Xvfb), for tests that open
#                 windows and inject input; never the desktop of whoever runs the tests
#   --kill        stop the prefix's Wine server and exit (no program)
#
# Without --display the program gets no display at all. Wine's own chatter is off, a crash
# ends the program at once instead of starting the Wine debugger, and the locale is
# zh_CN.UTF-8 so Wine's ANSI code page is 936 as on a Chinese Windows.
set -euo pipefail

prefix=""
display=0
kill_server=0
while [ $# -gt 0 ]; do
    case "$1" in
        --prefix)
            prefix="$2"
            shift 2
            ;;
        --display)
            display=1
            shift
            ;;
        --kill)
            kill_server=1
            shift
            ;;
        *)
            break
            ;;
    esac
done

if [ "$kill_server" -eq 0 ] && [ $# -eq 0 ]; then
    echo "usage: $0 [--prefix DIR] [--display] [--kill] PROGRAM.exe [ARGS...]" >&2
    exit 2
fi

if [ -z "$prefix" ]; then
    prefix="$(dirname "$1")/wine-prefix"
fi
# Wine wants the prefix as an absolute path.
prefix="$(realpath -m "$prefix")"

# Debian's wine64 package keeps its loader outside PATH; the wine package adds a launcher.
find_tool() {
    local name
    for name in "$@"; do
        if command -v "$name" >/dev/null 2>&1; then
            command -v "$name"
            return 0
        fi
        if [ -x "/usr/lib/wine/$name" ]; then
            echo "/usr/lib/wine/$name"
            return 0
        fi
    done
    return 1
}
wine="$(find_tool wine64 wine)" || {
    echo "wine-run: Wine is not installed (Debian: apt-get install wine64)" >&2
    exit 127
}
wineserver="$(find_tool wineserver64 wineserver)" || wineserver=""

export WINEPREFIX="$prefix"
export WINEARCH=win64
export WINEDEBUG=-all
export WINESERVER="${wineserver:-}"
[ -n "$WINESERVER" ] || unset WINESERVER
# No Mono or Gecko download prompts, no menu entries or file associations written into the
# user's home, and no debugger on a crash.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d;winedbg.exe=d"
unset DISPLAY WAYLAND_DISPLAY

if [ "$kill_server" -eq 1 ]; then
    if [ -d "$prefix" ] && [ -n "${WINESERVER:-}" ]; then
        "$WINESERVER" -k 2>/dev/null || true
    fi
    exit 0
fi

if ! locale -a 2>/dev/null | grep -qix 'zh_CN.utf-\?8'; then
    echo "wine-run: the zh_CN.UTF-8 locale is missing (scripts/setup.sh generates it)" >&2
    exit 1
fi
export LANG=zh_CN.UTF-8 LC_ALL=zh_CN.UTF-8

# The first run creates the prefix; programs started in parallel wait for it under a lock.
mkdir -p "$(dirname "$prefix")"
exec 9>"$prefix.lock"
flock 9
if [ ! -f "$prefix/.tapvane-ready" ]; then
    rm -rf "$prefix"
    "$wine" wineboot.exe -i </dev/null >/dev/null 2>&1
    aedebug='HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug'
    "$wine" reg.exe add "$aedebug" /v Auto /t REG_SZ /d 0 /f </dev/null >/dev/null 2>&1
    "$wine" reg.exe add "$aedebug" /v Debugger /t REG_SZ /d "" /f </dev/null >/dev/null 2>&1
    # There is no window manager on the virtual display: Wine then places windows itself
    # instead of waiting, seconds at a time, for a window manager to answer.
    "$wine" reg.exe add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f \
        </dev/null >/dev/null 2>&1
    [ -z "${WINESERVER:-}" ] || "$WINESERVER" -w
    touch "$prefix/.tapvane-ready"
fi
# A Wine server outlives its programs for a while, and so do the background programs the first
# program of a session starts (services, device drivers). Those would keep the output of that
# first program open, and CTest waits for its end of the output before it counts the test as
# finished. So the server is started here, detached, stays 30 s after the last program, and a
# throw-away program brings the background ones up with no output of anyone's.
if [ -n "${WINESERVER:-}" ] && "$WINESERVER" -p30 </dev/null >/dev/null 2>&1; then
    "$wine" cmd.exe /c exit </dev/null >/dev/null 2>&1 || true
fi
flock -u 9
exec 9>&-

if [ "$display" -eq 1 ]; then
    command -v xvfb-run >/dev/null 2>&1 || {
        echo "wine-run: xvfb-run is missing (Debian: apt-get install xvfb xauth)" >&2
        exit 127
    }
    # The Wine server of the prefix keeps the display of the first program that needed
    # one; with a fresh display per run it must not outlive the run.
    status=0
    xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" "$wine" "$@" || status=$?
    [ -z "${WINESERVER:-}" ] || "$WINESERVER" -k 2>/dev/null || true
    exit "$status"
fi
# Now and then, on a loaded machine, a program under Wine ends at once: a non-zero status after
# a tenth of a second, and not a byte of output. A test program that ran writes to stdout
# before anything else (Google Test prints its filter first), so a run that failed
# with nothing on stdout is run once more, with a line on stderr; anything else is the
# program's own result. Its stdout is passed on as it comes; stderr is left as it is.
out="$(mktemp)"
trap 'rm -f "$out"' EXIT
for attempt in 1 2; do
    set +e
    "$wine" "$@" | tee "$out"
    status=${PIPESTATUS[0]}
    set -e
    if [ "$status" -eq 0 ] || [ -s "$out" ] || [ "$attempt" -eq 2 ]; then
        break
    fi
    echo "wine-run: $(basename "$1") ended with status $status before it wrote anything;" \
        "running it once more" >&2
done
exit "$status"
