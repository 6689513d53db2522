// sha1_compact.h - the SHA-1 rounds as loops, for the self-extractor stub
//
// sha1.cpp unrolls the 80 rounds for speed (4.4 KB of code). The stub,
// built for size (cmake/sfx-stub.cmake defines TVX_SHA1_COMPACT for it),
// compresses with these four loops instead: a few hundred bytes. The stub
// reaches this code only on processors without the SHA instructions; the
// tests check it against the unrolled rounds on every build.
#pragma once

#include <cstdint>

// Compresses one block, given as its 16 message words in host order, into h.
// w is the message schedule's ring and is overwritten.
inline void ZemSha1CompactWords(uint32_t* h, uint32_t (&w)[16]) {
  uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
  for (int i = 0; i < 80; ++i) {
    uint32_t wi = w[i & 15];
    if (i >= 16) {
      wi = w[(i + 13) & 15] ^ w[(i + 8) & 15] ^ w[(i + 2) & 15] ^ wi;
      wi = (wi << 1) | (wi >> 31);
      w[i & 15] = wi;
    }
    uint32_t fk;
    if (i < 20)
      fk = (d ^ (b & (c ^ d))) + 0x5A827999;
    else if (i < 40)
      fk = (b ^ c ^ d) + 0x6ED9EBA1;
    else if (i < 60)
      fk = ((b & c) | (d & (b | c))) + 0x8F1BBCDC;
    else
      fk = (b ^ c ^ d) + 0xCA62C1D6;
    const uint32_t t = ((a << 5) | (a >> 27)) + fk + e + wi;
    e = d;
    d = c;
    c = (b << 30) | (b >> 2);
    b = a;
    a = t;
  }
  h[0] += a;
  h[1] += b;
  h[2] += c;
  h[3] += d;
  h[4] += e;
}
