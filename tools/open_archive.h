// open_archive.h - opening FILE for list and extract as the self-extractor would
#pragma once

#include <cstdint>
#include <string>

#include "engine/sfx_open.h"
#include "engine/unzip.h"

// Opens a .zip, any file of a split set (the whole set is joined), or a
// self-extractor .exe (the payload behind the image, continuation volumes
// included where its own archive is incomplete). False with *code holding the reason: ZEM_ERR_OPEN_FILE and
// the system error in *systemError when the file cannot be opened, otherwise the extractor's result code.
// `checked` (may be null) receives the self-extractor and the volumes
// checked against its volume record, for ReopenToolStream; its volume list
// stays empty for every other opening.
bool OpenArchiveForTool(CZemUnZip* zip, const ZemStreamOptions* options, const char16_t* path,
                        IZemEvent* sink, uint32_t* code, uint32_t* systemError,
                        ZemCheckedSet* checked = nullptr);

// The file a set is opened from when `path` names a later piece: X.exe for
// X.e01, X.e02 ... and X.zip for X.z01, X.z02 ... when that file exists;
// otherwise `path` itself.
std::u16string FirstFileOfSet(const std::u16string& path);

// The stream OpenArchiveForTool opens the archive from and the base offset
// to open it at, with one reference the caller takes over (ZemRef::Attach).
// A self-extractor's stream holds its signed data only, joined with its
// checked volumes when its own archive is incomplete; a volume that is
// missing or does not match is named on stderr. Null with *code (and
// *systemError) as for OpenArchiveForTool.
IZemInStream* OpenToolStream(const ZemStreamOptions* options, const char16_t* path, IZemEvent* sink,
                             int64_t* base, uint32_t* code, uint32_t* systemError,
                             ZemCheckedSet* checked = nullptr);

// Names the volume a check refused on stderr: "tvsfx: VOLUME: the volume
// is missing (...)" and the like.
void ReportVolumeProblem(const ZemPayloadProblem& problem);

// "D" folder, "R" read-only, "H" hidden, "S" system, "A" archive, or '.'.
void AttributeLetters(uint32_t attributes, char out[6]);
// Local time of a Unix time as "YYYY-MM-DD hh:mm:ss", or 19 dashes for 0.
void FormatTime(int64_t unixTime, char out[32]);
const char* MethodName(uint32_t method);
// An entry name as UTF-8 with '/' separators, as ZIP tools show names.
std::string DisplayName(const char16_t* name);
const char* EncryptionName(int32_t type);
