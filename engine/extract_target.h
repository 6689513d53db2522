// extract_target.h - the extractor's default extract-target callback
//
// DefaultExtractTarget turns an entry's created path into an open output
// stream: it asks the event sink before an existing file is replaced,
// picks the direct or the buffered stream by the entry's size, creates
// folder entries with their attributes and times, and refuses links. It
// keeps no state and runs on the extractor's thread.
#pragma once

#include <cstdint>

#include "engine/records.h"
#include "io/streams.h"

// Entries above this uncompressed size (5 MiB), or of unknown size, are
// written through the buffered stream with its writer thread; smaller ones
// through the direct stream.
constexpr uint64_t kZemBufferedStreamThreshold = 0x500000;
// A context bit the extractor sets when its files go through its file
// writer (CZemFileWriter), which overlaps their writes with decoding
// whatever their size: every file then gets the direct stream.
constexpr uint32_t kZemTargetThroughWriter = 0x80000000u;

// Answers of IZemEvent::OnAskOverwrite (preset to kZemOverwrite). Any value
// not listed overwrites as well.
enum : int32_t {
  kZemOverwrite = 0,
  kZemKeepExisting = 1,    // skip the entry: ZEM_ERR_SKIPPED
  kZemWriteToNewPath = 2,  // write to the complete path the sink handed to the setter
  kZemCancelAll = 3,       // end the run: ZEM_ERR_CANCELLED
};

// A ZemTargetCallback. outputPath is the entry's created path
// (ZemCreatedPath of the destination folder and the entry name, as the
// extractor hands it over); folder is non-zero for a folder entry; of the
// context only kZemTargetThroughWriter is read.
// Gives the stream with one reference for the caller: open for a file entry;
// for a folder entry unopened, the folder already made (or nothing made when
// the entry has no raw name or no name). Null with *code set: ZEM_ERR_SKIPPED
// or ZEM_ERR_CANCELLED by the sink's answer, ZEM_ERR_LINK for a link folder,
// a system error, ZEM_ERR_CREATE_FILE or ZEM_ERR_CREATE_FOLDER when creation
// failed, ZEM_ERR_NO_MEMORY when no stream object could be made. Null with
// *code untouched: no path. A failed update of a folder's times is
// ignored. Without an entry the question is skipped and the size counts as
// unknown.
IZemOutStream* DefaultExtractTarget(const ZemStreamOptions* options, ZemEntry* entry,
                                    const char16_t* outputPath, uint32_t context, int32_t folder,
                                    uint32_t* code, IZemEvent* sink);

// Stamps an entry's times on an open file or folder: its NTFS times when it
// has them, else its Unix time as the last-write time (nothing when that is
// 0).
void ApplyEntryTimes(const ZemEntry* entry, zos::FileHandle h);
