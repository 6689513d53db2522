// crypto_bench.cpp - throughput of the ciphers and cost of the WinZip AES key derivation
//
// Decrypts 256 MiB in place, in pieces of 32 KiB as the extractor reads them:
// WinZip AES-256 (CTR decryption plus HMAC-SHA1 over the ciphertext), its two
// halves alone (AES-256 counter mode, SHA-1), and the traditional PKWARE
// cipher. Prints MB/s (10^6 bytes per second, the unit of openssl speed), and
// the time of one entry's key derivation (PBKDF2-HMAC-SHA1, 1,000
// iterations, the 66 bytes of AES-256) in microseconds. SHA-1 and AES run on
// the portable path and, where the processor has the instructions, on them.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "crypto/aes.h"
#include "crypto/cpu_features.h"
#include "crypto/pbkdf2.h"
#include "crypto/sha1.h"
#include "crypto/winzip_aes.h"
#include "crypto/zip_crypto.h"

namespace {

constexpr size_t kTotal = 256u << 20;  // 256 MiB
constexpr size_t kPiece = 32u << 10;   // 32 KiB
constexpr int kDerivations = 2000;     // key derivations per pass

// Runs on a shared machine vary; the best of three passes is reported.
constexpr int kPasses = 3;

using Clock = std::chrono::steady_clock;

template <class Step>
double MegabytesPerSecond(std::vector<uint8_t>& buffer, Step step) {
  double best = 0;
  for (int pass = 0; pass < kPasses; ++pass) {
    auto start = Clock::now();
    for (size_t done = 0; done < kTotal; done += kPiece) step(buffer.data(), static_cast<uint32_t>(kPiece));
    std::chrono::duration<double> seconds = Clock::now() - start;
    double rate = static_cast<double>(kTotal) / seconds.count() / 1e6;
    if (rate > best) best = rate;
  }
  return best;
}

const char kPassword[] = "benchmark password";
const uint8_t kSalt[16] = {3, 1, 4, 1, 5, 9, 2, 6, 5, 3, 5, 8, 9, 7, 9, 3};

// One line of figures for the path in force.
void Measure(const char* path) {
  std::vector<uint8_t> buffer(kPiece);
  for (size_t i = 0; i < buffer.size(); ++i) buffer[i] = static_cast<uint8_t>(i * 131 + 7);

  CZemAesCrypto aes;
  uint8_t verifier[2];
  AesInit(3, reinterpret_cast<const uint8_t*>(kPassword), sizeof kPassword - 1, kSalt, verifier, &aes);
  double aesRate = MegabytesPerSecond(buffer, [&aes](uint8_t* p, uint32_t n) { AesDecrypt(p, n, &aes); });
  uint8_t code[kZemAesCodeSize];
  AesEnd(code, &aes);

  ZemAesKeySchedule schedule;
  ZemAesSetEncryptKey(reinterpret_cast<const uint8_t*>("0123456789abcdef0123456789abcdef"), 32, &schedule);
  uint8_t counter[16] = {};
  double ctrRate = MegabytesPerSecond(
      buffer, [&schedule, &counter](uint8_t* p, uint32_t n) { ZemAesCtrXor(schedule, counter, p, n / 16); });

  ZemSha1 sha;
  sha.Init();
  double shaRate = MegabytesPerSecond(buffer, [&sha](uint8_t* p, uint32_t n) { sha.Update(p, n); });
  uint8_t digest[kZemSha1DigestSize];
  sha.Final(digest);

  double bestMicroseconds = 0;
  uint8_t material[66];
  for (int pass = 0; pass < kPasses; ++pass) {
    auto start = Clock::now();
    for (int i = 0; i < kDerivations; ++i) {
      ZemPbkdf2HmacSha1(reinterpret_cast<const uint8_t*>(kPassword), sizeof kPassword - 1, kSalt, 16, 1000,
                        material, sizeof material);
    }
    std::chrono::duration<double, std::micro> elapsed = Clock::now() - start;
    double each = elapsed.count() / kDerivations;
    if (pass == 0 || each < bestMicroseconds) bestMicroseconds = each;
  }

  // Results are printed so that no work can be left out.
  std::printf("%-13s %9.1f %9.1f %9.1f %9.1f   (%02x%02x %02x%02x %02x%02x %02x)\n", path, aesRate, ctrRate,
              shaRate, bestMicroseconds, code[0], code[1], buffer[0], buffer[1], digest[0], digest[1],
              material[65]);
}

}  // namespace

int ZemConsoleMain(int, char16_t**) {
  ZemAesInitTables();
  std::printf("256 MiB in 32 KiB pieces, best of %d passes, MB/s = 10^6 bytes/s;\n", kPasses);
  std::printf("key derivation: PBKDF2-HMAC-SHA1, 1,000 iterations, 66 bytes, microseconds per entry\n");
  std::printf("processor: SHA instructions %s, AES instructions %s\n\n",
              ZemCpuHasShaInstructions() ? "yes" : "no", ZemCpuHasAesInstructions() ? "yes" : "no");
  std::printf("%-13s %9s %9s %9s %9s\n", "path", "WinZipAES", "AES-CTR", "SHA-1", "PBKDF2us");
  ZemForcePortableCrypto(true);
  Measure("portable");
  ZemForcePortableCrypto(false);
  if (ZemCpuHasShaInstructions() || ZemCpuHasAesInstructions()) Measure("instructions");

  CZemZipCrypto zip;
  zip.InitKeys(kPassword);
  std::vector<uint8_t> buffer(kPiece);
  double zipRate = MegabytesPerSecond(buffer, [&zip](uint8_t* p, uint32_t n) { zip.DecryptBuffer(p, n); });
  std::printf("\ntraditional PKWARE cipher: %.1f MB/s  (byte %02x)\n", zipRate, buffer[0]);
  return 0;
}
