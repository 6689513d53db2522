// progress_numbers_test.cpp - declared sizes near 2^64 give sound numbers
//
// Two entries declare uncompressed sizes whose sum passes 2^64 (Zip64 extra
// fields); their data is small. The run's totals must not wrap, every
// percentage the sink sees is a whole number from 0 to 100, and a size that
// matches the data only in its low 32 bits is refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/unzip.h"
#include "io/le.h"
#include "platform/result_codes.h"
#include "tests/support/quiet_events.h"
#include "tests/support/test_util.h"
#include "tests/support/zip_builder.h"

namespace {

using tvx_test::Bytes;

// A stored entry whose uncompressed size is declared in a Zip64 extra field.
tvx_test::ZipEntrySpec Declared(const std::string& name, const Bytes& data, uint64_t size) {
  tvx_test::ZipEntrySpec e;
  e.name = name;
  e.data = data;
  e.uncompressedSize = 0xFFFFFFFFu;
  Bytes extra;
  ZemAppendLe16(extra, 0x0001);
  ZemAppendLe16(extra, 8);
  ZemAppendLe64(extra, size);
  e.localExtra = extra;
  e.centralExtra = extra;
  return e;
}

class PercentSink : public tvx_test::QuietEvents {
 public:
  std::vector<float> seen;
  std::vector<uint32_t> errors;
  void OnProgressFile(const ZemProgress* p, int32_t*, int32_t*) override {
    seen.push_back(p->entryPercent);
    seen.push_back(p->totalPercent);
  }
  void OnCompleteFile(const ZemProgress* p, uint32_t) override { seen.push_back(p->totalPercent); }
  void OnError(uint32_t code, ZemEntry*, uint32_t, int32_t*) override { errors.push_back(code); }
};

TEST(ProgressNumbers, HugeDeclaredSizesNeitherWrapNorOverflow) {
  struct Case {
    const char* what;
    uint64_t first, second;
  };
  const Case cases[] = {
      {"sum passes 2^64", 0xFFFFFFFFFFFFFF00ull, 0x8000000000000000ull},
      {"sizes just below 2^63", 0x7FFFFFFFFFFFFFF0ull, 0x7FFFFFFFFFFFFFF0ull},
      {"low 32 bits match the data", (1ull << 32) + 20000, (1ull << 33) + 20000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    tvx_test::TempDir root;
    const Bytes data = tvx_test::Pattern(20000);
    tvx_test::WriteFile(root.path() / "a.zip", tvx_test::BuildZip({Declared("a.bin", data, c.first),
                                                                   Declared("b.bin", data, c.second)},
                                                                  tvx_test::ZipLayout()));
    ZemStreamOptions options;
    CZemUnZip zip(&options);
    PercentSink sink;
    zip.SetEvent(&sink);
    ASSERT_TRUE(zip.OpenFile(tvx_test::Wide(root.path() / "a.zip").c_str(), 0));
    tvx_test::fs::create_directories(root.path() / "dest");
    EXPECT_FALSE(zip.ExtractAllTo(tvx_test::Wide(root.path() / "dest").c_str()));
    EXPECT_EQ(sink.errors, (std::vector<uint32_t>{ZEM_ERR_SIZE, ZEM_ERR_SIZE})) << "the data is shorter";
    ASSERT_FALSE(sink.seen.empty());
    for (float p : sink.seen) {
      EXPECT_GE(p, 0.0f);
      EXPECT_LE(p, 100.0f);
      EXPECT_EQ(p, static_cast<float>(static_cast<int>(p))) << "whole percent";
    }
    EXPECT_FALSE(tvx_test::fs::exists(root.path() / "dest" / "a.bin"))
        << "a file of the wrong size is removed";
  }
}

}  // namespace
