// sha256_test.cpp - SHA-256 against the FIPS 180 examples and the padding boundaries
#include "crypto/sha256.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/crypto/hex.h"

namespace {

using tvx_test::ToHex;

struct HashCase {
  std::string message;
  const char* digest;
};

std::vector<HashCase> Cases() {
  return {
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},  // one-block example
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",                  // two-block example
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      // The length field just fits (55), needs a second block (63), and a
      // whole block of message is followed by a block of padding (64).
      {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
      {std::string(63, 'a'), "7d3e74a05d7db15bce4ad9ec0658ea98e3f06eeecf16b4c6fff2da457ddc2f34"},
      {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
  };
}

TEST(Sha256, DigestsOfStandardMessagesInOneCallAndInOddPieces) {
  const size_t pieces[] = {1, 7, 64, 65, 0, 127, 3};
  for (const auto& c : Cases()) {
    SCOPED_TRACE(c.message.substr(0, 20) + " (" + std::to_string(c.message.size()) + " bytes)");
    uint8_t digest[kZemSha256DigestSize];
    ZemSha256Digest(c.message.data(), c.message.size(), digest);
    EXPECT_EQ(ToHex(digest, sizeof digest), c.digest);

    ZemSha256 sha;
    sha.Init();
    size_t done = 0;
    for (size_t k = 0; done < c.message.size(); ++k) {
      const size_t n = std::min(pieces[k % 7], c.message.size() - done);
      sha.Update(c.message.data() + done, n);
      done += n;
    }
    sha.Final(digest);
    EXPECT_EQ(ToHex(digest, sizeof digest), c.digest);
  }
}

}  // namespace
