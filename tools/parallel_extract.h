// parallel_extract.h - extract and test as the command line runs them: the engine's run, printed
//
// One run of tvsfx extract or tvsfx test goes through the engine's run over
// workers (engine/extract_run.h), one worker or several. Either way the
// user sees the same: every failed entry is one line on stderr, in the
// archive's entry order; the same files, folders, times and attributes; the
// same counts and exit status. This thread prints; workers never write to
// stdout or stderr.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/extract_run.h"
#include "engine/sfx_open.h"
#include "engine/unzip.h"

// What a run needs beyond the opened archive.
struct ExtractRun {
  const ZemStreamOptions* options;  // those zip was opened with
  const char16_t* file;             // FILE as given
  const char16_t* folder;           // destination; null for test
  const char16_t* password;         // -p, or null
  const char* passwordBytes;        // the password file's line, or null
  // An existing file: kZemOverwrite (-y, or no terminal), kZemKeepExisting
  // (-n), or -1: asked on the terminal, one question at a time.
  int32_t overwriteAnswer;
  bool askPassword;   // a password may be asked on the terminal
  bool showProgress;  // stderr is a terminal
  uint32_t jobs;      // -j (at least 1)
  // Where the bytes go when not to files under folder: null for the
  // default (files; for test, DiscardTarget).
  ZemTargetCallback target = nullptr;
  // The signed volume set the archive was opened from, checked once: the
  // workers open its files again and take them only when they are the
  // checked ones. Null or without volumes: they open FILE as it was opened.
  const ZemCheckedSet* checked = nullptr;
};

struct ExtractTotals : ZemRunTotals {
  // A worker found a file of the checked set replaced or gone: it was
  // named on stderr and nothing was extracted.
  bool volumeRefused = false;
};

// Extracts (or tests) the picked entries (table indices, archive order) of
// the opened archive zip. One worker when run.jobs is 1, when a password is
// to be asked on the terminal (it is asked once, by the one thread) or when
// the bytes go to a target of the caller's (in entry order); otherwise as
// many as the engine's plan allows.
ExtractTotals RunExtraction(CZemUnZip* zip, const ExtractRun& run, const std::vector<uint32_t>& picked);

// The output of tvsfx test: a ZemTargetCallback giving a stream that takes
// every byte and keeps none.
IZemOutStream* DiscardTarget(const ZemStreamOptions*, ZemEntry*, const char16_t*, uint32_t, int32_t,
                             uint32_t*, IZemEvent*);
