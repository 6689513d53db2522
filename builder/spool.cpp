// spool.cpp - memory pieces under a shared budget, with a temporary file behind them
#include "builder/spool.h"

#include <cstring>
#include <new>

namespace {
// Memory pieces after the first: large enough that few are needed, small
// enough that the budget is used evenly.
constexpr size_t kPieceSize = 1 << 20;
// The first piece of an entry of unknown size.
constexpr size_t kDefaultFirstPiece = 64 * 1024;
}  // namespace

bool CZemMemoryBudget::Take(uint64_t n) {
  lock_.Enter();
  const bool ok = used_ + n <= limit_;
  if (ok) used_ += n;
  lock_.Leave();
  return ok;
}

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

std::u16string CZemSpoolFiles::NextName() {
  lock_.Enter();
  const uint32_t n = next_++;
  lock_.Leave();
  std::u16string name = base_ + u".spool";
  for (char c : std::to_string(n)) name += static_cast<char16_t>(c);
  return name;
}

void CZemSpool::Init(CZemMemoryBudget* budget, CZemSpoolFiles* files, size_t firstPiece) {
  Release();
  budget_ = budget;
  files_ = files;
  nextPiece_ = firstPiece ? (firstPiece < kPieceSize ? firstPiece : kPieceSize) : kDefaultFirstPiece;
}

bool CZemSpool::Append(const uint8_t* data, size_t n, uint32_t* systemError) {
  *systemError = 0;
  size_ += n;
  if (file_ != zos::kInvalidFile) return ToFile(data, n, systemError);
  while (n > 0) {
    if (pieces_.empty() || pieces_.back().used == pieces_.back().capacity) {
      const size_t want = nextPiece_;
      uint8_t* p = nullptr;
      if (budget_ && budget_->Take(want)) {
        p = new (std::nothrow) uint8_t[want];
        if (!p) budget_->Give(want);
      }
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
    fileName_ = files_->NextName();
    file_ = zos::CreateFile(fileName_.c_str(), zos::kGenericRead | zos::kGenericWrite, zos::kShareNone,
                            zos::kCreateAlways, 0);
    if (file_ == zos::kInvalidFile) {
      *systemError = zos::GetLastError();
      fileName_.clear();
      return false;
    }
  }
  while (n > 0) {
    const uint32_t part = static_cast<uint32_t>(n < (1u << 30) ? n : (1u << 30));
    uint32_t written = 0;
    if (!zos::WriteFile(file_, data, part, &written) || written != part) {
      *systemError = zos::GetLastError() ? zos::GetLastError() : zos::kErrDiskFull;
      return false;
    }
    fileBytes_ += part;
    data += part;
    n -= part;
  }
  return true;
}

bool CZemSpool::RewindFile(uint32_t* systemError) {
  if (!zos::SetFilePointer(file_, 0, zos::kSeekBegin, nullptr)) {
    *systemError = zos::GetLastError();
    return false;
  }
  return true;
}

void CZemSpool::Release() {
  for (auto& p : pieces_) {
    delete[] p.data;
    if (budget_) budget_->Give(p.capacity);
  }
  pieces_.clear();
  if (file_ != zos::kInvalidFile) {
    zos::CloseFile(file_);
    zos::DeleteFile(fileName_.c_str());
    file_ = zos::kInvalidFile;
  }
  fileName_.clear();
  size_ = 0;
  fileBytes_ = 0;
}
