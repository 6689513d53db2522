// crc32.h - CRC-32 of the ZIP format
//
// ISO 3309 / ITU-T V.42: reflected polynomial 0xEDB88320, initial value and
// final XOR all ones. Used for entry data, for the name check of the Unicode
// Path extra field and by traditional PKWARE decryption (through the table).
#pragma once

#include <cstddef>
#include <cstdint>

// The 256-entry lookup table of the reflected polynomial; static, never null.
const uint32_t* ZemCrcTable();

// Continues a CRC-32 over n bytes and returns the new value. A previous value
// of 0 starts a new CRC; the result of one call is the previous value of the
// next, so chained calls over consecutive blocks give the CRC of the whole.
// A null buffer gives 0.
uint32_t CrcUpdate(uint32_t crc, const void* data, size_t n);
