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

case "$mode" in
    test)
        install_packages "${packages_common[@]}" "${packages_x11[@]}" "${packages_x11_test[@]}"
        configure_and_build -DTAPVANE_BUILD_TESTS=ON
        ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
        # Sanitizers and fuzzing, in build folders of their own beside this one.
        bash "$here/scripts/hardening.sh" test
        ;;
    run)
        install_packages "${packages_common[@]}" "${packages_x11[@]}"
        configure_and_build -DTAPVANE_BUILD_TESTS=OFF
        echo "The core is built. The desktop front end is not built yet, so there is no window to start."
        ;;
    *)
        echo "usage: $0 run|test" >&2
        exit 2
        ;;
esac
