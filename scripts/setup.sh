#!/usr/bin/env bash
# One entry point for a new machine: installs what the build needs (Debian 12 packages),
# builds, and then either runs the program ("run") or the whole test suite ("test").
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
mode="${1:-}"
build="${TAPVANE_BUILD_DIR:-$here/build}"

packages_common=(build-essential cmake pkg-config googletest git libcurl4-openssl-dev)
# The X11 backend's libraries, and the virtual X server its tests run on.
packages_x11=(libx11-dev libxtst-dev libxi-dev)
# The Qt 6 front end; Noto CJK brings the monospaced font whose Chinese is two columns wide.
packages_x11+=(qt6-base-dev libxcb1-dev fonts-noto-cjk)
packages_x11_test=(xvfb openbox trayer)

as_root() {
    if [ "$(id -u)" -eq 0 ]; then
        "$@"
    elif command -v sudo >/dev/null 2>&1; then
        sudo "$@"
    else
        echo "需要 root 权限安装依赖 (install as root, or install sudo): $*" >&2
        exit 1
    fi
}

install_packages() {
    local missing=()
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    if [ "${#missing[@]}" -gt 0 ]; then
        echo "Installing: ${missing[*]}"
        as_root env DEBIAN_FRONTEND=noninteractive apt-get update -q
        as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
    fi
}

configure_and_build() {
    cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
    cmake --build "$build" -j "$(nproc)"
}

# Starts the program on the user's display; without one, on a virtual X server with a window
# manager and a tray host, saving a picture of the main window so a headless machine shows it.
run_program() {
    local exe="$build/bin/Tapvane"
    if [ -n "${DISPLAY:-}" ]; then
        exec "$exe"
    fi
    local ready pids=()
    ready=$(mktemp)
    Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x1024x24 3>"$ready" >/dev/null 2>&1 &
    pids+=($!)
    for _ in $(seq 100); do [ -s "$ready" ] && break; sleep 0.1; done
    export DISPLAY=":$(head -n1 "$ready")"
    rm -f "$ready"
    trap 'kill "${pids[@]}" 2>/dev/null' EXIT
    openbox >/dev/null 2>&1 &
    pids+=($!)
    trayer --edge bottom --align right --widthtype pixel --width 120 --height 24 >/dev/null 2>&1 &
    pids+=($!)
    sleep 1
    local shot="$build/tapvanix-main-window.png"
    "$exe" --screenshot-main "$shot" >/dev/null 2>&1 || true
    echo "No display was found: Tapvanix runs on a virtual X server ($DISPLAY) with openbox and trayer."
    [ -f "$shot" ] && echo "A picture of its main window (with sample positions): $shot"
    echo "Press Ctrl+C to stop it."
    "$exe"
}

case "$mode" in
    test)
        install_packages "${packages_common[@]}" "${packages_x11[@]}" "${packages_x11_test[@]}"
        configure_and_build -DTAPVANE_BUILD_TESTS=ON
        ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
        ;;
    run)
        install_packages "${packages_common[@]}" "${packages_x11[@]}" "${packages_x11_test[@]}"
        configure_and_build -DTAPVANE_BUILD_TESTS=OFF
        run_program
        ;;
    *)
        echo "usage: $0 run|test" >&2
        exit 2
        ;;
esac
