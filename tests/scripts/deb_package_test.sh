#!/usr/bin/env bash
# The Debian package as `bash scripts/setup.sh package` makes it, from this build tree: its name,
# what lintian says, its contents and metadata. It is then unpacked into ROOT, where the
# installed program's own tests run it.
#
#   deb_package_test.sh BUILD-DIR VERSION ROOT
set -euo pipefail

build="$1"
version="$2"
root="$3"
# shellcheck source=package_common.sh
source "$(dirname "${BASH_SOURCE[0]}")/package_common.sh"

make_package DEB "$build" package
deb="$work/tapvane_${version}_amd64.deb"
if [ ! -f "$deb" ]; then
    echo "FAIL: no $(basename "$deb"); cpack made: $(cd "$work" && ls ./*.deb 2>/dev/null)" >&2
    exit 1
fi

# Errors fail the package; warnings and notes are printed for whoever reads the log.
echo "--- lintian"
lintian --fail-on error --info "$deb" || fail "lintian reports errors"

echo "--- contents"
dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|' | grep -v '/$' | sort >"$work/files"
cat "$work/files"
app_id=$(sed -n 's|^/usr/share/applications/\(.*\)\.desktop$|\1|p' "$work/files")
[ -n "$app_id" ] || fail "no desktop entry in /usr/share/applications"
expected=(/usr/bin/tapvane "/usr/share/tapvane/Tapvanix帮助.txt" "/usr/share/tapvane/Tapvanix热键.txt"
    "/usr/share/applications/$app_id.desktop" "/usr/share/metainfo/$app_id.metainfo.xml"
    /usr/share/doc/tapvane/copyright /usr/share/doc/tapvane/changelog.gz
    /usr/share/man/man1/tapvane.1.gz)
for size in 16 32 48 64 128 256; do
    expected+=("/usr/share/icons/hicolor/${size}x${size}/apps/tapvane.png")
done
printf '%s\n' "${expected[@]}" | sort >"$work/expected"
diff -u "$work/expected" "$work/files" || fail "the package holds other files than expected"

echo "--- control"
dpkg-deb -f "$deb" >"$work/control"
cat "$work/control"
grep -qx "Package: tapvane" "$work/control" || fail "package name"
grep -qx "Version: $version" "$work/control" || fail "version"
depends=$(sed -n 's/^Depends: //p' "$work/control")
for dep in libqt6widgets6 libx11-6 libxtst6 libxi6 libwayland-client0 libxkbcommon0 qt6-wayland \
    "fonts-wqy-microhei | fonts-noto-cjk"; do
    [[ "$depends" == *"$dep"* ]] || fail "Depends lacks $dep: $depends"
done
# libcurl is loaded only for the update check.
grep -q "^Recommends: .*libcurl4" "$work/control" || fail "libcurl4 is not recommended"
grep -q "^Recommends: .*xdg-desktop-portal" "$work/control" ||
    fail "xdg-desktop-portal is not recommended"

rm -rf "$root"
mkdir -p "$root"
dpkg-deb -x "$deb" "$root"

echo "--- the unpacked files"
file -b "$root/usr/bin/tapvane" | grep -q 'ELF.*, stripped' || fail "the program is not stripped"
for size in 16 32 48 64 128 256; do
    file -b "$root/usr/share/icons/hicolor/${size}x${size}/apps/tapvane.png" |
        grep -q "PNG image data, $size x $size," || fail "the ${size}px icon is not ${size}x${size}"
done
for name in "Tapvanix帮助.txt" "Tapvanix热键.txt"; do
    cmp -s "$build/bin/$name" "$root/usr/share/tapvane/$name" ||
        fail "$name differs from the one the build wrote"
done
appstreamcli validate --no-net --pedantic "$root/usr/share/metainfo/$app_id.metainfo.xml" ||
    fail "appstreamcli rejects the metainfo file"
entry="$root/usr/share/applications/$app_id.desktop"
cat "$entry"
for line in "Exec=tapvane" "Icon=tapvane" "StartupWMClass=Tapvane" "Name=Tapvanix"; do
    grep -qx "$line" "$entry" || fail "the desktop entry lacks $line"
done
grep -q '^GenericName\[zh_CN\]=' "$entry" || fail "no Chinese GenericName"
grep -q '^Comment\[zh_CN\]=' "$entry" || fail "no Chinese Comment"
if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$entry" || fail "desktop-file-validate rejects the desktop entry"
fi

[ "$failures" -eq 0 ] && echo "the package: ok"
exit "$failures"
