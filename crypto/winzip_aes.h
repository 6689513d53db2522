// winzip_aes.h - WinZip AES encryption and decryption of ZIP entries (AE-1, AE-2)
//
// Stored data of an entry: salt (8, 12 or 16 bytes), a 2-byte password
// verifier, the encrypted data, a 10-byte authentication code. Keys come from
// PBKDF2-HMAC-SHA1 (1000 iterations) over the password and the salt: an AES key
// of L bytes, an HMAC-SHA1 key of L bytes and the verifier. The data are
// AES-CTR encrypted with a little-endian counter starting at 1, and
// authenticated by the first 10 bytes of HMAC-SHA1 over the encrypted bytes.
#pragma once

#include <cstdint>

#include "crypto/aes.h"
#include "crypto/hmac_sha1.h"

// AesInit results.
constexpr int kZemAesOk = 0;
constexpr int kZemAesPasswordTooLong = -100;
constexpr int kZemAesBadMode = -101;
// The longest password AesInit accepts, in bytes.
constexpr uint32_t kZemAesMaxPassword = 128;
// Bytes of the stored authentication code.
constexpr uint32_t kZemAesCodeSize = 10;
// Bytes of the password verifier.
constexpr uint32_t kZemAesVerifierSize = 2;

// Salt length of mode 1, 2 or 3 (AES-128, -192, -256): 4 x mode + 4 bytes.
inline uint32_t ZemAesSaltLength(uint32_t mode) { return 4 * mode + 4; }

// The per-entry context: valid from a successful AesInit until AesEnd, which
// leaves it zeroed. A plain class; it holds key material and wipes itself when
// destroyed.
class CZemAesCrypto {
 public:
  CZemAesCrypto();
  ~CZemAesCrypto();
  CZemAesCrypto(const CZemAesCrypto&) = delete;
  CZemAesCrypto& operator=(const CZemAesCrypto&) = delete;

  // Sets the whole context to zero bytes.
  void ClearContext();

 private:
  friend int AesInit(uint32_t, const uint8_t*, uint32_t, const uint8_t*, uint8_t*, CZemAesCrypto*);
  friend void AesDecrypt(uint8_t*, uint32_t, CZemAesCrypto*);
  friend void AesEncrypt(uint8_t*, uint32_t, CZemAesCrypto*);
  friend int AesEnd(uint8_t*, CZemAesCrypto*);
  void NextKeystreamBlock();
  // XORs the key stream over length bytes, continuing where the last call
  // stopped.
  void ApplyKeystream(uint8_t* buffer, uint32_t length);

  uint8_t counter_[16];    // bytes 0..7: little-endian 64-bit counter; bytes 8..15 zero
  uint8_t keystream_[16];  // AES encryption of the counter block
  ZemAesKeySchedule aes_;
  ZemHmacSha1 hmac_;
  uint32_t keystreamPos_;  // next keystream byte; 16 when the block is used up
  uint32_t passwordLength_;
  uint32_t mode_;  // 1, 2 or 3
};

// Sets up ctx for one entry: derives the key material from the password bytes
// (password may be null when passwordLength is 0) and the salt of
// ZemAesSaltLength(mode) bytes, keys AES and HMAC, restarts counter and
// keystream, and writes the 2 derived verifier bytes to verifier.
// kZemAesOk on success; kZemAesPasswordTooLong when passwordLength exceeds 128,
// kZemAesBadMode when mode is not 1, 2 or 3, and in both cases nothing is
// touched. The caller compares the verifier with the stored one.
int AesInit(uint32_t mode, const uint8_t* password, uint32_t passwordLength, const uint8_t* salt,
            uint8_t* verifier, CZemAesCrypto* ctx);

// Authenticates the length bytes of buffer as they are (still encrypted), then
// decrypts them in place; any length, continuing where the previous call
// stopped.
void AesDecrypt(uint8_t* buffer, uint32_t length, CZemAesCrypto* ctx);

// The encryption direction: encrypts length bytes in place, then
// authenticates the encrypted bytes; any length, continuing where the
// previous call stopped. The same context serves one direction only.
void AesEncrypt(uint8_t* buffer, uint32_t length, CZemAesCrypto* ctx);

// Writes the 10-byte authentication code of all data passed to AesDecrypt
// (or AesEncrypt) and zeroes the context. Gives 10, the number of bytes
// written.
int AesEnd(uint8_t* code, CZemAesCrypto* ctx);
