// spool.h - an entry's stored bytes between the thread that makes them and the writer
//
// The compressing threads run ahead of the writer, which writes the entries
// in input order; what they make waits in a spool: memory pieces taken from a
// budget shared by all spools, and, once the budget is spent, a temporary
// file beside the output that takes the rest.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "crypto/aes.h"
#include "platform/os.h"

// The memory all spools of a build may hold together. Thread-safe.
class CZemMemoryBudget {
 public:
  explicit CZemMemoryBudget(uint64_t limit) : limit_(limit) {}
  CZemMemoryBudget(const CZemMemoryBudget&) = delete;
  CZemMemoryBudget& operator=(const CZemMemoryBudget&) = delete;

  // Takes n bytes when they fit in what is left; false (nothing taken) otherwise.
  bool Take(uint64_t n);
  void Give(uint64_t n);
  uint64_t InUse();
  uint64_t Limit() const { return limit_; }

 private:
  zos::CriticalSection lock_;
  uint64_t limit_;
  uint64_t used_ = 0;
};

// Where spools put the bytes that do not fit in memory: temporary files named
// base + ".spool" + a number and random digits, created new (a name that
// exists, a planted link among them, is never opened), private and deleted
// on close, so that they go on every exit of the process. Thread-safe.
class CZemSpoolFiles {
 public:
  explicit CZemSpoolFiles(std::u16string base) : base_(std::move(base)) {}
  CZemSpoolFiles(const CZemSpoolFiles&) = delete;
  CZemSpoolFiles& operator=(const CZemSpoolFiles&) = delete;
  // A new name nobody else uses.
  std::u16string NextName();

 private:
  zos::CriticalSection lock_;
  std::u16string base_;
  uint32_t next_ = 0;
};

// One entry's bytes, in order. Filled by one thread, then read and released
// by another (the hand-over is the caller's, under its own lock).
class CZemSpool {
 public:
  CZemSpool() = default;
  ~CZemSpool() { Release(); }
  CZemSpool(const CZemSpool&) = delete;
  CZemSpool& operator=(const CZemSpool&) = delete;

  // Sets where the spool takes memory and files from; firstPiece is the size
  // of the first memory piece (the bytes expected, when they are known).
  void Init(CZemMemoryBudget* budget, CZemSpoolFiles* files, size_t firstPiece);
  // Appends n bytes: to memory while the budget allows, then to the file.
  // False with *systemError when the file cannot be created or written.
  bool Append(const uint8_t* data, size_t n, uint32_t* systemError);
  uint64_t Size() const { return size_; }
  // True while every byte is in memory, which Transform may change in place.
  bool InMemory() const { return file_ == zos::kInvalidFile; }
  // Applies f to the memory pieces in order (InMemory spools only).
  template <class F>
  void Transform(F f) {
    for (auto& p : pieces_) f(p.data, p.used);
  }
  // Gives the bytes in order to sink(data, n), which returns false to stop.
  // The file part is read back in pieces of the given buffer. False with
  // *systemError when the file cannot be read, or when sink stopped (then
  // *systemError is 0).
  template <class F>
  bool Drain(F sink, uint8_t* buffer, size_t bufferSize, uint32_t* systemError);
  // Frees the memory (back to the budget) and deletes the file.
  void Release();

 private:
  struct Piece {
    uint8_t* data;
    size_t capacity;
    size_t used;
  };
  bool ToFile(const uint8_t* data, size_t n, uint32_t* systemError);
  bool RewindFile(uint32_t* systemError);
  // The file part is encrypted with a key of the spool's own, drawn when the
  // file is made and never written anywhere: the file holds no byte of the
  // entry as it will be stored (before the entry's own encryption, that is
  // the plaintext). Counter mode at the byte's offset in the file, so the
  // same call encrypts and decrypts.
  void CipherFileBytes(uint8_t* data, size_t n, uint64_t offset) const;
  ZemAesKeySchedule fileKey_{};

  CZemMemoryBudget* budget_ = nullptr;
  CZemSpoolFiles* files_ = nullptr;
  size_t nextPiece_ = 0;
  std::vector<Piece> pieces_;
  uint64_t size_ = 0;
  zos::FileHandle file_ = zos::kInvalidFile;
  std::u16string fileName_;
  uint64_t fileBytes_ = 0;
};

template <class F>
bool CZemSpool::Drain(F sink, uint8_t* buffer, size_t bufferSize, uint32_t* systemError) {
  *systemError = 0;
  for (auto& p : pieces_)
    if (p.used && !sink(p.data, p.used)) return false;
  if (file_ == zos::kInvalidFile) return true;
  if (!RewindFile(systemError)) return false;
  uint64_t left = fileBytes_;
  while (left > 0) {
    const uint32_t want = static_cast<uint32_t>(left < bufferSize ? left : bufferSize);
    uint32_t got = 0;
    if (!zos::ReadFile(file_, buffer, want, &got)) {
      *systemError = zos::GetLastError();
      return false;
    }
    if (got != want) {
      *systemError = zos::kErrHandleEof;
      return false;
    }
    CipherFileBytes(buffer, got, fileBytes_ - left);
    if (!sink(buffer, got)) return false;
    left -= got;
  }
  return true;
}
