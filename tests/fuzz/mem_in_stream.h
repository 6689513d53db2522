// mem_in_stream.h - an input stream over bytes in memory (for the fuzz target)
#pragma once

#include <cstring>

#include "io/streams.h"

// Serves reads from a block of bytes in memory through one position that reads and seeks move. The
// block is borrowed, not copied, so it must outlive the stream. Read is built on ReadPartial,
// which also runs the filter if one is set. Opening and writing are refused, and Close changes
// nothing, so reading can go on after it.
class CZemMemInStream : public IZemInStream, public CZemUnknownImp {
 public:
  CZemMemInStream(const uint8_t* data, size_t size) : data_(data), size_(static_cast<int64_t>(size)) {}
  ZemHResult QueryInterface(const ZemIid& iid, void** out) override {
    static const ZemIid* const kIds[] = {&IID_IZemInStream};
    return ZemQueryInterface(this, iid, out, kIds, 1);
  }
  uint32_t AddRef() override { return AddRefImpl(); }
  uint32_t Release() override { return ReleaseImpl(); }
  bool Open(const char16_t*) override { return false; }
  bool OpenNarrow(const char*, uint32_t) override { return false; }
  // Fails on a short read, yet what was there is still copied and consumed: asking for 16 bytes
  // with 10 left fills 10 and leaves the position at the end.
  bool Read(void* buffer, uint32_t n) override {
    uint32_t got = 0;
    if (n == 0) return true;
    return ReadPartial(buffer, n, &got) && got == n;
  }
  bool ReadPartial(void* buffer, uint32_t n, uint32_t* count) override {
    if (count) *count = 0;
    if (n == 0) return true;
    if (pos_ < 0 || pos_ >= size_) return false;
    int64_t left = size_ - pos_;
    uint32_t m = left < n ? static_cast<uint32_t>(left) : n;
    std::memcpy(buffer, data_ + pos_, m);
    // Works in the caller's buffer, so the source bytes stay unchanged.
    if (filter_) filter_->Filter(static_cast<uint8_t*>(buffer), m);
    pos_ += m;
    if (count) *count = m;
    return true;
  }
  int64_t Seek(int64_t offset, uint32_t origin) override {
    // An unknown origin keeps the position, as does a negative target. A target past the end is
    // accepted, and the next non-empty read fails.
    int64_t t = origin == 0 ? offset : origin == 1 ? pos_ + offset : origin == 2 ? size_ + offset : pos_;
    if (t >= 0) pos_ = t;
    return pos_;
  }
  int64_t GetPosition() override { return pos_; }
  int64_t GetSize() override { return size_; }
  bool Close() override { return true; }
  bool IsEnd() override { return pos_ >= size_; }
  const char16_t* GetPath() override { return u"memory"; }
  void SetFilter(IZemStreamFilter* f) override { filter_ = f; }
  void FreeBuffer() override {}
  bool IsOpen() override { return true; }
  bool IsWritable() override { return false; }
  bool Write(const void*, uint32_t) override { return false; }
  uint32_t GetErrorCode() override { return 0; }

 private:
  const uint8_t* data_;
  int64_t size_;
  int64_t pos_ = 0;
  IZemStreamFilter* filter_ = nullptr;
};
