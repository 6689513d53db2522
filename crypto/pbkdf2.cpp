// pbkdf2.cpp - PBKDF2-HMAC-SHA1 from the keyed hash states, one block per hash
#include "crypto/pbkdf2.h"

#include <cstring>

#include "crypto/sha1.h"
#include "io/secure_zero.h"

namespace {

// The hash states after the inner and the outer key pad. They are computed
// once per password; every HMAC of the derivation starts from copies of them.
struct KeyedStates {
  ZemSha1 inner;
  ZemSha1 outer;
};

void Key(KeyedStates* s, const uint8_t* password, size_t n) {
  uint8_t key[kZemSha1BlockSize] = {};
  if (n > kZemSha1BlockSize) {
    ZemSha1Digest(password, n, key);
  } else if (n > 0) {
    std::memcpy(key, password, n);
  }
  uint8_t pad[kZemSha1BlockSize];
  for (size_t i = 0; i < sizeof pad; ++i) pad[i] = key[i] ^ 0x36;  // inner pad (RFC 2104)
  s->inner.Init();
  s->inner.Update(pad, sizeof pad);
  for (size_t i = 0; i < sizeof pad; ++i) pad[i] = key[i] ^ 0x5C;  // outer pad
  s->outer.Init();
  s->outer.Update(pad, sizeof pad);
  ZemSecureZero(pad, sizeof pad);
  ZemSecureZero(key, sizeof key);
}

inline uint32_t LoadBe32(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}

// Bits hashed when the 20-byte message ends: the key block and the message.
constexpr uint32_t kIterationBits = (kZemSha1BlockSize + kZemSha1DigestSize) * 8;

// U2 ... Uc of one output block, starting from U1 in u (as five words), XORed
// into t. Each U is HMAC(password, previous U): a 20-byte message after the
// 64-byte key block, so the inner and the outer hash are one block each
// beyond the keyed states. That block is padded once; the inner digest words
// are the outer message words as they stand.
void Iterate(const KeyedStates& keyed, uint32_t iterations, uint32_t u[5], uint32_t t[5]) {
  const ZemSha1WordBlockFunction compress = ZemSha1WordBlock();
  uint32_t block[16] = {};
  block[5] = 0x80000000u;  // the padding's first bit after the 20 bytes
  block[15] = kIterationBits;
  uint32_t h[5];
  for (uint32_t i = 1; i < iterations; ++i) {
    std::memcpy(block, u, 20);
    std::memcpy(h, keyed.inner.hash, sizeof h);
    compress(h, block);
    std::memcpy(block, h, 20);
    std::memcpy(u, keyed.outer.hash, 20);
    compress(u, block);
    for (int j = 0; j < 5; ++j) t[j] ^= u[j];
  }
  ZemSecureZero(block, sizeof block);
  ZemSecureZero(h, sizeof h);
}

}  // namespace

void ZemPbkdf2HmacSha1(const uint8_t* password, size_t passwordLength, const uint8_t* salt, size_t saltLength,
                       uint32_t iterations, uint8_t* out, size_t outLength) {
  KeyedStates states;
  Key(&states, password, passwordLength);
  uint8_t digest[kZemSha1DigestSize];
  uint32_t u[5];
  uint32_t t[5];
  for (uint32_t blockNumber = 1; outLength > 0; ++blockNumber) {
    // U1 = HMAC(password, salt || block number as 4 big-endian bytes): the
    // salt has any length, so through the general hash.
    const uint8_t number[4] = {static_cast<uint8_t>(blockNumber >> 24),
                               static_cast<uint8_t>(blockNumber >> 16),
                               static_cast<uint8_t>(blockNumber >> 8), static_cast<uint8_t>(blockNumber)};
    ZemSha1 sha = states.inner;
    sha.Update(salt, saltLength);
    sha.Update(number, sizeof number);
    sha.Final(digest);
    sha = states.outer;
    sha.Update(digest, sizeof digest);
    sha.Final(digest);
    for (int j = 0; j < 5; ++j) t[j] = u[j] = LoadBe32(digest + 4 * j);
    Iterate(states, iterations, u, t);
    for (int j = 0; j < 5; ++j) {
      digest[4 * j] = static_cast<uint8_t>(t[j] >> 24);
      digest[4 * j + 1] = static_cast<uint8_t>(t[j] >> 16);
      digest[4 * j + 2] = static_cast<uint8_t>(t[j] >> 8);
      digest[4 * j + 3] = static_cast<uint8_t>(t[j]);
    }
    size_t take = outLength < sizeof digest ? outLength : sizeof digest;
    std::memcpy(out, digest, take);
    out += take;
    outLength -= take;
  }
  ZemSecureZero(digest, sizeof digest);
  ZemSecureZero(u, sizeof u);
  ZemSecureZero(t, sizeof t);
  ZemSecureZero(&states, sizeof states);
}
