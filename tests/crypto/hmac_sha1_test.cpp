// hmac_sha1_test.cpp - HMAC-SHA1 against the RFC 2202 test cases
#include "crypto/hmac_sha1.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/crypto/crypto_paths.h"
#include "tests/crypto/hex.h"

namespace {

using tvx_test::ToHex;

struct MacCase {
  std::string key;
  std::string data;
  const char* mac;
};

// RFC 2202 section 3, test cases 1 to 7 (6 and 7 have keys longer than a block).
std::vector<MacCase> Cases() {
  std::string key4;
  for (int i = 1; i <= 25; ++i) key4.push_back(static_cast<char>(i));
  return {
      {std::string(20, '\x0b'), "Hi There", "b617318655057264e28bc0b6fb378c8ef146be00"},
      {"Jefe", "what do ya want for nothing?", "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
      {std::string(20, '\xaa'), std::string(50, '\xdd'), "125d7342b9ac11cd91a39af48aa17b4f63f175d3"},
      {key4, std::string(50, '\xcd'), "4c9007f4026250c6bc8414f9bf50c86c2d7235da"},
      {std::string(20, '\x0c'), "Test With Truncation", "4c1a03424b55e07fe7f27be1d58bb9324a9a5a04"},
      {std::string(80, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
       "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
      {std::string(80, '\xaa'), "Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data",
       "e8e99d0f45237d786d6bbaa7965c7808bbff1a91"},
  };
}

const uint8_t* Bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// Every case runs on the portable and on the instruction path.
class HmacSha1 : public tvx_test::CryptoPathTest {
 public:
  HmacSha1() : CryptoPathTest(kZemCpuSha) {}
};
TVX_ON_BOTH_CRYPTO_PATHS(HmacSha1);

TEST_P(HmacSha1, Rfc2202TestCases) {
  int number = 1;
  for (const auto& c : Cases()) {
    SCOPED_TRACE(number++);
    ZemHmacSha1 hmac;
    hmac.Init(Bytes(c.key), c.key.size());
    // Two updates: the inner hash starts once, at the first.
    size_t half = c.data.size() / 2;
    hmac.Update(Bytes(c.data), half);
    hmac.Update(Bytes(c.data) + half, c.data.size() - half);
    uint8_t mac[kZemSha1DigestSize];
    hmac.Final(mac);
    EXPECT_EQ(ToHex(mac, sizeof mac), c.mac);
  }
}

TEST_P(HmacSha1, MacOfNoDataStartsTheInnerHashAtTheEnd) {
  // HMAC-SHA1 with key "key" over the empty message.
  ZemHmacSha1 hmac;
  hmac.Init(Bytes("key"), 3);
  uint8_t mac[kZemSha1DigestSize];
  hmac.Final(mac);
  EXPECT_EQ(ToHex(mac, sizeof mac), "f42bb0eeb018ebbd4597ae7213711ec60760843f");
}

TEST_P(HmacSha1, FinalWipesTheKeyedState) {
  ZemHmacSha1 hmac;
  hmac.Init(Bytes("Jefe"), 4);
  hmac.Update(Bytes("data"), 4);
  uint8_t mac[kZemSha1DigestSize];
  hmac.Final(mac);
  const uint8_t* raw = reinterpret_cast<const uint8_t*>(&hmac);
  for (size_t i = 0; i < sizeof hmac; ++i) ASSERT_EQ(raw[i], 0) << "byte " << i;
}

}  // namespace
