// secure_zero.h - wiping memory that held a password or key material
//
// Header-only and free of other includes, so the ciphers at the bottom of the
// code can wipe their state without taking in the conversions.
#pragma once

#include <cstddef>

// Overwrites n bytes at p with zeros through a volatile pointer, so the
// compiler may not drop the stores even when the memory is freed right after.
inline void ZemSecureZero(void* p, size_t n) {
  volatile unsigned char* v = static_cast<volatile unsigned char*>(p);
  while (n--) *v++ = 0;
}
