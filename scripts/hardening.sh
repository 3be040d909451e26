#!/usr/bin/env bash
# Runs beside the ordinary build, each in a build folder of its own, all built with clang:
#
#   test       the unit, bad-input corpus and network tests under AddressSanitizer and
#              UndefinedBehaviorSanitizer (build-asan), all but those labelled large, then a
#              short run of every libFuzzer target with its seed corpus (build-fuzz;
#              TAPVANE_FUZZ_SECONDS each, 25 by default, two at a time).
#   fuzz-long  a long run of every fuzz target (build-fuzz-long): up to TAPVANE_FUZZ_RUNS
#              executions (10 million by default) or TAPVANE_FUZZ_LONG_SECONDS (3600) each,
#              whichever comes first, then a table of executions, coverage and crashes
#              (TAPVANE_FUZZ_TARGETS, separated by blanks, picks some of the targets). It is
#              built with UndefinedBehaviorSanitizer only and without compare tracing, which
#              runs several times faster than the short runs' build; the dictionaries in fuzz/
#              stand in for what compare tracing would have found.
#
# setup.sh test calls "test" after the ordinary tests.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
mode="${1:-}"
jobs="${TAPVANE_JOBS:-$(nproc)}"
targets=(list_line position_dialog ini update_page codepage key_sequence)

install_missing() {
    local missing=()
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    if [ "${#missing[@]}" -gt 0 ]; then
        local sudo=()
        [ "$(id -u)" -eq 0 ] || sudo=(sudo)
        echo "Installing: ${missing[*]}"
        "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
        "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q \
            --no-install-recommends "${missing[@]}"
    fi
}

# clang, libFuzzer and the sanitizer runtimes, and the symbolizer for readable reports.
install_missing clang libclang-rt-14-dev llvm

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:strict_string_checks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

configure() {
    local dir="$1"
    shift
    CC=clang CXX=clang++ cmake -S "$here" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DTAPVANE_BUILD_BENCH=OFF "$@"
}

sanitized_tests() {
    local build="$here/build-asan"
    configure "$build" -DTAPVANE_SANITIZE=address,undefined -DTAPVANE_BUILD_TESTS=ON
    local wanted=(unit_tests corpus/corpus_tests)
    # The network tests exist where libcurl was found.
    local available
    available="$(cmake --build "$build" --target help)"
    if grep -qw net_tests <<<"$available"; then
        wanted+=(net_tests)
    fi
    cmake --build "$build" -j "$jobs" --target "${wanted[@]##*/}"
    # The tests labelled large (files of a hundred megabytes) ran in the ordinary build; here
    # they would only take time. CTest lists them by that label, and each binary runs once with
    # them filtered out: one process per binary is several times faster under the sanitizers
    # than CTest's process per test.
    local large
    large="$(ctest --test-dir "$build" -N -L large | sed -n 's/^ *Test *#[0-9]*: //p' | paste -sd: -)"
    for t in "${wanted[@]}"; do
        echo "== ${t##*/} under AddressSanitizer and UndefinedBehaviorSanitizer"
        "$build/tests/$t" --gtest_brief=1 --gtest_filter="-$large"
    done
}

short_fuzz() {
    local build="$here/build-fuzz"
    configure "$build" -DTAPVANE_FUZZ=ON -DTAPVANE_BUILD_TESTS=OFF \
        -DTAPVANE_FUZZ_SECONDS="${TAPVANE_FUZZ_SECONDS:-25}"
    cmake --build "$build" -j "$jobs" --target fuzzers
    ctest --test-dir "$build" --output-on-failure -j "$jobs"
}

long_fuzz() {
    local build="$here/build-fuzz-long"
    local runs="${TAPVANE_FUZZ_RUNS:-10000000}"
    local seconds="${TAPVANE_FUZZ_LONG_SECONDS:-3600}"
    if [ -n "${TAPVANE_FUZZ_TARGETS:-}" ]; then
        read -r -a targets <<<"$TAPVANE_FUZZ_TARGETS"
    fi
    configure "$build" -DTAPVANE_FUZZ=ON -DTAPVANE_BUILD_TESTS=OFF -DTAPVANE_SANITIZE=undefined \
        -DCMAKE_CXX_FLAGS=-fno-sanitize-coverage=trace-cmp
    cmake --build "$build" -j "$jobs" --target fuzzers
    mkdir -p "$build/long"
    printf '%s\n' "${targets[@]}" | xargs -P "$jobs" -I{} sh -c '
        t={}; b="$1"; mkdir -p "$b/long/corpus-$t"
        "$b/fuzz/${t}_fuzz" -runs="$2" -max_total_time="$3" -max_len=1024 -timeout=10 \
            -dict="$4/fuzz/$t.dict" -print_final_stats=1 -artifact_prefix="$b/long/$t-" \
            "$b/long/corpus-$t" "$4/fuzz/corpus/$t" >"$b/long/$t.log" 2>&1
        echo "$t: exit $?"' _ "$build" "$runs" "$seconds" "$here"
    printf '%-16s %12s %8s %8s %8s %8s\n' target executions seconds cov ft crashes
    for t in "${targets[@]}"; do
        local log="$build/long/$t.log"
        local done_line cov
        done_line="$(grep -E '^Done [0-9]+ runs' "$log" | tail -1 || true)"
        cov="$(grep -oE 'cov: [0-9]+ ft: [0-9]+' "$log" | tail -1 || true)"
        printf '%-16s %12s %8s %8s %8s %8s\n' "$t" \
            "$(echo "$done_line" | awk '{print $2}')" "$(echo "$done_line" | awk '{print $5}')" \
            "$(echo "$cov" | awk '{print $2}')" "$(echo "$cov" | awk '{print $4}')" \
            "$(find "$build/long" -maxdepth 1 -name "$t-crash-*" -o -maxdepth 1 -name "$t-timeout-*" \
                -o -maxdepth 1 -name "$t-oom-*" | wc -l)"
    done
}

case "$mode" in
    test)
        sanitized_tests
        short_fuzz
        ;;
    fuzz-long)
        long_fuzz
        ;;
    *)
        echo "usage: $0 test|fuzz-long" >&2
        exit 2
        ;;
esac
