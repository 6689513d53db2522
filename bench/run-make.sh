#!/usr/bin/env bash
# tvsfx make beside 7-Zip's ZIP writer on the ~200 MB mixed tree of
# run-extract.sh (C headers and shared libraries), on the same disk: wall
# time (best of three), total output size and peak memory.
#   auto: tvsfx make (the default, --method auto: XZ blocks from 8 MiB, LZMA
#         below)                              vs  7zz a -tzip -mm=LZMA -mx=5
#         goal: at most 0.5 x 7zz's time at at most 1.02 x its size
#   LZMA: tvsfx make --method lzma (level 5)  vs  7zz a -tzip -mm=LZMA -mx=5
#   XZ:   tvsfx make --method xz (level 5)    vs  7zz a -tzip -mm=LZMA -mx=5
#   Store: tvsfx make --method store          vs  7zz a -tzip -mm=Copy
# The stub is the Windows build's torvanix-sfx.exe.
# One file, libLLVM (110 MB), is nearly half the tree and its LZMA stream the
# longest single task, so LZMA is measured once more on the tree without it.
# Usage: bench/run-make.sh [RUN...]   (RUN: "tree auto", "tree lzma", ...; default all)
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
data=$ROOT/build/bench-data
mkdir -p "$data"
cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DTVX_TESTS=OFF >/dev/null
cmake --build build/bench -j8 --target tvsfx >/dev/null
if [ ! -d "$data/tree" ]; then
  # The same tree as bench/run-extract.sh builds.
  mkdir -p "$data/tree/lib"
  cp -r /usr/include "$data/tree/include"
  find "$data/tree" -xtype l -delete
  find /usr/lib/x86_64-linux-gnu -maxdepth 1 -name '*.so*' -type f -size +100k | sort | head -c 100000 |
    while read -r f; do
      [ "$(du -sm "$data/tree/lib" | cut -f1)" -ge 70 ] && break
      cp "$f" "$data/tree/lib/"
    done
fi
if [ ! -d "$data/tree-small" ]; then
  cp -al "$data/tree" "$data/tree-small"
  largest=$(find "$data/tree-small" -type f -printf '%s %p\n' | sort -n | tail -1 | cut -d' ' -f2-)
  rm "$largest"
fi
stub=$ROOT/build/win32/bin/torvanix-sfx.exe
[ -f "$stub" ] || { echo "build the Windows tree first (./build.sh build): its torvanix-sfx.exe is the stub" >&2; exit 1; }
echo "tree: $(du -sm "$data/tree" | cut -f1) MB, $(find "$data/tree" -type f | wc -l) files, $(nproc) processors"
tv=$ROOT/build/bench/bin/tvsfx
out=$data/make-out
secs() { local s=$(date +%s%N); "$@" >/dev/null 2>&1; echo "scale=3; ($(date +%s%N) - $s) / 1000000000" | bc; }
best() {  # best of three; the output is removed before each run
  local b=999999 t
  for i in 1 2 3; do rm -rf "$out"; mkdir -p "$out"; sync; t=$(secs "$@"); b=$(echo "if ($t < $b) $t else $b" | bc); done
  echo "$b"
}
size() { du -b "$1" | cut -f1; }
runs=("$@")
[ ${#runs[@]} -gt 0 ] || runs=("tree auto" "tree lzma" "tree xz" "tree store" "tree-small lzma")
for run in "${runs[@]}"; do
  set -- $run
  cd "$data/$1"
  m=$2
  if [ $m = store ]; then seven=(-mm=Copy); else seven=(-mm=LZMA -mx=5); fi
  if [ $m = auto ]; then how=(); else how=(--method $m); fi
  t1=$(best "$tv" make -q --stub "$stub" "${how[@]}" -o "$out/t.exe" .)
  s1=$(size "$out/t.exe")
  t2=$(best 7zz a -bd -tzip "${seven[@]}" "$out/s.zip" .)
  s2=$(size "$out/s.zip")
  echo "$1, $m: tvsfx make $t1 s, $s1 bytes (stub included); 7zz a $t2 s, $s2 bytes;" \
    "time ratio $(echo "scale=3; $t1 / $t2" | bc), size ratio $(echo "scale=4; $s1 / $s2" | bc)"
  rm -rf "$out"; mkdir -p "$out"
  /usr/bin/time -f "  peak memory: tvsfx make %M KiB" "$tv" make -q --stub "$stub" "${how[@]}" -o "$out/t.exe" . 2>&1 >/dev/null | tail -1
  /usr/bin/time -f "  peak memory: 7zz a %M KiB" 7zz a -bd -tzip "${seven[@]}" "$out/s.zip" . 2>&1 >/dev/null | tail -1
done
rm -rf "$out"
