// pbkdf2.cpp - PBKDF2-HMAC-SHA1 from the keyed hash states, one block per hash
#include "crypto/pbkdf2.h"

#include <cstring>

#include "crypto/cpu_features.h"
#include "crypto/instructions.h"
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

// Output blocks derived side by side: the four of WinZip AES-256's 66 bytes.
// A hash of one block waits on its own rounds most of the time; the
// processor works on the other chains meanwhile.
constexpr size_t kLanes = 4;
using Lane = ZemPbkdf2Lane;

// U2 ... Uc of n output blocks, from U1 in each lane. Each U is
// HMAC(password, previous U): a 20-byte message after the 64-byte key block,
// so the inner and the outer hash are one block each beyond the keyed states.
// That block is padded once; the inner digest words are the outer message
// words as they stand.
void Iterate(const KeyedStates& keyed, uint32_t iterations, Lane* lanes, size_t n) {
  if (ZemCryptoUsesShaInstructions()) {
    ZemPbkdf2IterateShaNi(keyed.inner.hash, keyed.outer.hash, lanes, n, iterations);
    return;
  }
  uint32_t block[kLanes][16] = {};
  uint32_t h[kLanes][5];
  for (size_t l = 0; l < n; ++l) {
    block[l][5] = 0x80000000u;  // the padding's first bit after the 20 bytes
    block[l][15] = kIterationBits;
  }
  for (uint32_t i = 1; i < iterations; ++i) {
    for (size_t l = 0; l < n; ++l) {
      std::memcpy(block[l], lanes[l].u, 20);
      std::memcpy(h[l], keyed.inner.hash, 20);
      ZemSha1PortableWordBlock(h[l], block[l]);
    }
    for (size_t l = 0; l < n; ++l) {
      std::memcpy(block[l], h[l], 20);
      std::memcpy(lanes[l].u, keyed.outer.hash, 20);
      ZemSha1PortableWordBlock(lanes[l].u, block[l]);
      for (int j = 0; j < 5; ++j) lanes[l].t[j] ^= lanes[l].u[j];
    }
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
  Lane lanes[kLanes];
  for (uint32_t blockNumber = 1; outLength > 0;) {
    const size_t blocksLeft = (outLength + kZemSha1DigestSize - 1) / kZemSha1DigestSize;
    const size_t n = blocksLeft < kLanes ? blocksLeft : kLanes;
    for (size_t l = 0; l < n; ++l, ++blockNumber) {
      // U1 = HMAC(password, salt || block number as 4 big-endian bytes):
      // the salt has any length, so through the general hash.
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
      for (int j = 0; j < 5; ++j) lanes[l].t[j] = lanes[l].u[j] = LoadBe32(digest + 4 * j);
    }
    Iterate(states, iterations, lanes, n);
    for (size_t l = 0; l < n; ++l) {
      for (int j = 0; j < 5; ++j) {
        const uint32_t v = lanes[l].t[j];
        digest[4 * j] = static_cast<uint8_t>(v >> 24);
        digest[4 * j + 1] = static_cast<uint8_t>(v >> 16);
        digest[4 * j + 2] = static_cast<uint8_t>(v >> 8);
        digest[4 * j + 3] = static_cast<uint8_t>(v);
      }
      const size_t take = outLength < sizeof digest ? outLength : sizeof digest;
      std::memcpy(out, digest, take);
      out += take;
      outLength -= take;
    }
  }
  ZemSecureZero(digest, sizeof digest);
  ZemSecureZero(lanes, sizeof lanes);
  ZemSecureZero(&states, sizeof states);
}
