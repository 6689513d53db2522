// fuzz_regressions_test.cpp - every input that once made a fuzz target fail,
// replayed through that target's body, and the seed corpus run once
//
// regressions/<target>/ holds the inputs (README.md says what each one
// exercises); seeds/<target>/ the small corpus the campaigns start from. A
// failing check aborts the test binary, as it aborts the fuzzer.
#include <gtest/gtest.h>

#include "tests/fuzz/fuzz_targets.h"
#include "tests/support/test_util.h"

namespace {

namespace fs = tvx_test::fs;

struct Target {
  const char* name;
  int (*run)(const uint8_t*, size_t);
};

const Target kTargets[] = {
#define TVX_FUZZ(name, Function) {#name, tvx_fuzz::Function},
#include "tests/fuzz/fuzz_target_list.h"
#undef TVX_FUZZ
};

size_t ReplayFolder(const fs::path& dir, const Target& target) {
  size_t inputs = 0;
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) return 0;
  for (auto& e : fs::directory_iterator(dir)) {
    if (!e.is_regular_file() || e.path().extension() == ".md") continue;
    SCOPED_TRACE(e.path().filename().u8string());
    ++inputs;
    const tvx_test::Bytes data = tvx_test::ReadFile(e.path());
    EXPECT_EQ(target.run(data.data(), data.size()), 0);
  }
  return inputs;
}

class FuzzRegressions : public testing::TestWithParam<Target> {};

TEST_P(FuzzRegressions, ReplayEachInputAndSeed) {
  const fs::path fuzz = tvx_test::SourceDir() / "tests" / "fuzz";
  size_t inputs = ReplayFolder(fuzz / "regressions" / GetParam().name, GetParam());
  inputs += ReplayFolder(fuzz / "seeds" / GetParam().name, GetParam());
  EXPECT_GT(inputs, 0u) << "no seeds for " << GetParam().name;
  // The targets clean up behind themselves: nothing is left in their folder
  // but the empty working folders they reuse.
  std::error_code ec;
  for (auto& e : fs::recursive_directory_iterator(tvx_fuzz::ScratchRoot(), ec)) {
    EXPECT_TRUE(e.is_directory()) << e.path().u8string();
  }
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzRegressions, testing::ValuesIn(kTargets),
                         [](const testing::TestParamInfo<Target>& p) { return std::string(p.param.name); });

}  // namespace
