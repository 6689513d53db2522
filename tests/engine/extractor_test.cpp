// extractor_test.cpp - the extraction loop on hand-built, hostile and damaged archives
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "engine/payload.h"
#include "engine/unzip.h"
#include "io/in_file_stream.h"
#include "platform/result_codes.h"
#include "tests/support/quiet_events.h"
#include "tests/support/test_util.h"
#include "tests/support/zip_builder.h"

namespace {

namespace fs = tvx_test::fs;
using tvx_test::Bytes;
using tvx_test::Stored;
using tvx_test::TempDir;
using tvx_test::ZipEntrySpec;
using tvx_test::ZipLayout;

// A sink whose answers a test sets through callbacks; records every call.
class ScriptSink : public tvx_test::QuietEvents {
 public:
  virtual ~ScriptSink() = default;
  // Every call in order as a short word; a start also carries the entry's index, as in "start 1".
  std::vector<std::string> calls;
  std::vector<uint32_t> errorCodes;
  std::vector<uint32_t> completeCodes;
  // Left empty, these change none of the answers, so the extractor goes on with its own presets.
  std::function<void(uint32_t index, int32_t* skip, int32_t* cancel, ISetStr* setPath)> onStart;
  std::function<void(const ZemProgress*, int32_t* skip, int32_t* cancel)> onProgress;

  void OnOpening(ZemEntry*, float, const void*, uintptr_t, int32_t*) override { calls.push_back("opening"); }
  void OnStartFile(ZemEntry*, int32_t* skip, int32_t* cancel, uint32_t index, const char16_t*,
                   ISetStr* setPath) override {
    calls.push_back("start " + std::to_string(index));
    if (onStart) onStart(index, skip, cancel, setPath);
  }
  void OnProgressFile(const ZemProgress* p, int32_t* skip, int32_t* cancel) override {
    calls.push_back("progress");
    if (onProgress) onProgress(p, skip, cancel);
  }
  void OnCompleteFile(const ZemProgress*, uint32_t code) override {
    calls.push_back("complete");
    completeCodes.push_back(code);
  }
  void OnError(uint32_t code, ZemEntry*, uint32_t, int32_t*) override {
    calls.push_back("error");
    errorCodes.push_back(code);
  }
  // Matches by prefix: rfind with position 0 can only find the text at the very start, so
  // Count("start") takes in "start 0" and "start 1" alike.
  int Count(const std::string& what) const {
    int n = 0;
    for (const auto& c : calls) n += c.rfind(what, 0) == 0;
    return n;
  }
};

// An archive written to a file in its own folder, opened by an extractor.
class ArchiveTest : public testing::Test {
 protected:
  // Writes the bytes to disk and opens them with the sink already attached, so calls made during
  // opening are recorded too. It can be used again within one test under another name;
  // archivePath_ then follows the newest archive.
  bool OpenBytes(const Bytes& archive, const char* name = "a.zip") {
    archivePath_ = root_.path() / name;
    tvx_test::WriteFile(archivePath_, archive);
    zip_.SetEvent(&sink_);
    return zip_.OpenFile(tvx_test::Wide(archivePath_).c_str(), 0);
  }
  // Creates the folder if needed and may be called again at will, so the checks after a run use it
  // as well.
  fs::path Dest() {
    fs::create_directories(root_.path() / "dest");
    return root_.path() / "dest";
  }
  bool Extract() { return zip_.ExtractAllTo(tvx_test::Wide(Dest()).c_str()); }
  // Everything in the test folder besides the archive and dest/.
  std::set<std::string> Outside() {
    std::set<std::string> s;
    for (auto& e : fs::directory_iterator(root_.path())) {
      std::string n = e.path().filename().u8string();
      // Leaves out only the current archive and dest, so anything an entry managed to write beside
      // them shows up here.
      if (n != "dest" && e.path() != archivePath_) s.insert(n);
    }
    return s;
  }
  // Members are destroyed in reverse order: root_ comes first so that the folder is removed last,
  // and options_ precedes zip_, which holds its address.
  TempDir root_;
  fs::path archivePath_;
  ZemStreamOptions options_;
  CZemUnZip zip_{&options_};
  ScriptSink sink_;
};

TEST_F(ArchiveTest, HostileNamesStayInsideTheDestination) {
  const char* names[] = {"../up.txt",
                         "..\\up2.txt",
                         "a/../../up3.txt",
                         "/abs.txt",
                         "\\\\server\\share\\x.txt",
                         "C:\\drive.txt",
                         "C:rel.txt",
                         "./../dot.txt",
                         "con",
                         "sub/aux.txt",
                         "name\xE2\x80\xAE.txt",
                         "..",
                         "dir/.."};
  std::vector<ZipEntrySpec> entries;
  // Each entry has its own contents, so a stray file could be traced back to its name.
  for (const char* n : names) entries.push_back(Stored(n, std::string("data of ") + n));
  ASSERT_TRUE(OpenBytes(tvx_test::BuildZip(entries, ZipLayout())));
  // The result is not checked, because names such as ".." may fail on their own; what counts is
  // where files end up.
  Extract();
  EXPECT_TRUE(Outside().empty());
  EXPECT_FALSE(fs::exists(root_.path() / "up.txt"));
  // One level above the test folder, where Outside() does not look, for the name that climbs
  // twice.
  EXPECT_FALSE(fs::exists(root_.path().parent_path() / "up3.txt"));
  // Climbing components became underscores; the data is inside.
  EXPECT_TRUE(fs::exists(Dest() / "__" / "up.txt"));
  // The leading slash is dropped and the rest is placed under the destination.
  EXPECT_TRUE(fs::exists(Dest() / "abs.txt"));
}

TEST_F(ArchiveTest, EmptyArchiveExtractsWithoutSinkCalls) {
  ASSERT_TRUE(OpenBytes(tvx_test::BuildZip({}, ZipLayout())));
  EXPECT_EQ(zip_.GetEntryTable()->Count(), 0u);
  // Forgets whatever opening reported, so the check below speaks of the extraction alone.
  sink_.calls.clear();
  EXPECT_TRUE(Extract());
  EXPECT_TRUE(sink_.calls.empty());
}

// Store reads, writes and reports progress in blocks of this size; entries
// beyond the buffered writer's queue limit in blocks just above it.
constexpr uint32_t kStoreBlock = 1 << 20;
// 4 MiB plus 64 KiB, or 4259840 bytes.
constexpr uint32_t kStoreLargeBlock = (4 << 20) + 65536;

TEST_F(ArchiveTest, StoredEntriesGoInLargeBlocks) {
  struct Case {
    uint32_t size;
    std::vector<uint32_t> blocks;
  };
  // Up to 4 MiB an entry goes in 1 MiB blocks plus a rest, so 2 MiB + 3616 gives three reports.
  // One byte beyond 4 MiB switches to the large block, which then holds the whole entry: a single
  // report of 4194305 bytes.
  const Case cases[] = {
      {3616, {3616}},
      {kStoreBlock, {kStoreBlock}},
      {2 * kStoreBlock + 3616, {kStoreBlock, kStoreBlock, 3616}},
      {(4 << 20) + 1, {(4 << 20) + 1}},
      {kStoreLargeBlock + 1000, {kStoreLargeBlock, 1000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    // A name of its own for each size keeps archives and output files of the passes apart, as all
    // of them share one fixture.
    const std::string name = "entry" + std::to_string(c.size);
    ZipEntrySpec entry = Stored(name + ".bin", "");
    entry.data = tvx_test::Pattern(c.size);
    ASSERT_TRUE(OpenBytes(tvx_test::BuildZip({entry}, ZipLayout()), (name + ".zip").c_str()));
    std::vector<uint32_t> blocks;
    // Refers to the vector of this pass and is replaced before the next extraction starts.
    sink_.onProgress = [&](const ZemProgress* p, int32_t*, int32_t*) { blocks.push_back(p->lastBlock); };
    ASSERT_TRUE(Extract());
    EXPECT_EQ(blocks, c.blocks);
    EXPECT_EQ(tvx_test::ReadFile(Dest() / (name + ".bin")), entry.data);
  }
}

TEST_F(ArchiveTest, StoredBlocksProgressAndZeroSizeFile) {
  ZipEntrySpec big = Stored("big.bin", "");
  big.data = tvx_test::Pattern(2 * kStoreBlock + 3616);
  ZipEntrySpec empty = Stored("empty.txt", "");
  // An empty file never receives a write, so its attributes must be applied even though no data
  // passes through.
  empty.externalAttributes = ZEM_ATTR_READONLY;
  ASSERT_TRUE(OpenBytes(tvx_test::BuildZip({big, empty}, ZipLayout())));
  std::vector<uint32_t> blocks;
  sink_.onProgress = [&](const ZemProgress* p, int32_t*, int32_t*) { blocks.push_back(p->lastBlock); };
  ASSERT_TRUE(Extract());
  // Just the three blocks of big.bin: the empty entry adds no report of zero bytes.
  EXPECT_EQ(blocks, (std::vector<uint32_t>{kStoreBlock, kStoreBlock, 3616}));
  EXPECT_EQ(tvx_test::ReadFile(Dest() / "big.bin"), big.data);
  ASSERT_TRUE(fs::exists(Dest() / "empty.txt"));
  EXPECT_EQ(fs::file_size(Dest() / "empty.txt"), 0u);
  const uint32_t attrs = zos::GetFileAttributes(tvx_test::Wide(Dest() / "empty.txt").c_str());
  EXPECT_TRUE(attrs & zos::kAttrReadOnly);
}

TEST_F(ArchiveTest, FlippedDataByteFailsTheCheckAndKeepsGoing) {
  Bytes zip = tvx_test::BuildZip({Stored("bad.txt", "hello world"), Stored("good.txt", "fine")}, ZipLayout());
  // Behind the 30-byte local header and the 7-byte name, the fourth data byte: the second "l" of
  // "hello" turns into a comma. The size stays right, so only the CRC can tell.
  zip[30 + 7 + 3] ^= 0x40;  // inside bad.txt's data
  ASSERT_TRUE(OpenBytes(zip));
  EXPECT_FALSE(Extract());
  ASSERT_EQ(sink_.errorCodes, (std::vector<uint32_t>{ZEM_ERR_CHECK}));
  EXPECT_EQ(tvx_test::ReadFile(Dest() / "good.txt"), tvx_test::BytesOf("fine"));
  // The code is kept per entry, so a good entry clears it after a bad one. Whether the run as a
  // whole failed is told by the return value and the error calls.
  EXPECT_EQ(zip_.GetLastError(), 0u);  // the last entry's outcome
}

TEST_F(ArchiveTest, UnsupportedMethodFailsAndLeavesNoEmptyFile) {
  ZipEntrySpec deflated = Stored("deflated.txt", "not really Deflate64");
  // Only the method number changes; the data never gets as far as a decoder.
  deflated.method = 9;  // Deflate64
  ASSERT_TRUE(OpenBytes(tvx_test::BuildZip({deflated, Stored("stored.txt", "ok")}, ZipLayout())));
  EXPECT_FALSE(Extract());
  EXPECT_EQ(sink_.errorCodes, (std::vector<uint32_t>{ZEM_ERR_METHOD}));
  // The entry must be refused without leaving a file behind, while the run moves on to the next
  // one.
  EXPECT_FALSE(fs::exists(Dest() / "deflated.txt"));
  EXPECT_TRUE(fs::exists(Dest() / "stored.txt"));
}

TEST_F(ArchiveTest, CutBehindTheLastEntryIsNotOpened) {
  Bytes zip = tvx_test::BuildZip({Stored("a.txt", "aaaa"), Stored("b.txt", "bbbb")}, ZipLayout());
  // Each entry takes 30 bytes of header, 5 of name and 4 of data, so 78 bytes keep both entries
  // and cut off the directory and the end record.
  zip.resize(2 * (30 + 5) + 8);  // local headers and data only
  EXPECT_FALSE(OpenBytes(zip));
  EXPECT_EQ(zip_.GetLastError(), ZEM_ERR_TRUNCATED);
}

TEST_F(ArchiveTest, NotAZipAndOnlyAnEndRecord) {
  EXPECT_FALSE(OpenBytes(tvx_test::Pattern(5000, 3)));
  // Data that does not start like an archive gets this code, unlike the cut archive, which is
  // reported as truncated.
  EXPECT_EQ(zip_.GetLastError(), ZEM_ERR_NOT_ZIP);
  // A lone end record is a valid archive with no entries, so it opens.
  EXPECT_TRUE(OpenBytes(tvx_test::BuildZip({}, ZipLayout()), "b.zip"));
}

TEST_F(ArchiveTest, DirectoryOffsetDamagedFallsBackToTheScan) {
  Bytes zip = tvx_test::BuildZip({Stored("a.txt", "aaaa"), Stored("b.txt", "bbbb")}, ZipLayout());
  // Without a comment the end record is the last 22 bytes, and the directory offset starts at its
  // byte 16. The lowest byte flips: the true offset of 78 becomes 27, inside the first entry.
  zip[zip.size() - 22 + 16] ^= 0x55;  // the end record's directory offset points nowhere
  ASSERT_TRUE(OpenBytes(zip));
  // Both entries are found although the offset leads to no directory.
  EXPECT_EQ(zip_.GetEntryTable()->Count(), 2u);
  ASSERT_TRUE(Extract());
  EXPECT_EQ(tvx_test::ReadFile(Dest() / "b.txt"), tvx_test::BytesOf("bbbb"));
}

TEST_F(ArchiveTest, CancelInSecondEntryEndsTheRun) {
  ZipEntrySpec a = Stored("a.bin", ""), b = Stored("b.bin", ""), c = Stored("c.bin", "");
  a.data = b.data = c.data = tvx_test::Pattern(2 * kStoreBlock + 3616);  // three blocks each
  options_.deleteOnCancel = 1;
  ASSERT_TRUE(OpenBytes(tvx_test::BuildZip({a, b, c}, ZipLayout())));
  int progressCalls = 0;
  sink_.onProgress = [&](const ZemProgress*, int32_t*, int32_t* cancel) {
    // Calls 1 to 3 are the blocks of a.bin, so the fourth is the first block of b.bin, when part
    // of that file has already been handled.
    if (++progressCalls == 4) *cancel = 1;  // inside b.bin
  };
  EXPECT_FALSE(Extract());
  EXPECT_EQ(sink_.Count("start"), 2);
  // The cancelled entry still gets its complete call, so starts and completes stay paired; c.bin
  // gets neither.
  EXPECT_EQ(sink_.Count("complete"), 2);
  EXPECT_EQ(sink_.completeCodes.back(), ZEM_ERR_CANCELLED);
  // Only the entry in progress is removed on cancel; files finished earlier stay.
  EXPECT_TRUE(fs::exists(Dest() / "a.bin"));
  EXPECT_FALSE(fs::exists(Dest() / "b.bin"));  // the partial file is removed
  EXPECT_FALSE(fs::exists(Dest() / "c.bin"));
}

TEST_F(ArchiveTest, SkipInStartFileKeepsTheRunTrue) {
  ASSERT_TRUE(OpenBytes(tvx_test::BuildZip({Stored("a.txt", "a"), Stored("b.txt", "b")}, ZipLayout())));
  sink_.onStart = [](uint32_t index, int32_t* skip, int32_t*, ISetStr*) {
    if (index == 0) *skip = 1;
  };
  // An entry skipped by the sink is no failure, so the run still returns true.
  EXPECT_TRUE(Extract());
  EXPECT_FALSE(fs::exists(Dest() / "a.txt"));
  EXPECT_TRUE(fs::exists(Dest() / "b.txt"));
}

TEST_F(ArchiveTest, SetStrRedirectsTheOutputPath) {
  ASSERT_TRUE(OpenBytes(tvx_test::BuildZip({Stored("a.txt", "redirected")}, ZipLayout())));
  const std::u16string target = tvx_test::Wide(Dest() / "other.txt");
  // The path set here is used as it stands, in place of the one built from destination and entry
  // name.
  sink_.onStart = [&](uint32_t, int32_t*, int32_t*, ISetStr* set) { set->SetStr(target.c_str()); };
  EXPECT_TRUE(Extract());
  EXPECT_FALSE(fs::exists(Dest() / "a.txt"));
  EXPECT_EQ(tvx_test::ReadFile(Dest() / "other.txt"), tvx_test::BytesOf("redirected"));
}

TEST_F(ArchiveTest, IndexBeyondTheTableStopsThere) {
  ASSERT_TRUE(OpenBytes(tvx_test::BuildZip({Stored("a.txt", "a"), Stored("b.txt", "b")}, ZipLayout())));
  // Worked through in the order given: entry 1 is extracted, 7 does not exist and ends the run,
  // and 0 is never reached. That is why b.txt is there and a.txt is not.
  const uint32_t list[] = {1, 7, 0};
  EXPECT_FALSE(zip_.ExtractList(list, 3, tvx_test::Wide(Dest()).c_str(), nullptr));
  EXPECT_EQ(zip_.GetLastError(), ZEM_ERR_INDEX);
  EXPECT_TRUE(fs::exists(Dest() / "b.txt"));
  EXPECT_FALSE(fs::exists(Dest() / "a.txt"));
  // An empty list is an index error too, not a run that succeeds with nothing to do.
  EXPECT_FALSE(zip_.ExtractList(nullptr, 0, nullptr, nullptr));
  EXPECT_EQ(zip_.GetLastError(), ZEM_ERR_INDEX);
}

TEST_F(ArchiveTest, AppendedArchiveWithRelativeOffsetsOpensThroughTheSecondProbe) {
  ZipLayout layout;
  layout.prefix = tvx_test::MakePeImage({{".text", 0x400, 0x200}});
  layout.prefix.insert(layout.prefix.end(), kZemPayloadMarker, kZemPayloadMarker + 12);
  // Offsets in the directory count from the start of the ZIP data, not of the file, so they are
  // too small by the length of the prefix.
  layout.absoluteOffsets = false;
  Bytes file = tvx_test::BuildZip({Stored("rel.txt", "relative")}, layout);
  tvx_test::WriteFile(root_.path() / "sfx.exe", file);
  auto* s = new CZemInFileStream(&options_);
  // Keeps a reference to the stream for the rest of the test, while the plain pointer serves the
  // calls below.
  ZemRef<IZemInStream> hold(s);
  ASSERT_TRUE(s->Open(tvx_test::Wide(root_.path() / "sfx.exe").c_str()));
  // The archive begins right behind the image and its marker.
  const int64_t base = FindImageEnd(s) + kZemPayloadMarkerSize;
  ASSERT_TRUE(zip_.Open(s, base));
  EXPECT_EQ(zip_.GetOffsetAdjustment(), base);
  // The entry is stored with offset 0; the reader adds the adjustment, so the table already holds
  // positions in the file and equals base here.
  EXPECT_EQ(zip_.GetEntryTable()->GetEntry(0)->localHeaderOffset, static_cast<uint64_t>(base));
  ASSERT_TRUE(Extract());
  EXPECT_EQ(tvx_test::ReadFile(Dest() / "rel.txt"), tvx_test::BytesOf("relative"));
}

TEST_F(ArchiveTest, FolderEntriesAndAttributesFromTheDirectory) {
  ZipEntrySpec folder = Stored("a/", "");
  ZipEntrySpec notFolder = Stored("file-with-folder-bit", "content");
  // The folder bit alone does not make a folder: the name has no trailing slash and the entry has
  // data, so the bit must be gone from the table and a file be written.
  notFolder.externalAttributes = ZEM_ATTR_FOLDER;
  ZipEntrySpec placeholder = Stored("ghost", "");
  placeholder.versionMadeBy = 0xFFFF;
  ASSERT_TRUE(OpenBytes(tvx_test::BuildZip({folder, notFolder}, ZipLayout())));
  ZemEntryTable* t = zip_.GetEntryTable();
  ASSERT_EQ(t->Count(), 2u);
  // The reverse case: the trailing slash is enough, although no attribute was set.
  EXPECT_TRUE(t->GetEntry(0)->attributes & ZEM_ATTR_FOLDER);
  EXPECT_FALSE(t->GetEntry(1)->attributes & ZEM_ATTR_FOLDER);
  ASSERT_TRUE(Extract());
  EXPECT_TRUE(fs::is_directory(Dest() / "a"));
  EXPECT_TRUE(fs::is_regular_file(Dest() / "file-with-folder-bit"));
}

TEST_F(ArchiveTest, EndRecordOfALaterDiskFailsOpen) {
  ZipLayout layout;
  // Disks count from 0, so this end record claims to be on the second volume of a set whose first
  // one does not exist.
  layout.thisDisk = 1;
  layout.centralDisk = 1;
  EXPECT_FALSE(OpenBytes(tvx_test::BuildZip({Stored("a.txt", "a")}, layout)));
  EXPECT_EQ(zip_.GetLastError(), ZEM_ERR_MISSING_VOLUME);
}

TEST_F(ArchiveTest, ThreeThousandEntriesKeepTheirOrder) {
  std::vector<ZipEntrySpec> entries;
  for (int i = 0; i < 3000; ++i) entries.push_back(Stored("f" + std::to_string(i), ""));
  ASSERT_TRUE(OpenBytes(tvx_test::BuildZip(entries, ZipLayout())));
  ZemEntryTable* t = zip_.GetEntryTable();
  ASSERT_EQ(t->Count(), 3000u);
  // 4096 is the first power of two that holds 3000 entries; 2048 would be too small.
  EXPECT_EQ(t->Capacity(), 4096u);
  EXPECT_EQ(std::u16string(t->GetEntry(2999)->name), u"f2999");
  // The first index past the end and a negative one both give null instead of reading outside the
  // table.
  EXPECT_EQ(t->GetEntry(3000), nullptr);
  EXPECT_EQ(t->GetEntry(-1), nullptr);
}

// Entries past the first block of entries and names past the first block of
// the name store, one name too long to share a block, some entries with
// NTFS times behind their rare pointer, and a second reader borrowing the
// table: every name, raw name and time reads back as written.
TEST_F(ArchiveTest, NamesAndTimesSurviveTheTableGrowing) {
  std::vector<ZipEntrySpec> entries;
  std::vector<std::string> names;
  // Appends the lowest n bytes of v, lowest byte first, as ZIP fields are stored.
  auto le = [](Bytes& b, uint64_t v, int n) {
    for (int i = 0; i < n; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  // Folder, filler length and letter all vary with i, and the index at the end makes each name
  // unique. Filler runs from 1 to 61 letters, so names end at ever different places in a block.
  for (int i = 0; i < 9000; ++i) {
    std::string name =
        "d" + std::to_string(i % 7) + "/" + std::string(1 + i % 61, 'a' + i % 26) + std::to_string(i);
    // 30005 characters in all, still within the 16-bit name length of a ZIP header.
    if (i == 5000) name = "long/" + std::string(30000, 'x');
    ZipEntrySpec e = Stored(name, std::to_string(i));
    // Entries 3, 1003 and so on up to 8003: nine of the 9000 have times, so most take the path
    // without them.
    if (i % 1000 == 3) {
      Bytes ntfs;
      le(ntfs, 0x000A, 2);
      // 32 bytes follow: 4 reserved, 2 for the tag, 2 for its size and 24 for three times of 8
      // bytes, in the order last write, last access, creation.
      le(ntfs, 32, 2);
      le(ntfs, 0, 4);
      le(ntfs, 1, 2);
      le(ntfs, 24, 2);
      // The index goes into the low half, so each entry's time is different and one attached to
      // the wrong entry would be noticed.
      le(ntfs, 0x01D0000000000000ull + static_cast<uint64_t>(i), 8);  // last write
      le(ntfs, 0x01D0000000000000ull + 1, 8);
      le(ntfs, 0x01D0000000000000ull + 2, 8);
      e.centralExtra = ntfs;
    }
    entries.push_back(e);
    names.push_back(name);
  }
  ASSERT_TRUE(OpenBytes(tvx_test::BuildZip(entries, ZipLayout())));
  CZemUnZip second(&options_);
  ZemRef<CZemInFileStream> stream(new CZemInFileStream(&options_));
  ASSERT_TRUE(stream->Open(tvx_test::Wide(archivePath_).c_str()));
  // The second reader has its own stream on the same file but takes the entries from zip_, which
  // outlives it because it belongs to the fixture.
  ASSERT_TRUE(second.OpenListed(stream.get(), 0, zip_));
  for (ZemEntryTable* t : {zip_.GetEntryTable(), second.GetEntryTable()}) {
    ASSERT_EQ(t->Count(), 9000u);
    for (size_t i = 0; i < names.size(); ++i) {
      const ZemEntry* e = t->GetEntry(static_cast<int64_t>(i));
      std::string raw = names[i];
      // Names are written with slashes, but the table holds backslashes in the raw name as well as
      // in the wide one.
      for (char& c : raw)
        if (c == '/') c = '\\';
      ASSERT_STREQ(e->RawName(), raw.c_str()) << i;
      ASSERT_EQ(tvx_test::Narrow(e->name), raw) << i;
      if (i % 1000 == 3) {
        ASSERT_NE(e->Times(), nullptr) << i;
        EXPECT_EQ(e->Times()->lastWrite.low, static_cast<uint32_t>(i));
        // The third time in the field, stored with a low half of 2. A value of 1 would mean that
        // last access had been taken for creation.
        EXPECT_EQ(e->Times()->creation.low, 2u);
      } else {
        // Null rather than zeroed times, so callers have to test the pointer before they use it.
        EXPECT_EQ(e->Times(), nullptr) << i;
      }
    }
  }
}

}  // namespace
