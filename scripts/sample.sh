#!/usr/bin/env bash
# Builds gavrel17 and the example programs t0xconvert and datencode, then
# converts the sample R00 file that the repository ships.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
build=${BUILD_DIR:-build}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DGAVREL17_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target gavrel17 t0xconvert datencode
out=$(mktemp -d)
cp samples/sample.r00 "$out/"
rc=0
"$build/src/gavrel17" -deimv -s "$out/sample.r00" || rc=$?
echo "result code: $rc"
ls -l "$out"
