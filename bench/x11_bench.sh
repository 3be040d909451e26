#!/usr/bin/env bash
# Latency from a key press to the click, idle CPU of the program and the X server, and the
# program's memory, measured on a private Xvfb with a window manager and a tray host.
# Run after a build: bash bench/x11_bench.sh [build folder]
set -euo pipefail
build="${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/build}"
exec "$build/tests/e2e/x11_bench" --gtest_brief=1
