// checked_set_test.cpp - tvsfx extract/test -j N over a signed volume set: checked once, replaced files
// refused
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "builder/sfx_builder.h"
#include "engine/extract_target.h"
#include "engine/sfx_open.h"
#include "engine/unzip.h"
#include "platform/os.h"
#include "platform/result_codes.h"
#include "tests/builder/build_report.h"
#include "tests/support/test_util.h"
#include "tools/open_archive.h"
#include "tools/parallel_extract.h"

namespace {

namespace fs = tvx_test::fs;
using tvx_test::TempDir;
using tvx_test::Wide;

constexpr uint64_t kVolumeSize = 1 << 20;

// set.exe with its continuation volumes set.e01 ... as tvsfx make
// --volume-size writes them: eight stored files of 1 MiB, so that the
// volumes hold about 8 MiB and each worker has files of its own.
void MakeSet(const TempDir& dir) {
  const fs::path in = dir / "payload";
  fs::create_directories(in);
  for (uint32_t i = 0; i < 8; ++i)
    tvx_test::WriteFile(in / ("file" + std::to_string(i) + ".bin"), tvx_test::Pattern(1 << 20, i + 1));
  tvx_test::WriteFile(dir / "stub.exe", tvx_test::MakePeImage({{".text", 0x400, 0x600}}));
  ZemBuildOptions o;
  o.output = Wide(dir / "set.exe");
  o.stub = Wide(dir / "stub.exe");
  o.inputs = {Wide(in) + u"/."};
  o.method = 0;
  o.volumeSize = kVolumeSize;
  tvx_test::BuildReport report;
  ZemBuildSummary summary;
  std::string error;
  ASSERT_TRUE(BuildSelfExtractor(o, &report, &summary, &error)) << error;
  ASSERT_GE(summary.volumes, 8u);
}

// The bytes of the continuation volumes: what the check hashes.
uint64_t VolumeBytes(const TempDir& dir) {
  uint64_t bytes = 0;
  for (uint32_t n = 1; fs::exists(dir / ("set.e" + std::string(n < 10 ? "0" : "") + std::to_string(n))); ++n)
    bytes += fs::file_size(dir / ("set.e" + std::string(n < 10 ? "0" : "") + std::to_string(n)));
  return bytes;
}

struct Opened {
  ZemStreamOptions options;
  CZemUnZip zip{&options};
  ZemCheckedSet checked;
  std::u16string file;
};

void Open(const TempDir& dir, Opened* o) {
  // Lets a volume be replaced while it is open on Windows as well, as a
  // file system without share modes always allows.
  o->options.shareDelete = 1;
  o->file = Wide(dir / "set.exe");
  uint32_t code = 0, sys = 0;
  ASSERT_TRUE(OpenArchiveForTool(&o->zip, &o->options, o->file.c_str(), nullptr, &code, &sys, &o->checked))
      << code << " " << sys;
}

ExtractTotals TestAll(Opened* o, uint32_t jobs) {
  ExtractRun run{};
  run.options = &o->options;
  run.file = o->file.c_str();
  run.overwriteAnswer = kZemOverwrite;
  run.jobs = jobs;
  run.checked = &o->checked;
  std::vector<uint32_t> picked;
  for (uint32_t i = 0; i < o->zip.GetEntryTable()->Count(); ++i) picked.push_back(i);
  return RunExtraction(&o->zip, run, picked);
}

TEST(CheckedVolumeSet, TheWorkersReadTheSetWithoutHashingItAgain) {
  TempDir dir;
  MakeSet(dir);
  const uint64_t hashReads = VolumeBytes(dir) >> 16;  // 64 KiB a read
  ASSERT_GE(hashReads, 100u);
  uint64_t reads[2] = {0, 0};
  const uint32_t jobs[2] = {1, 4};
  for (int k = 0; k < 2; ++k) {
    SCOPED_TRACE(jobs[k]);
    Opened o;
    Open(dir, &o);
    ASSERT_GE(o.checked.volumes.size(), 8u);
    const uint64_t before = zos::GetCallCounters().reads;
    const ExtractTotals t = TestAll(&o, jobs[k]);
    reads[k] = zos::GetCallCounters().reads - before;
    EXPECT_TRUE(t.ok) << t.lastError;
    EXPECT_EQ(t.failures, 0u);
    EXPECT_EQ(t.files, 8u);
    EXPECT_FALSE(t.volumeRefused);
  }
  // Four workers read the entries once between them, as one does; hashing
  // the set again for each of them would add four times hashReads.
  EXPECT_LT(reads[1], reads[0] + hashReads / 2) << "one worker " << reads[0] << ", four " << reads[1];
}

TEST(CheckedVolumeSet, AVolumeReplacedAfterTheCheckIsRefused) {
  TempDir dir;
  MakeSet(dir);
  const fs::path e02 = dir / "set.e02";
  const tvx_test::Bytes same = tvx_test::ReadFile(e02);
  struct Case {
    const char* what;
    void (*spoil)(const fs::path& volume, const tvx_test::Bytes& bytes);
    uint32_t code;
  };
  // The checked file is moved aside first (an open file can be renamed on
  // Windows too, not replaced): the reader keeps it open under its new name.
  const Case cases[] = {
      // The same bytes in another file: what was checked is no longer what
      // the name holds, whatever it holds.
      {"replaced by a copy",
       [](const fs::path& v, const tvx_test::Bytes& b) {
         fs::rename(v, v.string() + ".old");
         tvx_test::WriteFile(v, b);
       },
       ZEM_ERR_CHECK},
      {"moved away", [](const fs::path& v, const tvx_test::Bytes&) { fs::rename(v, v.string() + ".old"); },
       ZEM_ERR_MISSING_VOLUME},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    {
      Opened o;
      Open(dir, &o);
      c.spoil(e02, same);
      const ExtractTotals t = TestAll(&o, 4);
      EXPECT_TRUE(t.volumeRefused);
      EXPECT_FALSE(t.ok);
      EXPECT_EQ(t.files, 0u) << "nothing is read once a volume is refused";
      // The engine's reopen names the volume and says why.
      ZemPayloadProblem problem;
      ZemRef<IZemInStream> again;
      again.Attach(ReopenCheckedSet(&o.options, o.checked, &problem));
      EXPECT_FALSE(again);
      EXPECT_EQ(problem.code, c.code);
      ASSERT_GE(problem.path.size(), 7u);
      EXPECT_EQ(tvx_test::Narrow(problem.path).substr(problem.path.size() - 7), "set.e02");
    }
    fs::remove(e02);
    fs::rename(e02.string() + ".old", e02);
  }
  // The set put back as it was: checked again, it is read whole.
  Opened o;
  Open(dir, &o);
  const ExtractTotals t = TestAll(&o, 4);
  EXPECT_TRUE(t.ok) << t.lastError;
  EXPECT_EQ(t.files, 8u);
}

}  // namespace
