// zip_crypto_test.cpp - traditional PKWARE keys, header check, buffer decryption and encryption
#include "crypto/zip_crypto.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// The encryption direction written out from the APPNOTE, for making headers
// and checking EncryptBuffer: the keystream byte of key 2, then the keys
// advance with the plaintext byte.
std::vector<uint8_t> Encrypt(const char* password, std::vector<uint8_t> plain) {
  CZemZipCrypto keys;
  keys.InitKeys(password);
  for (auto& b : plain) {
    // Bits 8 to 15 of the product make the keystream byte, and they depend on the low 16 bits of t
    // alone, so the mask loses nothing. With key 2 at 0x34567890, t is 0x7892, the product with
    // 0x7893 ends in 0xABD6, and the byte is 0xAB.
    uint32_t t = (keys.Key(2) & 0xFFFF) | 2;
    // The plaintext byte is saved because b is overwritten before UpdateKeys needs it; advancing
    // with the cipher byte would break the keystream from the next byte on.
    uint8_t p = b;
    b = static_cast<uint8_t>(p ^ ((t * (t ^ 1)) >> 8));
    keys.UpdateKeys(p);
  }
  return plain;
}

TEST(ZipCrypto, InitialKeysWithoutPasswordBytes) {
  // A null password and an empty one must both leave the keys at their starting constants.
  for (const char* password : {static_cast<const char*>(nullptr), ""}) {
    CZemZipCrypto c;
    c.InitKeys(password);
    EXPECT_EQ(c.Key(0), 0x12345678u);
    EXPECT_EQ(c.Key(1), 0x23456789u);
    EXPECT_EQ(c.Key(2), 0x34567890u);
  }
}

TEST(ZipCrypto, HeaderCheckComparesTheTwelfthByteAndKeepsTheHeader) {
  std::vector<uint8_t> plain = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0x5C, 0xA7};
  const std::vector<uint8_t> header = Encrypt("right", plain);
  std::vector<uint8_t> copy = header;

  CZemZipCrypto c;
  c.InitKeys("wrong");
  EXPECT_FALSE(c.CheckHeader(copy.data(), 0xA7));
  EXPECT_EQ(copy, header) << "a failed check leaves the header bytes intact";
  // InitKeys starts the keys over, so each check is independent of what the previous one did to
  // them.
  c.InitKeys("right");
  EXPECT_FALSE(c.CheckHeader(copy.data(), 0x5C)) << "only the twelfth byte counts";
  c.InitKeys("right");
  EXPECT_TRUE(c.CheckHeader(copy.data(), 0xA7));
  EXPECT_EQ(copy, header);
}

TEST(ZipCrypto, KeysStandAfterTheHeaderOnSuccess) {
  std::vector<uint8_t> plain(12, 0x11);
  const char text[] = "stored data";
  // sizeof counts the closing zero too, so the decrypted bytes form a terminated string for
  // EXPECT_STREQ.
  plain.insert(plain.end(), text, text + sizeof text);
  std::vector<uint8_t> cipher = Encrypt("pw", plain);

  CZemZipCrypto c;
  c.InitKeys("pw");
  ASSERT_TRUE(c.CheckHeader(cipher.data(), 0x11));
  // No InitKeys comes between the check and this call: the data decrypts only if the keys have
  // advanced over exactly the 12 header bytes.
  c.DecryptBuffer(cipher.data() + 12, sizeof text);
  EXPECT_STREQ(reinterpret_cast<const char*>(cipher.data() + 12), text);
}

TEST(ZipCrypto, AnySplitOfABufferDecryptsAlike) {
  std::vector<uint8_t> data(1000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 37 + 11);
  CZemZipCrypto whole;
  whole.InitKeys("split");
  std::vector<uint8_t> expected = data;
  // Any bytes can serve as cipher text here, since the test compares two decryptions with each
  // other and not with a known plaintext.
  whole.DecryptBuffer(expected.data(), static_cast<uint32_t>(expected.size()));

  // 0 and 1000 make one of the two calls empty, which must change neither bytes nor keys.
  for (uint32_t first : {0u, 1u, 11u, 12u, 499u, 999u, 1000u}) {
    SCOPED_TRACE(first);
    CZemZipCrypto c;
    c.InitKeys("split");
    std::vector<uint8_t> got = data;
    c.DecryptBuffer(got.data(), first);
    c.DecryptBuffer(got.data() + first, static_cast<uint32_t>(got.size() - first));
    EXPECT_EQ(got, expected);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(c.Key(k), whole.Key(k));
  }
}

TEST(ZipCrypto, EncryptionInPiecesIsUndoneByDecryption) {
  std::vector<uint8_t> plain(700);
  for (size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<uint8_t>(i * 53 + 3);
  const std::vector<uint8_t> expected = Encrypt("both ways", plain);
  for (uint32_t first : {0u, 1u, 12u, 699u}) {
    SCOPED_TRACE(first);
    CZemZipCrypto enc;
    enc.InitKeys("both ways");
    std::vector<uint8_t> cipher = plain;
    enc.EncryptBuffer(cipher.data(), first);
    enc.EncryptBuffer(cipher.data() + first, static_cast<uint32_t>(cipher.size() - first));
    EXPECT_EQ(cipher, expected);
    CZemZipCrypto dec;
    dec.InitKeys("both ways");
    dec.DecryptBuffer(cipher.data(), static_cast<uint32_t>(cipher.size()));
    EXPECT_EQ(cipher, plain);
    // Both directions advance the keys with the plaintext byte, so they end with equal keys.
    for (int k = 0; k < 3; ++k) EXPECT_EQ(enc.Key(k), dec.Key(k));
  }
}

}  // namespace
