// stdout_target.cpp - extract -c: the entries' bytes to standard output
#include "tools/stdout_target.h"

#include <cstdio>
#include <new>

#include "platform/os.h"
#include "platform/result_codes.h"

namespace {

class CZemStdoutStream : public IZemOutStream, public CZemUnknownImp {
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
  bool Write(const void* data, uint32_t n) override {
    if (!zos::WriteStandardOutput(data, n)) {
      error_ = ZEM_ERR_WRITE;
      return false;
    }
    position_ += n;
    return true;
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
  uint32_t GetErrorCode() override { return error_; }
  // Standard output moves forward only: a seek is taken as done where it
  // lands on the bytes written so far.
  int64_t Seek(int64_t position) override { return position == position_ ? position_ : -1; }
  int64_t GetPosition() override { return position_; }

 private:
  int64_t position_ = 0;
  uint32_t error_ = 0;
};

}  // namespace

IZemOutStream* StdoutTarget(const ZemStreamOptions*, ZemEntry*, const char16_t*, uint32_t, int32_t, uint32_t*,
                            IZemEvent*) {
  // Whatever printf put in stdout's buffer goes before the bytes.
  std::fflush(stdout);
  IZemOutStream* s = new (std::nothrow) CZemStdoutStream;
  if (s) s->AddRef();  // the caller's reference
  return s;
}
