// winzip_aes_test.cpp - WinZip AES key setup, counter-mode encryption and decryption, authentication code
#include "crypto/winzip_aes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "crypto/pbkdf2.h"
#include "tests/crypto/crypto_paths.h"
#include "tests/crypto/hex.h"

namespace {

using tvx_test::ToHex;

const uint8_t kSalt[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
const uint8_t* Password() { return reinterpret_cast<const uint8_t*>("password"); }

struct KnownAnswer {
  uint32_t mode;
  const char* verifier;
  const char* keystream;  // decryption of 40 zero bytes: AES of counter blocks 1, 2, 3
  const char* code;       // first 10 bytes of HMAC-SHA1 over the 40 zero bytes
};

// Computed independently: PBKDF2 and HMAC with Python's hashlib, the counter
// blocks encrypted with openssl enc -aes-N-ecb.
const KnownAnswer kAnswers[] = {
    {1, "b51c", "e72e88a3ac55182989e53dfefd926f3ca1ce800b685fcc5ccc56ea981e75cf3a5dde79dd2a334019",
     "c3c2eb1858b58b59107c"},
    {2, "c58d", "fcf700a9b16f6d36eba0e3d73a37a4d3905058cc8aaf427f48f976018abb126daa74a374e26f360a",
     "376347baacb77910ebc1"},
    {3, "256b", "8bd4ca5bd83197a34d479480bba538462d67f1c9ccd9f3e1149aa3ed2cb3c892766c84fbc3b67940",
     "1bf57f42b9c43476d9e5"},
};

// What a context gives for 40 zero bytes and its code: after AesEnd the same
// as a context that never had a key, since AesEnd zeroes the whole context.
std::string Output(CZemAesCrypto* ctx) {
  uint8_t data[40] = {};
  AesDecrypt(data, sizeof data, ctx);
  uint8_t code[kZemAesCodeSize];
  AesEnd(code, ctx);
  return ToHex(data, sizeof data) + ToHex(code, sizeof code);
}

// Every case runs on the portable and on the instruction path.
class WinZipAes : public tvx_test::CryptoPathTest {
 public:
  WinZipAes() : CryptoPathTest(kZemCpuSha | kZemCpuAes) {}
};
TVX_ON_BOTH_CRYPTO_PATHS(WinZipAes);

TEST_P(WinZipAes, KnownAnswersOfEachMode) {
  for (const auto& a : kAnswers) {
    SCOPED_TRACE(a.mode);
    CZemAesCrypto ctx;
    uint8_t verifier[2];
    ASSERT_EQ(AesInit(a.mode, Password(), 8, kSalt, verifier, &ctx), kZemAesOk);
    EXPECT_EQ(ToHex(verifier, 2), a.verifier);
    uint8_t data[40] = {};
    AesDecrypt(data, sizeof data, &ctx);
    EXPECT_EQ(ToHex(data, sizeof data), a.keystream);
    uint8_t code[kZemAesCodeSize];
    EXPECT_EQ(AesEnd(code, &ctx), 10);
    EXPECT_EQ(ToHex(code, sizeof code), a.code);
    CZemAesCrypto fresh;
    EXPECT_EQ(Output(&ctx), Output(&fresh)) << "AesEnd leaves the context zeroed";
  }
}

// Decrypts data in the given piece sizes (cycled) and returns data and code.
std::string DecryptInPieces(std::vector<uint8_t> data, const std::vector<uint32_t>& pieces) {
  CZemAesCrypto ctx;
  uint8_t verifier[2];
  AesInit(3, Password(), 8, kSalt, verifier, &ctx);
  size_t done = 0;
  for (size_t k = 0; done < data.size(); ++k) {
    uint32_t n = static_cast<uint32_t>(std::min<size_t>(pieces[k % pieces.size()], data.size() - done));
    AesDecrypt(data.data() + done, n, &ctx);
    done += n;
  }
  uint8_t code[kZemAesCodeSize];
  AesEnd(code, &ctx);
  return ToHex(data) + "/" + ToHex(code, sizeof code);
}

TEST_P(WinZipAes, PiecesOfAnySizeGiveTheSameBytesAndCode) {
  std::vector<uint8_t> data(5000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 131 + 7);
  const std::string whole = DecryptInPieces(data, {5000});
  const std::vector<std::vector<uint32_t>> splits = {
      {1}, {15}, {16}, {17}, {0, 3}, {16, 1, 31, 32, 4093}, {4999, 1}, {8, 8, 16, 24}};
  for (const auto& s : splits) {
    SCOPED_TRACE(s.size() > 1 ? std::to_string(s[0]) + "," + std::to_string(s[1]) : std::to_string(s[0]));
    EXPECT_EQ(DecryptInPieces(data, s), whole);
  }
}

TEST_P(WinZipAes, CounterCarriesIntoItsSecondByte) {
  // The 257th keystream block is the AES encryption of the counter value 257:
  // bytes 0 and 1 are 1 and 1, all others 0.
  CZemAesCrypto ctx;
  uint8_t verifier[2];
  ASSERT_EQ(AesInit(1, Password(), 8, kSalt, verifier, &ctx), kZemAesOk);
  std::vector<uint8_t> data(257 * 16, 0);
  AesDecrypt(data.data(), static_cast<uint32_t>(data.size()), &ctx);

  uint8_t material[34];
  ZemPbkdf2HmacSha1(Password(), 8, kSalt, 8, 1000, material, sizeof material);
  ZemAesKeySchedule schedule;
  ASSERT_TRUE(ZemAesSetEncryptKey(material, 16, &schedule));
  uint8_t counter[16] = {1, 1};
  uint8_t expected[16];
  ZemAesEncryptBlock(schedule, counter, expected);
  EXPECT_EQ(ToHex(&data[256 * 16], 16), ToHex(expected, 16));
}

TEST_P(WinZipAes, RefusedSetupTouchesNothing) {
  // A running context keeps decrypting as if the refused calls had not been made.
  auto run = [](bool withRefusals) {
    CZemAesCrypto ctx;
    uint8_t verifier[2];
    AesInit(2, Password(), 8, kSalt, verifier, &ctx);
    uint8_t data[48] = {};
    AesDecrypt(data, 20, &ctx);
    if (withRefusals) {
      const std::string tooLong(kZemAesMaxPassword + 1, 'p');
      uint8_t other[2] = {0xEE, 0xEE};
      EXPECT_EQ(AesInit(3, reinterpret_cast<const uint8_t*>(tooLong.data()), 129, kSalt, other, &ctx),
                kZemAesPasswordTooLong);
      EXPECT_EQ(AesInit(0, Password(), 8, kSalt, other, &ctx), kZemAesBadMode);
      EXPECT_EQ(AesInit(4, Password(), 8, kSalt, other, &ctx), kZemAesBadMode);
      EXPECT_EQ(other[0], 0xEE);
      EXPECT_EQ(other[1], 0xEE);
    }
    AesDecrypt(data + 20, 28, &ctx);
    uint8_t code[kZemAesCodeSize];
    AesEnd(code, &ctx);
    return ToHex(data, sizeof data) + ToHex(code, sizeof code);
  };
  EXPECT_EQ(run(true), run(false));
}

TEST_P(WinZipAes, PasswordOf128BytesIsAccepted) {
  const std::string longest(kZemAesMaxPassword, 'p');
  CZemAesCrypto ctx;
  uint8_t verifier[2];
  EXPECT_EQ(
      AesInit(3, reinterpret_cast<const uint8_t*>(longest.data()), kZemAesMaxPassword, kSalt, verifier, &ctx),
      kZemAesOk);
}

TEST_P(WinZipAes, CodeOfNoDataIsTheMacOfTheEmptyMessage) {
  // An empty entry: nothing reaches AesDecrypt; the code is the first 10 bytes
  // of HMAC-SHA1 over the empty message (Python's hmac).
  CZemAesCrypto ctx;
  uint8_t verifier[2];
  ASSERT_EQ(AesInit(3, Password(), 8, kSalt, verifier, &ctx), kZemAesOk);
  AesDecrypt(nullptr, 0, &ctx);
  uint8_t code[kZemAesCodeSize];
  AesEnd(code, &ctx);
  EXPECT_EQ(ToHex(code, sizeof code), "adcc972c1e2f882ae007");
}

TEST_P(WinZipAes, EncryptionIsUndoneByDecryptionWithTheSameCode) {
  for (uint32_t mode : {1u, 2u, 3u}) {
    SCOPED_TRACE(mode);
    std::vector<uint8_t> plain(1000);
    for (size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<uint8_t>(i * 29 + 1);
    CZemAesCrypto enc;
    uint8_t v1[2], v2[2];
    ASSERT_EQ(AesInit(mode, Password(), 8, kSalt, v1, &enc), kZemAesOk);
    std::vector<uint8_t> data = plain;
    AesEncrypt(data.data(), 17, &enc);
    AesEncrypt(data.data() + 17, static_cast<uint32_t>(data.size() - 17), &enc);
    EXPECT_NE(data, plain);
    // The key stream is the one of the known answers: encrypting zeros gives it.
    std::vector<uint8_t> zeros(40, 0);
    CZemAesCrypto z;
    AesInit(mode, Password(), 8, kSalt, v2, &z);
    AesEncrypt(zeros.data(), 40, &z);
    EXPECT_EQ(ToHex(zeros.data(), 40), kAnswers[mode - 1].keystream);
    uint8_t unused[kZemAesCodeSize];
    AesEnd(unused, &z);

    uint8_t encCode[kZemAesCodeSize], decCode[kZemAesCodeSize];
    AesEnd(encCode, &enc);
    CZemAesCrypto dec;
    ASSERT_EQ(AesInit(mode, Password(), 8, kSalt, v2, &dec), kZemAesOk);
    EXPECT_EQ(ToHex(v1, 2), ToHex(v2, 2));
    AesDecrypt(data.data(), static_cast<uint32_t>(data.size()), &dec);
    AesEnd(decCode, &dec);
    EXPECT_EQ(data, plain);
    EXPECT_EQ(ToHex(encCode, sizeof encCode), ToHex(decCode, sizeof decCode))
        << "both directions authenticate the encrypted bytes";
  }
}

}  // namespace
