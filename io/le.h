// le.h - little-endian fields of fixed records, decoded from and written to bytes
//
// ZemLe16/32/64 read a field at p. ZemPutLe16/32/64 store one at b[at] of a
// buffer that already holds it; ZemAppendLe16/32/64 add one at the end of
// a growable byte container (std::vector<uint8_t>, std::string). Values are
// cut to the field's width.
#pragma once

#include <cstddef>
#include <cstdint>

inline uint16_t ZemLe16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t ZemLe32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline uint64_t ZemLe64(const uint8_t* p) {
  return static_cast<uint64_t>(ZemLe32(p)) | (static_cast<uint64_t>(ZemLe32(p + 4)) << 32);
}

template <class Bytes>
void ZemPutLe16(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 2; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
template <class Bytes>
void ZemPutLe32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
template <class Bytes>
void ZemPutLe64(Bytes& b, size_t at, uint64_t v) {
  for (int i = 0; i < 8; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

template <class Bytes>
void ZemAppendLe16(Bytes& b, uint32_t v) {
  for (int i = 0; i < 2; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
template <class Bytes>
void ZemAppendLe32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
template <class Bytes>
void ZemAppendLe64(Bytes& b, uint64_t v) {
  for (int i = 0; i < 8; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
