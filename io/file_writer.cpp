// file_writer.cpp - the writer thread for the files of one extracting thread
#include "io/file_writer.h"

#include <cstring>

#include "platform/result_codes.h"

namespace {

// Looks at the other side this many times, a pause apart, before sleeping:
// some tens of microseconds.
constexpr int kSpins = 1000;
// A sleeping writer is woken once this many jobs or bytes wait, or when the
// producer waits for it: a wake costs the producer a system call and the
// writer's processor a switch, some tens of microseconds on a virtual
// machine, so small files are handed over in batches.
constexpr uint32_t kWakeJobs = 16;
constexpr uint64_t kWakeBytes = 256u << 10;

inline void Pause() {
#if defined(__i386__) || defined(__x86_64__)
  __builtin_ia32_pause();
#endif
}

// Writes n bytes, all of them or a failure with the system's reason.
bool WriteAll(zos::FileHandle h, const uint8_t* p, size_t n, uint32_t* error) {
  uint32_t written = 0;
  if (zos::WriteFile(h, p, static_cast<uint32_t>(n), &written) && written == n) return true;
  *error = zos::GetLastError();
  if (*error == 0) *error = ZEM_ERR_WRITE;
  return false;
}

}  // namespace

const ZemIid IID_IZemQueuedOut = {
    0x7A3C51E0, 0x94D2, 0x4B1F, {0x8E, 0x6A, 0x2D, 0x90, 0x5B, 0xC4, 0x17, 0x10}};

CZemFileWriter::~CZemFileWriter() {
  Stop();
  zos::PageFree(ring_, kRing);
}

bool CZemFileWriter::Start() {
  if (thread_) return true;
  if (!ring_) ring_ = static_cast<uint8_t*>(zos::PageAlloc(kRing));
  if (!ring_ || !work_.Valid() || !news_.Valid()) return false;
  stop_.store(false);
  jobTail_.store(0);
  jobHead_.store(0);
  freed_.store(0);
  pushed_ = 0;
  head_ = tail_ = 0;
  thread_ = zos::StartThread(&CZemFileWriter::WriterMain, this);
  return thread_ != nullptr;
}

void CZemFileWriter::Stop() {
  if (!thread_) return;
  stop_.store(true);
  work_.Set();
  zos::WaitThread(thread_, zos::kInfinite);
  zos::CloseThread(thread_);
  thread_ = nullptr;
}

bool CZemFileWriter::Ready(Wait what, const ZemWriterFile* file, size_t piece) const {
  switch (what) {
    case kRoom:
      return file->Failed() || (kRing - (pushed_ - freed_.load()) >= piece &&
                                jobTail_.load(std::memory_order_relaxed) - jobHead_.load() < kJobs);
    case kSynced:
      return file->Failed() || file->done.load() >= file->queued;
    case kSlot:
      return jobTail_.load(std::memory_order_relaxed) - jobHead_.load() < kJobs;
    case kEnded:
      return file->Ended();
  }
  return true;
}

bool CZemFileWriter::WaitFor(Wait what, const ZemWriterFile* file, size_t piece) {
  const bool stalls = what == kRoom;
  auto ready = [&] { return Ready(what, file, piece); };
  if (ready()) return true;
  if (writerSleeps_.load()) work_.Set();
  for (int i = 0; i < kSpins; ++i) {
    if (ready()) return true;
    Pause();
  }
  int stall = kStallPolls;
  uint32_t seen = jobHead_.load();
  for (;;) {
    producerSleeps_.store(true);
    // seq_cst on both sides: either the writer sees the flag after its job,
    // or this look sees the job's outcome.
    if (ready()) {
      producerSleeps_.store(false);
      return true;
    }
    news_.Wait(kWaitStepMs);
    const uint32_t now = jobHead_.load();
    if (now != seen) {
      seen = now;
      stall = kStallPolls;
    } else if (stalls && --stall == 0) {
      producerSleeps_.store(false);
      return false;
    }
  }
}

void CZemFileWriter::Push(ZemWriterFile* file, uint32_t bytes) {
  const uint32_t t = jobTail_.load(std::memory_order_relaxed);
  jobs_[t % kJobs] = Job{file, bytes};
  pushed_ += bytes;
  jobTail_.store(t + 1);
  if (writerSleeps_.load() && (t + 1 - jobHead_.load() >= kWakeJobs || pushed_ - freed_.load() >= kWakeBytes))
    work_.Set();
}

bool CZemFileWriter::Write(ZemWriterFile* file, const void* data, uint32_t n) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  while (n > 0) {
    if (file->Failed()) return false;
    const uint32_t piece = n < kPiece ? n : kPiece;
    if (!WaitFor(kRoom, file, piece) || file->Failed()) return false;
    // The room behind the pushed bytes is the producer's alone until its
    // job is pushed: the writer only reads what jobs cover.
    const size_t first = kRing - tail_ < piece ? kRing - tail_ : piece;
    std::memcpy(ring_ + tail_, p, first);
    if (first < piece) std::memcpy(ring_, p + first, piece - first);
    tail_ = (tail_ + piece) % kRing;
    file->queued += piece;
    Push(file, piece);
    p += piece;
    n -= piece;
  }
  return true;
}

uint8_t* CZemFileWriter::Space(ZemWriterFile* file, uint32_t want, uint32_t* got) {
  *got = 0;
  if (file->Failed() || want == 0) return nullptr;
  size_t piece = want < kPiece ? want : kPiece;
  if (piece > kRing - tail_) piece = kRing - tail_;
  if (!WaitFor(kRoom, file, piece) || file->Failed()) return nullptr;
  *got = static_cast<uint32_t>(piece);
  return ring_ + tail_;
}

void CZemFileWriter::Commit(ZemWriterFile* file, uint32_t n) {
  if (n == 0) return;
  tail_ = (tail_ + n) % kRing;
  file->queued += n;
  Push(file, n);
}

bool CZemFileWriter::Sync(ZemWriterFile* file) {
  WaitFor(kSynced, file);
  return !file->Failed();
}

void CZemFileWriter::End(ZemWriterFile* file) {
  WaitFor(kSlot, file);
  Push(file, 0);
}

void CZemFileWriter::WaitEnded(ZemWriterFile* file) { WaitFor(kEnded, file); }

unsigned CZemFileWriter::WriterMain(void* self) {
  static_cast<CZemFileWriter*>(self)->RunWriter();
  return 0;
}

void CZemFileWriter::RunWriter() {
  for (;;) {
    const uint32_t h = jobHead_.load(std::memory_order_relaxed);
    if (h == jobTail_.load()) {
      bool arrived = false;
      for (int i = 0; i < kSpins && !arrived; ++i) {
        Pause();
        arrived = h != jobTail_.load(std::memory_order_acquire);
      }
      if (!arrived) {
        writerSleeps_.store(true);
        // seq_cst, as the producer's push and look: either it sees the flag
        // or this look sees its job.
        if (h == jobTail_.load()) {
          if (stop_.load()) return;
          work_.Wait(zos::kInfinite);
        }
        writerSleeps_.store(false);
      }
      continue;
    }
    const Job job = jobs_[h % kJobs];
    ZemWriterFile* f = job.file;
    if (job.bytes > 0) {
      if (!f->Failed()) {
        const size_t first = kRing - head_ < job.bytes ? kRing - head_ : job.bytes;
        uint32_t error = 0;
        if (!WriteAll(f->handle, ring_ + head_, first, &error) ||
            (first < job.bytes && !WriteAll(f->handle, ring_, job.bytes - first, &error))) {
          f->error.store(error, std::memory_order_relaxed);
          f->failed.store(1, std::memory_order_release);
        }
      }
      head_ = (head_ + job.bytes) % kRing;
      f->done.fetch_add(job.bytes);
      freed_.fetch_add(job.bytes);
    } else {
      if (!f->Failed()) {
        if (f->stampTimes) ApplyFileTimes(f->times, f->handle);
        if (f->hasMode) zos::SetPermissionBits(f->handle, f->mode);
      }
      zos::CloseFile(f->handle);
      f->ended.store(1);
    }
    jobHead_.store(h + 1);
    if (producerSleeps_.load()) {
      producerSleeps_.store(false);
      news_.Set();
    }
  }
}
