#!/usr/bin/env bash
# tvsfx extract with its default threads and with -j 1, beside 7zz x, on two
# trees zipped by 7zz as LZMA: a mixed tree (~200 MB in ~6,600 entries: C
# headers and shared libraries, the largest some MB) and a tiny one (5,000
# small files). Medians of five alternating runs; peak memory by
# /usr/bin/time. Usage: bench/run-parallel.sh [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
runs=${1:-5}
data=$ROOT/build/bench-data/parallel
mkdir -p "$data"
cmake -S . -B build/rel -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/rel -j4 --target tvsfx >/dev/null
tv=$ROOT/build/rel/bin/tvsfx

if [ ! -d "$data/mixed" ]; then
  mkdir -p "$data/mixed/lib"
  mkdir -p "$data/mixed/include"
  (cd /usr/include && find . -type f | sort | head -n 6400 | tar -cf - -T - | tar -xf - -C "$data/mixed/include")
  find /usr/lib/x86_64-linux-gnu -maxdepth 1 -name '*.so*' -type f -size +200k -size -12M | sort |
    while read -r f; do
      [ "$(du -sm "$data/mixed" | cut -f1)" -ge 200 ] && break
      cp "$f" "$data/mixed/lib/"
    done
fi
if [ ! -d "$data/tiny" ]; then
  python3 - "$data/tiny" <<'PY'
import os, random, sys
random.seed(3)
top = sys.argv[1]
words = [b"alpha", b"beta", b"gamma", b"delta", b"tvsfx", b"entry", b"folder", b"\n"]
for i in range(5000):
    d = os.path.join(top, "d%02d" % (i % 50))
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, "f%04d.txt" % i), "wb") as f:
        f.write(b" ".join(random.choice(words) for _ in range(random.randint(5, 60))))
PY
fi
for t in mixed tiny; do
  [ -f "$data/$t.zip" ] || (cd "$data/$t" && 7zz a -bd -tzip -mm=LZMA "$data/$t.zip" . >/dev/null)
done

secs() { local s; s=$(date +%s%N); "$@" >/dev/null 2>&1 || true; echo "scale=3; ($(date +%s%N) - $s) / 1000000000" | bc; }
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
echo "processors: $(nproc), load average: $(cut -d' ' -f1-3 /proc/loadavg)"
for t in mixed tiny; do
  z=$data/$t.zip
  echo "$t: $(du -sm "$data/$t" | cut -f1) MB, $(find "$data/$t" -type f | wc -l) files, zip $(stat -c %s "$z") bytes"
  : >"$data/default.t"; : >"$data/one.t"; : >"$data/7zz.t"
  for i in $(seq "$runs"); do
    rm -rf "$data/out"; secs "$tv" extract -q -o "$data/out" "$z" >>"$data/default.t"
    rm -rf "$data/out"; secs "$tv" extract -q -j 1 -o "$data/out" "$z" >>"$data/one.t"
    rm -rf "$data/out"; secs 7zz x -y -o"$data/out" "$z" >>"$data/7zz.t"
  done
  d=$(median <"$data/default.t"); o=$(median <"$data/one.t"); s=$(median <"$data/7zz.t")
  echo "  tvsfx extract (default threads) ${d} s, -j 1 ${o} s, 7zz x ${s} s;" \
    "default/7zz $(echo "scale=2; $d / $s" | bc), -j 1/7zz $(echo "scale=2; $o / $s" | bc)"
  rm -rf "$data/out"
  /usr/bin/time -f "  peak memory, default threads: %M KiB" "$tv" extract -q -o "$data/out" "$z"
  rm -rf "$data/out"
  /usr/bin/time -f "  peak memory, -j 1: %M KiB" "$tv" extract -q -j 1 -o "$data/out" "$z"
  rm -rf "$data/out"
done
