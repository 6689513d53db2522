// aes_x86.cpp - AES encryption and counter mode with AES-NI
//
// The key schedule is the one of aes.cpp: its words hold the round keys'
// bytes in order (row 0 of a column in the low byte), so on x86 each round key
// loads as it stands.
#include <smmintrin.h>
#include <wmmintrin.h>

#include "crypto/instructions.h"
#include "io/secure_zero.h"

// As in sha1_x86.cpp: 32-bit Windows promises only 4-byte stack alignment.
#if defined(__i386__)
#define TVX_AES_TARGET __attribute__((target("aes,sse4.1"), force_align_arg_pointer))
#else
#define TVX_AES_TARGET __attribute__((target("aes,sse4.1")))
#endif
#define TVX_AES_INLINE __attribute__((target("aes,sse4.1"), always_inline)) inline

namespace {

// Counter blocks encrypted side by side: AESENC takes several cycles to give
// its result but starts a new one every cycle, so four independent blocks keep
// the unit busy. Four also fit the eight vector registers of 32-bit x86 beside
// the round key and the counter.
constexpr size_t kLanes = 4;

TVX_AES_INLINE __m128i Load(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
TVX_AES_INLINE void Store(void* p, __m128i v) { _mm_storeu_si128(static_cast<__m128i*>(p), v); }

}  // namespace

TVX_AES_TARGET void ZemAesEncryptBlockAesNi(const ZemAesKeySchedule& schedule, const uint8_t in[16],
                                            uint8_t out[16]) {
  const uint32_t* rk = schedule.words;
  __m128i x = _mm_xor_si128(Load(in), Load(rk));
  for (uint32_t r = 1; r < schedule.rounds; ++r) x = _mm_aesenc_si128(x, Load(rk + 4 * r));
  Store(out, _mm_aesenclast_si128(x, Load(rk + 4 * schedule.rounds)));
}

TVX_AES_TARGET void ZemAesCtrXorAesNi(const ZemAesKeySchedule& schedule, uint8_t counter[16], uint8_t* data,
                                      size_t blocks) {
  const uint32_t* rk = schedule.words;
  const uint32_t rounds = schedule.rounds;
  // The counter is the low 64-bit lane; adding there wraps it as the
  // byte-wise carry through bytes 0 to 7 does, and bytes 8 to 15 stay.
  const __m128i one = _mm_set_epi64x(0, 1);
  __m128i ctr = Load(counter);
  while (blocks > 0) {
    // Four counter blocks side by side, written out by hand: the compiler
    // keeps named values in registers where it would keep an array in memory.
    const __m128i k0 = Load(rk);
    const __m128i c1 = _mm_add_epi64(ctr, one);
    const __m128i c2 = _mm_add_epi64(c1, one);
    const __m128i c3 = _mm_add_epi64(c2, one);
    ctr = _mm_add_epi64(c3, one);
    __m128i x0 = _mm_xor_si128(c1, k0);
    __m128i x1 = _mm_xor_si128(c2, k0);
    __m128i x2 = _mm_xor_si128(c3, k0);
    __m128i x3 = _mm_xor_si128(ctr, k0);
    for (uint32_t r = 1; r < rounds; ++r) {
      const __m128i k = Load(rk + 4 * r);
      x0 = _mm_aesenc_si128(x0, k);
      x1 = _mm_aesenc_si128(x1, k);
      x2 = _mm_aesenc_si128(x2, k);
      x3 = _mm_aesenc_si128(x3, k);
    }
    const __m128i last = Load(rk + 4 * rounds);
    x0 = _mm_aesenclast_si128(x0, last);
    x1 = _mm_aesenclast_si128(x1, last);
    x2 = _mm_aesenclast_si128(x2, last);
    x3 = _mm_aesenclast_si128(x3, last);
    if (blocks < kLanes) {
      // The last one to three blocks: the counter stands at the last used.
      ctr = _mm_sub_epi64(ctr, _mm_set_epi64x(0, static_cast<long long>(kLanes - blocks)));
      uint8_t keystream[16 * (kLanes - 1)];
      Store(keystream, x0);
      Store(keystream + 16, x1);
      Store(keystream + 32, x2);
      for (size_t i = 0; i < 16 * blocks; ++i) data[i] ^= keystream[i];
      ZemSecureZero(keystream, sizeof keystream);
      break;
    }
    Store(data, _mm_xor_si128(Load(data), x0));
    Store(data + 16, _mm_xor_si128(Load(data + 16), x1));
    Store(data + 32, _mm_xor_si128(Load(data + 32), x2));
    Store(data + 48, _mm_xor_si128(Load(data + 48), x3));
    data += 16 * kLanes;
    blocks -= kLanes;
  }
  Store(counter, ctr);
}
