#!/usr/bin/env bash
# One thread's extraction side by side: each tvsfx given (-j 1), 7zz x, and
# for LZMA archives liblzma decoding the same entries alone
# (tvx_bench_lzma, in memory), in alternating rounds; medians of RUNS rounds
# and each one's ratio to 7zz, then the system calls of one run of each
# (strace -c -f; calls per file). Archives: those of bench/speed_bench.py
# (build/bench-speed/data-SEED) and an XZ zip of its mixed tree made here.
#   bench/compare-extract.sh [-r RUNS] [-a ARCHIVE,...] [TVSFX...]
# Without TVSFX the Release tree's (build/bench) is built and used.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
runs=7
archives=mixed-lzma,mixed-xz,mixed-store,tiny-lzma
while getopts "r:a:" o; do
  case $o in
    r) runs=$OPTARG ;;
    a) archives=$OPTARG ;;
    *) exit 2 ;;
  esac
done
shift $((OPTIND - 1))
data=${TVX_BENCH_DATA:-$ROOT/build/bench-speed/data-2026}
[ -f "$data/mixed-lzma.zip" ] || python3 bench/speed_bench.py --native-only --runs 1 --archives mixed-lzma,mixed-store,tiny-lzma
[ -f "$data/mixed-xz.zip" ] || (cd "$data/mixed" && 7zz a -bd -tzip -mm=XZ "$data/mixed-xz.zip" . >/dev/null)
cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DTVX_TESTS=OFF >/dev/null
cmake --build build/bench -j4 --target tvsfx tvx_bench_lzma >/dev/null
tools=("$@")
[ ${#tools[@]} -gt 0 ] || tools=("$ROOT/build/bench/bin/tvsfx")
lzma=$ROOT/build/bench/bin/tvx_bench_lzma
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

secs() { local s; s=$(date +%s%N); "$@" >/dev/null 2>&1 || true; echo "scale=3; ($(date +%s%N) - $s) / 1000000000" | bc; }
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
echo "processors: $(nproc), load average: $(cut -d' ' -f1-3 /proc/loadavg), $(date -u '+%Y-%m-%d %H:%M UTC')"
for name in ${archives//,/ }; do
  z=$data/$name.zip
  files=$(zipinfo -1 "$z" | grep -vc '/$' || true)
  echo "$name: $(stat -c %s "$z") bytes, $files files"
  : >"$out/7zz.t"; : >"$out/lzma.t"
  for i in "${!tools[@]}"; do : >"$out/t$i.t"; done
  for r in $(seq "$runs"); do
    for i in "${!tools[@]}"; do
      rm -rf "$out/x"; secs "${tools[$i]}" extract -q -j 1 -o "$out/x" "$z" >>"$out/t$i.t"
    done
    rm -rf "$out/x"; secs 7zz x -y -o"$out/x" "$z" >>"$out/7zz.t"
    if [ "${name%%-*}" != tiny ] && [ "${name#*-}" = lzma ]; then
      "$lzma" "$z" | sed 's/.* in \([0-9.]*\) s.*/\1/' >>"$out/lzma.t"
    fi
  done
  seven=$(median <"$out/7zz.t")
  printf '  %-40s %7s s\n' "7zz x" "$seven"
  [ -s "$out/lzma.t" ] && printf '  %-40s %7s s  (%.2f x 7zz)\n' "liblzma alone" "$(median <"$out/lzma.t")" \
    "$(echo "$(median <"$out/lzma.t") / $seven" | bc -l)"
  for i in "${!tools[@]}"; do
    t=$(median <"$out/t$i.t")
    line=$(printf '  %-40s %7s s  %.2f x 7zz' "${tools[$i]} -j 1" "$t" "$(echo "$t / $seven" | bc -l)")
    [ -s "$out/lzma.t" ] && line+=$(printf ', %.2f x liblzma' "$(echo "$t / $(median <"$out/lzma.t")" | bc -l)")
    echo "$line"
  done
  if command -v strace >/dev/null; then
    for i in "${!tools[@]}"; do
      rm -rf "$out/x"
      strace -f -c -o "$out/st" "${tools[$i]}" extract -q -j 1 -o "$out/x" "$z" >/dev/null 2>&1 || true
      calls=$(awk '/total$/ {print $4}' "$out/st")
      printf '  %-40s %7s calls, %.1f a file\n' "strace ${tools[$i]##*/}" "$calls" "$(echo "$calls / $files" | bc -l)"
    done
    rm -rf "$out/x"
    strace -f -c -o "$out/st" 7zz x -y -o"$out/x" "$z" >/dev/null 2>&1 || true
    calls=$(awk '/total$/ {print $4}' "$out/st")
    printf '  %-40s %7s calls, %.1f a file\n' "strace 7zz" "$calls" "$(echo "$calls / $files" | bc -l)"
  fi
  rm -rf "$out/x"
done
