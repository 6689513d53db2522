// buf_out_file_stream.cpp - output file stream with a writer thread
#include "io/buf_out_file_stream.h"

#include "platform/result_codes.h"

namespace {

// Holds the lock for a scope.
class Locked {
 public:
  explicit Locked(zos::CriticalSection& cs) : cs_(cs) { cs_.Enter(); }
  ~Locked() { cs_.Leave(); }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;

 private:
  zos::CriticalSection& cs_;
};

// How long the idle writer sleeps on the data event, and the step in which
// Flush looks whether the writer is still alive.
constexpr uint32_t kWriterIdleMs = 2;
constexpr uint32_t kFlushStepMs = 100;

}  // namespace

CZemBufOutFileStream::CZemBufOutFileStream(const ZemStreamOptions* options) : CZemOutFileBase(options) {}

CZemBufOutFileStream::~CZemBufOutFileStream() {
  Close(false);
  zos::PageFree(chunk_, kChunk);
}

bool CZemBufOutFileStream::Open(const char16_t* path, uint32_t* error, char16_t* usedPath,
                                uint32_t usedPathSize) {
  uint32_t ignored = 0;
  if (!error) error = &ignored;
  if (!path) return false;
  if (IsOpen()) Close(false);
  if (!chunk_) chunk_ = static_cast<uint8_t*>(zos::PageAlloc(kChunk));
  if (!chunk_ || !queue_.Reserve() || !dataEvent_.Valid() || !drainedEvent_.Valid() || !spaceEvent_.Valid()) {
    *error = zos::kErrNotEnoughMemory;
    return false;
  }
  if (!OpenFile(path, error, usedPath, usedPathSize)) return false;
  position_ = 0;
  stop_ = 0;
  finishing_ = 0;
  failed_.store(0);
  error_.store(0);
  writer_ = zos::StartThread(&CZemBufOutFileStream::WriterMain, this);
  if (!writer_) {
    EndFile(true, false, false, nullptr);
    *error = zos::kErrNotEnoughMemory;
    return false;
  }
  return true;
}

void CZemBufOutFileStream::NoteFailure(uint32_t error) {
  if (failed_.load(std::memory_order_relaxed) != 0) return;
  error_.store(error != 0 ? error : ZEM_ERR_WRITE, std::memory_order_relaxed);
  failed_.store(1, std::memory_order_release);
}

bool CZemBufOutFileStream::Write(const void* data, uint32_t n) {
  if (Failed() || !writer_) return false;
  if (n > kQueueLimit) {
    if (!Flush()) return false;
    uint32_t written = 0;
    if (!zos::WriteFile(handle_, data, n, &written) || written != n) {
      NoteFailure(zos::GetLastError());
      return false;
    }
    position_ += n;
    return true;
  }
  {
    Locked hold(lock_);
    if (!queue_.Prepare(n)) return false;
  }
  // The bytes go into free space that the writer does not look at, so the
  // copy needs no lock and the writer takes meanwhile.
  queue_.Fill(data, n);
  size_t held;
  {
    Locked hold(lock_);
    queue_.Commit(n);
    finishing_ = 0;
    held = queue_.Held();
  }
  // Set outside the lock, so that the woken writer does not at once block
  // on it; and only once a whole chunk is held: short of that the writer,
  // which takes only whole chunks while data keeps coming, would find nothing
  // to do, and each needless wake costs both threads a system call (Flush and
  // Close set the event themselves).
  if (held >= kChunk) dataEvent_.Set();
  int stall = kStallPolls;
  while (held > kQueueLimit) {
    spaceEvent_.Wait(kWaitStepMs);
    if (Failed()) break;
    size_t now;
    {
      Locked hold(lock_);
      now = queue_.Held();
    }
    if (now != held)
      stall = kStallPolls;
    else if (--stall == 0)
      break;
    held = now;
  }
  if (Failed() || stall == 0) return false;
  position_ += n;
  return true;
}

bool CZemBufOutFileStream::WriteByte(uint8_t b) { return Write(&b, 1); }

bool CZemBufOutFileStream::Flush() {
  if (Failed()) return false;
  if (!writer_) return true;
  {
    Locked hold(lock_);
    finishing_ = 1;
    dataEvent_.Set();
    drainedEvent_.Reset();
  }
  while (drainedEvent_.Wait(kFlushStepMs) != zos::kWaitObject0) {
    if (zos::WaitThread(writer_, 0)) break;
  }
  return !Failed();
}

void CZemBufOutFileStream::StopWriter() {
  if (!writer_) return;
  {
    Locked hold(lock_);
    stop_ = 1;
    dataEvent_.Set();
  }
  zos::WaitThread(writer_, zos::kInfinite);
  zos::CloseThread(writer_);
  writer_ = nullptr;
}

bool CZemBufOutFileStream::Close(bool deleteFile) {
  if (!IsOpen()) return EndFile(true, false, false, nullptr);
  StopWriter();
  const bool failed = failed_.exchange(0) != 0;
  uint32_t replaceError = 0;
  if (EndFile(deleteFile, failed, !failed, &replaceError)) return !failed;
  NoteFailure(replaceError);
  failed_.store(0);
  return false;
}

unsigned CZemBufOutFileStream::WriterMain(void* self) {
  static_cast<CZemBufOutFileStream*>(self)->RunWriter();
  return 0;
}

void CZemBufOutFileStream::RunWriter() {
  for (;;) {
    bool stop, finishing, last = false;
    size_t n, remaining;
    {
      Locked hold(lock_);
      stop = stop_ != 0;
      finishing = finishing_ != 0;
      const size_t held = queue_.Held();
      // While data keeps coming only whole chunks go out; Flush and Close
      // want the rest too.
      if (stop || finishing)
        n = held < kChunk ? held : kChunk;
      else
        n = held >= kChunk ? kChunk : 0;
      if (n > 0)
        queue_.Take(chunk_, n);
      else if (stop)
        last = true;
      remaining = queue_.Held();
    }
    if (n > 0) {
      // A Write waiting for room is woken once kWakeRoom bytes fit below the
      // limit rather than after every chunk: each wake costs the writer a
      // system call, and a Write woken for one chunk would only wait again.
      // It still looks by itself every kWaitStepMs.
      if (remaining + kWakeRoom <= kQueueLimit) spaceEvent_.Set();
      uint32_t written = 0;
      // After a failure the rest is still taken and tried, so that Write
      // never waits for a queue that no longer drains.
      if (!zos::WriteFile(handle_, chunk_, static_cast<uint32_t>(n), &written) || written != n)
        NoteFailure(zos::GetLastError());
    } else if (!last) {
      dataEvent_.Wait(kWriterIdleMs);
    }
    if (finishing && (Failed() || remaining == 0)) {
      Locked hold(lock_);
      finishing_ = 0;
      drainedEvent_.Set();
    }
    if (last) break;
  }
}

int64_t CZemBufOutFileStream::Seek(int64_t position) {
  if (!IsOpen()) return -1;
  if (!Flush()) return static_cast<int64_t>(position_);
  if (zos::SetFilePointer(handle_, position, zos::kSeekBegin, nullptr))
    position_ = static_cast<uint64_t>(position);
  return static_cast<int64_t>(position_);
}

int64_t CZemBufOutFileStream::GetPosition() { return IsOpen() ? static_cast<int64_t>(position_) : -1; }
