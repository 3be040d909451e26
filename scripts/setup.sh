#!/usr/bin/env bash
# One entry point for a new machine: installs what the build needs (Debian 12 packages),
# builds, and then either runs the program ("run") or the whole test suite ("test"), or makes
# the Debian package ("package").
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
mode="${1:-}"
build="${TAPVANE_BUILD_DIR:-$here/build}"

packages_common=(build-essential cmake pkg-config googletest git libcurl4-openssl-dev)
# The X11 backend's libraries, and the virtual X server its tests run on.
packages_x11=(libx11-dev libxtst-dev libxi-dev)
# The Qt 6 front end, and a fixed-pitch font with Chinese glyphs for its windows and list.
packages_x11+=(qt6-base-dev libxcb1-dev fonts-wqy-microhei)
# gio (libglib2.0-bin) launches the desktop entries the shortcut test makes.
packages_x11_test=(xvfb openbox trayer libglib2.0-bin)
# The Wayland backend for wlroots compositors: the client library, wayland-scanner (in
# libwayland-bin) with the protocols it generates code from, and xkbcommon for the keymaps;
# Qt's Wayland platform plugin (qt6-wayland) draws the windows in a Wayland session.
packages_wayland=(libwayland-dev libwayland-bin wayland-protocols libxkbcommon-dev qt6-wayland)
# Its tests and the sway hotkeys' run a headless sway (as an unprivileged user when the tests
# run as root, through setpriv from util-linux); wtype types on a keyboard of its own; Xwayland
# is the X server of the other Wayland desktops; the tray's tests start a session bus of their
# own (dbus-daemon) for a StatusNotifier tray.
packages_wayland_test=(sway wtype util-linux xwayland dbus-daemon)
# The portal backend (KDE Plasma, GNOME) talks to the desktop portals through sd-bus; its tests
# run a fake portal of their own on a session bus of their own (dbus-daemon, listed above).
packages_portal=(libsystemd-dev)
# On GNOME before its GlobalShortcuts portal the hotkeys are GNOME custom shortcuts, written
# through GSettings (GIO); their tests read them back with the gsettings tool (libglib2.0-bin,
# listed above) against GNOME's own schemas.
packages_portal+=(libglib2.0-dev)
packages_gnome_shortcuts_test=(gnome-settings-daemon-common)
# Those shortcuts pressed for real run in a headless GNOME Shell session of the tests' own:
# gnome-shell grabs the keys, the settings daemon's media-keys plugin (gnome-settings-daemon)
# runs the commands, dconf holds the settings, on a session bus of their own (dbus-daemon).
packages_gnome_session_test=(gnome-shell gnome-settings-daemon dconf-service
    dconf-gsettings-backend dbus-daemon)
# The portals' end-to-end tests run a headless KDE Plasma session of their own: KWin, the
# portal with its KDE backend (which needs Qt's Wayland platform), PipeWire for the ScreenCast
# stream that absolute pointer positions go through, a session bus (dbus-daemon); setcap
# (libcap2-bin) takes KWin's file capability away, which a container refuses.
packages_kde_test=(kwin-wayland xdg-desktop-portal xdg-desktop-portal-kde qtwayland5 pipewire
    libcap2-bin dbus-daemon)
# And a headless GNOME 43 session of their own: mutter, the portal with its GNOME backend,
# PipeWire with WirePlumber for the ScreenCast stream, and the accessibility bus (at-spi2-core)
# the tests answer the portal's consent dialog through.
packages_gnome_test=(mutter xdg-desktop-portal xdg-desktop-portal-gnome pipewire wireplumber
    at-spi2-core dbus-daemon)
# The Debian package: dpkg-shlibdeps works out its dependencies (with file), lintian,
# appstreamcli and desktop-file-validate check it.
packages_package=(dpkg-dev file lintian appstream desktop-file-utils)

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

# kwin_wayland is installed with the capability to raise its own limits (cap_sys_resource);
# where that cannot be granted, as in a container, it ends at once with "Operation not
# permitted". It runs as well without it.
prepare_kde_test() {
    local kwin
    kwin=$(command -v kwin_wayland) || return 0
    if [ -n "$("$(command -v getcap || echo /usr/sbin/getcap)" "$kwin" 2>/dev/null)" ]; then
        as_root setcap -r "$kwin"
    fi
}

configure_and_build() {
    cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
    cmake --build "$build" -j "$(nproc)"
}

# Starts the program on the user's display; without one, on a virtual X server with a window
# manager and a tray host, saving a picture of the main window so a headless machine shows it.
# Those helpers end with the program, however it ends (quit, Ctrl+C, the script being stopped).
run_pids=()

stop_run_helpers() {
    local i
    # The program first, the X server last, so nothing is left without its display.
    for ((i = ${#run_pids[@]} - 1; i >= 0; i--)); do
        kill "${run_pids[i]}" 2>/dev/null || true
    done
    for ((i = ${#run_pids[@]} - 1; i >= 0; i--)); do
        wait "${run_pids[i]}" 2>/dev/null || true
    done
    run_pids=()
}

run_program() {
    local exe="$build/bin/Tapvane"
    if [ -n "${DISPLAY:-}" ]; then
        exec "$exe"
    fi
    local ready status=0
    trap stop_run_helpers EXIT
    trap 'stop_run_helpers; exit 130' INT
    trap 'stop_run_helpers; exit 143' TERM
    trap 'stop_run_helpers; exit 129' HUP
    ready=$(mktemp)
    Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x1024x24 3>"$ready" >/dev/null 2>&1 &
    run_pids+=($!)
    for _ in $(seq 100); do [ -s "$ready" ] && break; sleep 0.1; done
    export DISPLAY=":$(head -n1 "$ready")"
    rm -f "$ready"
    openbox >/dev/null 2>&1 &
    run_pids+=($!)
    trayer --edge bottom --align right --widthtype pixel --width 120 --height 24 >/dev/null 2>&1 &
    run_pids+=($!)
    sleep 1
    local shot="$build/tapvanix-main-window.png"
    "$exe" --screenshot-main "$shot" >/dev/null 2>&1 || true
    echo "No display was found: Tapvanix runs on a virtual X server ($DISPLAY) with openbox and trayer."
    [ -f "$shot" ] && echo "A picture of its main window (with sample positions): $shot"
    echo "Press Ctrl+C to stop it."
    # In the background, so a signal to this script is handled at once rather than after the
    # program has ended; the handler then ends the program as well.
    "$exe" &
    run_pids+=($!)
    wait "${run_pids[-1]}" || status=$?
    stop_run_helpers
    return "$status"
}

# Makes the Debian package from the build (the program stripped, its help texts, menu entry,
# icons and AppStream data) and checks it with lintian.
make_package() {
    local deb
    rm -f "$build"/tapvane_*.deb
    cpack -G DEB --config "$build/CPackConfig.cmake"
    deb=$(ls "$build"/tapvane_*.deb)
    lintian --fail-on error "$deb"
    echo "The Debian package: $deb"
    echo "Install it with: sudo apt install $deb"
}

# --- Windows cross-build --------------------------------------------------------------------
# The core and the Windows backend, built with MinGW-w64; the tests run under Wine, the ones
# with windows on a private Xvfb display. Set TAPVANE_WINDOWS=0 to leave this part out.
build_win="${TAPVANE_WIN_BUILD_DIR:-$here/build-win}"
# Wine on Linux finds Chinese fonts among the system's; Noto's monospaced one has the 2:1 widths
# the Windows list font wants.
packages_windows=(g++-mingw-w64-x86-64-posix wine64 locales xvfb xauth fonts-noto-cjk)

# Wine takes its ANSI code page from the locale: zh_CN.UTF-8 gives 936, as on a Chinese Windows.
ensure_chinese_locale() {
    if ! locale -a 2>/dev/null | grep -qix 'zh_CN.utf-\?8'; then
        as_root sed -i 's/^# *zh_CN.UTF-8 UTF-8/zh_CN.UTF-8 UTF-8/' /etc/locale.gen
        grep -q '^zh_CN.UTF-8 UTF-8' /etc/locale.gen ||
            echo 'zh_CN.UTF-8 UTF-8' | as_root tee -a /etc/locale.gen >/dev/null
        as_root locale-gen
    fi
}

stop_wine() {
    local prefix
    for prefix in "$build_win"/wine-prefix*/; do
        [ -d "$prefix" ] && "$here/tools/wine-run.sh" --kill --prefix "${prefix%/}"
    done
    return 0
}

print_sizes() {
    local exe stripped
    stripped="$(mktemp)"
    for exe in "$build_win"/bin/Tapvane.exe "$build_win"/tests/*.exe; do
        [ -f "$exe" ] || continue
        x86_64-w64-mingw32-strip -o "$stripped" "$exe"
        printf '%s: %s bytes, %s bytes stripped\n' \
            "${exe#"$build_win"/}" "$(stat -c %s "$exe")" "$(stat -c %s "$stripped")"
    done
    rm -f "$stripped"
}

windows_test() {
    local started=$SECONDS
    install_packages "${packages_windows[@]}"
    ensure_chinese_locale
    # Optimised as the Linux build, but without debug information, which would make this build
    # half as slow again and which nothing reads under Wine. (-O3, CMake's usual Release level,
    # draws false -Wrestrict warnings from GCC 12 on string concatenation.)
    cmake -S "$here" -B "$build_win" -DCMAKE_TOOLCHAIN_FILE="$here/cmake/mingw-w64-x86_64.cmake" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG" \
        -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" -DTAPVANE_BUILD_TESTS=ON -DTAPVANE_BUILD_BENCH=OFF
    trap stop_wine EXIT
    cmake --build "$build_win" -j "$(nproc)"
    print_sizes
    # The tests labelled large (files of a hundred megabytes) ran in the Linux build already.
    ctest --test-dir "$build_win" --output-on-failure -j "$(nproc)" -LE large
    stop_wine
    echo "Windows cross-build and tests under Wine: $((SECONDS - started)) s"
}

# Sourced (as its tests do), the script only defines its functions.
if [ "${BASH_SOURCE[0]}" != "$0" ]; then
    return 0
fi

case "$mode" in
    test)
        install_packages "${packages_common[@]}" "${packages_x11[@]}" "${packages_x11_test[@]}" \
            "${packages_wayland[@]}" "${packages_wayland_test[@]}" "${packages_portal[@]}" \
            "${packages_gnome_shortcuts_test[@]}" "${packages_gnome_session_test[@]}" \
            "${packages_kde_test[@]}" "${packages_gnome_test[@]}" "${packages_package[@]}"
        prepare_kde_test
        configure_and_build -DTAPVANE_BUILD_TESTS=ON
        ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
        # Sanitizers and fuzzing, in build folders of their own beside this one.
        bash "$here/scripts/hardening.sh" test
        if [ "${TAPVANE_WINDOWS:-1}" != 0 ]; then
            windows_test
        fi
        ;;
    run)
        install_packages "${packages_common[@]}" "${packages_x11[@]}" "${packages_x11_test[@]}" \
            "${packages_wayland[@]}" "${packages_portal[@]}"
        configure_and_build -DTAPVANE_BUILD_TESTS=OFF
        run_program
        ;;
    package)
        install_packages "${packages_common[@]}" "${packages_x11[@]}" "${packages_wayland[@]}" \
            "${packages_portal[@]}" "${packages_package[@]}"
        configure_and_build -DTAPVANE_BUILD_TESTS=OFF
        make_package
        ;;
    *)
        echo "usage: $0 run|test|package" >&2
        exit 2
        ;;
esac
