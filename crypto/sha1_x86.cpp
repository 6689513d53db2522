// sha1_x86.cpp - SHA-1 compression with the x86 SHA extensions
//
// The state is held as ABCD in one vector (A in the highest lane) and E in the
// highest lane of another; each SHA1RNDS4 does four rounds, SHA1NEXTE derives
// the next E from the ABCD of four rounds earlier and adds it to the message
// words, SHA1MSG1/SHA1MSG2 extend the message schedule four words at a time.
#include <immintrin.h>

#include <initializer_list>
#include <utility>

#include "crypto/instructions.h"

// Windows on 32-bit x86 promises only 4-byte stack alignment, while the
// compiler keeps vector spills in 16-byte aligned slots: the entry points
// align their own frame there.
#if defined(__i386__)
#define TVX_SHA_TARGET __attribute__((target("sha,ssse3,sse4.1"), force_align_arg_pointer))
#else
#define TVX_SHA_TARGET __attribute__((target("sha,ssse3,sse4.1")))
#endif
#define TVX_SHA_INLINE __attribute__((target("sha,ssse3,sse4.1"), always_inline)) inline

namespace {

// The byte shuffle that turns 16 bytes of a block (big-endian words) into
// four host-order words with the first in the highest lane.
alignas(16) const uint8_t kFromBytes[16] = {15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0};

// Four rounds, group G of 20, with the message words of the group in m[G % 4].
// Beside the rounds it moves the schedule on: the words of group G + 1 are
// finished (SHA1MSG2), group G + 2 takes its XOR term and group G + 3 its
// SHA1MSG1 term. The function immediate of SHA1RNDS4 changes every 5 groups.
template <int G>
TVX_SHA_INLINE void Group(__m128i& abcd, __m128i& e, __m128i (&m)[4]) {
  const __m128i previous = abcd;
  abcd = _mm_sha1rnds4_epu32(abcd, e, G / 5);
  if constexpr (G >= 3 && G <= 18) m[(G + 1) % 4] = _mm_sha1msg2_epu32(m[(G + 1) % 4], m[G % 4]);
  if constexpr (G >= 2 && G <= 17) m[(G + 2) % 4] = _mm_xor_si128(m[(G + 2) % 4], m[G % 4]);
  if constexpr (G >= 1 && G <= 16) m[(G + 3) % 4] = _mm_sha1msg1_epu32(m[(G + 3) % 4], m[G % 4]);
  if constexpr (G < 19) e = _mm_sha1nexte_epu32(previous, m[(G + 1) % 4]);
  if constexpr (G == 19) e = previous;  // the final E comes from it, added in Block
}

template <int... G>
TVX_SHA_INLINE void Groups(__m128i& abcd, __m128i& e, __m128i (&m)[4], std::integer_sequence<int, G...>) {
  (Group<G>(abcd, e, m), ...);
}

// One block of message words m into the chaining state (abcd, e), where e
// holds E in its highest lane and zeros below.
TVX_SHA_INLINE void Block(__m128i& abcd, __m128i& e, __m128i (&m)[4]) {
  const __m128i abcdBefore = abcd;
  const __m128i eBefore = e;
  __m128i x = _mm_add_epi32(e, m[0]);
  Groups(abcd, x, m, std::make_integer_sequence<int, 20>());
  // E after 80 rounds is the rotated A of four rounds before the end.
  e = _mm_sha1nexte_epu32(x, eBefore);
  abcd = _mm_add_epi32(abcd, abcdBefore);
}

TVX_SHA_INLINE __m128i LoadAbcd(const uint32_t* h) {
  return _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(h)), 0x1B);
}
TVX_SHA_INLINE __m128i LoadE(const uint32_t* h) { return _mm_set_epi32(static_cast<int>(h[4]), 0, 0, 0); }
TVX_SHA_INLINE void StoreState(uint32_t* h, __m128i abcd, __m128i e) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(h), _mm_shuffle_epi32(abcd, 0x1B));
  h[4] = static_cast<uint32_t>(_mm_extract_epi32(e, 3));
}

TVX_SHA_INLINE __m128i LoadMessage(const uint8_t* p, __m128i shuffle) {
  return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), shuffle);
}

// The message block of a 20-byte digest (abcd, e) hashed after one 64-byte
// block: the digest words, the padding bit, zeros and the bit count.
TVX_SHA_INLINE void DigestMessage(__m128i (&m)[4], __m128i abcd, __m128i e) {
  m[0] = abcd;
  m[1] = _mm_or_si128(e, _mm_set_epi32(0, static_cast<int>(0x80000000u), 0, 0));
  m[2] = _mm_setzero_si128();
  m[3] = _mm_set_epi32(0, 0, 0, (64 + 20) * 8);
}

}  // namespace

TVX_SHA_TARGET void ZemSha1BlocksShaNi(uint32_t hash[5], const uint8_t* p, size_t blocks) {
  const __m128i shuffle = _mm_load_si128(reinterpret_cast<const __m128i*>(kFromBytes));
  __m128i abcd = LoadAbcd(hash);
  __m128i e = LoadE(hash);
  for (; blocks > 0; --blocks, p += 64) {
    __m128i m[4] = {LoadMessage(p, shuffle), LoadMessage(p + 16, shuffle), LoadMessage(p + 32, shuffle),
                    LoadMessage(p + 48, shuffle)};
    Block(abcd, e, m);
  }
  StoreState(hash, abcd, e);
}

TVX_SHA_TARGET void ZemPbkdf2IterateShaNi(const uint32_t inner[5], const uint32_t outer[5],
                                          ZemPbkdf2Lane* lanes, size_t n, uint32_t iterations) {
  // Two chains at a time: each hash waits on its own SHA1RNDS4 results most
  // of the time, and the other chain's rounds fill the gaps. A lone last lane
  // is run twice over, and its copy is dropped.
  for (size_t l = 0; l < n; l += 2) {
    ZemPbkdf2Lane& a = lanes[l];
    ZemPbkdf2Lane& b = lanes[l + 1 < n ? l + 1 : l];
    __m128i uA = LoadAbcd(a.u), uEA = LoadE(a.u), tA = LoadAbcd(a.t), tEA = LoadE(a.t);
    __m128i uB = LoadAbcd(b.u), uEB = LoadE(b.u), tB = LoadAbcd(b.t), tEB = LoadE(b.t);
    for (uint32_t i = 1; i < iterations; ++i) {
      // The inner hash of the last U, then the outer hash of that digest.
      for (const uint32_t* keyed : {inner, outer}) {
        __m128i mA[4], mB[4];
        DigestMessage(mA, uA, uEA);
        DigestMessage(mB, uB, uEB);
        uA = uB = LoadAbcd(keyed);
        uEA = uEB = LoadE(keyed);
        Block(uA, uEA, mA);
        Block(uB, uEB, mB);
      }
      tA = _mm_xor_si128(tA, uA);
      tEA = _mm_xor_si128(tEA, uEA);
      tB = _mm_xor_si128(tB, uB);
      tEB = _mm_xor_si128(tEB, uEB);
    }
    StoreState(a.u, uA, uEA);
    StoreState(a.t, tA, tEA);
    if (&b != &a) {
      StoreState(b.u, uB, uEB);
      StoreState(b.t, tB, tEB);
    }
  }
}
