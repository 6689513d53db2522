// deflate_test.cpp - Deflate archives by every tool that writes them, whole and damaged
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "engine/unzip.h"
#include "platform/result_codes.h"
#include "tests/support/quiet_events.h"
#include "tests/support/test_util.h"

namespace {

namespace fs = tvx_test::fs;
using tvx_test::TempDir;

// Extracts prepared Deflate archives through CZemUnZip and compares what lands on disk with known
// contents. ExtractFixture runs one archive into a folder and leaves the return value and the
// sink's records in an Outcome, which the tests then check. The sink keeps one code per entry name
// and the highest written count, so a test can tell which entry failed and how far output went.
class ErrorSink : public tvx_test::QuietEvents {
 public:
  virtual ~ErrorSink() = default;
  std::map<std::string, uint32_t> errors;  // entry name -> code
  uint64_t mostWritten = 0;                // of any entry, as progress reported it
  void OnProgressFile(const ZemProgress* p, int32_t*, int32_t*) override {
    if (p->entryUncompressedWritten > mostWritten) mostWritten = p->entryUncompressedWritten;
  }
  void OnError(uint32_t code, ZemEntry* e, uint32_t, int32_t*) override {
    // An error without an entry or a name is filed under "?"; a second error for the same name
    // replaces the first code.
    errors[e && e->name ? tvx_test::Narrow(e->name) : std::string("?")] = code;
  }
};

struct Outcome {
  bool ok;
  ErrorSink sink;
};

// Returns void and hands its results back through run because gtest's fatal assertions work only
// in functions that return void.
void ExtractFixture(const char* file, const fs::path& out, Outcome* run) {
  ZemStreamOptions options;
  CZemUnZip zip(&options);
  zip.SetEvent(&run->sink);
  const fs::path archive = tvx_test::FixtureDir() / "deflate" / file;
  ASSERT_TRUE(zip.OpenFile(tvx_test::Wide(archive).c_str(), 0)) << std::hex << zip.GetLastError();
  run->ok = zip.ExtractAllTo(tvx_test::Wide(out).c_str());
}

TEST(Deflate, ArchivesOfEveryToolExtractExactly) {
  const fs::path src = tvx_test::FixtureDir() / "deflate" / "src";
  for (const char* file : {"infozip.zip", "infozip-pipe.zip", "7zz-mx9.zip", "python-1.zip", "python-6.zip",
                           "python-9.zip", "bsdtar.zip"}) {
    SCOPED_TRACE(file);
    TempDir out;
    Outcome run;
    ExtractFixture(file, out.path(), &run);
    EXPECT_TRUE(run.ok);
    // The streamed name is evaluated only when the check fails, so begin() is not dereferenced on
    // an empty map.
    EXPECT_TRUE(run.sink.errors.empty()) << run.sink.errors.begin()->first;
    size_t files = 0;
    for (auto it = fs::recursive_directory_iterator(src); it != fs::recursive_directory_iterator(); ++it) {
      if (it->is_directory()) continue;
      ++files;
      const fs::path rel = fs::relative(it->path(), src);
      EXPECT_EQ(tvx_test::ReadFile(out.path() / rel), tvx_test::ReadFile(it->path())) << rel.u8string();
    }
    // Without this count, an empty source folder would pass with nothing compared.
    EXPECT_EQ(files, 4u);
  }
}

TEST(Deflate, DamagedEntryFailsAloneAndTheOthersExtract) {
  TempDir out;
  Outcome run;
  ExtractFixture("damaged.zip", out.path(), &run);
  EXPECT_FALSE(run.ok);
  EXPECT_EQ(run.sink.errors, (std::map<std::string, uint32_t>{{"middle.txt", ZEM_ERR_CHECK}}));
  for (const char* name : {"first.txt", "last.txt"}) {
    // For first.txt this is 11 bytes of prefix and 400 times 23 bytes, 9,211 in all.
    std::string expect = std::string(name) + ": ";
    for (int i = 0; i < 400; ++i) expect += "some words to compress ";
    EXPECT_EQ(tvx_test::ReadFile(out.path() / name), tvx_test::BytesOf(expect)) << name;
  }
}

TEST(Deflate, OutputStopsAtTheDeclaredSize) {
  TempDir out;
  Outcome run;
  ExtractFixture("oversize.zip", out.path(), &run);
  EXPECT_FALSE(run.ok);
  EXPECT_EQ(run.sink.errors, (std::map<std::string, uint32_t>{{"zeros.bin", ZEM_ERR_SIZE}}));
  // Not a byte beyond the declared size was written, and the failed file
  // is not left behind.
  EXPECT_LE(run.sink.mostWritten, 1000u);
  EXPECT_FALSE(fs::exists(out.path() / "zeros.bin"));
}

}  // namespace
