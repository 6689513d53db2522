// instructions.h - SHA-1 and AES on the processor's own instructions
//
// Defined by sha1_x86.cpp and aes_x86.cpp on x86 processors (32- and 64-bit),
// and by cpu_other.cpp as never-called stand-ins elsewhere. Call them only
// when cpu_features.h says the instructions are used: they are compiled for
// those instructions alone, and the rest of the program keeps its baseline.
#pragma once

#include <cstddef>
#include <cstdint>

#include "crypto/aes.h"

// Compresses `blocks` whole 64-byte blocks of data into hash.
void ZemSha1BlocksShaNi(uint32_t hash[5], const uint8_t* data, size_t blocks);

// One output block of PBKDF2-HMAC-SHA1 under way: the last U and the XOR of
// all U so far, as words.
struct ZemPbkdf2Lane {
  uint32_t u[5];
  uint32_t t[5];
};
// Iterations 2 to `iterations` of n lanes: U = HMAC(password, previous U),
// XORed into t, with inner and outer the hash states after the key pads.
void ZemPbkdf2IterateShaNi(const uint32_t inner[5], const uint32_t outer[5], ZemPbkdf2Lane* lanes, size_t n,
                           uint32_t iterations);

// ZemAesEncryptBlock and ZemAesCtrXor of aes.h with AES-NI.
void ZemAesEncryptBlockAesNi(const ZemAesKeySchedule& schedule, const uint8_t in[16], uint8_t out[16]);
void ZemAesCtrXorAesNi(const ZemAesKeySchedule& schedule, uint8_t counter[16], uint8_t* data, size_t blocks);
