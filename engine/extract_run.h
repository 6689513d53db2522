// extract_run.h - one extraction (or test) run over one worker or several
//
// The run plans the picked entries, prepares the folders, and decodes on
// workers, each with its own reader and decoders over the entry table of
// the host's open reader; the host learns the outcome through IZemRunHost,
// whose calls all come on one thread, the serving thread. That thread is
// the CLI's main thread (it prints) or the stub's dialog thread (it moves
// the bar and asks the questions). The contract:
//
// - Plan: the workers are the requested number, cut to the number of
//   groups and until the largest dictionaries of that many entries decoding
//   at once fit kZemCoderMemoryBudget (the 1 GiB a 32-bit process can
//   spare).
//   One worker where the order of the entries matters (a file whose name
//   is a folder on another entry's path, or a folder entry), for fewer than
//   two files, for a stream that cannot be opened again. Entries whose
//   created names meet go to one worker, in entry order.
// - Run (blocking): with one worker, it decodes on the calling thread and
//   the host's calls come from inside the decoding; with several, the
//   calling thread serves until the workers are done. Start + Serve: the
//   same on workers' threads while the host's own loop serves: Wake() (any
//   thread) says there is something to serve; Serve() (serving thread)
//   does it and says whether the run has ended.
// - Entries end in entry order: OnEntryEnd comes for each picked entry that
//   reached its end, in the order of the picked list, once every earlier one
//   has ended (or can no longer: the run was stopped).
// - Progress: GetProgress gives the bytes of all workers together and the
//   entry being decoded (the largest in flight); OnProgress on the serving
//   thread says it moved.
// - Overwrite: with SetOverwriteAnswer the workers answer at once; otherwise
//   each question is the host's OnAskOverwrite, one at a time, the entry
//   earliest in the run first among those waiting; its worker waits for the
//   answer. What the host keeps for "to all" reaches every later question.
// - Password: the first entry that needs one asks (OnAskPassword) while
//   every other worker that needs one waits; once that entry has passed its
//   check with the answer, the others use it without asking. An entry that
//   fails its check with it asks again, one question at a time.
// - Cancel (any thread), Ctrl-C (zos::InterruptionFlagged) and a full disk
//   stop every worker at its next block: the entry being decoded is removed,
//   no later one starts, and an entry ended that way is reported as stopped,
//   not as failed; only the first full disk is reported.
// - At the end: the folder entries get their times once everything inside
//   them is written; the folders made ahead that no entry filled go again.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "engine/unzip.h"
#include "platform/limits.h"
#include "platform/os.h"

// An error met during an entry (entry: the one the reader named, may be
// null), or outside every entry.
struct ZemRunError {
  uint32_t code;
  const ZemEntry* entry;
};

// What one picked entry of a run came to.
// One per picked entry (a million of them in a large run: 24 bytes on a
// 64-bit build); the entry is the one picked at the report's position.
struct ZemEntryReport {
  ZemEntryReport() : done(false), stopped(false), file(false), folder(false), kept(false) {}
  uint64_t bytes = 0;             // written by a file that was extracted
  ZemRunError* errors = nullptr;  // owned: the errors, in the order they arose
  uint32_t errorCount = 0;
  uint8_t failures = 0;  // 0 or 1: errors of its own after the first are not counted
  bool done : 1;         // reached its end
  bool stopped : 1;      // ended because the run as a whole was stopped
  bool file : 1;         // a file extracted (or checked)
  bool folder : 1;       // a folder entry made
  bool kept : 1;         // an existing file kept (the overwrite answer)
};

// What the run came to: the sums of the entries' reports.
struct ZemRunTotals {
  uint64_t failures = 0;
  uint64_t files = 0;
  uint64_t folders = 0;
  uint64_t kept = 0;
  uint64_t bytes = 0;
  bool ok = true;          // every worker's run ended well
  uint32_t lastError = 0;  // of the first that did not
};

struct ZemRunProgress {
  uint64_t done = 0;                  // bytes written by all workers together
  uint64_t total = 0;                 // of the picked files whose size is known
  const ZemEntry* current = nullptr;  // the largest entry in flight, or null
};

// The host's side. Every call but Wake comes on the serving thread.
class IZemRunHost {
 public:
  // An entry has ended (entry order).
  virtual void OnEntryEnd(const ZemEntry* entry, const ZemEntryReport& report) = 0;
  // An error outside every entry.
  virtual void OnRunError(const ZemRunError& error) = 0;
  virtual void OnProgress(const ZemRunProgress& progress) = 0;
  // As IZemEvent's, one question at a time.
  virtual void OnAskOverwrite(ZemEntry* entry, const char16_t* path, int32_t* answer, ISetStr* setName) = 0;
  virtual void OnAskPassword(ZemEntry* entry, int32_t retry, int32_t* answer, ISetStr* setPassword) = 0;
  // Any thread: Serve has something to do.
  virtual void Wake() = 0;
  // Another input on the same archive for a worker, with one reference for
  // the caller, its options filled in, and the archive's base offset in it;
  // null: no more workers.
  virtual IZemInStream* OpenInput(ZemStreamOptions* options, int64_t* base) = 0;

 protected:
  ~IZemRunHost() = default;
};

// What a run needs beyond the open reader.
struct ZemRunSetup {
  const ZemStreamOptions* options = nullptr;  // those the reader was opened with
  const char16_t* folder = nullptr;           // destination; null: nothing is written (test)
  ZemTargetCallback target = nullptr;         // null: the reader's own
  const char16_t* password = nullptr;         // given beforehand, or null
  uint32_t passwordCodePage = zos::kCpAnsi;
  const char* passwordBytes = nullptr;  // or as bytes, or null
  uint32_t jobs = 1;                    // workers asked for (at least 1)
  int32_t overwriteAnswer = -1;         // a fixed answer to every overwrite question; -1: ask
};

class CZemExtractRun {
 public:
  // zip is open and stays so, unused by the host, until the run has ended.
  CZemExtractRun(CZemUnZip* zip, const ZemRunSetup& setup, IZemRunHost* host);
  ~CZemExtractRun();
  CZemExtractRun(const CZemExtractRun&) = delete;
  CZemExtractRun& operator=(const CZemExtractRun&) = delete;

  // Plans the picked entries (table indices, archive order): false when
  // memory runs out. Then Workers() says how many.
  bool Plan(const uint32_t* picked, uint32_t count);
  uint32_t Workers() const;
  // Blocking: the whole run (Plan first).
  ZemRunTotals Run();
  // Starts the workers' threads; false when none could start (nothing ran;
  // Run still can).
  bool Start();
  // Serving thread: serves what the workers queued; true once the run has
  // ended, its threads joined and its folders stamped (Totals() then).
  bool Serve();
  // Any thread: every worker stops at its next block.
  void Cancel();
  ZemRunProgress GetProgress() const;
  ZemRunTotals Totals() const;

  class Impl;

 private:
  Impl* impl_;
};

// The number of workers that suit this machine: its processors, at most
// kZemMaxThreads.
uint32_t ZemDefaultWorkers();
