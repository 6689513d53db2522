// crc32_liblzma.cpp - the CRC-32 of crypto/crc32.h through liblzma, for the stub
//
// liblzma carries a fast CRC-32 of the same polynomial (eight bytes per step,
// in assembly on x86) with the same chaining convention, and the stub needs
// its tables anyway for XZ; this keeps crc32.cpp's own tables out of the
// stub (cmake/sfx-stub.cmake uses this file in its place). Same contract as
// crc32.cpp, which the other programs and the tests use.
#include <lzma.h>

#include "crypto/crc32.h"
#include "crypto/crc_slices.h"

// liblzma's CRC code (assembly on x86) reads its slicing tables through
// these two names. The library's own copies are 16 KiB of constants; defined
// here and filled before the program starts, they take no room in the stub's
// file, and the linker leaves the library's table objects out.
extern "C" {
uint32_t lzma_crc32_table[8][256];
uint64_t lzma_crc64_table[4][256];
}

namespace {

constexpr uint32_t kPolynomial = 0xEDB88320u;            // 0x04C11DB7 bit-reversed
constexpr uint64_t kPolynomial64 = 0xC96C5795D7870F42u;  // ECMA-182, bit-reversed (XZ's CRC-64)

struct FillLzmaTables {
  FillLzmaTables() {
    ZemMakeCrcSlices(kPolynomial, lzma_crc32_table, 8);
    ZemMakeCrcSlices(kPolynomial64, lzma_crc64_table, 4);
  }
} fillLzmaTables;

}  // namespace

const uint32_t* ZemCrcTable() { return lzma_crc32_table[0]; }

uint32_t CrcUpdate(uint32_t crc, const void* data, size_t n) {
  if (!data) return 0;
  return lzma_crc32(static_cast<const uint8_t*>(data), n, crc);
}
