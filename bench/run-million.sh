#!/usr/bin/env bash
# Peak memory of `tvsfx list` and `tvsfx extract` on an archive of 1,000,000
# entries: stored 1-byte files with short names in 1,000 folders, written by
# Python's zipfile (a central directory of about 51 MB, Zip64 end records).
# Extracts into build/bench-data/million-out, on the disk (not a tmpfs).
# Beside it, where installed, the same work by 7zz (l, x), bsdtar (-tf, -xf)
# and Info-ZIP unzip (-l, -q), each with its peak and wall time.
# Usage: bench/run-million.sh [list|extract]...   (default: both)
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
data=$ROOT/build/bench-data
mkdir -p "$data"
cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DTVX_TESTS=OFF >/dev/null
cmake --build build/bench -j4 --target tvsfx >/dev/null
zip=$data/million.zip
if [ ! -f "$zip" ]; then
  python3 - "$zip" <<'EOF'
import sys, zipfile
with zipfile.ZipFile(sys.argv[1] + ".tmp", "w", zipfile.ZIP_STORED) as z:
    for i in range(1000000):
        z.writestr("%03d/%03d" % (i // 1000, i % 1000), b"x")
EOF
  mv "$zip.tmp" "$zip"
fi
tv=build/bench/bin/tvsfx
peak() {  # the peak resident set and wall time of a command, and its exit status
  /usr/bin/time -v "$@" 2>&1 >/dev/null |
    awk '/Maximum resident set size/ { mb = $6 / 1024 } /Elapsed \(wall clock\)/ { t = $8 }
         /Exit status/ { st = $3 } END { printf "%.1f MB, %s (exit status %s)\n", mb, t, st }'
}
have() { command -v "$1" >/dev/null; }
out=$data/million-out
echo "archive: $(stat -c %s "$zip") bytes, 1000000 entries"
[ $# -gt 0 ] || set -- list extract
for w in "$@"; do
  case "$w" in
    list)
      echo "tvsfx list peak: $(peak "$tv" list "$zip")"
      have 7zz && echo "7zz l peak: $(peak 7zz l "$zip")"
      have bsdtar && echo "bsdtar -tf peak: $(peak bsdtar -tf "$zip")"
      have unzip && echo "unzip -l peak: $(peak unzip -l "$zip")"
      ;;
    extract)
      rm -rf "$out"
      echo "tvsfx extract peak: $(peak "$tv" extract -q -o "$out" "$zip")"
      rm -rf "$out"
      echo "tvsfx extract -j 1 peak: $(peak "$tv" extract -q -j 1 -o "$out" "$zip")"
      rm -rf "$out"
      if have 7zz; then echo "7zz x peak: $(peak 7zz x -y -o"$out" "$zip")"; rm -rf "$out"; fi
      if have bsdtar; then mkdir -p "$out"; echo "bsdtar -xf peak: $(peak bsdtar -xf "$zip" -C "$out")"; rm -rf "$out"; fi
      if have unzip; then echo "unzip -q peak: $(peak unzip -q "$zip" -d "$out")"; rm -rf "$out"; fi
      ;;
    *) echo "unknown: $w (list or extract)" >&2; exit 2 ;;
  esac
done
