// fuzz_regressions_test.cpp - every input that once made the fuzz target fail
#include <gtest/gtest.h>

#include "engine/unzip.h"
#include "tests/fuzz/mem_in_stream.h"
#include "tests/support/test_util.h"

namespace {

namespace fs = tvx_test::fs;

// Feeds each saved input from memory through opening and, where that succeeds, a full extraction
// into dest. Most of the test is simply getting through without a crash; the one explicit check is
// that nothing appears beside dest. Markdown notes are passed over, and a folder without inputs
// skips the test.
TEST(FuzzRegressions, ReplayEachInput) {
  const fs::path dir = tvx_test::SourceDir() / "tests" / "fuzz" / "regressions";
  size_t inputs = 0;
  for (auto& e : fs::directory_iterator(dir)) {
    if (!e.is_regular_file() || e.path().extension() == ".md") continue;
    SCOPED_TRACE(e.path().filename().u8string());
    ++inputs;
    const tvx_test::Bytes data = tvx_test::ReadFile(e.path());
    tvx_test::TempDir root;
    fs::create_directories(root.path() / "dest");
    ZemStreamOptions options;
    auto* s = new CZemMemInStream(data.data(), data.size());
    ZemRef<IZemInStream> hold(s);
    {
      // The inner scope destroys the extractor before the folder is checked.
      CZemUnZip zip(&options);
      zip.SetPassword(u"password", 0);
      if (zip.Open(s, 0)) zip.ExtractAllTo(tvx_test::Wide(root.path() / "dest").c_str());
    }
    for (auto& f : fs::directory_iterator(root.path())) EXPECT_EQ(f.path().filename(), "dest");
  }
  if (inputs == 0) GTEST_SKIP() << "no regression inputs yet";
}

}  // namespace
