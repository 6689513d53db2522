// pbkdf2_test.cpp - PBKDF2-HMAC-SHA1 against the RFC 6070 test vectors
#include "crypto/pbkdf2.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/crypto/hex.h"

namespace {

using tvx_test::ToHex;

struct KdfCase {
  std::string password;
  std::string salt;
  uint32_t iterations;
  size_t length;
  const char* key;
};

std::string Derive(const KdfCase& c) {
  std::vector<uint8_t> out(c.length);
  ZemPbkdf2HmacSha1(reinterpret_cast<const uint8_t*>(c.password.data()), c.password.size(),
                    reinterpret_cast<const uint8_t*>(c.salt.data()), c.salt.size(), c.iterations, out.data(),
                    out.size());
  return ToHex(out);
}

TEST(Pbkdf2HmacSha1, Rfc6070Vectors) {
  const KdfCase cases[] = {
      {"password", "salt", 1, 20, "0c60c80f961f0e71f3a9b524af6012062fe037a6"},
      {"password", "salt", 2, 20, "ea6c014dc72d6f8ccd1ed92ace1d41f0d8de8957"},
      {"password", "salt", 4096, 20, "4b007901b765489abead49d926f721d065a429c1"},
      // Two output blocks, the second cut to 5 bytes.
      {"passwordPASSWORDpassword", "saltSALTsaltSALTsaltSALTsaltSALTsalt", 4096, 25,
       "3d2eec4fe41c849b80c8d83662c0e44a8b291a964cf2f07038"},
      // Zero bytes inside password and salt.
      {std::string("pass\0word", 9), std::string("sa\0lt", 5), 4096, 16, "56fa6aa75548099dcc37d7f03425e0c3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.iterations);
    EXPECT_EQ(Derive(c), c.key);
  }
}

// RFC 6070's 16,777,216-iteration vector takes seconds to minutes; run it with
// --gtest_also_run_disabled_tests.
TEST(Pbkdf2HmacSha1, DISABLED_Rfc6070SixteenMillionIterations) {
  EXPECT_EQ(Derive({"password", "salt", 16777216, 20, nullptr}), "eefe3d61cd4da4e4e9945b3d6ba2158c2634e984");
}

}  // namespace
