// sha1_x86.cpp - SHA-1 compression with the x86 SHA extensions
//
// The state is held as ABCD in one vector (A in the highest lane) and E in the
// highest lane of another; each SHA1RNDS4 does four rounds, SHA1NEXTE derives
// the next E from the ABCD of four rounds earlier and adds it to the message
// words, SHA1MSG1/SHA1MSG2 extend the message schedule four words at a time.
#include <immintrin.h>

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

// Byte shuffles that put message word 0 into the highest lane: from the
// block's bytes (each word big-endian), and from words already in host order.
alignas(16) const uint8_t kFromBytes[16] = {15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0};
alignas(16) const uint8_t kFromWords[16] = {12, 13, 14, 15, 8, 9, 10, 11, 4, 5, 6, 7, 0, 1, 2, 3};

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
  if constexpr (G == 19) e = previous;  // the final E comes from it, added in Compress
}

template <int... G>
TVX_SHA_INLINE void Groups(__m128i& abcd, __m128i& e, __m128i (&m)[4], std::integer_sequence<int, G...>) {
  (Group<G>(abcd, e, m), ...);
}

// The blocks at p, each loaded through the shuffle `order`, into hash.
TVX_SHA_TARGET void Compress(uint32_t* hash, const uint8_t* p, size_t blocks, const uint8_t* order) {
  const __m128i shuffle = _mm_load_si128(reinterpret_cast<const __m128i*>(order));
  __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(hash)), 0x1B);
  __m128i e0 = _mm_set_epi32(static_cast<int>(hash[4]), 0, 0, 0);
  for (; blocks > 0; --blocks, p += 64) {
    const __m128i abcdBefore = abcd;
    const __m128i eBefore = e0;
    __m128i m[4];
    for (int i = 0; i < 4; ++i) {
      m[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i)), shuffle);
    }
    __m128i e = _mm_add_epi32(e0, m[0]);
    Groups(abcd, e, m, std::make_integer_sequence<int, 20>());
    // E after 80 rounds is the rotated A of four rounds before the end.
    e0 = _mm_sha1nexte_epu32(e, eBefore);
    abcd = _mm_add_epi32(abcd, abcdBefore);
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(hash), _mm_shuffle_epi32(abcd, 0x1B));
  hash[4] = static_cast<uint32_t>(_mm_extract_epi32(e0, 3));
}

}  // namespace

void ZemSha1BlocksShaNi(uint32_t hash[5], const uint8_t* data, size_t blocks) {
  Compress(hash, data, blocks, kFromBytes);
}

void ZemSha1WordBlockShaNi(uint32_t hash[5], const uint32_t words[16]) {
  Compress(hash, reinterpret_cast<const uint8_t*>(words), 1, kFromWords);
}
