#!/usr/bin/env bash
# Builds and runs every test: the suite as built normally, the suite again under
# AddressSanitizer and UndefinedBehaviorSanitizer, and a short run of each fuzz target.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh test
jobs=$(nproc)
fuzz_seconds=${ZR_FUZZ_SECONDS:-20}

echo "== build and test"
# The peers were installed above: a missing one is a failure here, not a skipped test.
cmake -S . -B build -G Ninja -DZR_TESTS=ON -DZR_REQUIRE_TEST_PEERS=ON -DZR_SANITIZE=OFF \
  -DZR_FUZZ=OFF >/dev/null
cmake --build build -j "$jobs"
ctest --test-dir build -j "$jobs" --output-on-failure --no-tests=error --timeout 300

echo "== build and test under AddressSanitizer and UndefinedBehaviorSanitizer"
cmake -S . -B build-san -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZR_TESTS=ON -DZR_REQUIRE_TEST_PEERS=ON \
  -DZR_SANITIZE=ON >/dev/null
cmake --build build-san -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-san -j "$jobs" --output-on-failure --no-tests=error --timeout 600

if ls fuzz/*.cpp >/dev/null 2>&1; then
  echo "== fuzz targets, ${fuzz_seconds}s each"
  CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DZR_TESTS=OFF -DZR_FUZZ=ON >/dev/null
  cmake --build build-fuzz -j "$jobs"
  # The targets run side by side, as many at a time as there are cores.
  run_target() {
    local exe=$1 name=${1##*/f_}
    local seeds=fuzz/corpus/$name work=build-fuzz/corpus/$name
    mkdir -p "$work"
    local status=0
    # A short timeout ticks the fuzzer's alarm within the run, so a target that takes over the
    # fuzzer's signals fails here.
    "$exe" -max_total_time="$fuzz_seconds" -timeout=4 -print_final_stats=1 \
      -artifact_prefix="$work." "$work" $( [ -d "$seeds" ] && echo "$seeds" ) \
      >"$work.log" 2>&1 || status=$?
    echo "$status" >"$work.status"
  }
  for exe in build-fuzz/fuzz/f_*; do
    while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
    run_target "$exe" &
  done
  wait
  failed=0
  for exe in build-fuzz/fuzz/f_*; do
    name=${exe##*/f_}
    work=build-fuzz/corpus/$name
    echo "-- $name"
    grep -E 'stat::number_of_executed_units|ERROR|SUMMARY' "$work.log" || true
    if [ "$(cat "$work.status")" -ne 0 ]; then
      tail -n 40 "$work.log"
      echo "fuzz target $name found a fault"
      failed=1
    fi
  done
  [ "$failed" -eq 0 ] || exit 1
fi
echo "== all tests passed"
