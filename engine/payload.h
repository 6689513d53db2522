// payload.h - finding the archive appended to the program's own file
//
// Layout of a self-extractor: the executable image, the 12-byte marker
// "DIZEROZUVER" with a zero byte, then a ZIP archive whose offsets are absolute
// in the whole file. FindImageEnd says where the image's section data ends;
// FindEndRecord finds the ZIP end-of-central-directory record near the end.
#pragma once

#include <cstdint>

#include "io/streams.h"

// The payload marker and its length (11 letters and a zero byte).
extern const char kZemPayloadMarker[12];
constexpr int64_t kZemPayloadMarkerSize = 12;

// The end of the executable image's section data: the largest
// PointerToRawData + SizeOfRawData of a section with raw data that is not named
// "_winzip_". 0 when no section qualifies; -1 for a null stream, a file without
// "MZ", a bad optional-header magic, a short read or a seek that does not land.
// The stream's position is the same afterwards.
int64_t FindImageEnd(IZemInStream* stream);

// Searches the last 65,535 bytes, from the end backwards in overlapping
// windows, for the end record's signature. True with the stream positioned at
// the signature and *offset holding it; false with *offset = -1.
bool FindEndRecord(IZemInStream* stream, int64_t* offset);
