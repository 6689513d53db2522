// buf_out_file_stream.h - the output file stream with a writer thread
//
// CZemBufOutFileStream takes the data of large entries (above 5 MiB, or of
// unknown size) into a queue in page memory and writes it to the file from a
// writer thread of its own, so that decoding and disk writes overlap. Write
// lets decoding run up to kQueueLimit bytes ahead of the disk and then waits;
// the writer writes whole kChunk pieces while data keeps coming, and the rest
// when Flush or Close asks for it. A single Write above kQueueLimit drains the
// queue and goes straight to the file.
//
// Threads: the caller's thread (the producer) calls every operation; the
// writer thread runs from Open to Close and only takes from the queue and
// writes to the file. They share the queue, stop and finishing under one
// critical section, three auto-reset events, and the failure flag and error
// (atomics, written by the writer only, 0 -> 1 while a file is open).
//
// Failures: a failed write in the writer is remembered; every later Write and
// Flush gives false, Close gives false and does not stamp the times, and
// GetErrorCode gives the system error (112 for a full disk) until the next
// Open. Bytes accepted before the failure reach the file in order. When the
// queue's memory, the chunk buffer, an event or the thread cannot be had, Open
// fails with ERROR_NOT_ENOUGH_MEMORY, so no byte is ever accepted that could
// not be written.
//
// Created with reference count 0 (see io/streams.h).
#pragma once

#include <atomic>
#include <cstdint>

#include "io/byte_queue.h"
#include "io/out_file_base.h"
#include "platform/os.h"

class CZemBufOutFileStream : public CZemOutFileBase {
 public:
  // Bytes the queue may hold before Write waits for the writer (4 MiB); also
  // the size above which a single Write bypasses the queue.
  static constexpr uint32_t kQueueLimit = 0x400000;
  // Bytes the writer takes and writes at a time (32 KiB).
  static constexpr uint32_t kChunk = 0x8000;
  // Polls of kWaitStepMs that Write waits while the writer makes no progress
  // (about 30 s) before it gives up.
  static constexpr int kStallPolls = 3000;
  static constexpr uint32_t kWaitStepMs = 10;
  // Room below the queue limit at which the writer wakes a waiting Write
  // (1 MiB).
  static constexpr uint32_t kWakeRoom = 0x100000;

  // Only the long-path flag of the options is read; they must outlive the
  // stream and may be null. Allocates the queue's first block.
  explicit CZemBufOutFileStream(const ZemStreamOptions* options);
  // Close(false), then frees the queue, the chunk buffer, the events and the
  // lock.
  ~CZemBufOutFileStream() override;

  // As the direct stream's Open, then starts the writer thread. False with
  // *error = ERROR_NOT_ENOUGH_MEMORY when the queue, the chunk buffer, an event
  // or the thread cannot be had (a file already created is removed again).
  bool Open(const char16_t* path, uint32_t* error, char16_t* usedPath, uint32_t usedPathSize) override;
  // Queues n bytes (n > kQueueLimit: Flush, then one WriteFile straight to the
  // file). False when the writer has failed, the stream is not open, the queue
  // cannot grow, or the writer made no progress for kStallPolls polls; the
  // bytes of a false Write are not counted in the position.
  bool Write(const void* data, uint32_t n) override;
  bool WriteByte(uint8_t b) override;
  // Waits until the writer has written everything queued. False when the
  // writer has failed (before or during the wait).
  bool Flush() override;
  // Drains the queue, ends the writer, stamps the times unless the writer
  // failed, closes and keeps the file; with deleteFile removes it instead. A
  // file replacing an old one is removed too when the writer had failed or it
  // could not take the old file's place (the old file stays). False in those
  // two failures; true when no file was open.
  bool Close(bool deleteFile) override;
  // The writer's system error; 0 after Open until a write fails.
  uint32_t GetErrorCode() override { return error_.load(std::memory_order_acquire); }
  // Flush, then moves the file pointer; the new position, or the old one when
  // the flush or the move failed; -1 when closed.
  int64_t Seek(int64_t position) override;
  // Bytes accepted since Open (or the last Seek target); -1 when closed.
  int64_t GetPosition() override;

 private:
  static unsigned WriterMain(void* self);
  void RunWriter();
  void StopWriter();
  // Records the first failed write (writer thread, or the producer for a
  // write that bypassed the queue).
  void NoteFailure(uint32_t error);
  bool Failed() const { return failed_.load(std::memory_order_acquire) != 0; }

  // The writer thread; null when none runs. Caller's thread only: the writer
  // thread must not modify this.
  zos::Thread* writer_ = nullptr;
  // Guarded by lock_. Set by Close; the writer drains the queue and ends.
  uint32_t stop_ = 0;
  // Guarded by lock_. Set by Flush; cleared by Write and by the writer once
  // the queue is empty or a write failed.
  uint32_t finishing_ = 0;
  // Guarded by lock_: the caller's thread appends, the writer takes. One
  // exception: the caller's thread copies new bytes into the free space behind
  // the held ones without the lock (Prepare, Fill, Commit), because the writer
  // never reads there and only the caller's thread moves or grows the memory.
  CZemByteQueue queue_;
  zos::CriticalSection lock_;
  // Set after each append that leaves a whole chunk queued, and by Flush and
  // Close; the writer waits on it when idle.
  zos::Event dataEvent_;
  // Reset by Flush under the lock; set by the writer when a flush is done.
  zos::Event drainedEvent_;
  // Set by the writer after a chunk taken leaves kWakeRoom bytes free below
  // the limit; Write waits on it while the queue is over its limit.
  zos::Event spaceEvent_;
  // Written by the writer thread (and by a failed bypassing Write while the
  // writer is idle): 0 -> 1 on the first failed write; cleared by Close after
  // the writer has ended and by Open before it starts.
  std::atomic<uint32_t> failed_{0};
  // The system error of that write; stored before failed_ is set, read by the
  // caller's thread. Stays readable after Close until the next Open.
  std::atomic<uint32_t> error_{0};
  // The base's handle_ is set by Open before the writer starts and closed by
  // Close after it has ended. The writer thread writes through it while it
  // runs but must not modify it; the caller's thread uses it only when the
  // queue is drained (Flush) or the writer has ended. Everything else of the
  // base is the caller's thread's alone.
  // Caller's thread only: the writer thread must not touch this.
  uint64_t position_ = 0;
  // kChunk bytes of page memory, allocated by the caller's thread in Open and
  // kept until destruction; only the writer thread uses it, while it runs.
  uint8_t* chunk_ = nullptr;
};
