#!/usr/bin/env bash
# Unpacks Debian's zlib source package into DEPS_DIR/src once and prints the
# folder. Usage: fetch-zlib-source.sh DEPS_DIR. The stub compiles its
# inflater from these sources (cmake/zlib.cmake). When the newest version
# cannot be fetched (a mirror without the security updates), the other
# versions apt knows are tried in turn.
set -euo pipefail
mkdir -p "$1/src"
cd "$1/src"
if ! ls -d zlib-*/ >/dev/null 2>&1; then
  if ! apt-get source --download-only zlib >/dev/null 2>&1; then
    ok=0
    for v in $(apt-cache showsrc zlib | sed -n 's/^Version: //p' | sort -u); do
      if apt-get source --download-only "zlib=$v" >/dev/null 2>&1; then
        ok=1
        break
      fi
    done
    [ $ok -eq 1 ] || { echo "fetch-zlib-source: apt-get source zlib failed" >&2; exit 1; }
  fi
  dpkg-source --no-check -x "$(ls zlib_*.dsc | head -n 1)" >/dev/null
fi
ls -d "$PWD"/zlib-*/ | head -n 1 | sed 's:/$::'
