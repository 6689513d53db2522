#!/usr/bin/env bash
# Cross-builds a static liblzma for 32-bit Windows from Debian's
# xz-utils source package. Usage: build-liblzma-win32.sh DEPS_DIR [STAMP]
# (The encoders stay in: tvsfx.exe makes archives; the stub links only the
# decoders it calls.) No unwind tables: liblzma is C and calls nothing that
# could throw, so they would only add to the stub's size.
# Leaves DEPS_DIR/liblzma/{include,lib}; cmake/liblzma.cmake reruns it when
# that is missing or this recipe has changed. lib/liblzma-sfx.a, the stub's
# copy, is made at the end.
#
# -minline-stringops-dynamically: the LZMA decoder copies every match with
# memcpy, mostly a few bytes long. Called, that is msvcrt.dll's memcpy, whose
# set-up costs more than such a copy; inlined for short lengths (and called
# only for long ones) it decodes some 15 % faster.
set -euo pipefail
deps=$1
stamp=${2:-}
mkdir -p "$deps/src"
cd "$deps/src"
if ! ls -d xz-utils-*/ >/dev/null 2>&1; then
  apt-get source --download-only xz-utils >/dev/null 2>&1 || apt-get source --download-only xz-utils
  dpkg-source --no-check -x xz-utils_*.dsc >/dev/null
fi
src=$(ls -d "$PWD"/xz-utils-*/ | head -n 1)
rm -rf build && mkdir build && cd build
flags="-ffunction-sections -fdata-sections -fno-asynchronous-unwind-tables"
"$src/configure" --host=i686-w64-mingw32 --prefix="$deps/liblzma" \
  --disable-shared --enable-static \
  --disable-xz --disable-xzdec --disable-lzmadec --disable-lzmainfo \
  --disable-lzma-links --disable-scripts --disable-doc --disable-nls \
  CC=i686-w64-mingw32-gcc-posix CFLAGS="-O2 -minline-stringops-dynamically $flags" >configure.log 2>&1 ||
  { tail -n 40 configure.log; exit 1; }
jobs=$(nproc)
[ "$jobs" -gt 8 ] && jobs=8
make -j"$jobs" >make.log 2>&1 || { tail -n 40 make.log; exit 1; }
# The coders, filters and checks run over every byte and stay at -O2; the
# container code in common/ (stream, block and index headers, filter chains,
# set-up) runs per block or per stream and is rebuilt for size. make does not
# track flags, so removing those objects and making again rebuilds only them.
for c in "$src"/src/liblzma/common/*.c; do
  b=$(basename "$c" .c)
  rm -f "src/liblzma/liblzma_la-$b.lo" "src/liblzma/liblzma_la-$b.o" "src/liblzma/.libs/liblzma_la-$b.o"
done
make -j"$jobs" CFLAGS="-Os $flags" >>make.log 2>&1 || { tail -n 40 make.log; exit 1; }
rm -rf "$deps/liblzma"
make install >>make.log 2>&1
test -f "$deps/liblzma/lib/liblzma.a"

# The stub's copy of the library, lib/liblzma-sfx.a, differs in two objects:
# - the LZMA decoder is built with HAVE_SMALL, its bit-tree loops rolled up
#   instead of unrolled: 11 KiB less code, and under wine it decodes as fast
#   (the same 169 MB in 1.04 s against 1.08 s, best of seven; at -Os it
#   would take 1.50 s);
# - liblzma's SHA-256 (sha256.o, 5 KiB) is left out: the stub links
#   crypto/sha256_liblzma.cpp in its place, which hashes with crypto/sha256.
decoder=src/liblzma/liblzma_la-lzma_decoder
rm -f "$decoder.lo" "$decoder.o"
make -C src/liblzma liblzma_la-lzma_decoder.lo CFLAGS="-O2 -minline-stringops-dynamically -DHAVE_SMALL $flags" \
  >>make.log 2>&1 || { tail -n 40 make.log; exit 1; }
sfx="$deps/liblzma/lib/liblzma-sfx.a"
cp "$deps/liblzma/lib/liblzma.a" "$sfx.tmp"
i686-w64-mingw32-ar r "$sfx.tmp" "$decoder.o"
i686-w64-mingw32-ar d "$sfx.tmp" liblzma_la-sha256.o
i686-w64-mingw32-ranlib "$sfx.tmp"
mv "$sfx.tmp" "$sfx"
printf '%s\n' "$stamp" >"$deps/liblzma/recipe"
