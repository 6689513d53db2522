// aes.cpp - table-driven AES encryption with tables derived from GF(2^8)
#include "crypto/aes.h"

#include <cstring>

#include "crypto/cpu_features.h"
#include "crypto/instructions.h"
#include "io/secure_zero.h"

namespace {

// Columns are held as little-endian words: row 0 of a column in the low byte.
inline uint32_t Load32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline void Store32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}
inline uint32_t Rotl32(uint32_t v, int n) { return (v << n) | (v >> (32 - n)); }
inline uint8_t Rotl8(uint8_t v, int n) { return static_cast<uint8_t>((v << n) | (v >> (8 - n))); }

// Multiplication by x in GF(2^8) modulo x^8 + x^4 + x^3 + x + 1 (0x11B).
inline uint8_t Xtime(uint8_t a) { return static_cast<uint8_t>((a << 1) ^ ((a & 0x80) ? 0x1B : 0)); }

struct AesTables {
  uint8_t sbox[256];
  // te[r][a]: the column that S-box output S(a) standing in row r contributes
  // to MixColumns; te[0][a] holds (2S, S, S, 3S), the others are its rotations.
  uint32_t te[4][256];
  uint8_t rcon[10];  // round constants x^(i) for the key expansion
};

AesTables BuildTables() {
  AesTables t{};
  // Powers of the generator x + 1 (3) run through all 255 non-zero elements;
  // with their logarithms the inverse of a is 3^(255 - log a).
  uint8_t power[255];
  uint8_t log[256] = {};
  uint8_t x = 1;
  for (int i = 0; i < 255; ++i) {
    power[i] = x;
    log[x] = static_cast<uint8_t>(i);
    x = static_cast<uint8_t>(x ^ Xtime(x));
  }
  for (int a = 0; a < 256; ++a) {
    uint8_t inv = a == 0 ? 0 : power[(255 - log[a]) % 255];
    // The affine transformation of FIPS-197 5.1.1.
    uint8_t s =
        static_cast<uint8_t>(inv ^ Rotl8(inv, 1) ^ Rotl8(inv, 2) ^ Rotl8(inv, 3) ^ Rotl8(inv, 4) ^ 0x63);
    t.sbox[a] = s;
    uint8_t s2 = Xtime(s);
    uint8_t s3 = static_cast<uint8_t>(s2 ^ s);
    uint32_t col = static_cast<uint32_t>(s2) | (static_cast<uint32_t>(s) << 8) |
                   (static_cast<uint32_t>(s) << 16) | (static_cast<uint32_t>(s3) << 24);
    for (int r = 0; r < 4; ++r) t.te[r][a] = r == 0 ? col : Rotl32(col, 8 * r);
  }
  uint8_t rc = 1;
  for (int i = 0; i < 10; ++i) {
    t.rcon[i] = rc;
    rc = Xtime(rc);
  }
  return t;
}

// Built on first use; the initialisation of a function-local static is
// thread-safe, so concurrent first users cannot see half-built tables. A
// build without guarded statics (the stub's) calls ZemAesInitTables before
// it starts threads that decrypt.
const AesTables& Tables() {
  static const AesTables tables = BuildTables();
  return tables;
}

inline uint32_t SubWord(const uint8_t* sbox, uint32_t w) {
  return static_cast<uint32_t>(sbox[w & 0xFF]) | (static_cast<uint32_t>(sbox[(w >> 8) & 0xFF]) << 8) |
         (static_cast<uint32_t>(sbox[(w >> 16) & 0xFF]) << 16) | (static_cast<uint32_t>(sbox[w >> 24]) << 24);
}

}  // namespace

void ZemAesInitTables() { Tables(); }

bool ZemAesSetEncryptKey(const uint8_t* key, uint32_t keyLength, ZemAesKeySchedule* schedule) {
  if (keyLength != 16 && keyLength != 24 && keyLength != 32) return false;
  const AesTables& t = Tables();
  const uint32_t nk = keyLength / 4;
  const uint32_t total = 4 * (nk + 6 + 1);
  uint32_t* w = schedule->words;
  for (uint32_t i = 0; i < nk; ++i) w[i] = Load32(key + 4 * i);
  for (uint32_t i = nk; i < total; ++i) {
    uint32_t temp = w[i - 1];
    if (i % nk == 0) {
      // RotWord moves byte 1 to the front: a right rotation of the word.
      temp = SubWord(t.sbox, (temp >> 8) | (temp << 24)) ^ t.rcon[i / nk - 1];
    } else if (nk == 8 && i % nk == 4) {
      temp = SubWord(t.sbox, temp);
    }
    w[i] = w[i - nk] ^ temp;
  }
  schedule->rounds = nk + 6;
  return true;
}

namespace {

// One full round from (a0..a3) into (b0..b3) with round key k. Row r of output
// column c comes from input column c + r (ShiftRows).
inline void Round(const AesTables& t, uint32_t a0, uint32_t a1, uint32_t a2, uint32_t a3, const uint32_t* k,
                  uint32_t& b0, uint32_t& b1, uint32_t& b2, uint32_t& b3) {
  const uint32_t* te0 = t.te[0];
  const uint32_t* te1 = t.te[1];
  const uint32_t* te2 = t.te[2];
  const uint32_t* te3 = t.te[3];
  b0 = te0[a0 & 0xFF] ^ te1[(a1 >> 8) & 0xFF] ^ te2[(a2 >> 16) & 0xFF] ^ te3[a3 >> 24] ^ k[0];
  b1 = te0[a1 & 0xFF] ^ te1[(a2 >> 8) & 0xFF] ^ te2[(a3 >> 16) & 0xFF] ^ te3[a0 >> 24] ^ k[1];
  b2 = te0[a2 & 0xFF] ^ te1[(a3 >> 8) & 0xFF] ^ te2[(a0 >> 16) & 0xFF] ^ te3[a1 >> 24] ^ k[2];
  b3 = te0[a3 & 0xFF] ^ te1[(a0 >> 8) & 0xFF] ^ te2[(a1 >> 16) & 0xFF] ^ te3[a2 >> 24] ^ k[3];
}

// The rounds from `first` (2 or 3) to the end, from state s that has been
// through the rounds before it; writes the output block.
void FinishRounds(const AesTables& t, const ZemAesKeySchedule& schedule, uint32_t first, uint32_t s0,
                  uint32_t s1, uint32_t s2, uint32_t s3, uint8_t out[16]) {
  // Rounds in pairs, from u into s and back, so no state is copied; an odd
  // count leaves one round over, after which the state moves back into u.
  const uint32_t* rk = schedule.words + 4 * first;
  const uint32_t last = schedule.rounds > first ? schedule.rounds : first;
  uint32_t u0 = s0, u1 = s1, u2 = s2, u3 = s3;
  uint32_t n = last - first;  // full rounds still to do
  for (; n >= 2; n -= 2, rk += 8) {
    Round(t, u0, u1, u2, u3, rk, s0, s1, s2, s3);
    Round(t, s0, s1, s2, s3, rk + 4, u0, u1, u2, u3);
  }
  if (n == 1) {
    Round(t, u0, u1, u2, u3, rk, s0, s1, s2, s3);
    u0 = s0;
    u1 = s1;
    u2 = s2;
    u3 = s3;
    rk += 4;
  }
  // The last round has no MixColumns.
  const uint8_t* sb = t.sbox;
  auto lastRound = [sb](uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    return static_cast<uint32_t>(sb[a & 0xFF]) | (static_cast<uint32_t>(sb[(b >> 8) & 0xFF]) << 8) |
           (static_cast<uint32_t>(sb[(c >> 16) & 0xFF]) << 16) | (static_cast<uint32_t>(sb[d >> 24]) << 24);
  };
  Store32(out, lastRound(u0, u1, u2, u3) ^ rk[0]);
  Store32(out + 4, lastRound(u1, u2, u3, u0) ^ rk[1]);
  Store32(out + 8, lastRound(u2, u3, u0, u1) ^ rk[2]);
  Store32(out + 12, lastRound(u3, u0, u1, u2) ^ rk[3]);
}

}  // namespace

void ZemAesEncryptBlock(const ZemAesKeySchedule& schedule, const uint8_t in[16], uint8_t out[16]) {
  if (ZemCryptoUsesAesInstructions()) {
    ZemAesEncryptBlockAesNi(schedule, in, out);
    return;
  }
  const AesTables& t = Tables();
  const uint32_t* rk = schedule.words;
  uint32_t s0 = Load32(in) ^ rk[0];
  uint32_t s1 = Load32(in + 4) ^ rk[1];
  uint32_t s2 = Load32(in + 8) ^ rk[2];
  uint32_t s3 = Load32(in + 12) ^ rk[3];
  FinishRounds(t, schedule, 1, s0, s1, s2, s3, out);
}

void ZemAesPrepareCounter(const ZemAesKeySchedule& schedule, const uint8_t counter[16],
                          ZemAesCounterCache* cache) {
  const AesTables& t = Tables();
  const uint32_t* rk = schedule.words;
  // Round 1 with counter byte 0 taken as 0: only column 0 row 0 depends on
  // it, through te0 in output column 0.
  const uint32_t x0 = (Load32(counter) & ~0xFFu) ^ rk[0];
  const uint32_t x1 = Load32(counter + 4) ^ rk[1];
  const uint32_t x2 = Load32(counter + 8) ^ rk[2];
  const uint32_t x3 = Load32(counter + 12) ^ rk[3];
  uint32_t r0, r1, r2, r3;
  Round(t, x0, x1, x2, x3, rk + 4, r0, r1, r2, r3);
  cache->key0 = rk[0] & 0xFF;
  cache->column0 = r0 ^ t.te[0][x0 & 0xFF];
  // Round 2: output column c takes one byte of column 0 (row 0 for c = 0,
  // row 3 for c = 1, row 2 for c = 2, row 1 for c = 3); the rest is constant.
  const uint32_t* k = rk + 8;
  cache->round2[0] = t.te[1][(r1 >> 8) & 0xFF] ^ t.te[2][(r2 >> 16) & 0xFF] ^ t.te[3][r3 >> 24] ^ k[0];
  cache->round2[1] = t.te[0][r1 & 0xFF] ^ t.te[1][(r2 >> 8) & 0xFF] ^ t.te[2][(r3 >> 16) & 0xFF] ^ k[1];
  cache->round2[2] = t.te[0][r2 & 0xFF] ^ t.te[1][(r3 >> 8) & 0xFF] ^ t.te[3][r1 >> 24] ^ k[2];
  cache->round2[3] = t.te[0][r3 & 0xFF] ^ t.te[2][(r1 >> 16) & 0xFF] ^ t.te[3][r2 >> 24] ^ k[3];
}

void ZemAesEncryptCounter(const ZemAesKeySchedule& schedule, const ZemAesCounterCache& cache,
                          uint8_t counterByte0, uint8_t out[16]) {
  const AesTables& t = Tables();
  const uint32_t c0 = t.te[0][(counterByte0 ^ cache.key0) & 0xFF] ^ cache.column0;
  const uint32_t s0 = t.te[0][c0 & 0xFF] ^ cache.round2[0];
  const uint32_t s1 = t.te[3][c0 >> 24] ^ cache.round2[1];
  const uint32_t s2 = t.te[2][(c0 >> 16) & 0xFF] ^ cache.round2[2];
  const uint32_t s3 = t.te[1][(c0 >> 8) & 0xFF] ^ cache.round2[3];
  FinishRounds(t, schedule, 3, s0, s1, s2, s3, out);
}

void ZemAesCtrXor(const ZemAesKeySchedule& schedule, uint8_t counter[16], uint8_t* data, size_t blocks) {
  if (ZemCryptoUsesAesInstructions()) {
    ZemAesCtrXorAesNi(schedule, counter, data, blocks);
    return;
  }
  // The first two rounds are shared by a run of counter values that differ in
  // byte 0 only; the cache is prepared again when a carry leaves byte 0.
  ZemAesCounterCache cache;
  bool cached = false;
  uint8_t keystream[16];
  for (; blocks > 0; --blocks, data += 16) {
    if (++counter[0] == 0) {
      for (int i = 1; i < 8 && ++counter[i] == 0; ++i) {
      }
      cached = false;
    }
    if (!cached) {
      ZemAesPrepareCounter(schedule, counter, &cache);
      cached = true;
    }
    ZemAesEncryptCounter(schedule, cache, counter[0], keystream);
    uint64_t d[2], k[2];
    std::memcpy(d, data, 16);
    std::memcpy(k, keystream, 16);
    d[0] ^= k[0];
    d[1] ^= k[1];
    std::memcpy(data, d, 16);
  }
  ZemSecureZero(&cache, sizeof cache);
  ZemSecureZero(keystream, sizeof keystream);
}
