// sha1_test.cpp - SHA-1 against the FIPS 180 examples and the padding boundaries
#include "crypto/sha1.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "crypto/sha1_compact.h"
#include "tests/crypto/crypto_paths.h"
#include "tests/crypto/hex.h"

namespace {

using tvx_test::ToHex;

struct HashCase {
  std::string message;
  const char* digest;
};

std::vector<HashCase> Cases() {
  return {
      {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},          // FIPS 180 one-block example
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",  // two-block example
       "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},  // one million 'a'
      {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      // The length field just fits (55), needs a second block (63), and a
      // whole block of message is followed by a block of padding (64).
      {std::string(55, 'a'), "c1c8bbdc22796e28c0e15163d20899b65621d65a"},
      {std::string(63, 'a'), "03f09f5b158a7a8cdad920bddc29b81c18a551f5"},
      {std::string(64, 'a'), "0098ba824b5c16427bd7a1122a5a442a25ec644d"},
  };
}

// Every case runs on the portable and on the instruction path.
class Sha1 : public tvx_test::CryptoPathTest {
 public:
  Sha1() : CryptoPathTest(kZemCpuSha) {}
};
TVX_ON_BOTH_CRYPTO_PATHS(Sha1);

TEST_P(Sha1, DigestsOfStandardMessagesInOneCall) {
  for (const auto& c : Cases()) {
    SCOPED_TRACE(c.message.substr(0, 20) + " (" + std::to_string(c.message.size()) + " bytes)");
    uint8_t digest[kZemSha1DigestSize];
    ZemSha1Digest(c.message.data(), c.message.size(), digest);
    EXPECT_EQ(ToHex(digest, sizeof digest), c.digest);
  }
}

TEST_P(Sha1, DigestsOfStandardMessagesFedInOddPieces) {
  const size_t pieces[] = {1, 7, 64, 65, 0, 127, 3};
  for (const auto& c : Cases()) {
    SCOPED_TRACE(c.message.size());
    ZemSha1 sha;
    sha.Init();
    size_t done = 0;
    for (size_t k = 0; done < c.message.size(); ++k) {
      size_t n = std::min(pieces[k % 7], c.message.size() - done);
      sha.Update(c.message.data() + done, n);
      done += n;
    }
    uint8_t digest[kZemSha1DigestSize];
    sha.Final(digest);
    EXPECT_EQ(ToHex(digest, sizeof digest), c.digest);
  }
}

// The stub's loops (sha1_compact.h) against the unrolled rounds: the "abc"
// block of FIPS 180, then a chain of blocks whose words run through every bit
// pattern a generator gives, each block's hash feeding the next.
TEST(Sha1Compact, MatchesTheUnrolledRoundsBlockByBlock) {
  uint32_t abc[16] = {0x61626380};
  abc[15] = 24;
  uint32_t h[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
  uint32_t w[16];
  std::memcpy(w, abc, sizeof w);
  ZemSha1CompactWords(h, w);
  EXPECT_EQ(h[0], 0xa9993e36u);
  EXPECT_EQ(h[1], 0x4706816au);
  EXPECT_EQ(h[2], 0xba3e2571u);
  EXPECT_EQ(h[3], 0x7850c26cu);
  EXPECT_EQ(h[4], 0x9cd0d89du);

  uint32_t compact[5] = {1, 2, 3, 4, 5};
  uint32_t unrolled[5] = {1, 2, 3, 4, 5};
  uint32_t x = 0x12345678;
  for (int block = 0; block < 2000; ++block) {
    uint32_t words[16];
    for (auto& word : words) {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      word = block % 3 == 0 ? ~x : x;
    }
    std::memcpy(w, words, sizeof w);
    ZemSha1CompactWords(compact, w);
    ZemSha1PortableWordBlock(unrolled, words);
    ASSERT_EQ(std::memcmp(compact, unrolled, sizeof compact), 0) << "block " << block;
  }
}

}  // namespace
