// mem_in_stream.h - an input stream over bytes in memory
//
// Reads a caller's buffer, which must outlive the stream (nothing is
// copied). Seek follows the file stream's rules: origin 0 from the start,
// 1 from the position, 2 from the end; a target before the start leaves the
// position where it was. A read at or past the end fails.
#pragma once

#include <cstring>

#include "io/in_stream_base.h"

class CZemMemInStream : public CZemInStreamBase {
 public:
  CZemMemInStream(const uint8_t* data, size_t size) : data_(data), size_(static_cast<int64_t>(size)) {}

  bool ReadPartial(void* buffer, uint32_t n, uint32_t* count) override {
    if (count) *count = 0;
    if (n == 0) return true;
    if (pos_ < 0 || pos_ >= size_) return false;
    const int64_t left = size_ - pos_;
    const uint32_t m = left < n ? static_cast<uint32_t>(left) : n;
    std::memcpy(buffer, data_ + pos_, m);
    pos_ += m;
    if (count) *count = m;
    return true;
  }
  int64_t Seek(int64_t offset, uint32_t origin) override {
    const int64_t t = origin == 0   ? offset
                      : origin == 1 ? pos_ + offset
                      : origin == 2 ? size_ + offset
                                    : pos_;
    if (t >= 0) pos_ = t;
    return pos_;
  }
  int64_t GetSize() override { return size_; }
  const char16_t* GetPath() override { return u"memory"; }

 private:
  const uint8_t* data_;
  int64_t size_;
  int64_t pos_ = 0;
};
