// stdout_target.cpp - extract -c: the entries' bytes to standard output
#include "tools/stdout_target.h"

#include <cstdio>
#include <new>

#include "io/out_stream_base.h"
#include "platform/os.h"
#include "platform/result_codes.h"

namespace {

class CZemStdoutStream : public CZemPathlessOutStream {
 public:
  bool Write(const void* data, uint32_t n) override {
    if (!zos::WriteStandardOutput(data, n)) {
      error_ = ZEM_ERR_WRITE;
      return false;
    }
    position_ += n;
    return true;
  }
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
