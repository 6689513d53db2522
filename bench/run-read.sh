#!/usr/bin/env bash
# The input stream reading a 200 MB file in 8 KiB requests, beside cat on the
# same (cached) file. Usage: bench/run-read.sh [FILE]
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DTVX_TESTS=OFF >/dev/null
cmake --build build/bench -j8 --target tvx_bench_read >/dev/null
file=${1:-/tmp/tvx-read-200m.bin}
[ -f "$file" ] || head -c 200000000 /dev/urandom > "$file"
cat "$file" > /dev/null  # warm the cache
ms() { local s=$(date +%s%N); "$@" > /dev/null; echo $(( ($(date +%s%N) - s) / 1000000 )); }
for i in 1 2 3 4 5; do
  echo "run $i: cat $(ms cat "$file") ms, stream (8 KiB requests) $(ms build/bench/bin/tvx_bench_read "$file" 8192) ms"
done
build/bench/bin/tvx_bench_read "$file" 8192
