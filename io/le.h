// le.h - little-endian fields of fixed records, decoded from a byte buffer
#pragma once

#include <cstdint>

inline uint16_t ZemLe16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t ZemLe32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline uint64_t ZemLe64(const uint8_t* p) {
  return static_cast<uint64_t>(ZemLe32(p)) | (static_cast<uint64_t>(ZemLe32(p + 4)) << 32);
}
