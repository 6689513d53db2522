// crc32.cpp - table-driven CRC-32, four bytes per step, in four lanes
//
// The standard table for the reflected polynomial, extended to four tables so
// that a 32-bit word is folded in per step (table k maps a byte that stands k
// places further into the word).
//
// One step depends on the one before it, so a single running value is bound
// by the latency of its table loads. Long buffers are therefore cut into four
// equal quarters whose CRC registers run side by side, each with the same
// word-wise step; the four registers are then joined into one. Joining uses
// the linearity of the CRC: the register after A then B equals the register
// after A, carried over |B| further bytes (a product with x^(8|B|) modulo the
// polynomial), combined by XOR with the register of B alone started from 0.
#include "crypto/crc32.h"

#include <cstring>

#include "crypto/crc_slices.h"

namespace {

constexpr uint32_t kPolynomial = 0xEDB88320u;  // 0x04C11DB7 bit-reversed

struct CrcTables {
  uint32_t v[4][256];
};

constexpr CrcTables MakeTables() {
  CrcTables t{};
  ZemMakeCrcSlices(kPolynomial, t.v, 4);
  return t;
}

constexpr CrcTables kTables = MakeTables();

// Polynomials modulo the CRC polynomial, in the reflected order of the
// register: bit 31 is x^0, bit 0 is x^31.
constexpr uint32_t kOne = 0x80000000u;

// a * b modulo the polynomial.
constexpr uint32_t MulMod(uint32_t a, uint32_t b) {
  uint32_t p = 0;
  for (uint32_t m = kOne; m != 0; m >>= 1) {
    if (a & m) p ^= b;
    b = (b & 1) ? (b >> 1) ^ kPolynomial : b >> 1;
  }
  return p;
}

// x^(8 * 2^k) modulo the polynomial for k = 0 .. 63: the shift over 2^k bytes.
struct ByteShifts {
  uint32_t v[64];
};

constexpr ByteShifts MakeByteShifts() {
  ByteShifts s{};
  s.v[0] = kOne >> 8;  // x^8
  for (int k = 1; k < 64; ++k) s.v[k] = MulMod(s.v[k - 1], s.v[k - 1]);
  return s;
}

constexpr ByteShifts kByteShifts = MakeByteShifts();

// x^(8n) modulo the polynomial: a register carried over n bytes of zeros is
// its product with this.
uint32_t ShiftOver(uint64_t n) {
  uint32_t r = kOne;
  for (int k = 0; n != 0; ++k, n >>= 1)
    if (n & 1) r = MulMod(r, kByteShifts.v[k]);
  return r;
}

inline uint32_t LoadLe32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// One word-wise step: the register after four more bytes of data.
inline uint32_t Step(uint32_t c, const uint8_t* p) {
  c ^= LoadLe32(p);
  return kTables.v[3][c & 0xFF] ^ kTables.v[2][(c >> 8) & 0xFF] ^ kTables.v[1][(c >> 16) & 0xFF] ^
         kTables.v[0][c >> 24];
}

// Below this, joining the lanes costs more than they save.
constexpr size_t kLaneMinimum = 1024;

}  // namespace

const uint32_t* ZemCrcTable() { return kTables.v[0]; }

uint32_t CrcUpdate(uint32_t crc, const void* data, size_t n) {
  if (!data) return 0;
  const auto* p = static_cast<const uint8_t*>(data);
  uint32_t c = ~crc;
  if (n >= kLaneMinimum) {
    const size_t quarter = (n / 16) * 4;  // whole words per lane
    const uint8_t* q1 = p + quarter;
    const uint8_t* q2 = q1 + quarter;
    const uint8_t* q3 = q2 + quarter;
    uint32_t c1 = 0, c2 = 0, c3 = 0;
    for (size_t i = 0; i < quarter; i += 4) {
      c = Step(c, p + i);
      c1 = Step(c1, q1 + i);
      c2 = Step(c2, q2 + i);
      c3 = Step(c3, q3 + i);
    }
    const uint32_t shift = ShiftOver(quarter);
    c = MulMod(MulMod(MulMod(c, shift) ^ c1, shift) ^ c2, shift) ^ c3;
    p += 4 * quarter;
    n -= 4 * quarter;
  }
  while (n >= 4) {
    c = Step(c, p);
    p += 4;
    n -= 4;
  }
  while (n--) c = kTables.v[0][(c ^ *p++) & 0xFF] ^ (c >> 8);
  return ~c;
}
