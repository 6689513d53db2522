// byte_queue.cpp - the growable ring buffer of the buffered output stream
#include "io/byte_queue.h"

#include <cstring>

#include "platform/os.h"

CZemByteQueue::CZemByteQueue() { Reserve(); }

CZemByteQueue::~CZemByteQueue() { zos::PageFree(memory_, capacity_); }

bool CZemByteQueue::Reserve() {
  if (memory_) return true;
  memory_ = static_cast<uint8_t*>(zos::PageAlloc(kStep));
  if (!memory_) return false;
  capacity_ = kStep;
  head_ = tail_ = held_ = 0;
  return true;
}

bool CZemByteQueue::Grow(size_t n) {
  const size_t need = held_ + n - capacity_;
  const size_t extra = need < kStep ? kStep : kStep * (need / kStep + 1);
  auto* bigger = static_cast<uint8_t*>(zos::PageAlloc(capacity_ + extra));
  if (!bigger) return false;
  if (held_ > 0) {
    const size_t first = held_ < capacity_ - head_ ? held_ : capacity_ - head_;
    std::memcpy(bigger, memory_ + head_, first);
    std::memcpy(bigger + first, memory_, held_ - first);
  }
  zos::PageFree(memory_, capacity_);
  memory_ = bigger;
  capacity_ += extra;
  head_ = 0;
  tail_ = held_;
  return true;
}

bool CZemByteQueue::Append(const void* data, size_t n) {
  if (n == 0) return true;
  if (!memory_) return false;
  if (n >= capacity_ - held_ && !Grow(n)) return false;
  const auto* src = static_cast<const uint8_t*>(data);
  const size_t first = n < capacity_ - tail_ ? n : capacity_ - tail_;
  std::memcpy(memory_ + tail_, src, first);
  std::memcpy(memory_, src + first, n - first);
  tail_ = (tail_ + n) % capacity_;
  held_ += n;
  return true;
}

void CZemByteQueue::Take(void* out, size_t n) {
  if (n == 0 || n > held_) return;
  auto* dst = static_cast<uint8_t*>(out);
  const size_t first = n < capacity_ - head_ ? n : capacity_ - head_;
  std::memcpy(dst, memory_ + head_, first);
  std::memcpy(dst + first, memory_, n - first);
  head_ = (head_ + n) % capacity_;
  held_ -= n;
}
