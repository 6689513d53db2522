// deep_paths_test.cpp - entries many folders deep: walked once, and a path
// longer than the system takes refused in words of its own
#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
#endif

#include <string>
#include <vector>

#include "engine/unzip.h"
#include "platform/result_codes.h"
#include "tests/support/quiet_events.h"
#include "tests/support/test_util.h"
#include "tests/support/zip_builder.h"

namespace {

namespace fs = tvx_test::fs;

class ErrorSink : public tvx_test::QuietEvents {
 public:
  std::vector<uint32_t> errors;
  void OnError(uint32_t code, ZemEntry*, uint32_t, int32_t*) override { errors.push_back(code); }
};

std::string Nested(int depth) {
  std::string name;
  for (int i = 0; i < depth; ++i) name += "a/";
  return name;
}

// The folders are walked down once, each opened relative to the one above
// it (bench/README.md has the times of deeper paths).
TEST(DeepPaths, WithinTheLimitExtractedAndBeyondItRefusedAsTooLong) {
  struct Case {
    const char* what;
    int depth;  // folders of "a/" above the file
    bool fits;
  };
#ifndef _WIN32
  // Linux takes whole paths of up to 4,096 bytes.
  const Case cases[] = {
      {"1,200 folders deep", 1200, true},
      {"4,000 folders deep", 4000, false},
  };
#else
  // Windows takes paths of up to 32,767 characters; wine, which names every
  // file by its Unix path, 4,095 bytes. Each folder costs wine more the
  // deeper it lies, so the depth that fits is a smaller one here.
  const bool wine = ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
  const Case cases[] = {
      {"300 folders deep", 300, true},
      {"4,000 folders deep", 4000, !wine},
      {"16,400 folders deep", 16400, false},
  };
#endif
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    tvx_test::TempDir root;
    const fs::path dest = root.path() / "dest";
    fs::create_directories(dest);
    const std::string name = Nested(c.depth) + "f.txt";
    const fs::path archive = root.path() / "deep.zip";
    tvx_test::WriteFile(
        archive, tvx_test::BuildZip({tvx_test::Stored(name, "deep"), tvx_test::Stored("top.txt", "top")},
                                    tvx_test::ZipLayout()));
    ZemStreamOptions options;
    CZemUnZip zip(&options);
    ErrorSink sink;
    zip.SetEvent(&sink);
    ASSERT_TRUE(zip.OpenFile(tvx_test::Wide(archive).c_str(), 0));
    const bool ok = zip.ExtractAllTo(tvx_test::Wide(dest).c_str());
    EXPECT_EQ(tvx_test::ReadFile(dest / "top.txt"), tvx_test::BytesOf("top")) << "the other entry is written";
    if (c.fits) {
      EXPECT_TRUE(ok);
      EXPECT_TRUE(sink.errors.empty());
      fs::path deepest = dest;
      for (int i = 0; i < c.depth; ++i) deepest /= "a";
      EXPECT_EQ(tvx_test::ReadFile(deepest / "f.txt"), tvx_test::BytesOf("deep"));
    } else {
      EXPECT_FALSE(ok);
      EXPECT_EQ(sink.errors, std::vector<uint32_t>{ZEM_ERR_PATH_TOO_LONG});
      EXPECT_FALSE(fs::exists(dest / "a")) << "the folders made on the way are taken away again";
    }
  }
}

}  // namespace
