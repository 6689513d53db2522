// crypto_paths.h - running a crypto test on the portable and on the instruction path
//
// A suite derived from CryptoPathTest runs each of its cases twice: once with
// the portable code forced, once with the processor's SHA and AES
// instructions. The instruction run is skipped, saying so, on a processor
// that has none of the instructions the suite's code can use.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "crypto/cpu_features.h"

namespace tvx_test {

enum class CryptoPath { kPortable, kInstructions };

inline void PrintTo(CryptoPath path, std::ostream* os) {
  *os << (path == CryptoPath::kPortable ? "portable" : "instructions");
}

class CryptoPathTest : public ::testing::TestWithParam<CryptoPath> {
 protected:
  // needs: the kZemCpu* bits of the instructions the suite's code can use.
  explicit CryptoPathTest(uint32_t needs) : needs_(needs) {}

  void SetUp() override {
    if (GetParam() == CryptoPath::kInstructions) {
      const uint32_t has =
          (ZemCpuHasShaInstructions() ? kZemCpuSha : 0) | (ZemCpuHasAesInstructions() ? kZemCpuAes : 0);
      if ((has & needs_) == 0) {
        GTEST_SKIP() << "this processor has no " << ((needs_ & kZemCpuSha) ? "SHA extensions" : "")
                     << (needs_ == (kZemCpuSha | kZemCpuAes) ? " and no " : "")
                     << ((needs_ & kZemCpuAes) ? "AES-NI" : "")
                     << ": the instruction path cannot run here (the portable run covers the code)";
      }
    }
    ZemForcePortableCrypto(GetParam() == CryptoPath::kPortable);
  }

  void TearDown() override { ZemForcePortableCrypto(false); }

 private:
  uint32_t needs_;
};

inline std::string CryptoPathName(const ::testing::TestParamInfo<CryptoPath>& info) {
  return info.param == CryptoPath::kPortable ? "Portable" : "Instructions";
}

}  // namespace tvx_test

// Runs the TEST_P cases of suite on both paths.
#define TVX_ON_BOTH_CRYPTO_PATHS(suite)                                                                 \
  INSTANTIATE_TEST_SUITE_P(                                                                             \
      , suite, ::testing::Values(tvx_test::CryptoPath::kPortable, tvx_test::CryptoPath::kInstructions), \
      tvx_test::CryptoPathName)
