// bounded_in_stream.h - the first bytes of another input stream, read as a whole stream
//
// A signed executable carries bytes behind its data that are not archive data
// (the certificate table, a record of the volumes' digests). CZemBoundedInStream
// shows only [0, limit) of the stream it wraps: the size is the limit, reads
// end there and a seek from the end counts from the limit, so every search
// from the end of the stream (the end record's) stops where the data stops.
#pragma once

#include <cstdint>

#include "io/streams.h"

class CZemBoundedInStream : public IZemInStream, public CZemUnknownImp {
 public:
  // Holds one reference on `inner` (open, not null) for its whole life; a
  // limit beyond the inner stream's size is cut to that size.
  CZemBoundedInStream(IZemInStream* inner, int64_t limit);
  ~CZemBoundedInStream() override;

  ZemHResult QueryInterface(const ZemIid& iid, void** out) override;
  uint32_t AddRef() override { return AddRefImpl(); }
  uint32_t Release() override { return ReleaseImpl(); }
  // A view opens nothing: both give false.
  bool Open(const char16_t*) override { return false; }
  bool OpenNarrow(const char*, uint32_t) override { return false; }
  // Exactly n bytes, all of them before the limit, or false.
  bool Read(void* buffer, uint32_t n) override;
  // Up to n bytes, stopping at the limit; false when none is left.
  bool ReadPartial(void* buffer, uint32_t n, uint32_t* count) override;
  int64_t Seek(int64_t offset, uint32_t origin) override;
  int64_t GetPosition() override { return inner_->GetPosition(); }
  int64_t GetSize() override { return limit_; }
  bool Close() override { return inner_->Close(); }
  bool IsEnd() override { return inner_->GetPosition() >= limit_; }
  const char16_t* GetPath() override { return inner_->GetPath(); }
  void FreeBuffer() override { inner_->FreeBuffer(); }
  bool IsOpen() override { return inner_->IsOpen(); }
  bool IsWritable() override { return false; }
  bool Write(const void*, uint32_t) override { return false; }
  uint32_t GetErrorCode() override { return inner_->GetErrorCode(); }

 private:
  IZemInStream* inner_;
  int64_t limit_;
};
