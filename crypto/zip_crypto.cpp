// zip_crypto.cpp - the traditional PKWARE cipher, both directions
#include "crypto/zip_crypto.h"

#include "crypto/crc32.h"
#include "io/secure_zero.h"

namespace {

// The multiplier of the second key's linear congruential step (APPNOTE).
constexpr uint32_t kKeyMultiplier = 134775813;  // 0x08088405

inline uint32_t CrcStep(const uint32_t* table, uint32_t crc, uint32_t b) {
  return table[(crc ^ b) & 0xFF] ^ (crc >> 8);
}

// The keystream byte of the third key. Only bits 8..15 of the product are
// used, and they depend only on the low 16 bits of the factors, so the
// APPNOTE's mask of key 2 to 16 bits can be left out.
inline uint8_t KeystreamByte(uint32_t key2) {
  uint32_t t = key2 | 2;
  return static_cast<uint8_t>((t * (t ^ 1)) >> 8);
}

// The keys after plaintext byte p.
inline void Advance(const uint32_t* table, uint32_t& k0, uint32_t& k1, uint32_t& k2, uint8_t p) {
  k0 = CrcStep(table, k0, p);
  k1 = (k1 + (k0 & 0xFF)) * kKeyMultiplier + 1;
  k2 = CrcStep(table, k2, k1 >> 24);
}

}  // namespace

CZemZipCrypto::CZemZipCrypto() : key0_(0), key1_(0), key2_(0), crcTable_(ZemCrcTable()) {}

CZemZipCrypto::~CZemZipCrypto() { ClearKeys(); }

void CZemZipCrypto::ClearKeys() {
  ZemSecureZero(&key0_, sizeof key0_);
  ZemSecureZero(&key1_, sizeof key1_);
  ZemSecureZero(&key2_, sizeof key2_);
}

void CZemZipCrypto::InitKeys(const char* password) {
  // The initial key values of the APPNOTE.
  key0_ = 0x12345678;
  key1_ = 0x23456789;
  key2_ = 0x34567890;
  if (!password) return;
  for (const char* p = password; *p; ++p) UpdateKeys(static_cast<uint8_t>(*p));
}

void CZemZipCrypto::UpdateKeys(uint8_t b) { Advance(crcTable_, key0_, key1_, key2_, b); }

bool CZemZipCrypto::CheckHeader(const uint8_t* header, uint8_t checkByte) {
  uint8_t copy[kZemZipHeaderSize];
  for (uint32_t i = 0; i < kZemZipHeaderSize; ++i) copy[i] = header[i];
  DecryptBuffer(copy, kZemZipHeaderSize);
  bool match = copy[kZemZipHeaderSize - 1] == checkByte;
  ZemSecureZero(copy, sizeof copy);
  return match;
}

void CZemZipCrypto::DecryptBuffer(uint8_t* buffer, uint32_t length) {
  // The keys live in registers for the length of the buffer. Each byte depends
  // on all before it, so the loop runs at the latency of its chain of two table
  // loads and two multiplications.
  uint32_t k0 = key0_, k1 = key1_, k2 = key2_;
  const uint32_t* table = crcTable_;
  for (uint32_t i = 0; i < length; ++i) {
    const uint8_t p = static_cast<uint8_t>(buffer[i] ^ KeystreamByte(k2));
    buffer[i] = p;
    Advance(table, k0, k1, k2, p);
  }
  key0_ = k0;
  key1_ = k1;
  key2_ = k2;
}

void CZemZipCrypto::EncryptBuffer(uint8_t* buffer, uint32_t length) {
  uint32_t k0 = key0_, k1 = key1_, k2 = key2_;
  const uint32_t* table = crcTable_;
  for (uint32_t i = 0; i < length; ++i) {
    const uint8_t p = buffer[i];
    buffer[i] = static_cast<uint8_t>(p ^ KeystreamByte(k2));
    Advance(table, k0, k1, k2, p);
  }
  key0_ = k0;
  key1_ = k1;
  key2_ = k2;
}
