// crc32.cpp - table-driven CRC-32 (one table, one byte per step)
#include "engine/crc32.h"

namespace {

constexpr uint32_t kPolynomial = 0xEDB88320u;  // 0x04C11DB7 bit-reversed

struct CrcTable {
  uint32_t v[256];
};

constexpr CrcTable MakeTable() {
  CrcTable t{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ kPolynomial : c >> 1;
    t.v[i] = c;
  }
  return t;
}

constexpr CrcTable kTable = MakeTable();

}  // namespace

const uint32_t* ZemCrcTable() { return kTable.v; }

uint32_t CrcUpdate(uint32_t crc, const void* data, size_t n) {
  if (!data) return 0;
  const auto* p = static_cast<const uint8_t*>(data);
  uint32_t c = ~crc;
  while (n--) c = kTable.v[(c ^ *p++) & 0xFF] ^ (c >> 8);
  return ~c;
}
