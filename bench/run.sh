#!/usr/bin/env bash
# Builds the benchmarks in Release and runs them. Usage: bench/run.sh [MB] [repetitions]
# (size of each generated input, default 100; repetitions of each timing, default 3).
# Streams go to a temporary directory. The conversion table gives, for each
# path, its CPU time (also per 100 MB of input) and the ratio to its limit
# measured in the same run. The observation and navigation benchmarks take
# inputs in proportion: at 100 MB, 200,000 epochs into RINEX, 50,000 into
# BINEX, 100,000 ephemerides.
set -euo pipefail
mb=${1:-100}
reps=${2:-3}
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build-bench}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DGAVREL17_BENCH=ON -DGAVREL17_TESTS=OFF >/dev/null
cmake --build "$build" -j 4 --target t0x_bench convert_bench dat_floor gavrel17 rinex_obs_bench binex_bench \
  rinex_nav_bench encode_bench >/dev/null
"$build/bench/t0x_bench" "$mb"
"$build/bench/convert_bench" "$mb" "$reps"
"$build/bench/rinex_obs_bench" $((mb * 2000)) "$reps"
"$build/bench/binex_bench" $((mb * 500)) "$reps"
"$build/bench/rinex_nav_bench" $((mb * 1000)) "$reps"
"$build/bench/encode_bench" "$mb"
