// crc32.cpp - table-driven CRC-32, four bytes per step
//
// The standard table for the reflected polynomial, extended to four tables so
// that a 32-bit word is folded in per step (table k maps a byte that stands k
// places further into the word).
#include "engine/crc32.h"

#include <cstring>

namespace {

constexpr uint32_t kPolynomial = 0xEDB88320u;  // 0x04C11DB7 bit-reversed

struct CrcTables {
  uint32_t v[4][256];
};

constexpr CrcTables MakeTables() {
  CrcTables t{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ kPolynomial : c >> 1;
    t.v[0][i] = c;
  }
  for (uint32_t i = 0; i < 256; ++i) {
    for (int k = 1; k < 4; ++k) t.v[k][i] = (t.v[k - 1][i] >> 8) ^ t.v[0][t.v[k - 1][i] & 0xFF];
  }
  return t;
}

constexpr CrcTables kTables = MakeTables();

inline uint32_t LoadLe32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

}  // namespace

const uint32_t* ZemCrcTable() { return kTables.v[0]; }

uint32_t CrcUpdate(uint32_t crc, const void* data, size_t n) {
  if (!data) return 0;
  const auto* p = static_cast<const uint8_t*>(data);
  uint32_t c = ~crc;
  while (n >= 4) {
    c ^= LoadLe32(p);
    c = kTables.v[3][c & 0xFF] ^ kTables.v[2][(c >> 8) & 0xFF] ^ kTables.v[1][(c >> 16) & 0xFF] ^
        kTables.v[0][c >> 24];
    p += 4;
    n -= 4;
  }
  while (n--) c = kTables.v[0][(c ^ *p++) & 0xFF] ^ (c >> 8);
  return ~c;
}
