// out_stream_base.h - an output stream with no file behind it
//
// CZemPathlessOutStream answers every slot of IZemOutStream that concerns a
// file on disk (opening, times, attributes, folders, flushing, closing) as
// done, and has no path, so the extractor neither stamps nor deletes
// anything for it; a link entry is refused as a link. A stream that only
// takes bytes somewhere (standard output, nowhere) derives from it and gives
// Write, Seek, GetPosition and GetErrorCode. Reference counting is
// CZemUnknownImp's: created with count 0, deleted by the last Release.
#pragma once

#include "io/streams.h"
#include "platform/result_codes.h"

class CZemPathlessOutStream : public IZemOutStream, public CZemUnknownImp {
 public:
  ZemHResult QueryInterface(const ZemIid& iid, void** out) override {
    static const ZemIid* const kIds[] = {&IID_IZemOutStream};
    return ZemQueryInterface(this, iid, out, kIds, 1);
  }
  uint32_t AddRef() override { return AddRefImpl(); }
  uint32_t Release() override { return ReleaseImpl(); }
  bool Open(const char16_t*, uint32_t*, char16_t*, uint32_t) override { return true; }
  bool OpenReparsePoint(const char16_t*, uint32_t, uint32_t, uint32_t, uint32_t* error) override {
    *error = ZEM_ERR_LINK;
    return false;
  }
  bool WriteByte(uint8_t b) override { return Write(&b, 1); }
  bool Flush() override { return true; }
  bool Close(bool) override { return true; }
  bool SetExpectedSize(uint64_t) override { return true; }
  bool SetFileTimes(int64_t, const ZemFileTimes*) override { return true; }
  bool SetAttributes(uint32_t) override { return true; }
  bool Reserved12() override { return true; }
  const char16_t* GetPath() override { return nullptr; }
  bool CreateDirectory(const char16_t*, uint32_t, uint32_t*) override { return true; }

 protected:
  ~CZemPathlessOutStream() override = default;
};
