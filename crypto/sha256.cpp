// sha256.cpp - SHA-256 compression and padding
#include "crypto/sha256.h"

#include <cstring>

#include "io/convert.h"

namespace {

// The round constants of FIPS 180-4 4.2.2: the first 32 bits of the
// fractional parts of the cube roots of the first 64 primes.
const uint32_t kK[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// n must stay within 1 to 31, because a count of 0 would shift left by 32, which is undefined for
// a 32-bit value. The callers pass constants from 2 to 25.
inline uint32_t Rotr(uint32_t v, int n) { return (v >> n) | (v << (32 - n)); }

// Folds the 64 bytes at p into the chaining state h. The words are assembled byte by byte, so p
// needs no alignment and the result does not depend on host byte order; Update relies on this to
// pass the caller's data directly.
void Compress(uint32_t* h, const uint8_t* p) {
  uint32_t w[64];
  for (int i = 0; i < 16; ++i)
    w[i] = (static_cast<uint32_t>(p[4 * i]) << 24) | (static_cast<uint32_t>(p[4 * i + 1]) << 16) |
           (static_cast<uint32_t>(p[4 * i + 2]) << 8) | static_cast<uint32_t>(p[4 * i + 3]);
  for (int i = 16; i < 64; ++i) {
    const uint32_t s0 = Rotr(w[i - 15], 7) ^ Rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
    const uint32_t s1 = Rotr(w[i - 2], 17) ^ Rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
    // The first extended word, w[16], comes from w[0], w[1], w[9] and w[14]. The unsigned sums
    // wrap modulo 2^32, as the algorithm requires.
    w[i] = w[i - 16] + s0 + w[i - 7] + s1;
  }
  uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], k = h[7];
  for (int i = 0; i < 64; ++i) {
    const uint32_t t1 = k + (Rotr(e, 6) ^ Rotr(e, 11) ^ Rotr(e, 25)) + ((e & f) ^ (~e & g)) + kK[i] + w[i];
    const uint32_t t2 = (Rotr(a, 2) ^ Rotr(a, 13) ^ Rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
    // The variables shift from the last to the first, so each takes its neighbour's old value. e
    // has to read d before c replaces it, and a comes last because b needs its old value.
    k = g;
    g = f;
    f = e;
    e = d + t1;
    d = c;
    c = b;
    b = a;
    a = t1 + t2;
  }
  // h still holds the state from before the block; adding it to the working variables chains the
  // blocks together.
  h[0] += a;
  h[1] += b;
  h[2] += c;
  h[3] += d;
  h[4] += e;
  h[5] += f;
  h[6] += g;
  h[7] += k;
}

}  // namespace

void ZemSha256::Init() {
  static const uint32_t kInitial[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                       0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};  // FIPS 180-4 5.3.3
  count = 0;
  std::memcpy(hash, kInitial, sizeof hash);
  std::memset(block, 0, sizeof block);
}

void ZemSha256::Update(const void* data, size_t n) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  // Has to be taken before count grows, since it is the fill level of block left by earlier calls.
  size_t used = static_cast<size_t>(count % kZemSha256BlockSize);
  count += n;
  if (used > 0) {
    size_t take = kZemSha256BlockSize - used;
    if (take > n) take = n;
    // With n of 0 data may be null, and memcpy must not be given a null pointer even for zero
    // bytes.
    if (take > 0) std::memcpy(block + used, p, take);
    p += take;
    n -= take;
    // Still short of a full block, so the bytes wait for the next call. Otherwise, with 60 bytes
    // held and 10 added, 4 complete the block and the other 6 go to its start below.
    if (used + take < kZemSha256BlockSize) return;
    Compress(hash, block);
  }
  for (; n >= kZemSha256BlockSize; p += kZemSha256BlockSize, n -= kZemSha256BlockSize) Compress(hash, p);
  if (n > 0) std::memcpy(block, p, n);
}

void ZemSha256::Final(uint8_t digest[kZemSha256DigestSize]) {
  // Saved first, because the Update over the padding advances count too.
  const uint64_t bits = count * 8;
  // Padding: 0x80, zeros up to 56 bytes into a block, the bit count big-endian.
  uint8_t pad[kZemSha256BlockSize + 8] = {0x80};
  const size_t used = static_cast<size_t>(count % kZemSha256BlockSize);
  // With 3 bytes held, 53 bytes of padding and 8 of length end the block exactly. With 60 held the
  // length no longer fits, so 60 + 8 bytes run through a second block. The longest case, 56 held,
  // needs 64 + 8 bytes, the size of pad.
  const size_t padLength = (used < 56 ? 56 : 120) - used;
  for (int i = 0; i < 8; ++i) pad[padLength + i] = static_cast<uint8_t>(bits >> (56 - 8 * i));
  // This ends on a block boundary, so hash has taken in every byte before it is written out.
  Update(pad, padLength + 8);
  for (int i = 0; i < 8; ++i) {
    digest[4 * i] = static_cast<uint8_t>(hash[i] >> 24);
    digest[4 * i + 1] = static_cast<uint8_t>(hash[i] >> 16);
    digest[4 * i + 2] = static_cast<uint8_t>(hash[i] >> 8);
    digest[4 * i + 3] = static_cast<uint8_t>(hash[i]);
  }
  ZemSecureZero(this, sizeof *this);
}

void ZemSha256Digest(const void* data, size_t n, uint8_t digest[kZemSha256DigestSize]) {
  ZemSha256 s;
  s.Init();
  s.Update(data, n);
  s.Final(digest);
}
