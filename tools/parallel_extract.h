// parallel_extract.h - the event sink of extract and test, and their run over several workers
//
// One run of tvsfx extract or tvsfx test either goes through one extractor
// on the calling thread, or is shared out among worker threads, each with
// its own input stream, extractor and decoders, over disjoint entry lists.
// Either way the user sees the same: every failed entry is one line on
// stderr, in the archive's entry order; the same files, folders, times and
// attributes; the same counts and exit status.
//
// With workers, the calling thread keeps everything that must happen once
// or in order: it makes the folders (the folder entries and the folders the
// file entries need) before the workers start, prints the workers' lines
// in entry order as soon as every earlier entry is done, shows progress, and,
// when they have ended, stamps the folder entries' times and removes the
// folders it made that no entry filled (as one thread removes the folders of
// an entry that failed). Workers never write to stdout or stderr.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/unzip.h"
#include "platform/os.h"

class ReportBoard;

// What one entry of a run came to.
struct EntryReport {
  std::string lines;      // its stderr lines, in the order they arose
  uint64_t failures = 0;  // 0 or 1: one failure per entry
  uint64_t bytes = 0;     // written by a file that was extracted
  bool done = false;      // reached its end (OnCompleteFile)
  bool stopped = false;   // ended because the run as a whole was stopped
  bool file = false;      // a file extracted (or checked)
  bool folder = false;    // a folder entry made
  bool kept = false;      // an existing file kept (--no-overwrite)
};

// Reports failures, counts what was done, answers the overwrite and password
// questions, shows progress when stderr is a terminal, and stops the run on
// Ctrl-C. Without a board (one thread) it prints at once; with one it
// records each entry's report there, and also stops on a full disk of
// another worker.
class ToolSink : public IZemEvent {
 public:
  ToolSink(bool keepExisting, bool askPassword, bool showProgress, ReportBoard* board = nullptr)
      : keepExisting_(keepExisting), askPassword_(askPassword), progress_(showProgress), board_(board) {}
  virtual ~ToolSink() = default;

  uint64_t failures = 0;
  uint64_t files = 0;
  uint64_t folders = 0;
  uint64_t kept = 0;
  uint64_t bytes = 0;
  // Table indices of the folder entries made, in the order they were made.
  std::vector<uint32_t> madeFolders;

  void OnOpening(ZemEntry*, float, const void*, uintptr_t, int32_t*) override {}
  void OnStartFile(ZemEntry* entry, int32_t* skip, int32_t* cancel, uint32_t index, const char16_t*,
                   ISetStr*) override;
  void OnProgressFile(const ZemProgress* p, int32_t* skip, int32_t* cancel) override;
  void OnCompleteFile(const ZemProgress*, uint32_t result) override;
  void OnError(uint32_t code, ZemEntry* entry, uint32_t, int32_t* cancel) override;
  void OnMultiVolumeChange(const char16_t*) override {}
  void OnAskOverwrite(ZemEntry*, const char16_t*, int32_t* answer, ISetStr*) override;
  void OnAskPassword(ZemEntry* entry, int32_t retry, int32_t* answer, ISetStr* setPassword) override;
  // Clears the progress line.
  void Finish();

 private:
  bool StopNow();
  void Line(const std::string& text);

  bool keepExisting_;
  bool askPassword_;
  bool progress_;
  ReportBoard* board_;
  int lastPercent_ = -1;
  std::string current_;
  ZemEntry* entry_ = nullptr;
  uint32_t index_ = 0;
  EntryReport* report_ = nullptr;  // the current entry's, with a board
  bool failed_ = false;
  bool stopped_ = false;
  bool keptNow_ = false;  // the current entry's existing file is kept
  uint64_t written_ = 0;
  uint64_t lastWritten_ = 0;
};

// What a run needs beyond the opened archive.
struct ExtractRun {
  const ZemStreamOptions* options;  // those zip was opened with
  const char16_t* file;             // FILE as given
  const char16_t* folder;           // destination; null for test
  const char16_t* password;         // -p, or null
  const char* passwordBytes;        // the password file's line, or null
  bool keepExisting;                // --no-overwrite
  bool askPassword;                 // a password may be asked on the terminal
  bool showProgress;                // stderr is a terminal
  uint32_t jobs;                    // -j (at least 1)
  // Where the bytes go when not to files under folder: null for the
  // default (files; for test, DiscardTarget).
  ZemTargetCallback target = nullptr;
};

// What the run came to: the sums of the entries' reports.
struct ExtractTotals {
  uint64_t failures = 0;
  uint64_t files = 0;
  uint64_t folders = 0;
  uint64_t kept = 0;
  uint64_t bytes = 0;
  bool ok = true;          // every extractor's run returned true
  uint32_t lastError = 0;  // of the first run that did not
};

// Extracts (or tests) the picked entries (table indices, archive order) of
// the opened archive zip. Uses one thread when run.jobs is 1 or when the
// work does not split (a password to be asked, entries whose output names
// overlap, one entry), otherwise workers.
ExtractTotals RunExtraction(CZemUnZip* zip, const ExtractRun& run, const std::vector<uint32_t>& picked);

// The output of tvsfx test: a ZemTargetCallback giving a stream that takes
// every byte and keeps none.
IZemOutStream* DiscardTarget(const ZemStreamOptions*, ZemEntry*, const char16_t*, uint32_t, int32_t,
                             uint32_t*, IZemEvent*);

// The most memory the entry's decoder takes: for LZMA and XZ the dictionary
// its data's header names (LZMA: held to the entry's size, as the decoder
// holds it), read through in (its position afterwards is undefined); for an
// encrypted entry, whose header cannot be read, the size held to 64 MiB.
uint64_t EntryDecoderMemory(IZemInStream* in, const ZemEntry* entry);
