// bounded_in_stream.cpp - a stream cut off at a limit
#include "io/bounded_in_stream.h"

// Limits another stream by checking its position before each read. No position is kept here, so
// moving the inner stream directly moves this view too. Seek may go past the limit; the reads then
// refuse.
CZemBoundedInStream::CZemBoundedInStream(IZemInStream* inner, int64_t limit) : inner_(inner), limit_(limit) {
  inner_->AddRef();
  const int64_t size = inner_->GetSize();
  if (limit_ > size) limit_ = size;
  // Comes after the cut to size, so a negative size also ends as 0.
  if (limit_ < 0) limit_ = 0;
}

CZemBoundedInStream::~CZemBoundedInStream() { inner_->Release(); }

ZemHResult CZemBoundedInStream::QueryInterface(const ZemIid& iid, void** out) {
  static const ZemIid* const kIds[] = {&IID_IZemInStream};
  return ZemQueryInterface(this, iid, out, kIds, 1);
}

bool CZemBoundedInStream::Read(void* buffer, uint32_t n) {
  const int64_t at = inner_->GetPosition();
  // Compares with the bytes left, since at + n could overflow.
  if (at < 0 || at > limit_ || static_cast<int64_t>(n) > limit_ - at) return false;
  return inner_->Read(buffer, n);
}

bool CZemBoundedInStream::ReadPartial(void* buffer, uint32_t n, uint32_t* count) {
  if (count) *count = 0;
  const int64_t at = inner_->GetPosition();
  if (at < 0 || at >= limit_) return n == 0;
  const int64_t left = limit_ - at;
  if (static_cast<int64_t>(n) > left) n = static_cast<uint32_t>(left);
  return inner_->ReadPartial(buffer, n, count);
}

int64_t CZemBoundedInStream::Seek(int64_t offset, uint32_t origin) {
  // With limit 100, offset -22 lands on 78.
  if (origin == zos::kSeekEnd) return inner_->Seek(limit_ + offset, zos::kSeekBegin);
  return inner_->Seek(offset, origin);
}
