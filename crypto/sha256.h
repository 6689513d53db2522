// sha256.h - SHA-256 (FIPS 180-4), for the digests of a signed volume set
#pragma once

#include <cstddef>
#include <cstdint>

constexpr size_t kZemSha256DigestSize = 32;
constexpr size_t kZemSha256BlockSize = 64;

// Incremental SHA-256. A plain record; Init before the first Update.
struct ZemSha256 {
  uint64_t count;  // bytes hashed so far
  uint32_t hash[8];
  uint8_t block[kZemSha256BlockSize];  // the incomplete block: count % 64 bytes

  void Init();
  // Adds n bytes (data may be null when n is 0).
  void Update(const void* data, size_t n);
  // Writes the 32-byte digest and wipes the state; Init before reuse.
  void Final(uint8_t digest[kZemSha256DigestSize]);
};

// One-shot digest of n bytes.
void ZemSha256Digest(const void* data, size_t n, uint8_t digest[kZemSha256DigestSize]);
