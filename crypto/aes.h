// aes.h - AES-128/192/256 block encryption (FIPS-197), encryption direction only
//
// Counter mode needs only the forward cipher, so there is no decryption. The
// portable cipher is table-driven: the S-box and four combined SubBytes/
// ShiftRows/MixColumns round tables are computed from the GF(2^8) field
// arithmetic the first time they are needed and kept for the rest of the
// process. Where the processor has AES instructions (cpu_features.h), block
// and counter-mode encryption run on them instead; the key expansion and the
// tables stay the portable ones.
#pragma once

#include <cstddef>
#include <cstdint>

// The expanded encryption key: 4 x (rounds + 1) words, 60 for AES-256.
struct ZemAesKeySchedule {
  uint32_t words[60];
  uint32_t rounds;  // 10, 12 or 14; 0 in a zeroed schedule
};

// Builds the process-wide tables unless they exist. Safe to call from any
// thread and any number of times; the key setup calls it as well.
void ZemAesInitTables();

// Expands a 16-, 24- or 32-byte key into schedule. False for any other length;
// the schedule is then left untouched. The schedule holds key material: its
// owner wipes it (ZemSecureZero) when done.
bool ZemAesSetEncryptKey(const uint8_t* key, uint32_t keyLength, ZemAesKeySchedule* schedule);

// Encrypts one 16-byte block; in and out may be the same buffer. A zeroed
// schedule (rounds 0) gives a meaningless block but reads nothing outside it.
void ZemAesEncryptBlock(const ZemAesKeySchedule& schedule, const uint8_t in[16], uint8_t out[16]);

// Counter mode over whole blocks: for each of the `blocks` 16-byte blocks of
// data, adds 1 to the little-endian 64-bit counter in bytes 0 to 7 of counter
// (wrapping at 2^64; bytes 8 to 15 stay as they are), encrypts the counter
// block and XORs the result into the data block. counter ends as the last
// value used. With AES instructions several blocks are encrypted side by side.
void ZemAesCtrXor(const ZemAesKeySchedule& schedule, uint8_t counter[16], uint8_t* data, size_t blocks);

// Counter mode with counter blocks that differ only in byte 0 over runs of 256
// blocks: with the other 15 bytes fixed, the first round leaves three columns
// constant and the second round depends on column 0 through four lookups, so
// both are precomputed per run. Holds key material; its owner wipes it.
struct ZemAesCounterCache {
  uint32_t column0;    // round-1 column 0 without its counter-byte-0 term
  uint32_t round2[4];  // round-2 columns without their terms from column 0
  uint32_t key0;       // byte 0 of the first round key
};

// Prepares cache for counter blocks equal to counter in bytes 1 to 15.
void ZemAesPrepareCounter(const ZemAesKeySchedule& schedule, const uint8_t counter[16],
                          ZemAesCounterCache* cache);

// Encrypts the counter block whose byte 0 is counterByte0 and whose other
// bytes are those cache was prepared for; the same as ZemAesEncryptBlock.
void ZemAesEncryptCounter(const ZemAesKeySchedule& schedule, const ZemAesCounterCache& cache,
                          uint8_t counterByte0, uint8_t out[16]);
