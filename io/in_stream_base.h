// in_stream_base.h - an input stream that implements only what it must
//
// CZemInStreamBase answers every optional slot of IZemInStream with the
// plain default (no path of its own to open, not writable, nothing to free),
// and builds Read, GetPosition and IsEnd from the three operations a stream
// must give: ReadPartial, Seek and GetSize. A test's stream or a new source
// (memory, a pipe, a wrapper that cuts reads short) derives from it and
// overrides those three, and more only where it has something better.
// Reference counting is CZemUnknownImp's: created with count 0, deleted by
// the last Release.
#pragma once

#include "io/streams.h"

class CZemInStreamBase : public IZemInStream, public CZemUnknownImp {
 public:
  ZemHResult QueryInterface(const ZemIid& iid, void** out) override {
    static const ZemIid* const kIds[] = {&IID_IZemInStream};
    return ZemQueryInterface(this, iid, out, kIds, 1);
  }
  uint32_t AddRef() override { return AddRefImpl(); }
  uint32_t Release() override { return ReleaseImpl(); }

  bool Open(const char16_t*) override { return false; }
  bool OpenNarrow(const char*, uint32_t) override { return false; }
  // Exactly n bytes, from as many ReadPartial calls as it takes; false when
  // one fails or delivers nothing before n bytes have come.
  bool Read(void* buffer, uint32_t n) override {
    auto* p = static_cast<uint8_t*>(buffer);
    while (n > 0) {
      uint32_t got = 0;
      if (!ReadPartial(p, n, &got) || got == 0) return false;
      p += got;
      n -= got;
    }
    return true;
  }
  int64_t GetPosition() override { return Seek(0, 1); }
  bool Close() override { return true; }
  bool IsEnd() override { return GetPosition() >= GetSize(); }
  const char16_t* GetPath() override { return u""; }
  void FreeBuffer() override {}
  bool IsOpen() override { return true; }
  bool IsWritable() override { return false; }
  bool Write(const void*, uint32_t) override { return false; }
  uint32_t GetErrorCode() override { return 0; }

 protected:
  ~CZemInStreamBase() override = default;
};
