#!/usr/bin/env bash
# Cross-builds a static liblzma for 32-bit Windows from Debian's
# xz-utils source package. Usage: build-liblzma-win32.sh DEPS_DIR
# (The encoders stay in: tvsfx.exe makes archives; the stub links only the
# decoders it calls.)
# Leaves DEPS_DIR/liblzma/{include,lib}; cmake/liblzma.cmake reruns it when
# that is missing or this recipe has changed.
#
# -minline-stringops-dynamically: the LZMA decoder copies every match with
# memcpy, mostly a few bytes long. Called, that is msvcrt.dll's memcpy, whose
# set-up costs more than such a copy; inlined for short lengths (and called
# only for long ones) it decodes some 15 % faster.
set -euo pipefail
deps=$1
mkdir -p "$deps/src"
cd "$deps/src"
if ! ls -d xz-utils-*/ >/dev/null 2>&1; then
  apt-get source --download-only xz-utils >/dev/null 2>&1 || apt-get source --download-only xz-utils
  dpkg-source --no-check -x xz-utils_*.dsc >/dev/null
fi
src=$(ls -d "$PWD"/xz-utils-*/ | head -n 1)
rm -rf build && mkdir build && cd build
"$src/configure" --host=i686-w64-mingw32 --prefix="$deps/liblzma" \
  --disable-shared --enable-static \
  --disable-xz --disable-xzdec --disable-lzmadec --disable-lzmainfo \
  --disable-lzma-links --disable-scripts --disable-doc --disable-nls \
  CC=i686-w64-mingw32-gcc-posix CFLAGS="-O2 -minline-stringops-dynamically -ffunction-sections -fdata-sections" >configure.log 2>&1 ||
  { tail -n 40 configure.log; exit 1; }
make -j"$(nproc)" >make.log 2>&1 || { tail -n 40 make.log; exit 1; }
make install >>make.log 2>&1
test -f "$deps/liblzma/lib/liblzma.a"
