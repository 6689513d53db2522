// crc32_test.cpp - CRC-32 of the ZIP format
#include "crypto/crc32.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "crypto/crc_slices.h"
#include "tests/support/test_util.h"
#include "tests/support/zip_builder.h"

namespace {

TEST(Crc32, KnownValues) {
  EXPECT_EQ(CrcUpdate(0, "123456789", 9), 0xCBF43926u);  // the standard check value
  EXPECT_EQ(CrcUpdate(0, "", 0), 0u);
  EXPECT_EQ(CrcUpdate(0, "a", 1), 0xE8B7BE43u);
  EXPECT_EQ(ZemCrcTable()[1], 0x77073096u);
  EXPECT_EQ(ZemCrcTable()[255], 0x2D02EF8Du);
}

#ifdef _WIN32
// liblzma's own slicing tables, linked from the static library of the Windows
// build; the stub builds the same tables at start-up in their place.
extern "C" const uint32_t lzma_crc32_table[8][256];
extern "C" const uint64_t lzma_crc64_table[4][256];

TEST(Crc32, SlicingTablesAsLiblzmaHasThem) {
  static uint32_t t32[8][256];
  static uint64_t t64[4][256];
  ZemMakeCrcSlices(0xEDB88320u, t32, 8);
  ZemMakeCrcSlices(uint64_t{0xC96C5795D7870F42u}, t64, 4);
  EXPECT_EQ(std::memcmp(t32, lzma_crc32_table, sizeof t32), 0);
  EXPECT_EQ(std::memcmp(t64, lzma_crc64_table, sizeof t64), 0);
  EXPECT_EQ(t32[0][1], ZemCrcTable()[1]);
}
#endif

TEST(Crc32, NullBufferGivesZero) { EXPECT_EQ(CrcUpdate(0x12345678u, nullptr, 10), 0u); }

TEST(Crc32, ChainedBlocksGiveTheCrcOfTheWhole) {
  const tvx_test::Bytes data = tvx_test::Pattern(100000, 7);
  const uint32_t whole = CrcUpdate(0, data.data(), data.size());
  EXPECT_EQ(whole, tvx_test::Crc32(data.data(), data.size()));
  for (size_t block : {1u, 3u, 4096u, 65537u}) {
    uint32_t c = 0;
    for (size_t at = 0; at < data.size(); at += block)
      c = CrcUpdate(c, data.data() + at, std::min(block, data.size() - at));
    EXPECT_EQ(c, whole) << "block " << block;
  }
  // Word-wise steps from every alignment and with every tail length.
  for (size_t start = 0; start < 4; ++start)
    for (size_t len = 0; len < 12; ++len)
      EXPECT_EQ(CrcUpdate(0, data.data() + start, len), tvx_test::Crc32(data.data() + start, len))
          << start << "+" << len;
}

TEST(Crc32, LongBuffersInLanesGiveTheSameValue) {
  // Long buffers run in four lanes that are joined at the end: around the
  // length where the lanes start, with quarters that are not whole words,
  // with a tail behind the lanes, from an odd start, and continuing a CRC.
  const tvx_test::Bytes data = tvx_test::Pattern(300000, 11);
  for (size_t len :
       {1020u, 1023u, 1024u, 1025u, 1027u, 1039u, 1040u, 4099u, 8192u, 65536u, 65539u, 299990u}) {
    for (size_t start : {0u, 1u, 3u}) {
      EXPECT_EQ(CrcUpdate(0, data.data() + start, len), tvx_test::Crc32(data.data() + start, len))
          << start << "+" << len;
    }
    const uint32_t head = CrcUpdate(0, data.data(), 5);
    EXPECT_EQ(CrcUpdate(head, data.data() + 5, len), tvx_test::Crc32(data.data(), len + 5)) << "5+" << len;
  }
}

}  // namespace
