#!/usr/bin/env bash
# Latency from a key press to the click, the program's CPU while the user types into another
# window, idle CPU of the program and the X server, the program's memory, and missed and extra
# clicks of short taps on a busy machine, each with a one-line and with a full list, measured on
# a private Xvfb with a window manager and a tray host.
# Run after a build: bash bench/x11_bench.sh [build folder]
set -euo pipefail
build="${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/build}"
exec "$build/tests/e2e/x11_bench" --gtest_brief=1
