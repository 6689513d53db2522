// byte_queue.h - the growable ring buffer behind the buffered output stream
//
// Bytes go in at the tail and come out at the head in the order they went
// in. The memory comes from the system's page allocator (committed,
// read-write) and grows in steps of 64 KiB; the held bytes are copied only
// when it grows, piece by piece, and each piece of the old block is given back
// as soon as it is copied, so that growing never needs both blocks in memory.
// The queue never becomes completely full, so head == tail always means
// empty. Not thread-safe: the buffered stream guards it with its lock.
#pragma once

#include <cstddef>
#include <cstdint>

class CZemByteQueue {
 public:
  // Growth step and first size: 64 KiB, the allocation granularity of
  // VirtualAlloc.
  static constexpr size_t kStep = 65536;

  // Allocates the first block of kStep bytes; when that fails the queue has
  // no memory (HasMemory() false) and every Append fails until Reserve()
  // succeeds.
  CZemByteQueue();
  ~CZemByteQueue();
  CZemByteQueue(const CZemByteQueue&) = delete;
  CZemByteQueue& operator=(const CZemByteQueue&) = delete;

  // Allocates the first block if there is none; false when it cannot be had.
  bool Reserve();
  bool HasMemory() const { return memory_ != nullptr; }

  // Appends n bytes, growing first when they would not leave the queue with a
  // free byte. False (the queue unchanged) when there is no memory or the
  // larger block cannot be had. n = 0 appends nothing and succeeds.
  bool Append(const void* data, size_t n);
  // Append in three steps, for a producer that copies outside the lock while
  // a consumer takes: Prepare (under the lock) grows the queue so that n more
  // bytes fit, as Append would; Fill copies them behind the held bytes
  // without making them visible (the region is free, so taking does not touch
  // it); Commit (under the lock) appends them. Only one producer may use
  // these, and nothing else may change the queue between Prepare and Commit
  // except Take.
  bool Prepare(size_t n);
  void Fill(const void* data, size_t n);
  void Commit(size_t n);
  // Moves the n oldest bytes into out; 0 < n <= Held(), anything else does
  // nothing.
  void Take(void* out, size_t n);

  size_t Held() const { return held_; }
  size_t Capacity() const { return capacity_; }

 private:
  bool Grow(size_t n);

  uint8_t* memory_ = nullptr;
  size_t capacity_ = 0;
  size_t head_ = 0;  // offset of the oldest byte
  size_t tail_ = 0;  // offset where the next byte goes
  size_t held_ = 0;
};
