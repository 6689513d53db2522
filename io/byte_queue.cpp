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
  // Walk the old block in kStep pieces from its start, copy the held bytes
  // of each piece to where they go in the new block, and give the piece back
  // at once: the old and the new block are then never both in memory, and
  // growing does not double what the queue holds of the process's memory.
  // Held bytes at or behind head go to the start of the new block, the
  // wrapped ones (in front of head) behind them.
  const size_t end = head_ + held_;  // beyond capacity_ when the bytes wrap
  const size_t wrapped = end > capacity_ ? end - capacity_ : 0;
  for (size_t piece = 0; piece < capacity_; piece += kStep) {
    const size_t pieceEnd = piece + kStep;
    if (piece < wrapped) {
      const size_t to = pieceEnd < wrapped ? pieceEnd : wrapped;
      std::memcpy(bigger + (capacity_ - head_) + piece, memory_ + piece, to - piece);
    }
    const size_t from = piece > head_ ? piece : head_;
    const size_t to = pieceEnd < end ? pieceEnd : end;
    if (from < to) std::memcpy(bigger + (from - head_), memory_ + from, to - from);
    zos::PageDiscard(memory_, piece, kStep);
  }
  zos::PageFree(memory_, capacity_);
  memory_ = bigger;
  capacity_ += extra;
  head_ = 0;
  tail_ = held_;
  return true;
}

bool CZemByteQueue::Prepare(size_t n) {
  if (n == 0) return true;
  if (!memory_) return false;
  return n < capacity_ - held_ || Grow(n);
}

void CZemByteQueue::Fill(const void* data, size_t n) {
  if (n == 0) return;
  const auto* src = static_cast<const uint8_t*>(data);
  const size_t first = n < capacity_ - tail_ ? n : capacity_ - tail_;
  std::memcpy(memory_ + tail_, src, first);
  std::memcpy(memory_, src + first, n - first);
}

void CZemByteQueue::Commit(size_t n) {
  if (n == 0) return;
  tail_ = (tail_ + n) % capacity_;
  held_ += n;
}

bool CZemByteQueue::Append(const void* data, size_t n) {
  if (!Prepare(n)) return false;
  Fill(data, n);
  Commit(n);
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
