// sfx_adler32.cpp - zlib's Adler-32 in a few bytes, for the stub's inflater
//
// The stub inflates raw Deflate only, whose streams carry no Adler-32; zlib's
// inflate.c still names adler32() on its zlib-wrapper paths, so the linker
// wants the function. zlib's own adler32.c is close to 1 KiB of unrolled
// code; this plain loop gives the same values in a tenth of that
// (cmake/zlib.cmake links it in the place of adler32.c).
#include <zlib.h>

uLong adler32(uLong adler, const Bytef* buf, uInt len) {
  constexpr uLong kBase = 65521;  // the largest prime below 65536
  if (!buf) return 1;
  uLong a = adler & 0xffff, b = (adler >> 16) & 0xffff;
  for (; len > 0; --len, ++buf) {
    a = (a + *buf) % kBase;
    b = (b + a) % kBase;
  }
  return (b << 16) | a;
}
