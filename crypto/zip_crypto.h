// zip_crypto.h - the traditional PKWARE cipher (APPNOTE "Traditional PKWARE Encryption")
//
// Three 32-bit keys, started from the password and updated by every plaintext
// byte; each ciphertext byte is XORed with a byte derived from the third key.
// The first 12 bytes of an entry's stored data are the encryption header,
// whose last decrypted byte is compared with the entry's check byte.
#pragma once

#include <cstdint>

// Bytes of the encryption header in front of the data.
constexpr uint32_t kZemZipHeaderSize = 12;

// A plain class without virtual operations. The keys are key material: they
// are wiped by ClearKeys and when the object is destroyed.
class CZemZipCrypto {
 public:
  // Keys zero; the CRC table pointer set to the CRC-32 table (ZemCrcTable()).
  CZemZipCrypto();
  ~CZemZipCrypto();
  CZemZipCrypto(const CZemZipCrypto&) = delete;
  CZemZipCrypto& operator=(const CZemZipCrypto&) = delete;

  // Keys to 0x12345678, 0x23456789, 0x34567890, then UpdateKeys with each byte
  // of the NUL-terminated password (null: no bytes).
  void InitKeys(const char* password);
  // One step of the key update with plaintext byte b.
  void UpdateKeys(uint8_t b);
  // Decrypts a private copy of the 12 header bytes (the keys advance over all
  // of them) and tells whether the twelfth decrypted byte equals checkByte.
  // header is left unchanged, so a later attempt sees the same bytes. On
  // success the keys stand at the first data byte.
  bool CheckHeader(const uint8_t* header, uint8_t checkByte);
  // Decrypts length bytes in place, continuing the key sequence.
  void DecryptBuffer(uint8_t* buffer, uint32_t length);
  // The encryption direction: encrypts length bytes in place, continuing the
  // key sequence (the keys advance over the plaintext bytes, as they do when
  // decrypting). An entry's encryption header is its first 12 bytes: 11
  // random bytes and the check byte, encrypted like the data that follows.
  void EncryptBuffer(uint8_t* buffer, uint32_t length);
  // Wipes the keys to zero.
  void ClearKeys();
  // Key 0, 1 or 2.
  uint32_t Key(int index) const { return index == 0 ? key0_ : index == 1 ? key1_ : key2_; }

 private:
  uint32_t key0_;
  uint32_t key1_;
  uint32_t key2_;
  const uint32_t* crcTable_;  // not owned
};
