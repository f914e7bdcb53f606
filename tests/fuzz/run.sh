#!/bin/bash
# Builds the libFuzzer targets with clang and runs each for the given number
# of seconds (default 600), all in parallel, on a working copy of its seed
# corpus. Reports per target the executions, coverage, features and the
# findings (crash-*, leak-*, timeout-*, oom-* files) left in the output folder.
#   tests/fuzz/run.sh [seconds] [target...]
set -u
cd "$(dirname "$0")/../.."
secs=${1:-600}
shift || true
build=build-fuzz
out=${FUZZ_OUT:-$build/fuzz-out}
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(fuzz_driver fuzz_t0x_reader fuzz_process fuzz_expanders fuzz_rec35 fuzz_rec35_payload fuzz_dat_reader fuzz_encode fuzz_convert)

cmake -S . -B $build -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang -DGAVREL17_FUZZ=ON \
      -DGAVREL17_TESTS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null || exit 1
cmake --build $build -j4 --target "${targets[@]}" >/dev/null || exit 1

pids=()
for t in "${targets[@]}"; do
  mkdir -p "$out/$t/corpus" "$out/$t/findings"
  cp -n tests/fuzz/corpus/$t/* "$out/$t/corpus/" 2>/dev/null
  # Whole files and streams get room for several packets; records stay small.
  case $t in fuzz_driver|fuzz_t0x_reader|fuzz_dat_reader|fuzz_encode|fuzz_convert) len=-max_len=65536 ;; *) len=-max_len=8192 ;; esac
  ( cd "$out/$t/findings" &&
    exec "$OLDPWD/$build/tests/fuzz/$t" -max_total_time="$secs" -timeout=10 -rss_limit_mb=2048 $len \
         -print_final_stats=1 ../corpus "$OLDPWD/tests/fuzz/corpus/$t" 2>../log >/dev/null ) &
  pids+=($!)
done
for p in "${pids[@]}"; do wait "$p"; done

printf '%-20s %8s %12s %8s %9s %s\n' target seconds executions cov features findings
for t in "${targets[@]}"; do
  log="$out/$t/log"
  execs=$(grep -m1 'stat::number_of_executed_units' "$log" | awk '{print $2}')
  last=$(grep -E '^#[0-9]+' "$log" | tail -1)
  cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$last")
  ft=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$last")
  found=$(ls "$out/$t/findings" 2>/dev/null | grep -cE '^(crash|leak|timeout|oom|slow-unit)-')
  printf '%-20s %8s %12s %8s %9s %s\n' "$t" "$secs" "${execs:-?}" "${cov:-?}" "${ft:-?}" "$found"
  ls "$out/$t/findings" 2>/dev/null | grep -E '^(crash|leak|timeout|oom)-' | sed 's/^/    /'
done
