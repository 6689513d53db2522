// zip_names_fixture_test.cpp - names and extra fields of archives made by real tools
//
// Each test walks the central directory of a fixture itself and builds the
// entries the way the reader does (sizes, flags, name CRC, code page, name,
// central extra field, then the local header's extra field), so that the
// decoding units run on records exactly as the tools wrote them.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "crypto/crc32.h"
#include "engine/zip_extra.h"
#include "engine/zip_names.h"
#include "io/le.h"
#include "tests/support/test_util.h"

namespace {

using tvx_test::Bytes;

// Feeds the name and extra-field decoders with archives stored on disk. Fixture loads one file,
// and ReadRecords walks its central directory from the end record, keeping the central and local
// values of an entry together in a Record. FromCentral and FromLocal turn a Record into a
// ZemEntry, name first and extra fields second, and the tests compare the result with fixed
// values. Structural problems are reported as failures and give an empty list, so the size
// assertions stop a test before it indexes a record.
constexpr uint32_t kEndSig = 0x06054B50;
constexpr uint32_t kCentralSig = 0x02014B50;
constexpr uint32_t kLocalSig = 0x04034B50;
// The three sizes cover the fixed parts of the records; names, extra fields and comments follow
// them.
constexpr size_t kEndSize = 22;
constexpr size_t kCentralSize = 46;
constexpr size_t kLocalSize = 30;

// One central record with the local header it points to.
struct Record {
  // The high byte is the host system, the low byte a version number.
  uint16_t madeBy = 0;
  uint16_t flags = 0;
  uint16_t method = 0;
  // 0xFFFFFFFF here is a marker: the real size is then in the Zip64 block of the extra field.
  uint32_t compressed32 = 0;
  uint32_t uncompressed32 = 0;
  uint16_t disk = 0;
  uint32_t offset = 0;
  // The bytes as stored, before any decoding; the name CRC is taken over exactly these.
  std::string name;
  Bytes extra;
  uint32_t localCompressed32 = 0;
  uint32_t localUncompressed32 = 0;
  Bytes localExtra;
};

// The records of a single-volume archive without a Zip64 end record; an
// empty list (with a test failure) when the structure is not as expected.
std::vector<Record> ReadRecords(const Bytes& zip) {
  std::vector<Record> out;
  if (zip.size() < kEndSize) {
    ADD_FAILURE() << "too short";
    return out;
  }
  // The scan runs backwards so that an archive comment behind the end record is passed over. It
  // starts one too high because the loop decrements before it reads: with a 22-byte file end is 1
  // and the first look is at offset 0.
  size_t end = zip.size() - kEndSize + 1;
  while (end-- > 0 && ZemLe32(&zip[end]) != kEndSig) {
  }
  // When nothing matches, the last test sees 0 and still decrements, so the unsigned end wraps
  // round to its largest value.
  if (end == static_cast<size_t>(-1)) {
    ADD_FAILURE() << "no end record";
    return out;
  }
  const uint16_t count = ZemLe16(&zip[end + 10]);
  size_t at = ZemLe32(&zip[end + 16]);
  for (uint16_t i = 0; i < count; ++i) {
    if (at + kCentralSize > end || ZemLe32(&zip[at]) != kCentralSig) {
      ADD_FAILURE() << "bad central record " << i;
      // Records already collected are dropped too, so a caller never works on a partial list.
      return {};
    }
    const uint8_t* p = &zip[at];
    Record r;
    r.madeBy = ZemLe16(p + 4);
    r.flags = ZemLe16(p + 8);
    r.method = ZemLe16(p + 10);
    r.compressed32 = ZemLe32(p + 20);
    r.uncompressed32 = ZemLe32(p + 24);
    const size_t n = ZemLe16(p + 28), x = ZemLe16(p + 30), c = ZemLe16(p + 32);
    r.disk = ZemLe16(p + 34);
    r.offset = ZemLe32(p + 42);
    r.name.assign(reinterpret_cast<const char*>(p + kCentralSize), n);
    r.extra.assign(p + kCentralSize + n, p + kCentralSize + n + x);
    // The comment is not kept, but its length must be counted, or the next signature would be
    // looked for inside the comment.
    at += kCentralSize + n + x + c;

    if (r.offset + kLocalSize > zip.size() || ZemLe32(&zip[r.offset]) != kLocalSig) {
      ADD_FAILURE() << "bad local header of " << r.name;
      return {};
    }
    const uint8_t* l = &zip[r.offset];
    r.localCompressed32 = ZemLe32(l + 18);
    r.localUncompressed32 = ZemLe32(l + 22);
    // The local header has its own name and extra lengths, which may differ from the central ones,
    // so the local extra field must be located with these.
    const size_t ln = ZemLe16(l + 26), lx = ZemLe16(l + 28);
    r.localExtra.assign(l + kLocalSize + ln, l + kLocalSize + ln + lx);
    out.push_back(r);
  }
  return out;
}

// central: the central record the field comes from (null for a local one).
bool Parse(const Bytes& field, ZemEntry* e, ZemExtraOrigin origin, const Record* central = nullptr) {
  ZemExtraContext ctx;
  ctx.origin = origin;
  if (central) {
    ctx.centralLocalOffset = central->offset;
    ctx.centralDisk = central->disk;
    // A Unicode Path block carries the CRC of the stored name it was written for. Handing over the
    // CRC of the current raw name lets the parser tell whether the block still belongs to it.
    ctx.nameCrc = CrcUpdate(0, central->name.data(), central->name.size());
  }
  return ParseExtraFields(field.data(), field.size(), e, ctx);
}

// The entry the reader makes from a central record, after its local header
// has been read too. extraOk: both extra fields were well-formed (or empty).
std::unique_ptr<ZemEntry> FromCentral(const Record& r, const ZemStreamOptions& options, bool* extraOk) {
  auto e = std::make_unique<ZemEntry>();
  e->hasCentralRecord = true;
  // The markers are noted before parsing, because a Zip64 block may replace the sizes and the
  // marker could then no longer be seen.
  e->centralCompressedMarked = r.compressed32 == 0xFFFFFFFFu;
  e->centralSizeMarked = r.uncompressed32 == 0xFFFFFFFFu;
  e->compressedSize = r.compressed32;
  e->uncompressedSize = r.uncompressed32;
  e->localHeaderOffset = r.offset;
  e->method = r.method;
  e->flags = r.flags;
  if (r.flags & 1) e->encryptionType = ZEM_CRYPT_ZIP;
  // Decoding has to come before the extra fields: a Unicode Path replaces the wide name, and
  // decoding afterwards would overwrite it. The central field is parsed first, and if it fails the
  // local one is not parsed at all.
  EXPECT_TRUE(
      DecodeEntryName(ChooseNameCodePage(zos::kCpOem, r.flags, r.madeBy, &options), r.name.c_str(), e.get()));
  *extraOk = (r.extra.empty() || Parse(r.extra, e.get(), ZemExtraOrigin::kCentral, &r)) &&
             (r.localExtra.empty() || Parse(r.localExtra, e.get(), ZemExtraOrigin::kLocal));
  return e;
}

// The entry the scan of local headers makes (no central record).
std::unique_ptr<ZemEntry> FromLocal(const Record& r, const ZemStreamOptions& options) {
  auto e = std::make_unique<ZemEntry>();
  e->compressedSize = r.localCompressed32;
  e->uncompressedSize = r.localUncompressed32;
  e->localHeaderOffset = r.offset;
  // Record keeps method and flags from the central record only, so those values serve here as
  // well.
  e->method = r.method;
  e->flags = r.flags;
  // A local header has no "made by" field, so 0 is passed. The option for Unix names then has no
  // effect, and flag bit 11 alone can select UTF-8.
  DecodeEntryName(ChooseNameCodePage(zos::kCpOem, r.flags, 0, &options), r.name.c_str(), e.get());
  if (!r.localExtra.empty()) {
    EXPECT_TRUE(Parse(r.localExtra, e.get(), ZemExtraOrigin::kLocal));
  }
  return e;
}

std::vector<Record> Fixture(const char* file) {
  const tvx_test::fs::path p = tvx_test::FixtureDir() / "names" / file;
  if (!tvx_test::fs::exists(p)) {
    ADD_FAILURE() << "missing fixture " << p;
    return {};
  }
  return ReadRecords(tvx_test::ReadFile(p));
}

// Decoded name -> uncompressed size, for archives whose order follows the
// file system's.
std::map<std::u16string, uint64_t> NamesAndSizes(const std::vector<Record>& records,
                                                 const ZemStreamOptions& options) {
  // Two records that decode to the same name would share one key, so comparing the whole map also
  // shows that the names stay distinct.
  std::map<std::u16string, uint64_t> out;
  for (const auto& r : records) {
    bool extraOk = false;
    auto e = FromCentral(r, options, &extraOk);
    EXPECT_TRUE(extraOk) << r.name;
    out[e->name] = e->uncompressedSize;
  }
  return out;
}

// The names are UTF-8 but flag bit 11 is clear, so the host byte and the option decide. With the
// option off the bytes are read as code page 437: C3 A9, one letter in UTF-8, becomes the two
// characters U+251C and U+2310.
TEST(ZipNamesFixtures, InfoZipUtf8NamesFromUnix) {
  const auto records = Fixture("info-zip-utf8.zip");
  ASSERT_EQ(records.size(), 3u);
  for (const auto& r : records) {
    EXPECT_EQ(r.madeBy >> 8, kZemHostUnix);
    EXPECT_EQ(r.flags & kZemFlagUtf8, 0);
  }
  ZemStreamOptions on;
  const std::map<std::u16string, uint64_t> utf8 = {
      {u"caf\u00E9.txt", 6}, {u"d\u00EDr\\", 0}, {u"d\u00EDr\\\u65E5\u672C.txt", 6}};
  EXPECT_EQ(NamesAndSizes(records, on), utf8);
  ZemStreamOptions off;
  off.unixNamesUtf8 = 0;
  const std::map<std::u16string, uint64_t> oem = {
      {u"caf\u251C\u2310.txt", 6},
      {u"d\u251C\u00A1r\\", 0},
      {u"d\u251C\u00A1r\\\u00B5\u00F9\u00D1\u00B5\u00A3\u00BC.txt", 6}};
  EXPECT_EQ(NamesAndSizes(records, off), oem);
}

// The option is off, yet the names come out as UTF-8, because flag bit 11 is honoured whatever the
// option says.
TEST(ZipNamesFixtures, SevenZipUtf8FlagWinsOverTheOption) {
  const auto records = Fixture("7zz-utf8.zip");
  ASSERT_EQ(records.size(), 4u);
  const std::map<std::u16string, uint64_t> expect = {
      {u"caf\u00E9.txt", 6}, {u"d\u00EDr\\", 0}, {u"d\u00EDr\\\u65E5\u672C.txt", 6}, {u"\U0001F600.txt", 6}};
  ZemStreamOptions off;
  off.unixNamesUtf8 = 0;
  EXPECT_EQ(NamesAndSizes(records, off), expect);
  for (const auto& r : records) EXPECT_NE(r.flags & kZemFlagUtf8, 0);
}

TEST(ZipNamesFixtures, SevenZipNtfsTimes) {
  const auto records = Fixture("7zz-ntfs.zip");
  ASSERT_EQ(records.size(), 1u);
  bool extraOk = false;
  auto e = FromCentral(records[0], ZemStreamOptions(), &extraOk);
  EXPECT_TRUE(extraOk);
  EXPECT_EQ(std::u16string(e->name), u"t.txt");
  ASSERT_NE(e->Times(), nullptr);
  // 2021-03-04 05:06:07 UTC as a FILETIME.
  const zos::FileTime write = zos::FileTimeFromUnix(1614834367);
  EXPECT_EQ(e->Times()->lastWrite.low, write.low);
  EXPECT_EQ(e->Times()->lastWrite.high, write.high);
  EXPECT_TRUE(IsTimePresent(e->Times()->creation));     // -mtc=on
  EXPECT_FALSE(IsTimePresent(e->Times()->lastAccess));  // not asked for
  // The Unix time must agree with the entry's own FILETIME, and then with the known second to
  // within one.
  EXPECT_EQ(e->modificationTime, FileTimeToUnix(e->Times()->lastWrite));
  EXPECT_NEAR(static_cast<double>(e->modificationTime), 1614834367.0, 1.0);
  EXPECT_EQ(e->uncompressedSize, 6u);
}

// One record is decoded both ways. The central sizes are real and must survive the parsing of the
// local Zip64 block; the scanned entry starts with markers and must get both sizes from that
// block.
TEST(ZipNamesFixtures, PythonForcedZip64LocalField) {
  const auto records = Fixture("python-zip64.zip");
  ASSERT_EQ(records.size(), 2u);
  const Record& big = records[0];
  // The local header defers both sizes to its Zip64 block.
  ASSERT_EQ(big.localCompressed32, 0xFFFFFFFFu);
  ASSERT_EQ(big.localUncompressed32, 0xFFFFFFFFu);
  ASSERT_FALSE(big.localExtra.empty());
  ASSERT_NE(big.compressed32, 0xFFFFFFFFu);

  bool extraOk = false;
  auto central = FromCentral(big, ZemStreamOptions(), &extraOk);
  EXPECT_TRUE(extraOk);
  EXPECT_EQ(std::u16string(central->name), u"big\\\u00E9t\u00E9.bin");
  EXPECT_TRUE(central->nameIsUtf8);
  EXPECT_EQ(central->uncompressedSize, 70000u);
  EXPECT_EQ(central->compressedSize, big.compressed32);
  EXPECT_EQ(central->localHeaderOffset, big.offset);

  auto scanned = FromLocal(big, ZemStreamOptions());
  EXPECT_EQ(scanned->uncompressedSize, 70000u);
  EXPECT_EQ(scanned->compressedSize, big.compressed32);
  // The block holds the uncompressed size before the compressed one; this would fail if the two
  // were swapped.
  EXPECT_LT(scanned->compressedSize, 70000u);
  EXPECT_EQ(scanned->localHeaderOffset, big.offset);

  auto plain = FromLocal(records[1], ZemStreamOptions());
  EXPECT_EQ(std::u16string(plain->name), u"plain.txt");
  EXPECT_EQ(plain->uncompressedSize, 10u);
}

// Byte 82 is U+00E9 in code page 437, which has no euro sign, so the stored name has "?" there.
// The Unicode Path brings the sign back in the wide name and leaves the raw name alone.
TEST(ZipNamesFixtures, UnicodePathFields) {
  const auto records = Fixture("python-unicode-path.zip");
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].name, "r\x82sum\x82 ?.txt");  // code page 437, the euro sign lost
  bool extraOk = false;
  auto applied = FromCentral(records[0], ZemStreamOptions(), &extraOk);
  EXPECT_TRUE(extraOk);
  EXPECT_EQ(std::u16string(applied->name), u"r\u00E9sum\u00E9 \u20AC.txt");
  EXPECT_TRUE(applied->nameIsUtf8);
  EXPECT_STREQ(applied->RawName(), "r\x82sum\x82 ?.txt");

  // Here the stored name stays in use, and parsing still reports success: a path that is not
  // applied does not make the field malformed.
  auto stale = FromCentral(records[1], ZemStreamOptions(), &extraOk);
  EXPECT_TRUE(extraOk);
  EXPECT_EQ(std::u16string(stale->name), u"renamed.txt");
  EXPECT_FALSE(stale->nameIsUtf8);

  // A scanned entry has no name CRC to compare with.
  auto scanned = FromLocal(records[0], ZemStreamOptions());
  EXPECT_EQ(std::u16string(scanned->name), u"r\u00E9sum\u00E9 ?.txt");
}

// The results are compared by index, so the order of the records matters. Components ".." become
// "__" and leading separators go, while drive letters stay as they are.
TEST(ZipNamesFixtures, HostileNamesStayInsideTheDestination) {
  const auto records = Fixture("python-hostile.zip");
  const std::vector<std::u16string> expect = {u"__\\evil.txt", u"a\\__\\__\\evil2.txt",
                                              u"abs.txt",      u"server\\share.txt",
                                              u"C:\\x.txt",    u"C:y.txt",
                                              u"__",           u"__\\z.txt",
                                              u"ok\\__\\__"};
  ASSERT_EQ(records.size(), expect.size());
  for (size_t i = 0; i < records.size(); ++i) {
    bool extraOk = false;
    auto e = FromCentral(records[i], ZemStreamOptions(), &extraOk);
    EXPECT_EQ(std::u16string(e->name), expect[i]) << records[i].name;
  }
}

TEST(ZipNamesFixtures, BsdtarDotPrefixes) {
  const auto records = Fixture("bsdtar-dot.zip");
  ASSERT_EQ(records.size(), 5u);
  // bsdtar leaves the sizes of compressed entries to data descriptors, so
  // only the names are compared here.
  std::map<std::u16string, bool> names;
  for (const auto& r : records) {
    bool extraOk = false;
    auto e = FromCentral(r, ZemStreamOptions(), &extraOk);
    EXPECT_TRUE(extraOk) << r.name;
    names[e->name] = e->nameIsUtf8;
  }
  // The empty name is the top folder, stored as "./", whose prefix is removed. It counts as a
  // successful decoding and does not turn into "?".
  const std::map<std::u16string, bool> expect = {{u"", true},
                                                 {u"caf\u00E9.txt", true},
                                                 {u"\U0001F600.txt", true},
                                                 {u"d\u00EDr\\", true},
                                                 {u"d\u00EDr\\\u65E5\u672C.txt", true}};
  EXPECT_EQ(names, expect);
}

TEST(ZipNamesFixtures, MacosxFolderIsSeenAndTheNamesSurviveTheRedecoding) {
  const auto records = Fixture("macosx.zip");
  ASSERT_EQ(records.size(), 3u);
  ZemStreamOptions options;
  options.macosxRedecode = 1;
  ZemEntryTable table;
  bool macosx = false;
  for (const auto& r : records) {
    // The raw name is tested because the prefix needs a forward slash, and decoding turns that
    // into a backslash.
    macosx = macosx || IsMacosxName(r.name.c_str());
    bool extraOk = false;
    ASSERT_TRUE(table.Add(FromCentral(r, options, &extraOk).release()));
  }
  EXPECT_TRUE(macosx);
  // This has to wait until the table is full: the first record is an ordinary file, and the folder
  // that sets macosx comes after it.
  FinishNames(&table, &options, zos::kCpOem, macosx);
  std::vector<std::u16string> names;
  for (size_t i = 0; i < table.Count(); ++i) names.push_back(table.GetEntry(static_cast<int64_t>(i))->name);
  const std::vector<std::u16string> expect = {u"caf\u00E9.txt", u"__MACOSX\\", u"__MACOSX\\._caf\u00E9.txt"};
  EXPECT_EQ(names, expect);
}

}  // namespace
