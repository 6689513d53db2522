// spool.cpp - memory pieces under a shared budget, with a temporary file behind them
#include "builder/spool.h"

#include <cstring>
#include <new>

#include "io/convert.h"

namespace {
// Memory pieces after the first: large enough that few are needed, small
// enough that the budget is used evenly.
constexpr size_t kPieceSize = 1 << 20;
// The first piece of an entry of unknown size.
constexpr size_t kDefaultFirstPiece = 64 * 1024;
}  // namespace

// The test and the addition happen under one lock, so two threads can't both be granted the last
// free bytes. A refusal changes nothing, and CZemSpool::Append then turns to its file.
bool CZemMemoryBudget::Take(uint64_t n) {
  lock_.Enter();
  const bool ok = used_ + n <= limit_;
  if (ok) used_ += n;
  lock_.Leave();
  return ok;
}

// n must equal an amount taken earlier, since nothing here stops used_ from going below zero.
void CZemMemoryBudget::Give(uint64_t n) {
  lock_.Enter();
  used_ -= n;
  lock_.Leave();
}

uint64_t CZemMemoryBudget::InUse() {
  lock_.Enter();
  const uint64_t n = used_;
  lock_.Leave();
  return n;
}

// The counter keeps names apart within this object, and the random digits keep them apart from
// other builds using the same base. A base of "OUT" gives a name such as "OUT.spool0-1a2b3c4d".
// Only the counter needs the lock.
std::u16string CZemSpoolFiles::NextName() {
  lock_.Enter();
  const uint32_t n = next_++;
  lock_.Leave();
  std::u16string name = base_ + u".spool";
  for (char c : std::to_string(n)) name += static_cast<char16_t>(c);
  uint8_t random[4] = {0, 0, 0, 0};
  zos::GenRandom(random, sizeof random);
  name += u'-';
  for (uint8_t b : random) {
    name += u"0123456789abcdef"[b >> 4];
    name += u"0123456789abcdef"[b & 15];
  }
  return name;
}

void CZemSpool::Init(CZemMemoryBudget* budget, CZemSpoolFiles* files, size_t firstPiece) {
  Release();
  budget_ = budget;
  files_ = files;
  // Caps the first piece at 1 MiB: 300 expected bytes get a piece of 300, 5 MiB get 1 MiB, and 0
  // (size unknown) gets 64 KiB.
  nextPiece_ = firstPiece ? (firstPiece < kPieceSize ? firstPiece : kPieceSize) : kDefaultFirstPiece;
}

bool CZemSpool::Append(const uint8_t* data, size_t n, uint32_t* systemError) {
  *systemError = 0;
  size_ += n;
  // Once the file exists, everything goes there. Memory then holds the start of the entry and the
  // file the rest, which is the order Drain reads them in.
  if (file_ != zos::kInvalidFile) return ToFile(data, n, systemError);
  while (n > 0) {
    if (pieces_.empty() || pieces_.back().used == pieces_.back().capacity) {
      const size_t want = nextPiece_;
      uint8_t* p = nullptr;
      // The whole capacity is charged to the budget, not just the bytes used, and Release returns
      // the same figure. If the allocation fails, the charge is undone at once.
      if (budget_ && budget_->Take(want)) {
        p = new (std::nothrow) uint8_t[want];
        if (!p) budget_->Give(want);
      }
      // A new piece is wanted only when the last one is full, so no gap is left in memory. data
      // and n have moved past the bytes already stored.
      if (!p) return ToFile(data, n, systemError);
      pieces_.push_back(Piece{p, want, 0});
      nextPiece_ = kPieceSize;
    }
    Piece& last = pieces_.back();
    const size_t k = n < last.capacity - last.used ? n : last.capacity - last.used;
    std::memcpy(last.data + last.used, data, k);
    last.used += k;
    data += k;
    n -= k;
  }
  return true;
}

bool CZemSpool::ToFile(const uint8_t* data, size_t n, uint32_t* systemError) {
  if (file_ == zos::kInvalidFile) {
    // The raw key is wiped on both paths; only the expanded schedule stays, until Release.
    uint8_t key[32];
    if (!zos::GenRandom(key, sizeof key) || !ZemAesSetEncryptKey(key, sizeof key, &fileKey_)) {
      ZemSecureZero(key, sizeof key);
      *systemError = zos::kErrGenFailure;
      return false;
    }
    ZemSecureZero(key, sizeof key);
    fileName_ = files_->NextName();
    file_ = zos::CreateFile(fileName_.c_str(), zos::kGenericRead | zos::kGenericWrite, zos::kShareNone,
                            zos::kCreateNew, zos::kFlagDeleteOnClose);
    if (file_ == zos::kInvalidFile) {
      *systemError = zos::GetLastError();
      fileName_.clear();
      return false;
    }
  }
  uint8_t buffer[65536];
  bool ok = true;
  while (n > 0) {
    const uint32_t part = static_cast<uint32_t>(n < sizeof buffer ? n : sizeof buffer);
    // The caller's bytes are const and the cipher works in place, so each part is encrypted in a
    // copy.
    std::memcpy(buffer, data, part);
    CipherFileBytes(buffer, part, fileBytes_);
    uint32_t written = 0;
    if (!zos::WriteFile(file_, buffer, part, &written) || written != part) {
      *systemError = zos::GetLastError() ? zos::GetLastError() : zos::kErrDiskFull;
      ok = false;
      break;
    }
    // fileBytes_ is also the cipher offset of the next part, so it must advance by exactly what
    // was written.
    fileBytes_ += part;
    data += part;
    n -= part;
  }
  ZemSecureZero(buffer, sizeof buffer);
  return ok;
}

void CZemSpool::CipherFileBytes(uint8_t* data, size_t n, uint64_t offset) const {
  uint8_t counter[16] = {0};
  uint8_t stream[16];
  while (n > 0) {
    // An offset needn't start on a block. Offset 20 gives block 1 and skip 4, so this round covers
    // at most 12 bytes and the next starts at block 2.
    const uint64_t block = offset / 16;
    const size_t skip = static_cast<size_t>(offset % 16);
    for (int i = 0; i < 8; ++i) counter[i] = static_cast<uint8_t>(block >> (8 * i));
    ZemAesEncryptBlock(fileKey_, counter, stream);
    const size_t k = n < 16 - skip ? n : 16 - skip;
    for (size_t i = 0; i < k; ++i) data[i] ^= stream[skip + i];
    data += k;
    n -= k;
    offset += k;
  }
  ZemSecureZero(stream, sizeof stream);
}

bool CZemSpool::RewindFile(uint32_t* systemError) {
  if (!zos::SetFilePointer(file_, 0, zos::kSeekBegin, nullptr)) {
    *systemError = zos::GetLastError();
    return false;
  }
  return true;
}

// Also run by Init and the destructor, so it must cope with an empty spool. Resetting fileBytes_
// restarts the counter at 0, which is sound because the next file draws a new key.
void CZemSpool::Release() {
  for (auto& p : pieces_) {
    delete[] p.data;
    if (budget_) budget_->Give(p.capacity);
  }
  pieces_.clear();
  if (file_ != zos::kInvalidFile) {
    // Deleted on close: the name is gone already.
    zos::CloseFile(file_);
    file_ = zos::kInvalidFile;
    ZemSecureZero(&fileKey_, sizeof fileKey_);
  }
  fileName_.clear();
  size_ = 0;
  fileBytes_ = 0;
}
