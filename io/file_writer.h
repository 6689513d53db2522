// file_writer.h - one writer thread for the files an extracting thread makes
//
// CZemFileWriter writes, stamps and closes the files of one extracting
// thread on a thread of its own, one file after another in the order they
// were handed over, so that the extracting thread decodes the next entry
// while the last one is still being written and closed. The bytes wait in
// a ring of kRing bytes of page memory and are written from there in place.
// The writer outlives the files: it is started once for a run of entries
// and stopped when they are done.
//
// Threads: one producer (the extracting thread) calls every operation; the
// writer thread only writes, stamps and closes the handles it was given,
// never a path. They share the ring and a list of jobs without a lock (one
// side writes each index, the other reads it); each file's outcome
// (ZemWriterFile) is written by the writer and read by the producer through
// atomics. A side with nothing to do spins a few tens of microseconds
// before it sleeps on its event, so that files of a few hundred bytes do not
// cost both threads a system call each to hand over.
//
// Failures: a failed write belongs to its file: the file remembers it (its
// later bytes are dropped, its times are not stamped) and the writer goes on
// with the next file. A Write that finds no room while the writer makes no
// progress for kStallPolls polls of kWaitStepMs fails, so that no byte is
// accepted that cannot be written.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "io/convert.h"
#include "io/streams.h"
#include "platform/os.h"

// One file in the writer's hands: what the producer sets before it hands
// the file's bytes and its end over, and what the writer reports back.
struct ZemWriterFile {
  // Producer: set before the first Write; the writer closes it at the end.
  zos::FileHandle handle = zos::kInvalidFile;
  // Producer: read by the writer at the file's end.
  ZemFileTimes times{};
  bool stampTimes = false;
  bool hasMode = false;
  uint32_t mode = 0;
  // Producer only: bytes handed over.
  uint64_t queued = 0;
  // Writer: bytes it has done with (written, or dropped after a failure).
  std::atomic<uint64_t> done{0};
  // Writer: 0 -> 1 on the first failed write; error is stored before it.
  std::atomic<uint32_t> failed{0};
  std::atomic<uint32_t> error{0};
  // Writer: 1 once the handle is closed; nothing of the file is left with it.
  std::atomic<uint32_t> ended{0};

  // Ready for the next file (no job of the old one may be left).
  void Reset(zos::FileHandle h) {
    handle = h;
    times = ZemFileTimes{};
    stampTimes = hasMode = false;
    mode = 0;
    queued = 0;
    done.store(0);
    failed.store(0);
    error.store(0);
    ended.store(0);
  }
  bool Failed() const { return failed.load(std::memory_order_acquire) != 0; }
  bool Ended() const { return ended.load(std::memory_order_acquire) != 0; }
};

class CZemFileWriter {
 public:
  // The ring (1 MiB) and the largest piece of it one job takes (256 KiB):
  // small enough that the producer copies the next piece while the writer
  // writes the last one.
  static constexpr size_t kRing = 1u << 20;
  static constexpr uint32_t kPiece = 1u << 18;
  // Jobs waiting at most: a file takes one per piece and one for its end.
  static constexpr uint32_t kJobs = 64;
  static constexpr int kStallPolls = 3000;
  static constexpr uint32_t kWaitStepMs = 10;

  CZemFileWriter() = default;
  // Stop(), then frees the ring.
  ~CZemFileWriter();
  CZemFileWriter(const CZemFileWriter&) = delete;
  CZemFileWriter& operator=(const CZemFileWriter&) = delete;

  // Gets the ring and starts the thread; true when running (also when it
  // ran already). False when either cannot be had: the files are then
  // written directly.
  bool Start();
  bool Running() const { return thread_ != nullptr; }
  // Waits until every file handed over is ended, then ends the thread.
  void Stop();

  // Queues n bytes of file (which must have its handle and not be ended).
  // False when the file's writes have failed (file->error says why), or no
  // room came free for kStallPolls polls.
  bool Write(ZemWriterFile* file, const void* data, uint32_t n);
  // Write in two steps, for a producer that makes the bytes in place:
  // Space gives room at the ring's tail for up to want bytes (*got of them,
  // at least one; fewer at the ring's end), waiting for it as Write does;
  // null when the file's writes have failed or no room came free. Commit
  // queues the first n (n <= *got) of them.
  uint8_t* Space(ZemWriterFile* file, uint32_t want, uint32_t* got);
  void Commit(ZemWriterFile* file, uint32_t n);
  // Waits until the writer has done with every byte of file queued so far.
  // False when the file's writes have failed.
  bool Sync(ZemWriterFile* file);
  // Hands the file's end over: the writer stamps the times (unless a write
  // failed), sets the permission bits and closes the handle. The file must
  // stay untouched until it is ended.
  void End(ZemWriterFile* file);
  // Waits until the file is ended.
  void WaitEnded(ZemWriterFile* file);

 private:
  struct Job {
    ZemWriterFile* file;
    uint32_t bytes;  // 0: the file's end
  };
  static unsigned WriterMain(void* self);
  void RunWriter();
  void Push(ZemWriterFile* file, uint32_t bytes);
  // What the producer waits for: room for piece bytes and a job (or the
  // file failed), every queued byte of the file done (or failed), a job
  // slot, the file ended.
  enum Wait { kRoom, kSynced, kSlot, kEnded };
  bool Ready(Wait what, const ZemWriterFile* file, size_t piece) const;
  // Waits until Ready: a short spin first (the writer is usually a few
  // microseconds from done), then in steps of kWaitStepMs; for room, gives
  // up (false) once the writer has done no job for kStallPolls of them.
  bool WaitFor(Wait what, const ZemWriterFile* file, size_t piece = 0);

  // One producer, one writer, no lock: each index and count below is
  // written by one side only and published with release (seq_cst where a
  // side decides to sleep on it).
  zos::Thread* thread_ = nullptr;     // producer only
  uint8_t* ring_ = nullptr;           // kRing bytes while running
  Job jobs_[kJobs];                   // a job is written by the producer before jobTail_ passes it
  std::atomic<uint32_t> jobTail_{0};  // producer: jobs pushed
  std::atomic<uint32_t> jobHead_{0};  // writer: jobs done
  std::atomic<uint64_t> freed_{0};    // writer: ring bytes done with
  uint64_t pushed_ = 0;               // producer only: ring bytes pushed
  size_t tail_ = 0;                   // producer only: where its next byte goes in the ring
  size_t head_ = 0;                   // writer only: where its next job's bytes start
  std::atomic<bool> stop_{false};     // producer: the writer ends once no job is left
  std::atomic<bool> writerSleeps_{false};
  std::atomic<bool> producerSleeps_{false};
  zos::Event work_;  // set for a sleeping writer when a job is pushed, and by Stop
  zos::Event news_;  // set by the writer after a job, for a sleeping producer
};

// What an extractor asks of an output stream that can leave its file to a
// CZemFileWriter. QueryInterface(IID_IZemQueuedOut) answers with it and,
// unlike the stream interfaces, adds no reference: it lives as long as the
// stream does. One thread (the stream's) calls it.
extern const ZemIid IID_IZemQueuedOut;
class IZemQueuedOut {
 public:
  // From now on the file's bytes go through writer (the file is open and
  // nothing is written yet); false when this file cannot (the stream then
  // writes it itself).
  virtual bool UseWriter(CZemFileWriter* writer) = 0;
  // Hands the file's end to the writer (the times stamped, the handle
  // closed there) and returns at once; false when a write of the file has
  // failed already (nothing is handed over: Close it as any failed file).
  virtual bool EndQueued() = 0;
  // Whether the writer has closed the file.
  virtual bool QueuedEnded() = 0;
  // Room in the writer's ring for the next bytes of the file, to be made in
  // place and handed over with CommitSpace (a Write of them without the
  // copy); null when the file does not go through a writer, a write of it
  // has failed or no room came free (Write then, which says why).
  virtual uint8_t* GetSpace(uint32_t want, uint32_t* got) = 0;
  virtual void CommitSpace(uint32_t n) = 0;
  // Waits until the writer has closed the file, then keeps it (a
  // temporary file renamed over the old one), or removes it when a write
  // failed or with discard (its folders are left for RemoveFolders); false
  // when a write failed, with *error the system error (112 for a full
  // disk), or when it could not take the old file's place.
  virtual bool Settle(uint32_t* error, bool discard) = 0;
  // After a failed Settle: removes the folders the file's Open made that
  // are empty by now (a later file may have gone into them meanwhile and
  // been removed since).
  virtual void RemoveFolders() = 0;

 protected:
  ~IZemQueuedOut() = default;
};
