// crc32_liblzma.cpp - the CRC-32 of engine/crc32.h through liblzma, for the stub
//
// liblzma carries a fast CRC-32 of the same polynomial (eight bytes per step,
// in assembly on x86) with the same chaining convention, and its tables are
// in the stub anyway for XZ; this keeps crc32.cpp's own tables out of the
// stub (cmake/sfx-stub.cmake uses this file in its place). Same contract as
// crc32.cpp, which the other programs and the tests use.
#include <lzma.h>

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
  return lzma_crc32(static_cast<const uint8_t*>(data), n, crc);
}
