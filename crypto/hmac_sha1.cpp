// hmac_sha1.cpp - HMAC-SHA1
#include "crypto/hmac_sha1.h"

#include <cstring>

#include "io/secure_zero.h"

namespace {
// The inner and outer pad bytes of RFC 2104.
constexpr uint8_t kInnerPad = 0x36;
constexpr uint8_t kOuterPad = 0x5C;

// Feeds exactly one full 64-byte block, so the key is already compressed into the hash state and
// the pad, which would reveal the key, can be wiped.
void HashPadded(ZemSha1* sha, const uint8_t* key, uint8_t padByte) {
  uint8_t pad[kZemSha1BlockSize];
  for (size_t i = 0; i < kZemSha1BlockSize; ++i) pad[i] = key[i] ^ padByte;
  sha->Init();
  sha->Update(pad, sizeof pad);
  ZemSecureZero(pad, sizeof pad);
}
}  // namespace

void ZemHmacSha1::Init(const uint8_t* keyBytes, size_t n) {
  // This wipe also supplies the key's zero padding: a 20-byte digest leaves bytes 20 to 63 zero.
  ZemSecureZero(this, sizeof *this);
  if (n > kZemSha1BlockSize) {
    ZemSha1Digest(keyBytes, n, key);
    keyLength = static_cast<int32_t>(kZemSha1DigestSize);
  } else {
    if (n > 0) std::memcpy(key, keyBytes, n);
    keyLength = static_cast<int32_t>(n);
  }
}

void ZemHmacSha1::BeginInner() {
  HashPadded(&sha, key, kInnerPad);
  keyLength = -1;
}

void ZemHmacSha1::Update(const uint8_t* data, size_t n) {
  if (keyLength != -1) BeginInner();
  sha.Update(data, n);
}

void ZemHmacSha1::Final(uint8_t mac[kZemSha1DigestSize]) {
  // An empty message never reaches Update, yet its inner hash must still cover the padded key.
  if (keyLength != -1) BeginInner();
  uint8_t inner[kZemSha1DigestSize];
  sha.Final(inner);
  // Reuses sha for the outer hash, so key must stay intact until here.
  HashPadded(&sha, key, kOuterPad);
  sha.Update(inner, sizeof inner);
  sha.Final(mac);
  ZemSecureZero(inner, sizeof inner);
  // Another computation needs Init first, since the key is gone.
  ZemSecureZero(this, sizeof *this);
}
