#!/usr/bin/env bash
# Builds the reader and conversion benchmarks in Release and runs them. Usage: bench/run.sh [MB]
# (size of the T00 stream, default 256). Streams go to a temporary directory.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build-bench}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DGAVREL17_BENCH=ON -DGAVREL17_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target t0x_bench t0x_convert_bench >/dev/null
"$build/bench/t0x_bench" "${1:-256}"
"$build/bench/t0x_convert_bench" "${1:-256}"
cmake --build "$build" -j "$(nproc)" --target encode_bench >/dev/null
"$build/bench/encode_bench" "${1:-256}"
