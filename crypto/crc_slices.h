// crc_slices.h - slicing tables of a reflected CRC
//
// Table 0 maps a byte to the register it leaves (the register starting at 0);
// table k maps the same byte followed by k zero bytes. With them a CRC folds
// several bytes per step. The stub fills liblzma's CRC-32 and CRC-64 tables
// with this at start-up instead of carrying them in its file.
#pragma once

#include <cstddef>
#include <cstdint>

template <typename T>
constexpr void ZemMakeCrcSlices(T polynomial, T (*tables)[256], size_t count) {
  for (size_t k = 0; k < count; ++k) {
    for (uint32_t b = 0; b < 256; ++b) {
      T r = k == 0 ? static_cast<T>(b) : tables[k - 1][b];
      for (int bit = 0; bit < 8; ++bit) r = (r & 1) ? (r >> 1) ^ polynomial : r >> 1;
      tables[k][b] = r;
    }
  }
}
