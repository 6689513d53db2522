// pbkdf2.h - PBKDF2 with HMAC-SHA1 as its pseudo-random function (RFC 8018 / RFC 2898)
#pragma once

#include <cstddef>
#include <cstdint>

// Derives outLength bytes into out from the password and the salt with the
// given iteration count (0 counts as 1). Output block i (from 1) is
// U1 ^ ... ^ Uc with U1 = HMAC(password, salt || i as 4 big-endian bytes); the
// last block is cut to fit. password and salt may be null when their length is
// 0. Every intermediate value is wiped before the function returns.
void ZemPbkdf2HmacSha1(const uint8_t* password, size_t passwordLength, const uint8_t* salt, size_t saltLength,
                       uint32_t iterations, uint8_t* out, size_t outLength);
