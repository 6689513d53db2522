// winzip_aes.cpp - WinZip AES key derivation, CTR encryption and decryption, authentication
#include "crypto/winzip_aes.h"

#include <cstring>

#include "crypto/pbkdf2.h"
#include "io/secure_zero.h"

namespace {
// PBKDF2 iteration count of the WinZip AES format.
constexpr uint32_t kIterations = 1000;
// Key material of the largest mode: two 32-byte keys and the verifier.
constexpr uint32_t kMaxKeyMaterial = 2 * 32 + kZemAesVerifierSize;
}  // namespace

CZemAesCrypto::CZemAesCrypto() { ClearContext(); }

CZemAesCrypto::~CZemAesCrypto() { ClearContext(); }

void CZemAesCrypto::ClearContext() {
  ZemSecureZero(counter_, sizeof counter_);
  ZemSecureZero(keystream_, sizeof keystream_);
  ZemSecureZero(&aes_, sizeof aes_);
  ZemSecureZero(&hmac_, sizeof hmac_);
  keystreamPos_ = 0;
  passwordLength_ = 0;
  mode_ = 0;
}

// Refills keystream_ for a partial block; the caller resets the read position itself.
void CZemAesCrypto::NextKeystreamBlock() {
  // The counter-mode step over a zero block leaves the key stream itself.
  std::memset(keystream_, 0, sizeof keystream_);
  ZemAesCtrXor(aes_, counter_, keystream_, 1);
}

int AesInit(uint32_t mode, const uint8_t* password, uint32_t passwordLength, const uint8_t* salt,
            uint8_t* verifier, CZemAesCrypto* ctx) {
  if (passwordLength > kZemAesMaxPassword) return kZemAesPasswordTooLong;
  // Also bounds the key lengths below: mode 3 needs 2 * 32 + 2 = 66 bytes, exactly the size of
  // material.
  if (mode < 1 || mode > 3) return kZemAesBadMode;
  const uint32_t keyLength = 8 * mode + 8;  // 16, 24, 32
  const uint32_t materialLength = 2 * keyLength + kZemAesVerifierSize;
  ctx->ClearContext();
  ctx->mode_ = mode;
  ctx->passwordLength_ = passwordLength;
  // Marks the block as used up, so the first data byte fetches fresh key stream. The 0 left by
  // ClearContext would XOR with the zeroed keystream_ and leave the data unchanged.
  ctx->keystreamPos_ = 16;
  uint8_t material[kMaxKeyMaterial];
  ZemPbkdf2HmacSha1(password, passwordLength, salt, ZemAesSaltLength(mode), kIterations, material,
                    materialLength);
  // For mode 1 the material splits into bytes 0 to 15 for AES, 16 to 31 for the HMAC and 32 to 33
  // for the verifier.
  ZemAesSetEncryptKey(material, keyLength, &ctx->aes_);
  ctx->hmac_.Init(material + keyLength, keyLength);
  verifier[0] = material[2 * keyLength];
  verifier[1] = material[2 * keyLength + 1];
  ZemSecureZero(material, sizeof material);
  return kZemAesOk;
}

// Uses up the rest of the current block, then whole blocks, then part of a new one. From position
// 10, 40 bytes split into 6, 32 and 2, and the position ends at 2.
void CZemAesCrypto::ApplyKeystream(uint8_t* buffer, uint32_t length) {
  uint32_t pos = keystreamPos_;
  uint32_t i = 0;
  while (i < length && pos < 16) buffer[i++] ^= keystream_[pos++];
  // Whole blocks in one counter-mode run.
  const uint32_t blocks = (length - i) / 16;
  // Whole blocks remain only once pos has reached 16, so it stays there and the old keystream_
  // bytes are not used again.
  if (blocks > 0) {
    ZemAesCtrXor(aes_, counter_, buffer + i, blocks);
    i += 16 * blocks;
  }
  if (i < length) {
    NextKeystreamBlock();
    pos = 0;
    while (i < length) buffer[i++] ^= keystream_[pos++];
  }
  keystreamPos_ = pos;
}

void AesDecrypt(uint8_t* buffer, uint32_t length, CZemAesCrypto* ctx) {
  if (length == 0) return;
  // The HMAC covers the encrypted bytes, which the next call overwrites in place; AesEncrypt
  // therefore uses the opposite order.
  ctx->hmac_.Update(buffer, length);
  ctx->ApplyKeystream(buffer, length);
}

void AesEncrypt(uint8_t* buffer, uint32_t length, CZemAesCrypto* ctx) {
  if (length == 0) return;
  ctx->ApplyKeystream(buffer, length);
  ctx->hmac_.Update(buffer, length);
}

int AesEnd(uint8_t* code, CZemAesCrypto* ctx) {
  // The full 20-byte digest needs its own buffer, as code only has to hold 10 bytes.
  uint8_t mac[kZemSha1DigestSize];
  ctx->hmac_.Final(mac);
  std::memcpy(code, mac, kZemAesCodeSize);
  ZemSecureZero(mac, sizeof mac);
  ctx->ClearContext();
  return static_cast<int>(kZemAesCodeSize);
}
