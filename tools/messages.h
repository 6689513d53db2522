// messages.h - what tvsfx tells people on stderr
//
// Every line says what happened in words and keeps the engine's ZEM_ERR_*
// name in parentheses, so scripts can still look for it:
//   tvsfx: docs/a.txt: Deflate64 (method 9) is not supported (ZEM_ERR_METHOD)
//   tvsfx: setup.zip: not a zip archive (ZEM_ERR_NOT_ZIP)
// System errors are given in the system's own words and the system's name
// for the error:
//   tvsfx: link/escaped.txt: cannot be created: File exists (EEXIST)
#pragma once

#include <cstdint>
#include <string>

#include "engine/records.h"

// The words for a result code; entry (may be null) names the method of an
// unsupported one. An engine code ends in its name in parentheses; a system
// error number is the system's text and its symbolic name in parentheses.
std::string DescribeResult(uint32_t code, const ZemEntry* entry);

// The system's text for a Win32 error number.
std::string SystemErrorWords(uint32_t code);
// Its symbolic name as the system spells it ("EEXIST" on Linux,
// "ERROR_ALREADY_EXISTS" on Windows), or "system error N".
std::string SystemErrorCodeName(uint32_t code);

// "tvsfx: FILE: cannot open: REASON (ZEM_ERR_OPEN_FILE)" when the file itself
// cannot be opened (systemError non-zero; "is a folder, not an archive" for
// a folder), the missing piece of a split set (ReportMissingPiece), else
// "tvsfx: FILE: REASON".
void ReportOpenFailure(const char16_t* file, uint32_t code, uint32_t systemError);

// When the archive failed with code because a piece of its split set is
// missing (FindMissingPiece), the line naming that piece:
//   tvsfx: sp.z02: the volume is missing (ZEM_ERR_MISSING_VOLUME)
// True when it was printed.
bool ReportMissingPiece(const char16_t* file, uint32_t code);
