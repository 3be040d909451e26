#!/usr/bin/env bash
# Latency from a hotkey's press to the click on a private headless KDE Plasma session through the
# desktop portals (KWin, PipeWire, xdg-desktop-portal with its KDE backend), and the idle
# program's CPU there.
# Run after a build: bash bench/kde_bench.sh [build folder]
set -euo pipefail
build="${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/build}"
exec "$build/tests/portal/kde_bench" --gtest_brief=1
