// extract_test.cpp - whole archives by real tools, extracted and compared
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "engine/unzip.h"
#include "platform/result_codes.h"
#include "tests/support/quiet_events.h"
#include "tests/support/test_util.h"
#include "tests/support/zip_builder.h"

namespace {

namespace fs = tvx_test::fs;
using tvx_test::Bytes;
using tvx_test::TempDir;

// Records what the extractor reports.
class RecordingSink : public tvx_test::QuietEvents {
 public:
  virtual ~RecordingSink() = default;
  // Keyed by name, so a second error for the same entry replaces the first.
  std::map<std::string, uint32_t> errors;  // entry name -> code
  int started = 0, completed = 0, progress = 0;
  float lastTotal = 0;
  void OnStartFile(ZemEntry*, int32_t*, int32_t*, uint32_t, const char16_t*, ISetStr*) override { ++started; }
  void OnProgressFile(const ZemProgress* p, int32_t*, int32_t*) override {
    ++progress;
    lastTotal = p->totalPercent;
  }
  void OnCompleteFile(const ZemProgress* p, uint32_t) override {
    ++completed;
    // Updated here as well as in the progress call, so the value is right even when the last entry
    // reports no progress, as an empty file may.
    lastTotal = p->totalPercent;
  }
  void OnError(uint32_t code, ZemEntry* e, uint32_t, int32_t*) override {
    // An error without an entry, or with an unnamed one, is filed under "?" so that it still makes
    // the map non-empty.
    errors[e && e->name ? tvx_test::Narrow(e->name) : std::string("?")] = code;
  }
};

// Counts seconds from the file clock's own epoch, which need not be 1970. The result is good only
// for differences between two files.
int64_t MTime(const fs::path& p) {
  auto t = fs::last_write_time(p);
  return std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
}

bool ReadOnly(const fs::path& p) {
  return (fs::status(p).permissions() & fs::perms::owner_write) == fs::perms::none;
}

// What an archive is able to carry. The defaults demand everything; a case switches off what its
// tool did not store, as python-lzma.zip does for empty folders and read-only flags.
struct Expect {
  bool folders = true;   // empty folders are in the archive
  bool readOnly = true;  // the read-only flag travels
  bool times = true;
};

// Compares every file of src with the extracted tree: contents, times (the
// difference between two files' times, so the time zone cancels out), flags.
void CompareTrees(const fs::path& src, const fs::path& out, const Expect& expect) {
  size_t files = 0;
  // Both trees need a readme.txt, because last_write_time throws for a missing file. If it reads
  // 1000 in the source and 4600 after extraction, a file at 1010 is expected at 4610.
  const int64_t srcBase = MTime(src / "readme.txt");
  const int64_t outBase = MTime(out / "readme.txt");
  for (auto it = fs::recursive_directory_iterator(src); it != fs::recursive_directory_iterator(); ++it) {
    const fs::path rel = fs::relative(it->path(), src);
    const fs::path got = out / rel;
    SCOPED_TRACE(rel.u8string());
    if (it->is_directory()) {
      // A folder with files in it must exist in any case, since its files could not be there
      // otherwise; only empty ones may be excused.
      if (expect.folders || !fs::is_empty(it->path())) {
        EXPECT_TRUE(fs::is_directory(got));
      }
      continue;
    }
    ++files;
    // Leaves this helper but not the calling test, so the next archive is still tried.
    ASSERT_TRUE(fs::is_regular_file(got));
    EXPECT_EQ(tvx_test::ReadFile(got), tvx_test::ReadFile(it->path()));
    if (expect.times) {
      EXPECT_NEAR(MTime(got) - outBase, MTime(it->path()) - srcBase, 1);
    }
    if (expect.readOnly) {
      EXPECT_EQ(ReadOnly(got), ReadOnly(it->path()));
    }
  }
  // Keeps an empty or incomplete fixture folder from passing because there was nothing to compare.
  // The walk follows the source only, so extra files in the output go unnoticed.
  EXPECT_GE(files, 6u);
}

class ExtractArchive : public testing::TestWithParam<const char*> {};

struct ArchiveCase {
  const char* file;
  bool encrypted;
  Expect expect;
};

const ArchiveCase kArchives[] = {
    {"7zz-store.zip", false, {}},    {"7zz-lzma.zip", false, {}},
    {"7zz-xz.zip", false, {}},       {"7zz-aes128.zip", true, {}},
    {"7zz-aes192.zip", true, {}},    {"7zz-aes256.zip", true, {}},
    {"7zz-zipcrypto.zip", true, {}}, {"infozip-crypt.zip", true, {}},
    {"infozip-utf8.zip", false, {}}, {"python-lzma.zip", false, {false, false, true}},
};

TEST(ExtractArchives, RealArchivesExtractExactly) {
  const fs::path dir = tvx_test::FixtureDir() / "extract";
  const std::string pw = "Secret-pass_1";
  for (const auto& c : kArchives) {
    SCOPED_TRACE(c.file);
    TempDir out;
    // Declared before the extractor, which is given its address, so that it is destroyed after it.
    ZemStreamOptions options;
    CZemUnZip zip(&options);
    RecordingSink sink;
    zip.SetEvent(&sink);
    ASSERT_TRUE(zip.OpenFile(tvx_test::Wide(dir / c.file).c_str(), 0)) << std::hex << zip.GetLastError();
    EXPECT_EQ(zip.IsEncrypted(), c.encrypted);
    // Set only after opening: the directory is readable without a password, and IsEncrypted has
    // already answered from it.
    if (c.encrypted) zip.SetPassword(u"Secret-pass_1", zos::kCpAnsi);
    EXPECT_TRUE(zip.ExtractAllTo(tvx_test::Wide(out.path()).c_str()));
    // The streamed part is evaluated only when the check fails, and then the map has a first
    // element to show.
    EXPECT_TRUE(sink.errors.empty()) << sink.errors.begin()->first << " " << std::hex
                                     << sink.errors.begin()->second;
    EXPECT_EQ(sink.started, sink.completed);
    // The last report must reach exactly the full total, for encrypted entries too, whose stored
    // data is longer than their contents.
    EXPECT_FLOAT_EQ(sink.lastTotal, 100.0f);
    CompareTrees(dir / "src", out.path(), c.expect);
  }
}

TEST(ExtractArchives, WrongAndMissingPassword) {
  const fs::path dir = tvx_test::FixtureDir() / "extract";
  // One archive for each kind of cipher: AES, and the traditional one.
  for (const char* file : {"7zz-aes256.zip", "infozip-crypt.zip"}) {
    SCOPED_TRACE(file);
    for (bool givePassword : {true, false}) {
      TempDir out;
      ZemStreamOptions options;
      CZemUnZip zip(&options);
      RecordingSink sink;
      zip.SetEvent(&sink);
      ASSERT_TRUE(zip.OpenFile(tvx_test::Wide(dir / file).c_str(), 0));
      if (givePassword) zip.SetPassword(u"wrong", zos::kCpAnsi);
      EXPECT_FALSE(zip.ExtractAllTo(tvx_test::Wide(out.path()).c_str()));
      // Without a recorded error the loop below would check nothing and pass.
      ASSERT_FALSE(sink.errors.empty());
      // The traditional cipher checks one byte: about one wrong password in
      // 256 passes it for an entry (the fixture's headers are random), and
      // the entry then fails its CRC check instead.
      const bool oneByteCheck = std::string(file) == "infozip-crypt.zip";
      for (const auto& e : sink.errors) {
        // Accepted only for a wrong password with the traditional cipher. A missing password must
        // always be reported as such.
        if (givePassword && oneByteCheck && e.second == ZEM_ERR_CHECK) continue;
        EXPECT_EQ(e.second, givePassword ? ZEM_ERR_WRONG_PASSWORD : ZEM_ERR_NO_PASSWORD) << e.first;
      }
      // Nothing was written to the failed entries: no empty files are left.
      EXPECT_FALSE(fs::exists(out.path() / "readme.txt"));
      EXPECT_FALSE(fs::exists(out.path() / "docs" / "deep" / "er" / "blob.bin"));
    }
  }
}

TEST(ExtractArchives, SplitSetFromAnyOfItsFiles) {
  const fs::path dir = tvx_test::FixtureDir() / "extract";
  TempDir out;
  ZemStreamOptions options;
  CZemUnZip zip(&options);
  ASSERT_TRUE(zip.OpenFile(tvx_test::Wide(dir / "infozip-split.zip").c_str(), 0))
      << std::hex << zip.GetLastError();
  uint32_t volumes = 0;
  // The whole set was found from the one name passed to OpenFile; a scheme of 0 would mean a
  // single file.
  EXPECT_NE(zip.GetVolumeScheme(&volumes), 0u);
  EXPECT_EQ(volumes, 5u);
  ASSERT_TRUE(zip.ExtractAllTo(tvx_test::Wide(out.path()).c_str()));
  EXPECT_EQ(tvx_test::ReadFile(out.path() / "big.bin"), tvx_test::ReadFile(dir / "split-src" / "big.bin"));
}

TEST(ExtractArchives, Zip64ByPython) {
  const fs::path dir = tvx_test::FixtureDir() / "extract";
  {
    TempDir out;
    ZemStreamOptions options;
    CZemUnZip zip(&options);
    ASSERT_TRUE(zip.OpenFile(tvx_test::Wide(dir / "python-zip64.zip").c_str(), 0));
    ASSERT_TRUE(zip.ExtractAllTo(tvx_test::Wide(out.path()).c_str()));
    std::string expect;
    // Rebuilds the text of the fixture: the same line ten times.
    for (int i = 0; i < 10; ++i) expect += "zip64 extra field\n";
    EXPECT_EQ(tvx_test::ReadFile(out.path() / "forced.txt"), tvx_test::BytesOf(expect));
  }
  {
    ZemStreamOptions options;
    CZemUnZip zip(&options);
    ASSERT_TRUE(zip.OpenFile(tvx_test::Wide(dir / "python-many.zip").c_str(), 0));
    // More entries than the 16-bit count of the classic end record can hold (65535), so the number
    // has to come from the Zip64 record.
    ASSERT_EQ(zip.GetEntryTable()->Count(), 70000u);
    // The folder number is the index modulo 50: 69999 lies in d49, and 12345 below in d45.
    EXPECT_EQ(std::u16string(zip.GetEntryTable()->GetEntry(69999)->name), u"d49\\f69999.txt");
    // The first entry, one from the middle and the last, so that picking by index is tried at both
    // ends of the table.
    const uint32_t list[] = {0, 12345, 69999};
    TempDir out;
    ASSERT_TRUE(zip.ExtractList(list, 3, tvx_test::Wide(out.path()).c_str(), nullptr));
    EXPECT_EQ(tvx_test::ReadFile(out.path() / "d45" / "f12345.txt"), tvx_test::BytesOf("12345\n"));
  }
}

#ifndef _WIN32
// A file made on a Unix host gets its permission bits less the umask, as a
// new file would: a new file and one replacing an existing file alike (the
// replacement is written under a temporary name and renamed into place).
TEST(ExtractArchives, UnixPermissionBitsLessTheUmask) {
  // The mask can only be read by setting it, so a harmless value goes in and the old one is put
  // back at once. The local name hides the function, hence the :: on both calls.
  const mode_t umask = ::umask(022);
  ::umask(umask);
  const uint32_t modes[] = {0755, 0640, 0600, 0444, 0700};
  std::vector<tvx_test::ZipEntrySpec> entries;
  for (uint32_t m : modes) {
    // The number in the name is decimal: mode 0755 gives m493.bin. The same expression builds the
    // name again wherever the file is looked up.
    tvx_test::ZipEntrySpec e = tvx_test::Stored("m" + std::to_string(m) + ".bin", "bits");
    // The high byte names the host system and decides how the external attributes are read; 3 is
    // Unix, so the mode in their upper half counts.
    e.versionMadeBy = (3 << 8) | 20;  // Unix
    // The Unix mode sits in the upper 16 bits, with 0100000 marking a regular file: for 0640 the
    // upper half is 0100640.
    e.externalAttributes = (0100000u | m) << 16;
    entries.push_back(e);
  }
  TempDir dir;
  const fs::path archive = dir.path() / "modes.zip";
  tvx_test::WriteFile(archive, tvx_test::BuildZip(entries, tvx_test::ZipLayout()));
  for (const bool replacing : {false, true}) {
    SCOPED_TRACE(replacing ? "replacing files" : "new files");
    const fs::path out = dir.path() / (replacing ? "again" : "new");
    fs::create_directories(out);
    if (replacing)
      for (uint32_t m : modes)
        tvx_test::WriteFile(out / ("m" + std::to_string(m) + ".bin"), Bytes{'o', 'l', 'd'});
    ZemStreamOptions options;
    CZemUnZip zip(&options);
    ASSERT_TRUE(zip.OpenFile(tvx_test::Wide(archive).c_str(), 0));
    ASSERT_TRUE(zip.ExtractAllTo(tvx_test::Wide(out).c_str()));
    for (uint32_t m : modes) {
      const fs::path f = out / ("m" + std::to_string(m) + ".bin");
      SCOPED_TRACE(f.filename().string());
      EXPECT_EQ(tvx_test::ReadFile(f), tvx_test::BytesOf("bits"));
      // With a umask of 027, for example, 0755 must come out as 0750. The replacing pass shows
      // that the bits of the old file are not carried over.
      EXPECT_EQ(static_cast<uint32_t>(fs::status(f).permissions() & fs::perms::mask), m & ~umask);
    }
  }
}
#endif

}  // namespace
