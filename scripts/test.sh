#!/usr/bin/env bash
# Builds gavrel17, its tests, the benchmarks and the fuzz targets (linked with
# a corpus replay main) with AddressSanitizer and UBSan, then runs the whole
# suite, each fuzz target's seed corpus replayed once among it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
build=${BUILD_DIR:-build-test}
jobs=$(nproc)
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Debug -DGAVREL17_SANITIZE=ON -DGAVREL17_TESTS=ON -DGAVREL17_BENCH=ON >/dev/null
cmake --build "$build" -j "$jobs"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir "$build" -j "$jobs" --output-on-failure
