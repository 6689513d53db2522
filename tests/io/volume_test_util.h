// volume_test_util.h - synthetic volume files with the signatures of the split formats
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "io/le.h"
#include "io/streams.h"
#include "tests/support/test_util.h"

namespace tvx_vol {

using tvx_test::Bytes;

// `head` followed by pattern bytes up to `size` bytes in all.
inline Bytes Padded(const Bytes& head, size_t size, uint32_t seed = 7) {
  Bytes b = tvx_test::Pattern(size, seed);
  std::memcpy(b.data(), head.data(), head.size() < size ? head.size() : size);
  return b;
}

inline Bytes Sig(const char* s, size_t n) { return Bytes(s, s + n); }

// An ALZ volume: "ALZ" 01 at the start and "CLZ" 03 in its last four bytes.
inline Bytes Alz(size_t size, uint32_t seed = 11) {
  Bytes b = Padded(Sig("ALZ\x01", 4), size, seed);
  std::memcpy(&b[size - 4], "CLZ\x03", 4);
  return b;
}

// An EGG header: "EGGA" and the magic 0x24F5A262 at offset 14.
inline Bytes Egg(size_t size, uint32_t seed = 12) {
  Bytes b = Padded(Sig("EGGA", 4), size, seed);
  ZemPutLe32(b, 14, 0x24F5A262);
  return b;
}

// RAR 4: the 7-byte marker, then the main header with `flags` at offset 10.
inline Bytes Rar4(uint16_t flags, size_t size = 64) {
  Bytes b = Padded(Sig("Rar!\x1A\x07\x00", 7), size, 13);
  ZemPutLe16(b, 10, flags);
  return b;
}

// RAR 5: signature, header CRC, then header size, type, header flags 0 and
// the archive flags as one-byte variable-length integers.
inline Bytes Rar5(uint8_t type, uint8_t archiveFlags, size_t size = 64) {
  Bytes b = Padded(Sig("Rar!\x1A\x07\x01\x00", 8), size, 14);
  ZemPutLe32(b, 8, 0);
  b[12] = 0x0A;
  b[13] = type;
  b[14] = 0;
  b[15] = archiveFlags;
  return b;
}

// ARJ main header: 60 EA and the archive flags in byte 8 (0x04: a volume).
inline Bytes Arj(uint8_t flags, size_t size = 64) {
  Bytes b = Padded(Bytes{0x60, 0xEA}, size, 15);
  b[8] = flags;
  return b;
}

// An ISZ header of 48 bytes: "IsZ!", segment number 0 at 34, a non-zero
// segment size at 39.
inline Bytes Isz(size_t size = 96) {
  Bytes b = Padded(Sig("IsZ!", 4), size, 16);
  b[34] = 0;
  ZemPutLe32(b, 39, 0x10000);
  return b;
}

// A cabinet header: "MSCF", the cabinet size at 8 (0: the whole file), the
// flags at 30; with flag 0x0004 a reserve of `reserve` bytes; with 0x0001 the
// previous cabinet's and disk's names; with 0x0002 the next ones.
inline Bytes Cab(uint16_t flags, const std::string& prev, const std::string& next, size_t size,
                 uint32_t cabSize = 0, uint16_t reserve = 0) {
  Bytes b(36, 0);
  std::memcpy(b.data(), "MSCF", 4);
  ZemPutLe16(b, 30, flags);
  if (flags & 0x0004) {
    Bytes r(4 + reserve, 0xEE);
    ZemPutLe16(r, 0, reserve);
    r[2] = r[3] = 0;
    b.insert(b.end(), r.begin(), r.end());
  }
  auto addString = [&b](const std::string& s) {
    b.insert(b.end(), s.begin(), s.end());
    b.push_back(0);
  };
  if (flags & 0x0001) {
    addString(prev);
    addString("disk 1");
  }
  if (flags & 0x0002) {
    addString(next);
    addString("disk 2");
  }
  Bytes out = Padded(b, size > b.size() ? size : b.size(), 17);
  ZemPutLe32(out, 8, cabSize ? cabSize : static_cast<uint32_t>(out.size()));
  return out;
}

// A PE image whose section data ends at 0x400, followed by `tail`.
inline Bytes ImageWith(const Bytes& tail) {
  Bytes b = tvx_test::MakePeImage({{".text", 0x200, 0x200}});
  b.insert(b.end(), tail.begin(), tail.end());
  return b;
}
constexpr int64_t kImageEnd = 0x400;

// Everything the stream delivers from its position on, read in chunks of the
// given sizes in turn.
inline Bytes ReadRest(IZemInStream* s, const std::vector<uint32_t>& chunks) {
  Bytes out;
  for (size_t i = 0;; ++i) {
    uint32_t n = chunks[i % chunks.size()];
    Bytes buf(n);
    uint32_t got = 0;
    if (!s->ReadPartial(buf.data(), n, &got)) break;
    out.insert(out.end(), buf.begin(), buf.begin() + got);
    if (got < n) break;
  }
  return out;
}

inline Bytes Slice(const Bytes& b, size_t from, size_t to) {
  return Bytes(b.begin() + static_cast<std::ptrdiff_t>(from), b.begin() + static_cast<std::ptrdiff_t>(to));
}

inline Bytes Join(const std::vector<Bytes>& parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

}  // namespace tvx_vol
