# What the package checks share: a scratch folder, failures counted rather than stopping at the
# first, and the package made by CPack with the given generator into the scratch folder.
# Sourced by deb_package_test.sh and windows_zip_test.sh.

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# make_package GENERATOR BUILD-DIR WHAT
make_package() {
    cpack -G "$1" --config "$2/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1 || {
        cat "$work/cpack.log" >&2
        echo "FAIL: cpack could not make the $3" >&2
        exit 1
    }
}
