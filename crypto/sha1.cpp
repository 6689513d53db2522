// sha1.cpp - SHA-1 compression and padding
#include "crypto/sha1.h"

#include <cstring>
#include <utility>

#include "crypto/cpu_features.h"
#include "crypto/instructions.h"
#include "crypto/sha1_compact.h"
#include "io/secure_zero.h"

namespace {

inline uint32_t Rotl(uint32_t v, int n) { return (v << n) | (v >> (32 - n)); }
inline uint32_t LoadBe32(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}

// The round constants of the four stages of 20 rounds.
constexpr uint32_t kK0 = 0x5A827999;
constexpr uint32_t kK1 = 0x6ED9EBA1;
constexpr uint32_t kK2 = 0x8F1BBCDC;
constexpr uint32_t kK3 = 0xCA62C1D6;

// Round I, unrolled at compile time. The working variables are renamed
// instead of moved: round I sees a..e at v[-I mod 5] onwards, so after 80
// rounds the names are back in place. The message schedule is a ring of 16
// words; with constant indices the compiler keeps both in registers where it
// can.
template <int I>
inline void Round(uint32_t (&v)[5], uint32_t (&w)[16]) {
  constexpr int r = I % 5;
  uint32_t& a = v[(5 - r) % 5];
  uint32_t& b = v[(6 - r) % 5];
  uint32_t& c = v[(7 - r) % 5];
  uint32_t& d = v[(8 - r) % 5];
  uint32_t& e = v[(9 - r) % 5];
  uint32_t wi;
  if constexpr (I < 16) {
    wi = w[I];
  } else {
    wi = Rotl(w[(I + 13) & 15] ^ w[(I + 8) & 15] ^ w[(I + 2) & 15] ^ w[I & 15], 1);
    w[I & 15] = wi;
  }
  uint32_t fk;
  if constexpr (I < 20) {
    fk = (d ^ (b & (c ^ d))) + kK0;
  } else if constexpr (I < 40) {
    fk = (b ^ c ^ d) + kK1;
  } else if constexpr (I < 60) {
    fk = ((b & c) | (d & (b | c))) + kK2;
  } else {
    fk = (b ^ c ^ d) + kK3;
  }
  e += Rotl(a, 5) + fk + wi;
  b = Rotl(b, 30);
}

template <size_t... I>
inline void Rounds(uint32_t (&v)[5], uint32_t (&w)[16], std::index_sequence<I...>) {
  (Round<static_cast<int>(I)>(v, w), ...);
}

// One copy of the 80 unrolled rounds, shared by both entry points: the code
// is large, and a call per block costs nothing beside it.
// The stub takes the loops of sha1_compact.h instead.
__attribute__((noinline)) void CompressWords(uint32_t* h, uint32_t (&w)[16]) {
#ifdef TVX_SHA1_COMPACT
  ZemSha1CompactWords(h, w);
#else
  uint32_t v[5] = {h[0], h[1], h[2], h[3], h[4]};
  Rounds(v, w, std::make_index_sequence<80>());
  for (int i = 0; i < 5; ++i) h[i] += v[i];
#endif
}

// Compresses `blocks` whole blocks at p.
__attribute__((noinline)) void Compress(uint32_t* h, const uint8_t* p, size_t blocks) {
  if (ZemCryptoUsesShaInstructions()) {
    ZemSha1BlocksShaNi(h, p, blocks);
    return;
  }
  for (; blocks > 0; --blocks, p += kZemSha1BlockSize) {
    uint32_t w[16];
    for (int i = 0; i < 16; ++i) w[i] = LoadBe32(p + 4 * i);
    CompressWords(h, w);
  }
}

}  // namespace

void ZemSha1::Init() {
  count = 0;
  hash[0] = 0x67452301;  // the initial hash value of FIPS 180-4 5.3.1
  hash[1] = 0xEFCDAB89;
  hash[2] = 0x98BADCFE;
  hash[3] = 0x10325476;
  hash[4] = 0xC3D2E1F0;
  std::memset(block, 0, sizeof block);
}

void ZemSha1::Update(const void* data, size_t n) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  size_t used = static_cast<size_t>(count % kZemSha1BlockSize);
  count += n;
  if (used > 0) {
    size_t take = kZemSha1BlockSize - used;
    if (take > n) take = n;
    if (take > 0) std::memcpy(block + used, p, take);
    p += take;
    n -= take;
    if (used + take < kZemSha1BlockSize) return;
    Compress(hash, block, 1);
  }
  const size_t whole = n / kZemSha1BlockSize;
  if (whole > 0) Compress(hash, p, whole);
  p += whole * kZemSha1BlockSize;
  n -= whole * kZemSha1BlockSize;
  if (n > 0) std::memcpy(block, p, n);
}

void ZemSha1::Final(uint8_t digest[kZemSha1DigestSize]) {
  const uint64_t bits = count * 8;
  // Padding: 0x80, zeros up to 56 bytes into a block, the bit count big-endian.
  uint8_t pad[kZemSha1BlockSize + 8] = {0x80};
  size_t used = static_cast<size_t>(count % kZemSha1BlockSize);
  size_t padLength = (used < 56 ? 56 : 120) - used;
  for (int i = 0; i < 8; ++i) pad[padLength + i] = static_cast<uint8_t>(bits >> (56 - 8 * i));
  Update(pad, padLength + 8);
  for (int i = 0; i < 5; ++i) {
    digest[4 * i] = static_cast<uint8_t>(hash[i] >> 24);
    digest[4 * i + 1] = static_cast<uint8_t>(hash[i] >> 16);
    digest[4 * i + 2] = static_cast<uint8_t>(hash[i] >> 8);
    digest[4 * i + 3] = static_cast<uint8_t>(hash[i]);
  }
  ZemSecureZero(this, sizeof *this);
}

void ZemSha1Digest(const void* data, size_t n, uint8_t digest[kZemSha1DigestSize]) {
  ZemSha1 s;
  s.Init();
  s.Update(data, n);
  s.Final(digest);
}

void ZemSha1PortableWordBlock(uint32_t hash[5], const uint32_t words[16]) {
  uint32_t w[16];
  std::memcpy(w, words, sizeof w);
  CompressWords(hash, w);
}
