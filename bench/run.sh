#!/usr/bin/env bash
# Builds the benchmarks in Release and runs them. Usage: bench/run.sh [MB] [repetitions]
# (size of each generated input, default 100; repetitions of each timing, default 3).
# Streams go to a temporary directory. The conversion table gives, for each
# path, its CPU time (also per 100 MB of input) and the ratio to its limit
# measured in the same run.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build-bench}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DGAVREL17_BENCH=ON -DGAVREL17_TESTS=OFF >/dev/null
cmake --build "$build" -j 4 --target t0x_bench convert_bench dat_floor gavrel17 rinex_obs_bench binex_bench \
  rinex_nav_bench encode_bench >/dev/null
"$build/bench/t0x_bench" "${1:-100}"
"$build/bench/convert_bench" "${1:-100}" "${2:-3}"
"$build/bench/rinex_obs_bench"
"$build/bench/binex_bench"
"$build/bench/rinex_nav_bench"
"$build/bench/encode_bench" "${1:-100}"
