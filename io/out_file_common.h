// out_file_common.h - the steps both output file streams share
//
// Opening an output file (create, or create the missing folders and try
// again), the times kept for Close, the drive type of a path, and the removal
// of a file on Close(true). Used on the caller's thread only.
#pragma once

#include <cstdint>

#include "io/convert.h"
#include "io/streams.h"
#include "platform/os.h"

// The long-path flag of the options (their eighth member); 0 without options.
uint32_t ZemLongPathFlag(const ZemStreamOptions* options);

// Creates the file at the (sanitised) path with CreateForWrite; when that
// fails, creates the missing folders with MakeDirs and tries once more. On
// failure gives zos::kInvalidFile with *code holding the reason of the step
// that failed (the file's own error when the folders could not be made for
// want of a path).
zos::FileHandle ZemCreateOutputFile(const char16_t* path, uint32_t* code, uint32_t longPaths);

// Copies path into buffer (size characters, NUL included), truncated to fit.
// Nothing happens for a null buffer or size 0.
void ZemCopyUsedPath(const char16_t* path, char16_t* buffer, uint32_t size);

// GetDriveTypeW of the root "X:\" of a path of the form "X:\..." longer than
// three characters; 0 for any other path.
uint32_t ZemDriveTypeOf(const char16_t* path);

// SetFileTimes of both streams: the three times when given, else the
// seconds as the last-write time only.
void ZemStoreFileTimes(ZemFileTimes* stored, int64_t unixTime, const ZemFileTimes* times);

// DeleteFileW; a file made read-only meanwhile (SetAttributes) gets its
// attributes reset and is deleted again, so that Close(true) leaves no file.
void ZemDeleteOutputFile(const char16_t* path);
