#!/usr/bin/env bash
# scripts/setup.sh's run_program without a display: the virtual X server, the window manager and
# the tray host it starts must be gone once the program has ended, whether the program quit by
# itself or the user pressed Ctrl+C. A stand-in program takes the real one's place.
set -euo pipefail

setup_script="$1"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/build/bin"
cat >"$work/build/bin/Tapvane" <<'PROGRAM'
#!/usr/bin/env bash
[ "${1:-}" = --screenshot-main ] && exit 0
# Tells the test whether an X server serves its display, then quits or waits to be stopped.
if [ -e "/tmp/.X11-unix/X${DISPLAY#:}" ]; then
    echo served >"$RUN_TEST_DIR/display"
else
    echo "nothing on $DISPLAY" >"$RUN_TEST_DIR/display"
fi
[ "$RUN_TEST_MODE" = quit ] && exit 0
exec sleep 600
PROGRAM
chmod +x "$work/build/bin/Tapvane"

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# Waits up to $1 seconds for the command that follows to succeed.
within() {
    local seconds=$1
    shift
    for _ in $(seq $((seconds * 10))); do
        "$@" && return 0
        sleep 0.1
    done
    "$@"
}

session_empty() { [ -z "$(ps -o pid= -s "$1")" ]; }

# Starts run_program in a session of its own and prints the session's id. A command started in
# the background ignores SIGINT; one typed at a terminal does not, so that is undone.
start_run() {
    rm -f "$work/display"
    RUN_TEST_DIR="$work" RUN_TEST_MODE="$1" setsid env --default-signal=INT bash -c '
        unset DISPLAY
        source "$1"
        build="$2"
        run_program' run "$setup_script" "$work/build" >"$work/output" 2>&1 &
    echo $!
}

check_display_was_served() {
    within 20 test -s "$work/display" || {
        fail "$1: the program never started"
        return
    }
    [ "$(cat "$work/display")" = served ] || fail "$1: $(cat "$work/display") while it ran"
}

# The program quits by itself.
sid=$(start_run quit)
check_display_was_served "quit"
within 30 session_empty "$sid" || {
    fail "quit: left running: $(ps -o pid=,args= -s "$sid" | tr '\n' ';')"
    pkill -KILL -s "$sid" || true
}

# Ctrl+C: the terminal sends SIGINT to the whole foreground process group.
sid=$(start_run wait)
check_display_was_served "Ctrl+C"
kill -INT -- "-$sid"
within 30 session_empty "$sid" || {
    fail "Ctrl+C: left running: $(ps -o pid=,args= -s "$sid" | tr '\n' ';')"
    pkill -KILL -s "$sid" || true
}

[ "$failures" -eq 0 ] && echo "run_program stops its helpers: ok"
exit "$failures"
