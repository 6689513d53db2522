// pbkdf2_test.cpp - PBKDF2-HMAC-SHA1 against the RFC 6070 test vectors
#include "crypto/pbkdf2.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/crypto/crypto_paths.h"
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

// Every case runs on the portable and on the instruction path.
class Pbkdf2HmacSha1 : public tvx_test::CryptoPathTest {
 public:
  Pbkdf2HmacSha1() : CryptoPathTest(kZemCpuSha) {}
};
TVX_ON_BOTH_CRYPTO_PATHS(Pbkdf2HmacSha1);

TEST_P(Pbkdf2HmacSha1, Rfc6070Vectors) {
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

// Around the block size of the hash: a password of exactly one block and one
// longer (hashed to its digest), salts whose first message (salt and block
// number) ends just before, at and after a block end, no password or salt at
// all, a count of 0, which counts as 1, and more output blocks (6) than are
// derived side by side (4). The first case is WinZip AES-256's
// derivation (66 bytes, 1000 iterations). Expected keys from Python's
// hashlib.pbkdf2_hmac.
TEST_P(Pbkdf2HmacSha1, KeyAndSaltLengthsAroundTheBlockSize) {
  std::string salt16;
  for (char c = 0; c < 16; ++c) salt16.push_back(c);
  const KdfCase cases[] = {
      {std::string(64, 'p'), salt16, 1000, 66,
       "8cf34f7578cc5fb88ba4ef8a9ac9862aec5a1fc558e8684af234c7fbe89fa434f1418d038f0f9fa452087a9357d98f147dd8"
       "deb2bd45a96e6addbc54735e0fd832c6"},
      {std::string(65, 'p'), salt16.substr(0, 8), 1000, 34,
       "670269b86495474ff5f6216593500831a7b5031d678638f7eafa52f9f062851c2a5b"},
      {"password", std::string(59, 's'), 5, 40,
       "99d44846494f16452665e7c2e3d2cf2b8fadd8c543a976847ebf80a7a3d8fe893e045b3324c76ef3"},
      {"password", std::string(60, 's'), 5, 40,
       "3ca3760247ce5fd78e12d2225703e10f7eb37da748d96227765ddb48f8382418ba84accb35a91c30"},
      {"password", std::string(61, 's'), 5, 20, "f768aa7af5549f2041db42b893ae95b5e3d7a17d"},
      {"", "", 3, 20, "96f442c6542b98b29405f5b5d230e3539e1b9dfd"},
      {"password", "salt", 0, 20, "0c60c80f961f0e71f3a9b524af6012062fe037a6"},
      {"password", "salt", 3, 110,
       "6b4e26125c25cf21ae35ead955f479ea2e71f6ff9e400029f04810eece31355533bb2ed348e604da707cc4562f85fe120c5c"
       "3f28ae007805d5e5fa11c0aa19fbfd399d4346298c4d98ad3f7af428400a1c420c887a81f168d3ae12d89112f6e7f205b7f3"
       "c8a327fc5b033ca15fbe"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("password " + std::to_string(c.password.size()) + " bytes, salt " +
                 std::to_string(c.salt.size()) + " bytes, " + std::to_string(c.iterations) + " iterations");
    EXPECT_EQ(Derive(c), c.key);
  }
}

// RFC 6070's 16,777,216-iteration vector takes a minute in the sanitised
// build: the unit tier leaves it out and the large tier runs it
// (tests/CMakeLists.txt, pbkdf2_sixteen_million_*).
TEST_P(Pbkdf2HmacSha1, Rfc6070SixteenMillionIterations) {
  EXPECT_EQ(Derive({"password", "salt", 16777216, 20, nullptr}), "eefe3d61cd4da4e4e9945b3d6ba2158c2634e984");
}

}  // namespace
