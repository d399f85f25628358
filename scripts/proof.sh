#!/usr/bin/env bash
# The heavier checks that back `make test`:
#   1. every test (engine, desktop, command line, fault table, browser) against a build
#      with AddressSanitizer and UndefinedBehaviorSanitizer;
#   2. each libFuzzer target for FUZZ_SECONDS (default 60) from the seed
#      corpus in tests/fuzz-corpus.
# Builds go to build-asan and build-fuzz. Needs clang-14 and libclang-rt-14-dev.
#
# Usage: scripts/proof.sh [asan|fuzz|all]    (default all)
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
JOBS=${JOBS:-2}
FUZZ_SECONDS=${FUZZ_SECONDS:-60}
what=${1:-all}

sanitized_tests() {
  echo "== tests under AddressSanitizer and UndefinedBehaviorSanitizer"
  local flags="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
  [ -f build-asan/CMakeCache.txt ] ||
    cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARVIK_GUI=ON -DTARVIK_BENCH=OFF -DTARVIK_WEB=OFF \
      -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
  cmake --build build-asan -j "$JOBS"
  # A leak, overflow or undefined operation makes the test that hit it fail.
  (cd build-asan &&
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
      ctest --output-on-failure -j "$JOBS")
}

fuzz() {
  echo "== fuzzing, ${FUZZ_SECONDS} s a target"
  [ -f build-fuzz/CMakeCache.txt ] ||
    cmake -S fuzz -B build-fuzz -DCMAKE_CXX_COMPILER=clang++-14 >/dev/null
  cmake --build build-fuzz -j "$JOBS"
  local summary="" target log runs
  for target in compress encode_gbk encode_utf8 encode_utf16 code_page decode; do
    # New inputs go to the build's own corpus; the checked-in seeds stay as
    # they are. Findings (crash-*, leak-*, timeout-*) land in build-fuzz.
    mkdir -p "build-fuzz/corpus/$target"
    log="build-fuzz/$target.log"
    # The browser corpus's pages seed the code-page detection as well.
    local seeds=("$ROOT/tests/fuzz-corpus/$target")
    [ "$target" = code_page ] && seeds+=("$ROOT/tests/browser/pages")
    if ! (cd build-fuzz && "./bin/${target}_fuzz" -max_total_time="$FUZZ_SECONDS" -timeout=10 \
          -print_final_stats=1 "corpus/$target" "${seeds[@]}") >"$log" 2>&1; then
      tail -n 40 "$log"
      echo "FAILED: ${target}_fuzz found a fault; the input is in build-fuzz/ (see $log)"
      return 1
    fi
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    summary+=$(printf '%-12s %9s runs in %s s, corpus %s files\n' "$target" "$runs" "$FUZZ_SECONDS" \
      "$(ls "build-fuzz/corpus/$target" | wc -l)")$'\n'
  done
  printf '%s' "$summary"
}

case $what in
  asan) sanitized_tests ;;
  fuzz) fuzz ;;
  all) sanitized_tests && fuzz ;;
  *) echo "usage: $0 [asan|fuzz|all]" >&2; exit 2 ;;
esac
