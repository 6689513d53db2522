// zip_extra_test.cpp - extra-field blocks built byte by byte
#include "engine/zip_extra.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>

#include "crypto/crc32.h"
#include "engine/zip_names.h"
#include "io/le.h"
#include "tests/support/test_util.h"
#include "tests/support/zip_builder.h"

namespace {

using tvx_test::Bytes;

// In a 32-bit size or offset field this value says that the real one stands in the Zip64 block.
// The same number inside the block is an ordinary size.
constexpr uint32_t kMax = 0xFFFFFFFFu;
// Being 64 bits wide, it keeps products such as 5 * kGiB from overflowing in the tables below.
constexpr uint64_t kGiB = 1ull << 30;

// U16, U32 and U64 write little-endian, the byte order of ZIP records, so the cases can give plain
// numbers whatever the byte order of the host.
Bytes U16(uint16_t v) {
  Bytes b;
  ZemAppendLe16(b, v);
  return b;
}
Bytes U32(uint32_t v) {
  Bytes b;
  ZemAppendLe32(b, v);
  return b;
}
Bytes U64(uint64_t v) {
  Bytes b;
  ZemAppendLe64(b, v);
  return b;
}
// Copies by the string's length, not up to a zero byte, so a name with a zero in its middle
// reaches the parser whole.
Bytes Raw(const std::string& s) { return Bytes(s.begin(), s.end()); }
Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
// One block: header ID, data size, data.
Bytes Block(uint16_t id, const Bytes& data) {
  // The size field follows from the data, so the block is consistent as long as the data stays
  // below 64 KiB; the cast would cut a larger size. Blocks that must lie about their size are
  // built with BlockClaiming.
  return Cat({U16(id), U16(static_cast<uint16_t>(data.size())), data});
}
// A block whose data size field says more (or less) than the data given.
Bytes BlockClaiming(uint16_t id, uint16_t claimedSize, const Bytes& data) {
  return Cat({U16(id), U16(claimedSize), data});
}

// WinZip AES data: vendor version AE-2, vendor ID "AE", strength, actual method.
Bytes AesData(uint8_t strength, uint16_t method) {
  // Seven bytes in all: 2 + 2 + 1 + 2. The case of a block that is too short leaves out the method
  // and so ends after five.
  return Cat({U16(2), Raw("AE"), Bytes{strength}, U16(method)});
}
// Strong encryption header data: format 2, algorithm ID, bit length, flags.
Bytes StrongData(uint16_t algorithm) { return Cat({U16(2), U16(algorithm), U16(256), U16(1)}); }
// NTFS data: reserved, one attribute (tag, size) and the three FILETIMEs.
Bytes NtfsData(uint16_t tag, uint16_t size, uint64_t write, uint64_t access, uint64_t creation) {
  // The size argument is only written into the attribute header; the three times follow whatever
  // it says. A case with size 16 therefore still has all 32 data bytes, and only the attribute
  // size can be the cause of its rejection.
  return Cat({U32(0), U16(tag), U16(size), U64(write), U64(access), U64(creation)});
}

// Parses from an exactly sized heap copy, so that AddressSanitizer catches
// any read behind the field.
// The central record's values the reader hands the parser beside the entry
// (Central and Named set them; Parse takes and clears them).
ZemExtraContext gCentral;

// Call Central or Named before this, and once per call: the values they leave in gCentral serve a
// single parse, and a second Parse on the same entry runs with default ones.
bool Parse(const Bytes& field, ZemEntry* e, const ZemExtraContext& ctx = ZemExtraContext()) {
  std::unique_ptr<uint8_t[]> copy(new uint8_t[field.size() ? field.size() : 1]);
  // An empty vector may return a null data pointer, which memcpy must not be given even for zero
  // bytes.
  if (!field.empty()) std::memcpy(copy.get(), field.data(), field.size());
  // The origin, offset adjustment and volumes come from the caller's context. The three central
  // values below are overwritten from gCentral, so setting them in ctx has no effect.
  ZemExtraContext with = ctx;
  with.centralLocalOffset = gCentral.centralLocalOffset;
  with.centralDisk = gCentral.centralDisk;
  with.nameCrc = gCentral.nameCrc;
  // Without this reset, a case whose setup does not call Central or Named would inherit the
  // offset, disk and name CRC of the case before it.
  gCentral = ZemExtraContext();
  return ParseExtraFields(copy.get(), field.size(), e, with);
}

// An entry as the reader makes it from a central record with these 32-bit
// values.
void Central(ZemEntry& e, uint32_t compressed, uint32_t uncompressed, uint32_t offset, uint16_t disk) {
  e.hasCentralRecord = true;
  // The two marks record what the 32-bit fields said, apart from the sizes themselves. They stay
  // true when a setup later puts 64-bit sizes into the entry, which is how the case of a second
  // Zip64 block is built.
  e.centralCompressedMarked = compressed == 0xFFFFFFFFu;
  e.centralSizeMarked = uncompressed == 0xFFFFFFFFu;
  // The offset is kept twice: here as the record's raw 32-bit value, and in the entry as the value
  // the parser may replace. The disk number goes only into the context.
  gCentral.centralLocalOffset = offset;
  gCentral.centralDisk = disk;
  e.compressedSize = compressed;
  e.uncompressedSize = uncompressed;
  e.localHeaderOffset = offset;
}
// An entry as the scan of local headers makes it.
void Scanned(ZemEntry& e, uint32_t compressed, uint32_t uncompressed, uint64_t at) {
  // hasCentralRecord and the two marks keep their defaults here, and gCentral is not touched. In
  // these cases a size of 0xFFFFFFFF in the entry itself is what calls for the Zip64 value; a size
  // of 900 stays although the block offers 123.
  e.compressedSize = compressed;
  e.uncompressedSize = uncompressed;
  e.localHeaderOffset = at;
}

// The compressed size comes first here, while a Zip64 block stores the uncompressed size first. A
// block of 5 GiB and 4 GiB + 7 is thus expected as {4 GiB + 7, 5 GiB}, in the opposite order.
struct Expect {
  uint64_t compressed;
  uint64_t uncompressed;
  uint64_t localHeaderOffset;
  int32_t encryptionType;
  uint32_t method;
};

struct ExtraCase {
  const char* what;
  // A plain function pointer, so the lambdas in the table cannot capture anything; they work with
  // namespace constants and, through Central, with gCentral.
  void (*setup)(ZemEntry&);
  Bytes field;
  ZemExtraOrigin origin;
  // Added to an offset taken from the block: 6 GiB with an adjustment of 0x1000 gives 6 GiB +
  // 0x1000.
  int64_t offsetAdjust;
  // True does not mean that anything changed: a size extension of the wrong size is skipped with
  // true, and so is the rest of a field after a strong-encryption block on an unencrypted entry.
  // False stands for a field or block that is too short or runs past its end.
  bool result;
  Expect expect;
};

// The origin decides whether an offset may be taken: with kLocal the entry's offset stays
// 0xFFFFFFFF even when the central record marked it.
const ZemExtraOrigin kC = ZemExtraOrigin::kCentral;
const ZemExtraOrigin kL = ZemExtraOrigin::kLocal;

TEST(ZipExtraFields, BlocksChangeTheEntryAsTheyShould) {
  // Holds both sizes, uncompressed first, and neither offset nor disk. When only the uncompressed
  // size is marked, the first eight bytes are used and the compressed size stays at 300.
  const Bytes size64 = Cat({U64(5 * kGiB), U64(4 * kGiB + 7)});
  const ExtraCase cases[] = {
      // Zip64
      {"zip64: all four values", [](ZemEntry& e) { Central(e, kMax, kMax, kMax, 0xFFFF); },
       Block(1, Cat({U64(5 * kGiB), U64(4 * kGiB + 7), U64(6 * kGiB), U32(0)})), kC, 0, true,
       {4 * kGiB + 7, 5 * kGiB, 6 * kGiB, 0, 0}},
      {"zip64: only the compressed size is 0xFFFFFFFF, the block holds just that",
       [](ZemEntry& e) { Central(e, kMax, 100, 10, 0); }, Block(1, U64(4 * kGiB + 7)), kC, 0, true,
       {4 * kGiB + 7, 100, 10, 0, 0}},
      {"zip64: only the uncompressed size is 0xFFFFFFFF, the compressed value is not read",
       [](ZemEntry& e) { Central(e, 300, kMax, 10, 0); }, Block(1, size64), kC, 0, true,
       {300, 5 * kGiB, 10, 0, 0}},
      {"zip64: only the offset, with the archive's offset adjustment",
       [](ZemEntry& e) { Central(e, 5, 5, kMax, 0); }, Block(1, U64(6 * kGiB)), kC, 0x1000, true,
       {5, 5, 6 * kGiB + 0x1000, 0, 0}},
      {"zip64: a value of 0xFFFFFFFF in the block is taken as it is",
       [](ZemEntry& e) { Central(e, kMax, kMax, 0, 0); }, Block(1, Cat({U64(kMax), U64(1)})), kC, 0,
       true, {1, kMax, 0, 0, 0}},
      {"zip64: sizes above 4 GiB already, a second block changes nothing",
       [](ZemEntry& e) {
         // Central sets both marks, then the sizes are raised past 32 bits, as if an earlier Zip64
         // block had been applied. The values 1 and 2 in the block must not replace them, though
         // the marks still stand.
         Central(e, kMax, kMax, 0, 0);
         e.uncompressedSize = 5 * kGiB;
         e.compressedSize = 4 * kGiB + 7;
       },
       Block(1, Cat({U64(1), U64(2)})), kL, 0, true, {4 * kGiB + 7, 5 * kGiB, 0, 0, 0}},
      {"zip64: a value too short for the data left is not read",
       [](ZemEntry& e) { Central(e, kMax, kMax, 0, 0); }, Block(1, Cat({U64(9 * kGiB), U32(1)})), kC,
       0, true, {kMax, 9 * kGiB, 0, 0, 0}},
      {"zip64: an empty block", [](ZemEntry& e) { Central(e, kMax, kMax, 0, 0); }, Block(1, {}), kC, 0,
       false /* shorter than 5 bytes */, {kMax, kMax, 0, 0, 0}},
      {"zip64 in a local header: sizes only, never an offset",
       [](ZemEntry& e) { Central(e, 1000, 1000, kMax, 0); }, Block(1, Cat({U64(1000), U64(1000)})), kL,
       0, true, {1000, 1000, kMax, 0, 0}},
      {"zip64 in a scanned local header: both sizes from the block, offset kept",
       [](ZemEntry& e) { Scanned(e, kMax, kMax, 77); }, Block(1, Cat({U64(1000), U64(900)})), kL, 0,
       true, {900, 1000, 77, 0, 0}},
      {"zip64 in a scanned local header: only the size at 0xFFFFFFFF is replaced",
       [](ZemEntry& e) { Scanned(e, 900, kMax, 77); }, Block(1, Cat({U64(1000), U64(123)})), kL, 0,
       true, {900, 1000, 77, 0, 0}},
      // size extension
      {"size extension 1 and 2: 4 GiB and 8 GiB more", [](ZemEntry& e) { Central(e, 10, 20, 0, 0); },
       Block(0x64, Cat({U16(1), U16(2), U32(0xDEADBEEF)})), kC, 0, true,
       {4 * kGiB + 10, 8 * kGiB + 20, 0, 0, 0}},
      {"size extension of the wrong size is passed over",
       [](ZemEntry& e) { Central(e, 10, 20, 0, 0); }, Block(0x64, Cat({U16(1), U16(2), U16(0)})), kC,
       0, true, {10, 20, 0, 0, 0}},
      // WinZip AES
      {"AES-128, method 99 becomes LZMA", [](ZemEntry& e) { e.method = 99; e.encryptionType = 1; },
       Block(0x9901, AesData(1, 14)), kC, 0, true, {0, 0, 0, ZEM_CRYPT_AES128, 14}},
      {"AES-192", [](ZemEntry& e) { e.method = 99; e.encryptionType = 1; },
       Block(0x9901, AesData(2, 0)), kC, 0, true, {0, 0, 0, ZEM_CRYPT_AES192, 0}},
      {"AES-256, even without flag bit 0", [](ZemEntry& e) { e.method = 99; },
       Block(0x9901, AesData(3, 95)), kC, 0, true, {0, 0, 0, ZEM_CRYPT_AES256, 95}},
      {"AES with an unknown strength keeps the type", [](ZemEntry& e) { e.method = 99; e.encryptionType = 1; },
       Block(0x9901, AesData(4, 14)), kC, 0, true, {0, 0, 0, ZEM_CRYPT_ZIP, 14}},
      {"AES keeps a method that is not 99", [](ZemEntry& e) { e.method = 8; e.encryptionType = 1; },
       Block(0x9901, AesData(3, 14)), kC, 0, true, {0, 0, 0, ZEM_CRYPT_AES256, 8}},
      {"AES block too short ends the walk", [](ZemEntry& e) { e.method = 99; e.encryptionType = 1; },
       Cat({Block(0x9901, Cat({U16(2), Raw("AE"), Bytes{3}})), Block(0x64, Cat({U16(1), U16(1), U32(0)}))}),
       kC, 0, false, {0, 0, 0, ZEM_CRYPT_ZIP, 99}},
      {"the last AES block decides", [](ZemEntry& e) { e.method = 99; e.encryptionType = 1; },
       Cat({Block(0x9901, AesData(1, 99)), Block(0x9901, AesData(3, 14))}), kC, 0, true,
       {0, 0, 0, ZEM_CRYPT_AES256, 14}},
      // strong encryption
      {"strong encryption AES-256 on an encrypted entry", [](ZemEntry& e) { e.encryptionType = 1; },
       Block(0x17, StrongData(0x6610)), kC, 0, true, {0, 0, 0, 264, 0}},
      {"strong encryption with an unknown algorithm", [](ZemEntry& e) { e.encryptionType = 1; },
       Block(0x17, StrongData(0x1234)), kC, 0, true, {0, 0, 0, 269, 0}},
      {"strong encryption on an unencrypted entry ends the walk before the AES block",
       [](ZemEntry& e) { e.method = 99; }, Cat({Block(0x17, StrongData(0x6610)), Block(0x9901, AesData(3, 14))}),
       kC, 0, true, {0, 0, 0, ZEM_CRYPT_NONE, 99}},
      {"strong encryption block too short for its algorithm", [](ZemEntry& e) { e.encryptionType = 1; },
       Cat({Block(0x17, U16(2)), Block(0x9901, AesData(3, 14))}), kC, 0, false, {0, 0, 0, ZEM_CRYPT_ZIP, 0}},
      // Unix UID/GID: only its lengths are checked
      {"Info-ZIP UID/GID of 4 and 4 bytes, then AES", [](ZemEntry& e) { e.method = 99; },
       Cat({Block(0x7875, Cat({Bytes{1, 4}, U32(1000), Bytes{4}, U32(1000)})), Block(0x9901, AesData(1, 0))}),
       kC, 0, true, {0, 0, 0, ZEM_CRYPT_AES128, 0}},
      {"UID size running past its block ends the walk", [](ZemEntry& e) { e.method = 99; },
       Cat({Block(0x7875, Cat({Bytes{1, 200}, U32(1000)})), Block(0x9901, AesData(1, 0))}), kC, 0, false,
       {0, 0, 0, ZEM_CRYPT_NONE, 99}},
      {"GID size running past its block ends the walk", [](ZemEntry& e) { e.method = 99; },
       Cat({Block(0x7875, Cat({Bytes{1, 4}, U32(1000), Bytes{9}, U32(1000)})), Block(0x9901, AesData(1, 0))}),
       kC, 0, false, {0, 0, 0, ZEM_CRYPT_NONE, 99}},
      {"UID/GID of another version is not checked", [](ZemEntry& e) { e.method = 99; },
       Cat({Block(0x7875, Bytes{2, 200}), Block(0x9901, AesData(1, 0))}), kC, 0, true,
       {0, 0, 0, ZEM_CRYPT_AES128, 0}},
      // bounds and unknown blocks
      {"unknown and passed-over blocks around an AES block", [](ZemEntry& e) { e.method = 99; },
       Cat({Block(0x5455, Cat({Bytes{3}, U32(1), U32(2)})), Block(0xE57A, Raw("xyz")), Block(0x9901, AesData(2, 0)),
            Block(0x5855, U64(0))}),
       kC, 0, true, {0, 0, 0, ZEM_CRYPT_AES192, 0}},
      {"a field below 5 bytes does nothing", [](ZemEntry& e) { e.method = 99; }, Cat({U16(0x9901), U16(0)}), kC,
       0, false, {0, 0, 0, ZEM_CRYPT_NONE, 99}},
      {"a data size running past the field ends the walk, earlier blocks stay",
       [](ZemEntry& e) { Central(e, 10, 20, 0, 0); e.method = 99; },
       Cat({Block(0x64, Cat({U16(1), U16(1), U32(0)})), BlockClaiming(0x9901, 7, Cat({U16(2), Raw("AE"), Bytes{3}}))}),
       kC, 0, false, {4 * kGiB + 10, 4 * kGiB + 20, 0, ZEM_CRYPT_NONE, 99}},
      {"an oversized first block changes nothing", [](ZemEntry& e) { Central(e, kMax, kMax, 0, 0); },
       BlockClaiming(1, 0xFFFF, Cat({U64(1), U64(2)})), kC, 0, false, {kMax, kMax, 0, 0, 0}},
      {"three bytes left behind the last block", [](ZemEntry& e) { e.method = 99; },
       Cat({Block(0x9901, AesData(3, 14)), Bytes{0x01, 0x00, 0x08}}), kC, 0, false,
       {0, 0, 0, ZEM_CRYPT_AES256, 14}},
      {"Zip64, size extension and AES in one field",
       [](ZemEntry& e) { Central(e, kMax, kMax, 40, 0); e.method = 99; e.encryptionType = 1; },
       Cat({Block(1, size64), Block(0x9901, AesData(3, 14)), Block(0x64, Cat({U16(1), U16(0), U32(0)}))}), kC, 0,
       true, {8 * kGiB + 7, 5 * kGiB, 40, ZEM_CRYPT_AES256, 14}},
  };
  // Blocks act in field order on the same entry. In the last case Zip64 first sets the compressed
  // size to 4 GiB + 7, then the size extension adds 1 * 4 GiB to it, which gives 8 GiB + 7; the
  // uncompressed size gets 0 * 4 GiB and stays at 5 GiB.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new entry for each case, because a parse leaves its changes in the entry and later blocks
    // build on them.
    ZemEntry e;
    // Must run before Parse, which uses up the central values that the setup leaves in gCentral.
    c.setup(e);
    ZemExtraContext ctx;
    ctx.origin = c.origin;
    ctx.offsetAdjust = c.offsetAdjust;
    EXPECT_EQ(Parse(c.field, &e, ctx), c.result);
    // The fields are compared even when Parse returns false: blocks ahead of the bad one stay
    // applied, so a failed walk can still leave larger sizes or an AES type behind.
    EXPECT_EQ(e.compressedSize, c.expect.compressed);
    EXPECT_EQ(e.uncompressedSize, c.expect.uncompressed);
    EXPECT_EQ(e.localHeaderOffset, c.expect.localHeaderOffset);
    EXPECT_EQ(e.encryptionType, c.expect.encryptionType);
    EXPECT_EQ(e.method, c.expect.method);
  }
}

TEST(ZipExtraFields, NullOrShortInputDoesNothing) {
  ZemEntry e;
  // One whole block of the smallest length accepted: a four-byte header and one data byte. Each
  // call below spoils just one argument, so a false result has a single cause: no field, no entry,
  // or a length of 4.
  const uint8_t five[5] = {0x64, 0, 1, 0, 0};
  EXPECT_FALSE(ParseExtraFields(nullptr, 20, &e, ZemExtraContext()));
  EXPECT_FALSE(ParseExtraFields(five, sizeof(five), nullptr, ZemExtraContext()));
  EXPECT_FALSE(ParseExtraFields(five, 4, &e, ZemExtraContext()));
}

// The known algorithm IDs map to the types 258 to 268 in table order. An ID that is not known
// still counts as strong encryption and gets 269, so such an entry is not mistaken for one with
// plain ZIP encryption.
TEST(ZipExtraFields, StrongEncryptionAlgorithms) {
  const struct {
    uint16_t id;
    int32_t type;
  } algorithms[] = {{0x6601, 258}, {0x6602, 259}, {0x6603, 260}, {0x6609, 261}, {0x660E, 262}, {0x660F, 263},
                    {0x6610, 264}, {0x6702, 265}, {0x6720, 266}, {0x6721, 267}, {0x6801, 268}, {0x0000, 269}};
  for (const auto& a : algorithms) {
    ZemEntry e;
    // The entry must already count as encrypted; on an unencrypted one this block ends the walk
    // and the type would stay ZEM_CRYPT_NONE.
    e.encryptionType = ZEM_CRYPT_ZIP;
    EXPECT_TRUE(Parse(Block(0x17, StrongData(a.id)), &e));
    EXPECT_EQ(e.encryptionType, a.type) << std::hex << a.id;
    // Each type, the one for unknown algorithms included, has to lie between these two constants.
    // A type added outside them would fail here even if its table row were right.
    EXPECT_GE(e.encryptionType, ZEM_CRYPT_STRONG_FIRST);
    EXPECT_LE(e.encryptionType, ZEM_CRYPT_STRONG_LAST);
  }
}

// FILETIME of a Unix time.
uint64_t FileTimeOf(int64_t unixTime) {
  // The structure holds a 64-bit count of 100 ns steps in two 32-bit halves. The high half is
  // widened before the shift, since shifting a 32-bit value by 32 is undefined.
  const zos::FileTime t = zos::FileTimeFromUnix(unixTime);
  return (static_cast<uint64_t>(t.high) << 32) | t.low;
}

TEST(ZipExtraFields, NtfsTimes) {
  // The added 1234567 steps of 100 ns are 0.1234567 seconds. They give the low half digits that
  // whole seconds could not, so a loss of precision in the stored time would show.
  const uint64_t write = FileTimeOf(1614834367) + 1234567;  // 2021-03-04 05:06:07.1234567 UTC
  const uint64_t access = FileTimeOf(1700000000);
  const uint64_t creation = FileTimeOf(1500000000);
  // The complete 32 bytes, from which one case takes the first 28: the creation time then lacks
  // its last four bytes and none of the three times may be used.
  const Bytes full = NtfsData(1, 24, write, access, creation);
  const struct {
    const char* what;
    Bytes field;
    // Parse returns true whether or not the times were used, so its result cannot tell the two
    // outcomes apart; Times() and the modification time do.
    bool taken;
  } cases[] = {
      {"time attribute", Block(0x0A, NtfsData(1, 24, write, access, creation)), true},
      {"another tag with size 24 is taken as the time attribute",
       Block(0x0A, NtfsData(2, 24, write, access, creation)), true},
      {"attribute size other than 24", Block(0x0A, NtfsData(1, 16, write, access, creation)), false},
      {"data size below 32", Block(0x0A, Bytes(full.begin(), full.begin() + 28)), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ZemEntry e;
    // A value that no block here contains, so finding 42 afterwards proves that the modification
    // time was left alone.
    e.modificationTime = 42;
    EXPECT_TRUE(Parse(c.field, &e));
    if (!c.taken) {
      EXPECT_EQ(e.Times(), nullptr);
      EXPECT_EQ(e.modificationTime, 42);
      continue;
    }
    // An ASSERT, because the lines below follow this pointer.
    ASSERT_NE(e.Times(), nullptr);
    // FileTime takes its low half first, so the halves are given in the opposite order to that in
    // FileTimeOf.
    zos::FileTime w{static_cast<uint32_t>(write), static_cast<uint32_t>(write >> 32)};
    EXPECT_EQ(e.Times()->lastWrite.low, w.low);
    EXPECT_EQ(e.Times()->lastWrite.high, w.high);
    EXPECT_EQ(e.Times()->lastAccess.low, static_cast<uint32_t>(access));
    EXPECT_EQ(e.Times()->lastAccess.high, static_cast<uint32_t>(access >> 32));
    EXPECT_EQ(e.Times()->creation.low, static_cast<uint32_t>(creation));
    EXPECT_EQ(e.Times()->creation.high, static_cast<uint32_t>(creation >> 32));
    EXPECT_EQ(e.modificationTime, FileTimeToUnix(w));
    // The line above only compares with what FileTimeToUnix itself returns; this one ties the
    // result to the known second. The tolerance of one second leaves open what happens to the
    // fraction.
    EXPECT_NEAR(static_cast<double>(e.modificationTime), 1614834367.0, 1.0);
  }
}

TEST(ZipExtraFields, ExtendedTimestampGivesTheExactModificationTime) {
  const int64_t odd = 1614834367;  // 2021-03-04 05:06:07 UTC: an odd second MS-DOS times cannot hold
  // Lies years before odd, so the modification time shows which of the two blocks won.
  const uint64_t ntfsWrite = FileTimeOf(1500000000);
  const struct {
    const char* what;
    Bytes field;
    // Two values have a special meaning: 42 says that the time stays as it was set before the
    // parse, -1 that the NTFS time is expected. Other values are Unix times, negative ones too:
    // -86400 is stored as 0xFFFEAE80 and must be read back as signed.
    int64_t expect;
  } cases[] = {
      {"central record: flags and the modification time", Block(0x5455, Cat({Bytes{1}, U32(odd)})), odd},
      {"local header: modification, access and creation times",
       Block(0x5455, Cat({Bytes{7}, U32(odd), U32(1700000000), U32(1500000000)})), odd},
      {"a time before 1970", Block(0x5455, Cat({Bytes{1}, U32(static_cast<uint32_t>(-86400))})), -86400},
      {"flags without the modification time", Block(0x5455, Cat({Bytes{2}, U32(odd)})), 42},
      {"too short for the time it announces", Block(0x5455, Cat({Bytes{1}, U16(7)})), 42},
      {"a time of 0 is no time", Block(0x5455, Cat({Bytes{1}, U32(0)})), 42},
      {"NTFS times come first and stay",
       Cat({Block(0x0A, NtfsData(1, 24, ntfsWrite, ntfsWrite, ntfsWrite)),
            Block(0x5455, Cat({Bytes{1}, U32(odd)}))}),
       -1},
      {"NTFS times behind it win",
       Cat({Block(0x5455, Cat({Bytes{1}, U32(odd)})),
            Block(0x0A, NtfsData(1, 24, ntfsWrite, ntfsWrite, ntfsWrite))}),
       -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ZemEntry e;
    e.modificationTime = 42;
    EXPECT_TRUE(Parse(c.field, &e));
    // NTFS times win in either block order, so both cases end up here. The expected value goes
    // through FileTimeToUnix, as it does in the NtfsTimes test.
    if (c.expect == -1) {
      ASSERT_NE(e.Times(), nullptr);
      EXPECT_EQ(e.modificationTime, FileTimeToUnix(zos::FileTime{static_cast<uint32_t>(ntfsWrite),
                                                                 static_cast<uint32_t>(ntfsWrite >> 32)}));
    } else {
      EXPECT_EQ(e.modificationTime, c.expect);
    }
  }
}

// Between two NTFS blocks the later one wins, unlike an extended timestamp, which does not replace
// NTFS times. Access and creation times of 0 do not keep the write time from being used.
TEST(ZipExtraFields, NtfsTimesOfALocalHeaderReplaceThoseOfTheCentralRecord) {
  ZemEntry e;
  EXPECT_TRUE(Parse(Block(0x0A, NtfsData(1, 24, FileTimeOf(1000000000), 0, 0)), &e));
  EXPECT_TRUE(Parse(Block(0x0A, NtfsData(1, 24, FileTimeOf(1600000000), 0, 0)), &e));
  ASSERT_NE(e.Times(), nullptr);
  EXPECT_NEAR(static_cast<double>(e.modificationTime), 1600000000.0, 1.0);
}

// The volume offsets of a set of volumes of 4 GiB each; remembers the disk
// asked for.
class FakeVolumes : public IZemMultiInStream {
 public:
  virtual ~FakeVolumes() = default;
  ZemHResult QueryInterface(const ZemIid&, void**) override { return kZemNoInterface; }
  // The object lives on the test's stack, so the count is a constant and Release never deletes
  // anything.
  uint32_t AddRef() override { return 1; }
  uint32_t Release() override { return 1; }
  // The stream side refuses to open, read, seek or write. Only GetVolumeOffset gives an answer
  // that the expectations below rest on.
  bool Open(const char16_t*) override { return false; }
  bool OpenNarrow(const char*, uint32_t) override { return false; }
  bool Read(void*, uint32_t) override { return false; }
  bool ReadPartial(void*, uint32_t, uint32_t*) override { return false; }
  int64_t Seek(int64_t, uint32_t) override { return -1; }
  int64_t GetPosition() override { return 0; }
  int64_t GetSize() override { return 0; }
  bool Close() override { return true; }
  bool IsEnd() override { return true; }
  const char16_t* GetPath() override { return u""; }
  void FreeBuffer() override {}
  bool IsOpen() override { return true; }
  bool IsWritable() override { return false; }
  bool Write(const void*, uint32_t) override { return false; }
  uint32_t GetErrorCode() override { return 0; }
  bool TakeVolumeChanged() override { return false; }
  const char16_t* GetCurrentVolumePath() override { return u""; }
  int64_t GetVolumeOffset(uint32_t index) override {
    asked = index;
    // The index is not checked against the volume count, so even disk 0x10000 gets an offset: 2^16
    // * 2^32 = 2^48, well within int64_t.
    return static_cast<int64_t>(index) * static_cast<int64_t>(4 * kGiB);
  }
  uint32_t GetVolumeScheme() override { return 0; }
  uint32_t GetVolumeCount() override { return 3; }
  IZemInStream* GetVolume(uint32_t) override { return nullptr; }
  uint32_t GetCurrentVolumeIndex() override { return 0; }
  bool Reserved26(uint32_t, uint32_t) override { return true; }
  uint32_t Reserved27(uint32_t, uint32_t, uint32_t) override { return 0; }
  uint32_t Reserved28(uint32_t) override { return 0; }

  // -1 means that no offset was asked for. The type is wider than the index so that no uint32_t
  // disk number can be confused with it.
  int64_t asked = -1;
};

TEST(ZipExtraFields, Zip64DiskNumberChoosesTheVolume) {
  // One object serves all four blocks, so asked carries over from one to the next.
  FakeVolumes volumes;
  ZemExtraContext ctx;
  ctx.multi = &volumes;
  {
    SCOPED_TRACE("64-bit offset on disk 2 from the block");
    ZemEntry e;
    // Both the offset and the disk number are marked as being in the block, which holds them in
    // that order: 8 bytes, then 4. Disk 2 starts at 2 * 4 GiB, and the offset of 100 counts from
    // there.
    Central(e, 5, 5, kMax, 0xFFFF);
    EXPECT_TRUE(Parse(Block(1, Cat({U64(100), U32(2)})), &e, ctx));
    EXPECT_EQ(volumes.asked, 2);
    EXPECT_EQ(e.localHeaderOffset, 8 * kGiB + 100);
  }
  {
    SCOPED_TRACE("64-bit offset on the central record's disk 1");
    ZemEntry e;
    // Disk 1 fits into the record's 16 bits and is not marked, so the block holds only the offset
    // and the volume comes from the central record.
    Central(e, 5, 5, kMax, 1);
    EXPECT_TRUE(Parse(Block(1, U64(100)), &e, ctx));
    EXPECT_EQ(volumes.asked, 1);
    EXPECT_EQ(e.localHeaderOffset, 4 * kGiB + 100);
  }
  {
    SCOPED_TRACE("only a disk number above 0xFFFF moves the 32-bit offset");
    ZemEntry e;
    // The offset of 300 is not marked, so the block's four bytes are the disk number alone.
    // 0x10000 is the smallest number that 16 bits cannot hold.
    Central(e, 5, 5, 300, 0xFFFF);
    EXPECT_TRUE(Parse(Block(1, U32(0x10000)), &e, ctx));
    EXPECT_EQ(volumes.asked, 0x10000);
    EXPECT_EQ(e.localHeaderOffset, 0x10000 * 4 * kGiB + 300);
  }
  {
    SCOPED_TRACE("a disk number that is not the last 4 bytes is not read");
    // Needed because the block before left 0x10000 here; otherwise the check for -1 could not show
    // that no volume was looked up.
    volumes.asked = -1;
    ZemEntry e;
    // The block has six bytes, so two are left behind the disk number. It is then not taken, and
    // the offset stays at 300 instead of moving by 2^48.
    Central(e, 5, 5, 300, 0xFFFF);
    EXPECT_TRUE(Parse(Block(1, Cat({U32(0x10000), U16(0)})), &e, ctx));
    EXPECT_EQ(volumes.asked, -1);
    EXPECT_EQ(e.localHeaderOffset, 300u);
  }
}

// An entry named as the reader names it from a central record.
void Named(ZemEntry& e, const std::string& stored, uint32_t codePage, uint16_t flags = 0) {
  e.hasCentralRecord = true;
  e.flags = flags;
  // Taken over the stored bytes, before any decoding, just as UnicodePath does. Equal names
  // therefore give equal CRCs, and a block made for another name is recognised by the difference.
  gCentral.nameCrc = CrcUpdate(0, stored.data(), stored.size());
  DecodeEntryName(codePage, stored.c_str(), &e);
}
// Unicode Path data: version 1, CRC-32 of the stored name, UTF-8 name.
Bytes UnicodePath(const std::string& stored, const std::string& utf8) {
  // Five bytes come before the name, so the limit of 10 data bytes asks for a name of at least
  // five: "xyzw" makes 9 and is ignored, "vwxyz" makes 10 and is applied.
  return Cat({Bytes{1}, U32(CrcUpdate(0, stored.data(), stored.size())), Raw(utf8)});
}

TEST(ZipExtraFields, UnicodePath) {
  // A hex escape runs on as long as hex digits follow. The full stop ends \x82 here; a letter from
  // a to f in its place would become part of the escape.
  const std::string oem = "caf\x82.txt";                    // "café.txt" in code page 437
  const std::string utf8 = "\xE2\x82\xAC-caf\xC3\xA9.txt";  // "€-café.txt"
  const struct {
    const char* what;
    std::string stored;
    uint32_t codePage;
    // Only bit 11 (0x0800) makes the parser pass over the block. A name decoded as UTF-8 through
    // code page 65001 without that bit is still replaced.
    uint16_t flags;
    Bytes field;
    // The name after cleaning, not the bytes of the block: slashes become backslashes and each
    // ".." becomes "__", so a Unicode Path cannot bring in a path that leads out of the target
    // folder.
    std::u16string name;
    bool nameIsUtf8;
  } cases[] = {
      {"CRC matches: the UTF-8 name replaces the code-page name", oem, 1, 0,
       Block(0x7075, UnicodePath(oem, utf8)), u"\u20AC-caf\u00E9.txt", true},
      {"CRC of another name: the stored name stays", oem, 1, 0,
       Block(0x7075, UnicodePath("renamed.txt", utf8)), u"caf\u00E9.txt", false},
      {"already UTF-8 by flag bit 11: passed over", "caf\xC3\xA9.txt", 65001, 0x0800,
       Block(0x7075, UnicodePath("caf\xC3\xA9.txt", utf8)), u"caf\u00E9.txt", true},
      {"UTF-8 by the Unix rule but without bit 11: applied", "caf\xC3\xA9.txt", 65001, 0,
       Block(0x7075, UnicodePath("caf\xC3\xA9.txt", utf8)), u"\u20AC-caf\u00E9.txt", true},
      {"fewer than 10 data bytes: ignored", "ab", 1, 0, Block(0x7075, UnicodePath("ab", "xyzw")), u"ab",
       false},
      {"10 data bytes: applied", "ab", 1, 0, Block(0x7075, UnicodePath("ab", "vwxyz")), u"vwxyz", true},
      {"the Unicode name is cleaned and guarded too", "x", 1, 0,
       Block(0x7075, UnicodePath("x", "/../../etc/..\\passwd\xE2\x80\xAE ")), u"__\\__\\etc\\__\\passwd___",
       true},
      {"a Unicode name cut at a zero byte", "x", 1, 0,
       Block(0x7075, UnicodePath("x", std::string("ok.txt\0evil", 11))), u"ok.txt", true},
      {"after a strong-encryption block on an unencrypted entry: not looked at", oem, 1, 0,
       Cat({Block(0x17, StrongData(0x6610)), Block(0x7075, UnicodePath(oem, utf8))}), u"caf\u00E9.txt",
       false},
      {"a Unicode Path block running past the field: not applied", oem, 1, 0,
       BlockClaiming(0x7075, 40, UnicodePath(oem, utf8)), u"caf\u00E9.txt", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ZemEntry e;
    Named(e, c.stored, c.codePage, c.flags);
    // A copy made before the parse, so that a change to the entry's own raw name would show in the
    // last check.
    const std::string rawBefore = e.RawName();
    // The result is not checked, since it differs between cases: a block that runs past the field
    // makes it false, while an ignored one does not. What counts here is the name.
    Parse(c.field, &e);
    // Building a u16string from a null pointer is undefined, so the test has to stop here if there
    // is no name.
    ASSERT_NE(e.name, nullptr);
    EXPECT_EQ(std::u16string(e.name), c.name);
    EXPECT_EQ(e.nameIsUtf8, c.nameIsUtf8);
    EXPECT_EQ(std::string(e.RawName()), rawBefore);  // the raw name stays
  }
}

TEST(ZipExtraFields, UnicodePathOfAScannedEntryWithoutRawNameIsIgnored) {
  ZemEntry e;  // no raw name
  // The block would pass the other conditions: its 13 data bytes are above the limit of 10, and 0
  // is the CRC-32 of an empty name. What keeps it from being applied is that the entry has no raw
  // name.
  Parse(Block(0x7075, Cat({Bytes{1}, U32(0), Raw("name.txt")})), &e);
  EXPECT_EQ(e.name, nullptr);
}

}  // namespace
