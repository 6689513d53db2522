// pbkdf2.cpp - PBKDF2-HMAC-SHA1 from forked keyed hash states
#include "crypto/pbkdf2.h"

#include <cstring>

#include "crypto/sha1.h"
#include "io/secure_zero.h"

namespace {

// The hash states after the inner and the outer key pad: every HMAC of the
// derivation starts from copies of them, which halves the work.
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

// Finishes an HMAC whose inner hash holds the message: u = HMAC(...).
void FinishHmac(const KeyedStates& s, ZemSha1* inner, uint8_t u[kZemSha1DigestSize]) {
  inner->Final(u);
  ZemSha1 outer = s.outer;
  outer.Update(u, kZemSha1DigestSize);
  outer.Final(u);
}

}  // namespace

void ZemPbkdf2HmacSha1(const uint8_t* password, size_t passwordLength, const uint8_t* salt, size_t saltLength,
                       uint32_t iterations, uint8_t* out, size_t outLength) {
  KeyedStates states;
  Key(&states, password, passwordLength);
  uint8_t u[kZemSha1DigestSize];
  uint8_t t[kZemSha1DigestSize];
  for (uint32_t blockNumber = 1; outLength > 0; ++blockNumber) {
    const uint8_t number[4] = {static_cast<uint8_t>(blockNumber >> 24),
                               static_cast<uint8_t>(blockNumber >> 16),
                               static_cast<uint8_t>(blockNumber >> 8), static_cast<uint8_t>(blockNumber)};
    ZemSha1 inner = states.inner;
    inner.Update(salt, saltLength);
    inner.Update(number, sizeof number);
    FinishHmac(states, &inner, u);
    std::memcpy(t, u, sizeof t);
    for (uint32_t i = 1; i < iterations; ++i) {
      inner = states.inner;
      inner.Update(u, sizeof u);
      FinishHmac(states, &inner, u);
      for (size_t j = 0; j < sizeof t; ++j) t[j] ^= u[j];
    }
    size_t take = outLength < sizeof t ? outLength : sizeof t;
    std::memcpy(out, t, take);
    out += take;
    outLength -= take;
  }
  ZemSecureZero(u, sizeof u);
  ZemSecureZero(t, sizeof t);
  ZemSecureZero(&states, sizeof states);
}
