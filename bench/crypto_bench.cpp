// crypto_bench.cpp - decryption throughput of WinZip AES-256 and the traditional cipher
//
// Decrypts 256 MiB in place, in pieces of 32 KiB as the extractor reads them:
// WinZip AES-256 (CTR decryption plus HMAC-SHA1 over the ciphertext) and the
// traditional PKWARE cipher. Prints MB/s (10^6 bytes per second), the unit of
// openssl speed.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "crypto/aes.h"
#include "crypto/sha1.h"
#include "crypto/winzip_aes.h"
#include "crypto/zip_crypto.h"

namespace {

constexpr size_t kTotal = 256u << 20;  // 256 MiB
constexpr size_t kPiece = 32u << 10;   // 32 KiB

// Runs on a shared machine vary; the best of three passes is reported.
constexpr int kPasses = 3;

template <class Step>
double MegabytesPerSecond(std::vector<uint8_t>& buffer, Step step) {
  double best = 0;
  for (int pass = 0; pass < kPasses; ++pass) {
    auto start = std::chrono::steady_clock::now();
    for (size_t done = 0; done < kTotal; done += kPiece) step(buffer.data(), static_cast<uint32_t>(kPiece));
    std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
    double rate = static_cast<double>(kTotal) / seconds.count() / 1e6;
    if (rate > best) best = rate;
  }
  return best;
}

}  // namespace

int ZemConsoleMain(int, char16_t**) {
  std::vector<uint8_t> buffer(kPiece);
  for (size_t i = 0; i < buffer.size(); ++i) buffer[i] = static_cast<uint8_t>(i * 131 + 7);
  const char password[] = "benchmark password";
  const uint8_t salt[16] = {3, 1, 4, 1, 5, 9, 2, 6, 5, 3, 5, 8, 9, 7, 9, 3};

  CZemAesCrypto aes;
  uint8_t verifier[2];
  ZemAesInitTables();
  AesInit(3, reinterpret_cast<const uint8_t*>(password), sizeof password - 1, salt, verifier, &aes);
  double aesRate = MegabytesPerSecond(buffer, [&aes](uint8_t* p, uint32_t n) { AesDecrypt(p, n, &aes); });
  uint8_t code[kZemAesCodeSize];
  AesEnd(code, &aes);

  CZemZipCrypto zip;
  zip.InitKeys(password);
  double zipRate = MegabytesPerSecond(buffer, [&zip](uint8_t* p, uint32_t n) { zip.DecryptBuffer(p, n); });

  // The two halves of the WinZip AES work on their own.
  ZemAesKeySchedule schedule;
  ZemAesSetEncryptKey(reinterpret_cast<const uint8_t*>("0123456789abcdef0123456789abcdef"), 32, &schedule);
  double blockRate = MegabytesPerSecond(buffer, [&schedule](uint8_t* p, uint32_t n) {
    for (uint32_t i = 0; i < n; i += 16) ZemAesEncryptBlock(schedule, p + i, p + i);
  });
  ZemSha1 sha;
  sha.Init();
  double shaRate = MegabytesPerSecond(buffer, [&sha](uint8_t* p, uint32_t n) { sha.Update(p, n); });
  uint8_t digest[kZemSha1DigestSize];
  sha.Final(digest);

  // Results are printed so that no work can be left out.
  std::printf("256 MiB in 32 KiB pieces, best of %d passes, MB/s = 10^6 bytes/s\n", kPasses);
  std::printf("WinZip AES-256 (CTR + HMAC-SHA1): %8.1f MB/s  (code %02x%02x...)\n", aesRate, code[0],
              code[1]);
  std::printf("traditional PKWARE cipher:        %8.1f MB/s  (byte %02x)\n", zipRate, buffer[0]);
  std::printf("  AES-256 blocks alone:           %8.1f MB/s  (byte %02x)\n", blockRate, buffer[1]);
  std::printf("  SHA-1 alone:                    %8.1f MB/s  (digest %02x%02x...)\n", shaRate, digest[0],
              digest[1]);
  return 0;
}
