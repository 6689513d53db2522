#!/usr/bin/env bash
# output_bench.sh - dd and both output streams, one 1 GiB file each, same disk
#
#   bench/output_bench.sh [DIR] [ROUNDS] [--fsync]
#
# Builds build/bench (Release, no tests) when needed, then runs ROUNDS rounds
# (default 3) of dd if=/dev/zero bs=1M count=1024 and tvx_bench_output into
# DIR (default build/bench-out), with conv=fsync and --fsync together or
# neither, and prints every time and the medians.
set -euo pipefail
cd "$(dirname "$0")/.."
DIR=${1:-build/bench-out}
ROUNDS=${2:-3}
FSYNC=${3:-}
if [ ! -x build/bench/bin/tvx_bench_output ]; then
  cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DTVX_TESTS=OFF >/dev/null
  cmake --build build/bench -j8 --target tvx_bench_output >/dev/null
fi
mkdir -p "$DIR"
ddconv=
benchflag=
if [ "$FSYNC" = "--fsync" ]; then ddconv=conv=fsync; benchflag=--fsync; fi
dd_times=() direct_times=() buffered_times=()
for ((i = 1; i <= ROUNDS; i++)); do
  start=$(date +%s%N)
  dd if=/dev/zero of="$DIR/dd.bin" bs=1M count=1024 $ddconv status=none
  end=$(date +%s%N)
  rm -f "$DIR/dd.bin"
  dd_times+=("$(awk -v a="$start" -v b="$end" 'BEGIN {printf "%.3f", (b - a) / 1e9}')")
  out=$(build/bench/bin/tvx_bench_output $benchflag "$DIR")
  echo "$out" | tail -2
  direct_times+=("$(echo "$out" | awk '$1 == "direct" {print $2}')")
  buffered_times+=("$(echo "$out" | awk '$1 == "buffered" {print $2}')")
  echo "dd        ${dd_times[-1]} s"
done
median() { printf '%s\n' "$@" | sort -g | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}'; }
echo "medians over $ROUNDS rounds ${FSYNC:-(no fsync)}: dd $(median "${dd_times[@]}") s," \
  "direct $(median "${direct_times[@]}") s, buffered $(median "${buffered_times[@]}") s"
