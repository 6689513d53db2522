// hmac_sha1.h - HMAC-SHA1 (RFC 2104) with the inner hash started lazily
#pragma once

#include <cstddef>
#include <cstdint>

#include "crypto/sha1.h"

// The keyed state of one HMAC computation. It holds key material: Final wipes
// it, and an owner that abandons it wipes it (ZemSecureZero) itself.
struct ZemHmacSha1 {
  uint8_t key[kZemSha1BlockSize];  // the key, zero-padded (or its digest when longer than a block)
  ZemSha1 sha;                     // the inner hash, then the outer one
  int32_t keyLength;               // bytes of key; -1 once the inner hash has begun

  // Zeroes the state and takes the key (key may be null when n is 0). A key
  // longer than 64 bytes is replaced by its SHA-1 digest.
  void Init(const uint8_t* keyBytes, size_t n);
  // Adds message bytes; the first call starts the inner hash with key XOR 0x36.
  void Update(const uint8_t* data, size_t n);
  // Writes the 20-byte code and wipes the whole state.
  void Final(uint8_t mac[kZemSha1DigestSize]);

 private:
  void BeginInner();
};
