// aes_test.cpp - AES block encryption against FIPS-197 and SP 800-38A vectors
#include "crypto/aes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/crypto/crypto_paths.h"
#include "tests/crypto/hex.h"

namespace {

using tvx_test::FromHex;
using tvx_test::ToHex;

struct BlockCase {
  const char* name;
  const char* key;
  const char* plain;
  const char* cipher;
};

// FIPS-197 Appendices B and C, and the ECB examples of NIST SP 800-38A F.1,
// which between them run every key size through many S-box entries.
const BlockCase kCases[] = {
    {"FIPS-197 B", "2b7e151628aed2a6abf7158809cf4f3c", "3243f6a8885a308d313198a2e0370734",
     "3925841d02dc09fbdc118597196a0b32"},
    {"FIPS-197 C.1", "000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff",
     "69c4e0d86a7b0430d8cdb78070b4c55a"},
    {"FIPS-197 C.2", "000102030405060708090a0b0c0d0e0f1011121314151617", "00112233445566778899aabbccddeeff",
     "dda97ca4864cdfe06eaf70a0ec0d7191"},
    {"FIPS-197 C.3", "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
     "00112233445566778899aabbccddeeff", "8ea2b7ca516745bfeafc49904b496089"},
    {"SP 800-38A F.1.1", "2b7e151628aed2a6abf7158809cf4f3c",
     "6bc1bee22e409f96e93d7e117393172a ae2d8a571e03ac9c9eb76fac45af8e51"
     "30c81c46a35ce411e5fbc1191a0a52ef f69f2445df4f9b17ad2b417be66c3710",
     "3ad77bb40d7a3660a89ecaf32466ef97 f5d3d58503b9699de785895a96fdbaaf"
     "43b1cd7f598ece23881b00e3ed030688 7b0c785e27e8ad3f8223207104725dd4"},
    {"SP 800-38A F.1.3", "8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b",
     "6bc1bee22e409f96e93d7e117393172a ae2d8a571e03ac9c9eb76fac45af8e51"
     "30c81c46a35ce411e5fbc1191a0a52ef f69f2445df4f9b17ad2b417be66c3710",
     "bd334f1d6e45f25ff712a214571fa5cc 974104846d0ad3ad7734ecb3ecee4eef"
     "ef7afd2270e2e60adce0ba2face6444e 9a4b41ba738d6c72fb16691603c18e0e"},
    {"SP 800-38A F.1.5", "603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4",
     "6bc1bee22e409f96e93d7e117393172a ae2d8a571e03ac9c9eb76fac45af8e51"
     "30c81c46a35ce411e5fbc1191a0a52ef f69f2445df4f9b17ad2b417be66c3710",
     "f3eed1bdb5d2a03c064b5a7e3db181f8 591ccb10d410ed26dc5ba74a31362870"
     "b6ed21b99ca6f4f9f153e7b1beafed1d 23304b7a39f9f3ff067d8d8f9e24ecc7"},
};

// Every case runs on the portable and on the instruction path.
class Aes : public tvx_test::CryptoPathTest {
 public:
  Aes() : CryptoPathTest(kZemCpuAes) {}
};
TVX_ON_BOTH_CRYPTO_PATHS(Aes);

TEST_P(Aes, EncryptsStandardVectorsOfAllKeySizes) {
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    auto key = FromHex(c.key);
    auto plain = FromHex(c.plain);
    ZemAesKeySchedule schedule;
    ASSERT_TRUE(ZemAesSetEncryptKey(key.data(), static_cast<uint32_t>(key.size()), &schedule));
    EXPECT_EQ(schedule.rounds, key.size() / 4 + 6);
    std::vector<uint8_t> out(plain.size());
    for (size_t i = 0; i < plain.size(); i += 16) ZemAesEncryptBlock(schedule, &plain[i], &out[i]);
    EXPECT_EQ(ToHex(out), ToHex(FromHex(c.cipher)));
  }
}

TEST_P(Aes, EncryptsInPlace) {
  auto key = FromHex(kCases[3].key);
  auto block = FromHex(kCases[3].plain);
  ZemAesKeySchedule schedule;
  ASSERT_TRUE(ZemAesSetEncryptKey(key.data(), 32, &schedule));
  ZemAesEncryptBlock(schedule, block.data(), block.data());
  EXPECT_EQ(ToHex(block), kCases[3].cipher);
}

TEST_P(Aes, RefusesOtherKeyLengthsAndLeavesTheScheduleAlone) {
  uint8_t key[33] = {};
  for (uint32_t length : {0u, 8u, 15u, 17u, 31u, 33u}) {
    SCOPED_TRACE(length);
    ZemAesKeySchedule schedule;
    std::memset(&schedule, 0xA5, sizeof schedule);
    EXPECT_FALSE(ZemAesSetEncryptKey(key, length, &schedule));
    EXPECT_EQ(schedule.rounds, 0xA5A5A5A5u);
    EXPECT_EQ(schedule.words[0], 0xA5A5A5A5u);
  }
}

struct CounterCase {
  uint64_t start;  // the counter before the first block
  uint8_t high;    // the value of bytes 8 to 15, which must stay as they are
  size_t blocks;
};

// Counter mode against the block encryption of every counter value, with
// each key size: fewer blocks than are encrypted side by side, exactly as
// many, more with a remainder, a carry out of byte 0 inside one group of
// blocks, a carry through bytes 1 to 7, the wrap at 2^64, and a long run over
// several carries.
TEST_P(Aes, CounterModeXorsTheEncryptionOfEachCounterValue) {
  const CounterCase cases[] = {
      {0, 0, 1},
      {0, 0, 3},
      {0, 0, 4},
      {0, 0, 9},
      {0xFD, 0, 6},
      {0x00FFFFFFFFFFFFFEull, 0, 5},
      {0xFFFFFFFFFFFFFFFEull, 0xA7, 5},
      {0x1234, 0, 600},
  };
  for (int k = 1; k <= 3; ++k) {
    auto key = FromHex(kCases[k].key);
    ZemAesKeySchedule schedule;
    ASSERT_TRUE(ZemAesSetEncryptKey(key.data(), static_cast<uint32_t>(key.size()), &schedule));
    for (const auto& c : cases) {
      SCOPED_TRACE(std::to_string(key.size()) + "-byte key, counter " + std::to_string(c.start) + ", " +
                   std::to_string(c.blocks) + " blocks");
      std::vector<uint8_t> data(16 * c.blocks);
      for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 37 + 11);
      std::vector<uint8_t> expected = data;
      uint8_t block[16];
      std::memset(block + 8, c.high, 8);
      uint64_t value = c.start;
      for (size_t b = 0; b < c.blocks; ++b) {
        ++value;
        for (int i = 0; i < 8; ++i) block[i] = static_cast<uint8_t>(value >> (8 * i));
        uint8_t keystream[16];
        ZemAesEncryptBlock(schedule, block, keystream);
        for (int i = 0; i < 16; ++i) expected[16 * b + i] ^= keystream[i];
      }
      uint8_t counter[16];
      std::memset(counter + 8, c.high, 8);
      for (int i = 0; i < 8; ++i) counter[i] = static_cast<uint8_t>(c.start >> (8 * i));
      ZemAesCtrXor(schedule, counter, data.data(), c.blocks);
      EXPECT_EQ(ToHex(data), ToHex(expected));
      EXPECT_EQ(ToHex(counter, 16), ToHex(block, 16)) << "the counter ends as the last value used";
    }
  }
}

}  // namespace
