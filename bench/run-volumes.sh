#!/usr/bin/env bash
# tvsfx test with -j 1 and -j 8 on a volume set of ~400 MB (tvsfx make
# --volume-size 50M, Store: the volume record's digests are checked before
# anything is read), beside sha256sum of its volumes: the check the set gets
# once, whatever the number of workers. Best of RUNS (3) runs, the file cache
# warm. Usage: bench/run-volumes.sh [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
runs=${1:-3}
data=$ROOT/build/bench-data/volumes
mkdir -p "$data"
# TVSFX: a tvsfx of your own (say, an older build to compare with).
if [ -z "${TVSFX:-}" ]; then
  cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DTVX_TESTS=OFF >/dev/null
  cmake --build build/bench -j4 --target tvsfx >/dev/null
fi
tv=${TVSFX:-$ROOT/build/bench/bin/tvsfx}
stub=${TVX_STUB:-$ROOT/build/win32/bin/torvanix-sfx.exe}

if [ ! -f "$data/set.exe" ]; then
  mkdir -p "$data/in"
  for i in $(seq 1 16); do
    head -c 25M /dev/urandom >"$data/in/part$i.bin"
  done
  "$tv" make -q --stub "$stub" --method store --volume-size 50M -o "$data/set.exe" "$data/in"
fi

best() {
  local b=""
  for _ in $(seq "$runs"); do
    local s e
    s=$(date +%s.%N)
    "$@" >/dev/null
    e=$(date +%s.%N)
    b=$(python3 -c "import sys; a=float(sys.argv[1]); b=sys.argv[2]; print(f'{a:.2f}' if not b or a < float(b) else b)" "$(echo "$e - $s" | bc)" "$b")
  done
  echo "$b"
}
echo "volumes: $(ls "$data"/set.e* | wc -l) + set.exe, $(du -cm "$data"/set.* | tail -1 | cut -f1) MB"
echo "sha256sum of the volumes: $(best sha256sum "$data"/set.e*) s"
for j in 1 8; do
  echo "tvsfx test -j $j: $(best "$tv" test -j "$j" "$data/set.exe") s"
done
