// payload_test.cpp - image end, end-record search and end-record reading
#include "engine/payload.h"

#include <gtest/gtest.h>

#include <cstring>

#include "engine/unzip.h"
#include "io/in_file_stream.h"
#include "io/le.h"
#include "platform/result_codes.h"
#include "tests/support/test_util.h"
#include "tests/support/zip_builder.h"

namespace {

using tvx_test::Bytes;
using tvx_test::TempDir;
using tvx_test::ZipEntrySpec;
using tvx_test::ZipLayout;

// A file on disk opened as an input stream, one reference held.
class FileFixture {
 public:
  explicit FileFixture(const Bytes& content) {
    tvx_test::WriteFile(dir_ / "f.bin", content);
    Open();
  }
  FileFixture() = default;
  void Open() {
    stream_ = new CZemInFileStream(&options_);
    ref_.Reset(stream_);
    ASSERT_TRUE(stream_->Open(tvx_test::Wide(dir_ / "f.bin").c_str()));
  }
  CZemInFileStream* operator->() { return stream_; }
  CZemInFileStream* get() { return stream_; }
  TempDir& dir() { return dir_; }
  ZemStreamOptions options_;

 private:
  TempDir dir_;
  CZemInFileStream* stream_ = nullptr;
  ZemRef<IZemInStream> ref_;
};

struct ImageCase {
  const char* what;
  Bytes image;
  // Expected result: the offset just past the last section that counts, 0 for a readable image
  // with no such section, -1 when the headers cannot be read.
  int64_t end;
};

// A section is given as name, file offset and size, and the image end is the largest offset plus
// size: .rdata at 0x1400 with 0x200 bytes gives 0x1600. A section named _winzip_ is left out (it
// would give 0x5600 instead of 0x600), and so is one of size 0, whatever its offset. Each broken
// image starts as a good one with a single thing changed, so that its -1 has one cause.
TEST(FindImageEnd, SectionTables) {
  using tvx_test::MakePeImage;
  Bytes noMz = MakePeImage({{".text", 0x400, 0x200}});
  noMz[0] = 'X';
  Bytes badMagic = MakePeImage({{".text", 0x400, 0x200}}, 0x107);
  Bytes cut = MakePeImage({{".text", 0x200, 0x100}, {".data", 0x300, 0x100}});
  // 0x80 bytes up to the PE header, 24 for signature and file header, 224 for the PE32 optional
  // header and 40 for the first section record put the second record at 416. The file ends at 426,
  // 30 bytes short of that record's end.
  cut.resize(0x80 + 24 + 224 + 40 + 10);  // ends inside the second section record
  Bytes farLfanew = MakePeImage({{".text", 0x400, 0x200}});
  // So near the top of a signed 32-bit value that adding the 24 header bytes in 32 bits would wrap
  // to a negative offset and slip past a plain "beyond the end" comparison.
  const int32_t far = 0x7FFFFFF0;
  std::memcpy(&farLfanew[0x3C], &far, 4);
  Bytes negLfanew = MakePeImage({{".text", 0x400, 0x200}});
  const int32_t neg = -64;
  std::memcpy(&negLfanew[0x3C], &neg, 4);
  Bytes manySections = MakePeImage({{".text", 0x400, 0x200}});
  // The section count follows the 4-byte signature and the 2-byte machine type, hence +6. At 40
  // bytes a record, the claimed table would take about 2.6 MB.
  manySections[0x80 + 6] = 0xFF;  // 65,535 sections claimed, one present
  manySections[0x80 + 7] = 0xFF;

  const ImageCase cases[] = {
      {"PE32", MakePeImage({{".text", 0x400, 0x1000}, {".rdata", 0x1400, 0x200}}), 0x1600},
      {"PE32+", MakePeImage({{".text", 0x400, 0x1000}, {".rdata", 0x1400, 0x200}}, 0x20B), 0x1600},
      {"_winzip_ beyond the others", MakePeImage({{".text", 0x400, 0x200}, {"_winzip_", 0x600, 0x5000}}),
       0x600},
      {"empty section far out", MakePeImage({{".text", 0x400, 0x200}, {".bss", 0x7FFFFFFF, 0}}), 0x600},
      {"no qualifying section", MakePeImage({{".bss", 0x400, 0}}), 0},
      {"no sections", MakePeImage({}), 0},
      {"no MZ", noMz, -1},
      {"bad optional magic", badMagic, -1},
      {"section table cut short", cut, -1},
      {"e_lfanew beyond the file", farLfanew, -1},
      {"negative e_lfanew", negLfanew, -1},
      {"section count past the file", manySections, -1},
      {"empty file", Bytes(), -1},
      {"truncated DOS header", Bytes{'M', 'Z', 0, 0}, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FileFixture f(c.image);
    // A position other than 0 tells a restored position from a mere rewind. For the empty file it
    // lies past the end, and it must come back all the same.
    ASSERT_EQ(f->Seek(3, zos::kSeekBegin), c.image.size() >= 3 ? 3 : 3);
    EXPECT_EQ(FindImageEnd(f.get()), c.end);
    EXPECT_EQ(f->GetPosition(), 3);  // the position is restored
  }
  EXPECT_EQ(FindImageEnd(nullptr), -1);
}

TEST(FindEndRecord, CommentLengthAtTheReachOfTheSearch) {
  // 22 bytes of record plus a comment of 65,513 bytes fill the 65,535 bytes
  // searched; one more comment byte puts the record out of reach.
  for (size_t comment : {size_t(0), size_t(1), size_t(1000), size_t(65513), size_t(65514)}) {
    SCOPED_TRACE(comment);
    ZipLayout layout;
    layout.comment.assign(comment, 'c');
    Bytes zip = tvx_test::BuildZip({tvx_test::Stored("a.txt", "abc")}, layout);
    FileFixture f(zip);
    // Starts as 0, which is neither outcome here: a record found lies behind the entry, and a
    // failed search must itself store -1.
    int64_t at = 0;
    bool found = FindEndRecord(f.get(), &at);
    if (comment <= 65513) {
      ASSERT_TRUE(found);
      EXPECT_EQ(at, static_cast<int64_t>(zip.size() - 22 - comment));
      // On success the stream is left at the signature, ready for the record to be read from
      // there.
      EXPECT_EQ(f->GetPosition(), at);
    } else {
      EXPECT_FALSE(found);
      EXPECT_EQ(at, -1);
    }
  }
}

TEST(FindEndRecord, NearestSignatureToTheEndWins) {
  // A comment that quotes an end-record signature: the quote is nearer to
  // the end than the real record, so it is the one found.
  ZipLayout layout;
  // The quoted signature and 18 zeros form a whole 22-byte record with a comment length of 0,
  // although 5 bytes follow it. The search goes by the signature alone and does not hold that
  // length against it.
  layout.comment = std::string("before") + "PK\x05\x06" + std::string(18, '\0') + "after";
  Bytes zip = tvx_test::BuildZip({tvx_test::Stored("a.txt", "abc")}, layout);
  FileFixture f(zip);
  int64_t at = 0;
  ASSERT_TRUE(FindEndRecord(f.get(), &at));
  EXPECT_EQ(at, static_cast<int64_t>(zip.size() - 5 - 22));
}

TEST(FindEndRecord, SignatureAcrossWindowBoundariesAndTinyFiles) {
  // Records ending at every distance around the 1,024-byte window steps.
  for (size_t tail :
       {size_t(0), size_t(1019), size_t(1020), size_t(1021), size_t(1024), size_t(2047), size_t(2048)}) {
    SCOPED_TRACE(tail);
    Bytes b(3000, 0);
    const uint8_t sig[4] = {0x50, 0x4B, 0x05, 0x06};
    // tail is the number of bytes behind the signature. With 1021 it starts 1,025 bytes before the
    // end and finishes 1,022 before it, so it straddles the 1,024 mark and would be missed if
    // windows did not overlap. With 0 nothing follows the signature, and it is still found:
    // completeness is not the search's concern.
    size_t at = b.size() - 4 - tail;
    std::memcpy(&b[at], sig, 4);
    FileFixture f(b);
    int64_t found = 0;
    ASSERT_TRUE(FindEndRecord(f.get(), &found));
    EXPECT_EQ(found, static_cast<int64_t>(at));
  }
  for (size_t n : {size_t(0), size_t(3), size_t(4)}) {
    FileFixture f(Bytes(n, 0x50));
    int64_t found = 0;
    EXPECT_FALSE(FindEndRecord(f.get(), &found));
    EXPECT_EQ(found, -1);
  }
  // The signature at the very start of a tiny file: 0 is a valid offset, so only the return value
  // or -1 means "not found".
  FileFixture five(Bytes{0x50, 0x4B, 0x05, 0x06, 0});
  int64_t found = 0;
  EXPECT_TRUE(FindEndRecord(five.get(), &found));
  EXPECT_EQ(found, 0);
}

TEST(FindEndRecord, ReadsOnlyTheLastWindows) {
  TempDir dir;
  ZipLayout layout;
  Bytes zip = tvx_test::BuildZip({tvx_test::Stored("a.txt", "abc")}, layout);
  const uint64_t size = 5ull << 30;  // 5 GiB, sparse
  ASSERT_TRUE(tvx_test::MakeSparseFile(dir / "big.zip", size, {{size - zip.size(), zip}}))
      << "no sparse file of 5 GiB here";
  ZemStreamOptions options;
  auto* s = new CZemInFileStream(&options);
  ZemRef<IZemInStream> ref(s);
  ASSERT_TRUE(s->Open(tvx_test::Wide(dir / "big.zip").c_str()));
  const zos::CallCounters before = zos::GetCallCounters();
  int64_t at = 0;
  ASSERT_TRUE(FindEndRecord(s, &at));
  EXPECT_EQ(at, static_cast<int64_t>(size - 22));
  // One window of the last 1,028 bytes: one read.
  EXPECT_LE(zos::GetCallCounters().reads - before.reads, 2u);
}

// Each Locate builds a new stream and a new CZemUnZip, so a test can call it several times without
// state carried over. Results are read from zip_ afterwards, and anything obtained from the
// earlier zip_ must not be used once Locate runs again.
class EndRecordTest : public testing::Test {
 protected:
  // Opens the bytes as an archive beginning at base.
  bool Locate(const Bytes& file, int64_t base = 0) {
    f_.reset(new FileFixture(file));
    zip_.reset(new CZemUnZip(&f_->options_));
    // Must come before LocateArchive, which already decodes the comment; a test therefore sets
    // comment_cp_ before it calls Locate.
    zip_->SetCodePages(0, zos::kCpOem, comment_cp_, zos::kCpAnsi);
    return zip_->LocateArchive(f_->get(), base);
  }
  uint32_t comment_cp_ = zos::kCpAnsi;
  std::unique_ptr<FileFixture> f_;
  std::unique_ptr<CZemUnZip> zip_;
};

TEST_F(EndRecordTest, PlainArchiveAndComment) {
  ZipLayout layout;
  layout.comment = "[CONFIG]\r\nTITLE=x";
  Bytes zip = tvx_test::BuildZip({tvx_test::Stored("a.txt", "abc")}, layout);
  ASSERT_TRUE(Locate(zip));
  EXPECT_EQ(zip_->GetLastError(), 0u);
  // The directory follows the only entry: 30 bytes of local header, 5 of name, 3 of data. The 38
  // in later tests is the same sum.
  EXPECT_EQ(zip_->GetCentralDirectoryOffset(), 30u + 5 + 3);
  EXPECT_EQ(std::u16string(zip_->GetArchiveComment()), u"[CONFIG]\r\nTITLE=x");
  EXPECT_STREQ(zip_->GetArchiveCommentRaw(), "[CONFIG]\r\nTITLE=x");
  EXPECT_FALSE(zip_->GetEndRecordInfo().hasLocator);
}

TEST_F(EndRecordTest, CommentDecoding) {
  ZipLayout layout;
  layout.comment = "\xEF\xBB\xBFT\xC3\xADtulo";  // UTF-8 with its byte-order mark
  Bytes zip = tvx_test::BuildZip({}, layout);
  comment_cp_ = 949;  // ignored after the mark
  ASSERT_TRUE(Locate(zip));
  EXPECT_EQ(std::u16string(zip_->GetArchiveComment()), u"T\u00EDtulo");
  EXPECT_EQ(zip_->GetArchiveCommentRaw(), nullptr);
  zip_->DecodeArchiveComment(zos::kCpAnsi);  // nothing left to decode
  EXPECT_EQ(std::u16string(zip_->GetArchiveComment()), u"T\u00EDtulo");

  layout.comment = "\xC7\xD1\xB1\xDB";  // Korean in code page 949, no mark
  zip = tvx_test::BuildZip({}, layout);
  comment_cp_ = 949;
  ASSERT_TRUE(Locate(zip));
  EXPECT_EQ(std::u16string(zip_->GetArchiveComment()), u"\uD55C\uAE00");
  // Without a mark the raw bytes are kept, so the comment can be decoded again under another code
  // page; 1252 turns each of the 4 bytes into one character.
  zip_->DecodeArchiveComment(1252);
  EXPECT_EQ(std::u16string(zip_->GetArchiveComment()), u"\u00C7\u00D1\u00B1\u00DB");

  comment_cp_ = 0xFFFFFFFFu;  // -1: keep the bytes, decode nothing
  ASSERT_TRUE(Locate(zip));
  EXPECT_EQ(zip_->GetArchiveComment(), nullptr);
  EXPECT_STREQ(zip_->GetArchiveCommentRaw(), "\xC7\xD1\xB1\xDB");

  // The length is passed because the leading zero would otherwise end the literal and leave an
  // empty string.
  layout.comment = std::string("\0hidden", 7);  // empty up to the first zero: no comment
  zip = tvx_test::BuildZip({}, layout);
  comment_cp_ = zos::kCpAnsi;
  ASSERT_TRUE(Locate(zip));
  EXPECT_EQ(zip_->GetArchiveComment(), nullptr);
  EXPECT_EQ(zip_->GetArchiveCommentRaw(), nullptr);
}

TEST_F(EndRecordTest, TruncatedRecordAndComment) {
  ZipLayout layout;
  layout.comment = "0123456789";
  Bytes zip = tvx_test::BuildZip({}, layout);
  // The record still states 10 comment bytes, but 6 are left. A comment cut short fails the
  // archive instead of being shortened.
  Bytes cutComment(zip.begin(), zip.end() - 4);
  ASSERT_FALSE(Locate(cutComment));
  EXPECT_EQ(zip_->GetLastError(), ZEM_ERR_END_RECORD);
  // With no entries the end record starts at offset 0, so its signature survives the cut. The
  // search accepts a bare signature; it is LocateArchive that reports the short record.
  Bytes cutRecord(zip.begin(), zip.begin() + 12);  // 8 bytes behind the signature
  ASSERT_FALSE(Locate(cutRecord));
  EXPECT_EQ(zip_->GetLastError(), ZEM_ERR_END_RECORD);
}

TEST_F(EndRecordTest, Zip64RecordsReplaceThe32BitOffset) {
  ZipLayout layout;
  layout.zip64Records = true;
  Bytes zip = tvx_test::BuildZip({tvx_test::Stored("a.txt", "abc")}, layout);
  ASSERT_TRUE(Locate(zip));
  const ZemEndRecordInfo& e = zip_->GetEndRecordInfo();
  EXPECT_TRUE(e.hasLocator);
  EXPECT_TRUE(e.hasZip64Record);
  EXPECT_EQ(e.centralOffset32, 0xFFFFFFFFu);
  EXPECT_EQ(zip_->GetCentralDirectoryOffset(), 38u);
  EXPECT_FALSE(zip_->IsCentralDirectoryEncrypted());

  // A locator pointing nowhere is silent: the 32-bit value stays.
  Bytes broken = zip;
  // The 20-byte locator stands directly before the 22-byte end record, as there is no comment. Its
  // byte 8 is the low byte of the ZIP64 record's offset.
  const size_t locator = broken.size() - 22 - 20;
  broken[locator + 8] = 0xF0;
  ASSERT_TRUE(Locate(broken));
  EXPECT_FALSE(zip_->GetEndRecordInfo().hasZip64Record);
  EXPECT_EQ(zip_->GetCentralDirectoryOffset(), 0xFFFFFFFFu);
}

TEST_F(EndRecordTest, EncryptedCentralDirectoryMark) {
  ZipLayout layout;
  layout.zip64Records = true;
  Bytes zip = tvx_test::BuildZip({}, layout);
  // Counted back from the end: end record 22, locator 20, ZIP64 record 56. In that record the
  // version needed follows the signature (4), the size (8) and the version made by (2), hence +14.
  const size_t record = zip.size() - 22 - 20 - 56;
  zip[record + 14] = 62;  // version needed 62, no entries on this disk
  ASSERT_TRUE(Locate(zip));
  EXPECT_TRUE(zip_->IsCentralDirectoryEncrypted());
}

TEST_F(EndRecordTest, EndRecordOfALaterDiskNeedsTheVolumes) {
  ZipLayout layout;
  layout.thisDisk = 2;
  layout.centralDisk = 2;
  layout.comment = "kept";
  Bytes zip = tvx_test::BuildZip({}, layout);
  ASSERT_FALSE(Locate(zip));
  EXPECT_EQ(zip_->GetLastError(), ZEM_ERR_MISSING_VOLUME);
  EXPECT_EQ(std::u16string(zip_->GetArchiveComment()), u"kept");  // the comment stays readable
  // centralDisk is still 2, so this value of thisDisk alone turns the failure into success.
  layout.thisDisk = 0xFFFF;                                       // written by some tools on single archives
  ASSERT_TRUE(Locate(tvx_test::BuildZip({}, layout)));
}

// An end record's bytes: signature, disks, counts, directory size and offset,
// comment length.
std::string EndRecordBytes(uint16_t disk, uint16_t centralDisk, uint32_t size, uint32_t offset) {
  Bytes b;
  ZemAppendLe32(b, 0x06054B50);
  ZemAppendLe16(b, disk);
  ZemAppendLe16(b, centralDisk);
  ZemAppendLe16(b, 1);
  ZemAppendLe16(b, 1);
  ZemAppendLe32(b, size);
  ZemAppendLe32(b, offset);
  ZemAppendLe16(b, 7);
  return std::string(b.begin(), b.end()) + "evil=1\n";
}

// The end record that says "this archive is whole", and the one the reader
// takes, is one whose central directory is where it says: a signature in
// the comment (or the last entry's data) that names no directory there is
// passed over, and the search goes on below it.
TEST_F(EndRecordTest, TheRecordWhoseDirectoryIsThereCounts) {
  const std::vector<ZipEntrySpec> entries = {tvx_test::Stored("a.txt", "abc")};
  const uint32_t directoryAt = 30 + 5 + 3;
  struct Case {
    const char* what;
    std::string comment;
    bool whole;
  };
  const Case cases[] = {
      {"a later disk's record in the comment", "[CONFIG]\r\nMESSAGE=" + EndRecordBytes(1, 1, 0, 0), true},
      {"a record whose directory is not there", "M=" + EndRecordBytes(0, 0, 46, 5), true},
      {"a record whose directory runs past it", "M=" + EndRecordBytes(0, 0, 4096, directoryAt), true},
      {"a plain comment", "[CONFIG]\r\nTITLE=x", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ZipLayout layout;
    layout.comment = c.comment;
    const Bytes zip = tvx_test::BuildZip(entries, layout);
    FileFixture f(zip);
    EXPECT_EQ(HoldsWholeArchive(f.get(), 0), c.whole);
    // The reader reads the archive's own record, and its comment (up to its
    // first zero byte).
    ASSERT_TRUE(Locate(zip));
    EXPECT_EQ(zip_->GetEndRecordInfo().offset, static_cast<int64_t>(directoryAt + 46 + 5));
    const std::string comment = c.comment.substr(0, c.comment.find('\0'));
    EXPECT_STREQ(zip_->GetArchiveCommentRaw(), comment.c_str());
    FileFixture g(zip);
    CZemUnZip open(&g.options_);
    ASSERT_TRUE(open.Open(g.get(), 0));
    ASSERT_EQ(open.GetEntryTable()->Count(), 1u);
    EXPECT_EQ(std::u16string(open.GetEntryTable()->GetEntry(0)->name), u"a.txt");
    EXPECT_EQ(open.GetCentralDirectoryOffset(), directoryAt);
  }

  // Not whole: the head of a set (its record names a later disk), a record
  // whose directory is nowhere, and no record at all.
  ZipLayout head;
  head.thisDisk = 1;
  head.centralDisk = 1;
  const Bytes local = tvx_test::BuildZip(entries, ZipLayout());
  const std::string lonely = EndRecordBytes(0, 0, 46, 0);
  Bytes nowhere(local.begin(), local.begin() + directoryAt);
  nowhere.insert(nowhere.end(), lonely.begin(), lonely.end());
  for (const Bytes& notWhole :
       {tvx_test::BuildZip(entries, head), nowhere, Bytes(local.begin(), local.begin() + directoryAt)}) {
    FileFixture f(notWhole);
    EXPECT_FALSE(HoldsWholeArchive(f.get(), 0));
  }
  // Whole: Zip64 records, an archive without entries, a self-extractor with
  // offsets relative to its archive's start.
  ZipLayout zip64;
  zip64.zip64Records = true;
  ZipLayout relative;
  relative.prefix = Bytes(0x300, 'i');
  relative.absoluteOffsets = false;
  for (const Bytes& whole : {tvx_test::BuildZip(entries, zip64), tvx_test::BuildZip({}, ZipLayout())}) {
    FileFixture f(whole);
    EXPECT_TRUE(HoldsWholeArchive(f.get(), 0));
  }
  FileFixture r(tvx_test::BuildZip(entries, relative));
  EXPECT_TRUE(HoldsWholeArchive(r.get(), 0x300));
  EXPECT_FALSE(HoldsWholeArchive(r.get(), 0x301));  // behind its start: the directory is not found
}

// The image ends at 0x400 + 0x600 = 0xA00 and the 12-byte marker follows, so the archive begins at
// 0xA0C. That is the base offset, while the directory offset counts from the start of the file:
// 0xA0C + 38. Locate is not used because the base comes from FindImageEnd on the same stream.
TEST_F(EndRecordTest, SelfExtractorWithAbsoluteOffsets) {
  ZipLayout layout;
  layout.prefix = tvx_test::MakePeImage({{".text", 0x400, 0x600}});
  layout.prefix.insert(layout.prefix.end(), kZemPayloadMarker, kZemPayloadMarker + 12);
  layout.comment = "[CONFIG]\nTITLE=t";
  Bytes file = tvx_test::BuildZip({tvx_test::Stored("a.txt", "abc")}, layout);
  f_.reset(new FileFixture(file));
  const int64_t end = FindImageEnd(f_->get());
  ASSERT_EQ(end, 0xA00);
  zip_.reset(new CZemUnZip(&f_->options_));
  ASSERT_TRUE(zip_->LocateArchive(f_->get(), end + kZemPayloadMarkerSize));
  EXPECT_EQ(zip_->GetCentralDirectoryOffset(), 0xA00u + 12 + 38);
  EXPECT_EQ(zip_->GetBaseOffset(), 0xA00 + 12);
}

TEST(EndRecordLarge, OffsetBeyond4GiBWithoutZip64IsMovedUp) {
  TempDir dir;
  // The central directory stands at 4 GiB + 100; the record stores 100.
  const uint64_t central = (1ull << 32) + 100;
  Bytes cd;
  ZemAppendLe32(cd, 0x02014B50);
  cd.resize(46, 0);
  Bytes end;
  ZemAppendLe32(end, 0x06054B50);
  ZemAppendLe16(end, 0);
  ZemAppendLe16(end, 0);
  ZemAppendLe16(end, 1);
  ZemAppendLe16(end, 1);
  ZemAppendLe32(end, 46);
  ZemAppendLe32(end, 100);
  ZemAppendLe16(end, 0);
  const uint64_t size = central + cd.size() + end.size();
  ASSERT_TRUE(tvx_test::MakeSparseFile(dir / "big.zip", size, {{central, cd}, {central + cd.size(), end}}))
      << "no sparse file beyond 4 GiB here";
  ZemStreamOptions options;
  auto* s = new CZemInFileStream(&options);
  ZemRef<IZemInStream> ref(s);
  ASSERT_TRUE(s->Open(tvx_test::Wide(dir / "big.zip").c_str()));
  CZemUnZip zip(&options);
  const zos::CallCounters before = zos::GetCallCounters();
  ASSERT_TRUE(zip.LocateArchive(s, 0));
  EXPECT_EQ(zip.GetCentralDirectoryOffset(), central);
  // The last window and the locator probe: a handful of reads, never the file.
  EXPECT_LE(zos::GetCallCounters().reads - before.reads, 4u);
}

}  // namespace
