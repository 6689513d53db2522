// zip_records_test.cpp - the records the builder writes, read back by the engine's own field parser
#include "builder/zip_records.h"

#include <gtest/gtest.h>

#include "engine/zip_extra.h"
#include "io/le.h"

namespace {

// Serializes hand-filled record structures into byte vectors and checks the result at the fixed
// offsets of the ZIP format. The central record's extra fields also go through ParseExtraFields,
// so writer and parser have to agree on layout and order. The tables put values on both sides of
// the 16-bit and 32-bit limits, where a value moves to a Zip64 field and leaves a marker behind.
// Each Append function is paired with its size function, and both must give the same length. The
// last test checks the packed date and time alone.
struct Zip64Case {
  const char* what;
  uint64_t uncompressed, compressed, offset;
  uint32_t disk;
  size_t zip64Data;  // bytes of the central record's Zip64 block; 0: none
};

// A value of exactly 0xFFFFFFFF (or 0xFFFF for a disk) is the marker itself,
// so it goes to the Zip64 block as well.
const Zip64Case kZip64Cases[] = {
    {"small", 100, 50, 1000, 0, 0},
    {"size one below the marker", 0xFFFFFFFEu, 0xFFFFFFFEu, 0xFFFFFFFEu, 0xFFFE, 0},
    {"size at the marker", 0xFFFFFFFFu, 10, 0, 0, 8},
    {"large file, small data", 5ull << 30, 1 << 20, 0, 0, 8},
    {"large data", 5ull << 30, 5ull << 30, 0, 0, 16},
    {"offset beyond 4 GiB", 10, 10, 1ull << 32, 0, 8},
    {"disk at the marker", 10, 10, 10, 0xFFFF, 4},
    {"everything", 6ull << 30, 5ull << 30, 7ull << 30, 70000, 28},
};

TEST(ZipRecords, Zip64FieldsOnlyWhereAValueDoesNotFit) {
  for (const auto& c : kZip64Cases) {
    SCOPED_TRACE(c.what);
    ZemRecordEntry r;
    r.name = "dir/file.bin";
    r.method = kZemMethodLzma;
    r.uncompressedSize = c.uncompressed;
    r.compressedSize = c.compressed;
    r.localOffset = c.offset;
    r.disk = c.disk;
    r.crc32 = 0x12345678;
    std::vector<uint8_t> central;
    AppendCentralRecord(central, r);
    ASSERT_EQ(central.size(), CentralRecordSize(r));
    const uint8_t* f = central.data() + 4;  // behind the signature
    const uint16_t extraLength = ZemLe16(f + 26);
    EXPECT_EQ(extraLength, c.zip64Data ? c.zip64Data + 4 : 0u);

    // The engine's parser, given the record's 32-bit fields, gets every value back.
    ZemEntry e;
    e.hasCentralRecord = true;
    e.compressedSize = ZemLe32(f + 16);
    e.uncompressedSize = ZemLe32(f + 20);
    e.localHeaderOffset = ZemLe32(f + 38);
    e.centralCompressedMarked = e.compressedSize == 0xFFFFFFFFu;
    e.centralSizeMarked = e.uncompressedSize == 0xFFFFFFFFu;
    if (extraLength) {
      ZemExtraContext ctx;
      ctx.centralLocalOffset = ZemLe32(f + 38);
      ctx.centralDisk = ZemLe16(f + 30);
      EXPECT_TRUE(ParseExtraFields(f + 42 + r.name.size(), extraLength, &e, ctx));
    }
    EXPECT_EQ(e.uncompressedSize, c.uncompressed);
    EXPECT_EQ(e.compressedSize, c.compressed);
    if (c.disk < 0xFFFF) {
      EXPECT_EQ(e.localHeaderOffset, c.offset);
    }

    // A local header carries both sizes when either needs it.
    std::vector<uint8_t> local;
    AppendLocalHeader(local, r);
    ASSERT_EQ(local.size(), LocalHeaderSize(r));
    const bool big = c.uncompressed >= 0xFFFFFFFFu || c.compressed >= 0xFFFFFFFFu;
    EXPECT_EQ(ZemLe16(local.data() + 28), big ? 20u : 0u);
    if (big) {
      EXPECT_EQ(ZemLe32(local.data() + 18), 0xFFFFFFFFu);
      EXPECT_EQ(ZemLe32(local.data() + 22), 0xFFFFFFFFu);
      EXPECT_EQ(ZemLe64(local.data() + 34 + r.name.size()), c.uncompressed);
      EXPECT_EQ(ZemLe64(local.data() + 42 + r.name.size()), c.compressed);
    }
  }
}

TEST(ZipRecords, TimesAndAesFieldsAsTheReaderTakesThem) {
  ZemRecordEntry r;
  r.name = "a.txt";
  r.method = kZemMethodXz;
  r.aesStrength = 3;
  r.flags |= kZemFlagEncrypted;
  r.hasTimes = true;
  r.times.lastWrite = zos::FileTime{0x11111111, 0x01D00000};
  r.times.creation = zos::FileTime{0x22222222, 0x01C00000};
  r.times.lastAccess = zos::FileTime{0x33333333, 0x01E00000};
  std::vector<uint8_t> central;
  AppendCentralRecord(central, r);
  const uint8_t* f = central.data() + 4;
  EXPECT_EQ(ZemLe16(f + 6), kZemMethodAes);
  EXPECT_EQ(ZemLe16(f + 2), 63u);
  ZemEntry e;
  e.hasCentralRecord = true;
  e.method = kZemMethodAes;
  ZemExtraContext ctx;
  ASSERT_TRUE(ParseExtraFields(f + 42 + r.name.size(), ZemLe16(f + 26), &e, ctx));
  EXPECT_EQ(e.method, kZemMethodXz);
  EXPECT_EQ(e.encryptionType, ZEM_CRYPT_AES256);
  ASSERT_NE(e.Times(), nullptr);
  EXPECT_EQ(e.Times()->lastWrite.low, 0x11111111u);
  EXPECT_EQ(e.Times()->creation.high, 0x01C00000u);
  EXPECT_EQ(e.Times()->lastAccess.low, 0x33333333u);
  // The vendor version: AE-2.
  const uint8_t* aes = f + 42 + r.name.size() + 36;
  EXPECT_EQ(ZemLe16(aes), 0x9901u);
  EXPECT_EQ(ZemLe16(aes + 4), 2u);
}

TEST(ZipRecords, EndRecordsWithAndWithoutZip64) {
  struct Case {
    const char* what;
    uint64_t entries, centralOffset;
    uint32_t lastDisk;
    bool zip64;
  } cases[] = {
      {"small", 10, 5000, 0, false},
      {"65,534 entries", 65534, 5000, 0, false},
      {"65,535 entries", 65535, 5000, 0, true},
      {"directory beyond 4 GiB", 3, 5ull << 30, 0, true},
      {"three volumes", 3, 100, 2, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ZemEndRecords e;
    e.entries = e.entriesOnLastDisk = c.entries;
    e.centralOffset = c.centralOffset;
    e.centralSize = 777;
    e.lastDisk = c.lastDisk;
    // Where the end records will start in the file. The locator must repeat it, as it cannot be
    // told from the vector, which starts at 0.
    e.endOffset = 123456;
    e.comment = "\xEF\xBB\xBF[CONFIG]";
    EXPECT_EQ(NeedsZip64End(e), c.zip64);
    std::vector<uint8_t> b;
    AppendEndRecords(b, e);
    ASSERT_EQ(b.size(), EndRecordsSize(e));
    // Counted from the back, because with Zip64 a 56-byte end record and a 20-byte locator stand
    // in front of the plain 22-byte one.
    const uint8_t* end = b.data() + b.size() - 22 - e.comment.size();
    EXPECT_EQ(ZemLe32(end), 0x06054B50u);
    EXPECT_EQ(ZemLe16(end + 4), c.zip64 && c.lastDisk >= 0xFFFF ? 0xFFFFu : c.lastDisk);
    EXPECT_EQ(ZemLe16(end + 20), e.comment.size());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(end + 22), e.comment.size()), e.comment);
    if (c.zip64) {
      EXPECT_EQ(ZemLe32(b.data()), 0x06064B50u);
      EXPECT_EQ(ZemLe64(b.data() + 48), c.centralOffset);
      EXPECT_EQ(ZemLe64(b.data() + 32), c.entries);
      const uint8_t* loc = b.data() + 56;
      EXPECT_EQ(ZemLe32(loc), 0x07064B50u);
      EXPECT_EQ(ZemLe64(loc + 8), 123456u);
      EXPECT_EQ(ZemLe32(loc + 16), c.lastDisk + 1);
      // Only the value that does not fit becomes a marker: with the directory at 5 GiB the offset
      // reads 0xFFFFFFFF while the count stays 3; with 65,535 entries the offset stays 5000.
      EXPECT_EQ(ZemLe32(end + 16), c.centralOffset >= 0xFFFFFFFFu ? 0xFFFFFFFFu : c.centralOffset);
      EXPECT_EQ(ZemLe16(end + 10), c.entries >= 0xFFFF ? 0xFFFFu : c.entries);
    } else {
      EXPECT_EQ(ZemLe32(end + 16), c.centralOffset);
      EXPECT_EQ(ZemLe16(end + 10), c.entries);
    }
  }
}

// The date is the high word, (year - 1980) << 9 | month << 5 | day: 2000-02-29 gives 0x2800 + 0x40
// + 0x1D = 0x285D. Times outside the range are held at its ends and do not wrap.
TEST(ZipRecords, MsDosTimesInUtc) {
  struct Case {
    int64_t unix;
    uint32_t dos;
  } cases[] = {
      {0, 0x00210000},                                               // before 1980: 1980-01-01 00:00:00
      {315532800, 0x00210000},                                       // 1980-01-01 00:00:00
      {1577880000 + 3661, 0x50210000 | (13u << 11 | 1u << 5 | 0u)},  // 2020-01-01 13:01:01, seconds halved
      {951782400, 0x285D0000},                                       // 2000-02-29 00:00:00
      {4354819200LL, 0xFF9FBF7D},                                    // 2108: the last MS-DOS time
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.unix);
    EXPECT_EQ(UnixToDosDateTime(c.unix, true), c.dos);
  }
}

}  // namespace
