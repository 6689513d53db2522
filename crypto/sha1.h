// sha1.h - SHA-1 (FIPS 180-4)
//
// Blocks are compressed with the processor's SHA instructions where it has
// them (cpu_features.h), by the portable code otherwise.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr size_t kZemSha1DigestSize = 20;
constexpr size_t kZemSha1BlockSize = 64;

// Incremental SHA-1. A plain record: copying it forks the hash, which PBKDF2
// uses to start every block from the keyed state.
struct ZemSha1 {
  uint64_t count;  // bytes hashed so far
  uint32_t hash[5];
  uint8_t block[kZemSha1BlockSize];  // the incomplete block: count % 64 bytes

  void Init();
  // Adds n bytes (data may be null when n is 0).
  void Update(const void* data, size_t n);
  // Writes the 20-byte digest and wipes the whole state; Init before reuse.
  void Final(uint8_t digest[kZemSha1DigestSize]);
};

// One-shot digest of n bytes.
void ZemSha1Digest(const void* data, size_t n, uint8_t digest[kZemSha1DigestSize]);

// Compresses one 64-byte block given as its 16 message words (each the
// big-endian word of the block, in host order) into hash, with the portable
// code: the fast path of a message known to fit one block, padded once by the
// caller. (PBKDF2's loop on the SHA instructions is in instructions.h.)
void ZemSha1PortableWordBlock(uint32_t hash[5], const uint32_t words[16]);
