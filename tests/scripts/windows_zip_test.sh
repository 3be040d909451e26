#!/usr/bin/env bash
# The Windows zip as CPack makes it from the cross-build: one folder holding Tapvane.exe and the
# two help texts, nothing else, and an executable that needs no DLL beyond Windows' own.
#
#   windows_zip_test.sh BUILD-DIR VERSION
set -euo pipefail

build="$1"
version="$2"
# shellcheck source=package_common.sh
source "$(dirname "${BASH_SOURCE[0]}")/package_common.sh"

make_package ZIP "$build" zip
top="Tapvane-$version-win64"
zip="$work/$top.zip"
if [ ! -f "$zip" ]; then
    echo "FAIL: no $top.zip; cpack made: $(cd "$work" && ls ./*.zip 2>/dev/null)" >&2
    exit 1
fi

mkdir "$work/unpacked"
(cd "$work/unpacked" && cmake -E tar xf "$zip")
(cd "$work/unpacked" && find . -type f | sed 's|^\./||' | sort) >"$work/files"
printf '%s\n' "$top/Tapvane.exe" "$top/Tapvanix帮助.txt" "$top/Tapvanix热键.txt" |
    sort >"$work/expected"
echo "--- contents"
cat "$work/files"
diff -u "$work/expected" "$work/files" || fail "the zip holds other files than expected"
for name in "Tapvanix帮助.txt" "Tapvanix热键.txt"; do
    cmp -s "$build/bin/$name" "$work/unpacked/$top/$name" ||
        fail "$name differs from the one the build wrote (code page 936)"
done

# Only DLLs every Windows has: the MinGW runtime is linked in.
echo "--- imported DLLs"
x86_64-w64-mingw32-objdump -p "$work/unpacked/$top/Tapvane.exe" |
    sed -n 's/^[[:space:]]*DLL Name: //p' | tee "$work/dlls"
[ -s "$work/dlls" ] || fail "no imports found in Tapvane.exe"
system='^(kernel32|user32|gdi32|shell32|comctl32|comdlg32|advapi32|ole32|oleaut32|winmm|winhttp|ws2_32|shlwapi|imm32|uxtheme|version|msvcrt|ucrtbase|api-ms-win-[a-z0-9-]+)\.dll$'
while read -r dll; do
    [[ "${dll,,}" =~ $system ]] || fail "Tapvane.exe needs $dll, which Windows does not bring"
done <"$work/dlls"

[ "$failures" -eq 0 ] && echo "the Windows zip: ok"
exit "$failures"
