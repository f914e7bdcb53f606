#!/usr/bin/env bash
# Builds gavrel17 and the example programs t0xconvert and datencode, converts
# the sample R00 file that the repository ships, then runs the README's
# example commands on the sample T02 file, all in a temporary folder; a
# failing command ends the script with its exit status.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
build=${BUILD_DIR:-build}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DGAVREL17_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target gavrel17 t0xconvert datencode
bin=$(cd "$build" && pwd)
out=$(mktemp -d)
mkdir "$out/samples"
cp samples/sample.r00 samples/sample.t02 "$out/samples/"
cd "$out"
rc=0
"$bin/src/gavrel17" -deimv -s samples/sample.r00 sample-r00 || rc=$?
echo "gavrel17 on sample.r00, result code: $rc"
# The README's example commands, from the build folder's programs.
"$bin/examples/t0xconvert" -t 2 -r 302 samples/sample.t02 sample.obs   # RINEX 3.02 observations
"$bin/examples/t0xconvert" -t 2 -m 3 samples/sample.t02 sample.crx     # the same as Compact RINEX
"$bin/examples/t0xconvert" -t 20 samples/sample.t02 sample.nav         # navigation, every system
"$bin/examples/t0xconvert" -t 10 samples/sample.t02 sample.kmz         # KMZ track of the positions
"$bin/src/gavrel17" -d -g samples/sample.t02 sample                    # the DAT file sample.tgd
"$bin/examples/datencode" -m 5 sample.tgd again.t02                    # that DAT file as T02 packets
echo "the example commands on sample.t02 ended, each with exit 0"
# Read back by programs of others: convbin (rtklib) and unzip.
convbin -r rinex -v 3.02 -os -o convbin.obs sample.obs >/dev/null 2>&1
echo "convbin read sample.obs: $(grep -c '^>' convbin.obs) epochs"
unzip -tq sample.kmz
ls -l "$out"
echo "sample.sh: the outputs are in $out"
