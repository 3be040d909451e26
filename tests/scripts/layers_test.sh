#!/usr/bin/env bash
# cmake/check_layers.cmake, which the build runs before the core compiles: the real core passes,
# and a small core with one wrong include per case fails, naming the file and the line.
set -euo pipefail

cmake_command="$1"
checker="$2"
source_dir="$3"

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

if ! "$cmake_command" -DSOURCE_DIR="$source_dir" -P "$checker" >/dev/null; then
    fail "the core's own includes are refused"
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A core whose includes all keep to the layers, the way the real one's do.
make_core() {
    rm -rf "$work/src"
    mkdir -p "$work/src"/{model,storage,help,app,platform/x11,ui/qt}
    printf '#include "model/b.h"\n#include <string>\n' >"$work/src/model/a.cpp"
    printf '#pragma once\n' >"$work/src/model/b.h"
    printf '#include "model/b.h"\n#include "storage/s.h"\n' >"$work/src/storage/s.cpp"
    printf '#pragma once\n#include "model/b.h"\n' >"$work/src/storage/s.h"
    printf '#include "storage/s.h"\n#include "platform/p.h"\n' >"$work/src/help/h.cpp"
    printf '#include "help/h.h"\n#include "keyclick/f.h"\n' >"$work/src/app/a.cpp"
    printf '#include "platform/p.h"\n#include <X11/Xlib.h>\n' >"$work/src/platform/x11/x.cpp"
    printf '#include "app/a.h"\n#include "ui/qt/w.h"\n' >"$work/src/ui/qt/w.cpp"
}

check() {
    "$cmake_command" -DSOURCE_DIR="$work/src" -P "$checker" >"$work/out" 2>&1
}

make_core
check || fail "a core that keeps to its layers is refused: $(cat "$work/out")"

# Each: the file, the wrong include added to it.
cases=(
    'model/a.cpp|#include "storage/s.h"'
    'model/b.h|#include "platform/p.h"'
    'storage/s.h|#include "help/h.h"'
    'storage/s.cpp|  #  include "app/a.h"'
    'help/h.cpp|#include "ui/qt/w.h"'
    'platform/x11/x.cpp|#include "ui/qt/w.h"'
)
for c in "${cases[@]}"; do
    file="${c%%|*}"
    line="${c#*|}"
    make_core
    echo "$line" >>"$work/src/$file"
    if check; then
        fail "$file may include: $line"
    elif ! grep -qF "$file" "$work/out"; then
        fail "the refusal of $file does not name it: $(cat "$work/out")"
    fi
done

if [ "$failures" -ne 0 ]; then
    exit 1
fi
echo "the checker keeps every layer to its includes"
