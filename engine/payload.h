// payload.h - finding the archive appended to the program's own file
//
// Layout of a self-extractor: the executable image, the 12-byte marker
// "DIZEROZUVER" with a zero byte, then a ZIP archive whose offsets are absolute
// in the whole file. FindImageEnd says where the image's section data ends;
// FindEndRecord finds the ZIP end-of-central-directory record near the end.
//
// A signed self-extractor ends in the PE certificate table (named by the
// security data directory). The table is not covered by the signature, so
// nothing in it is archive data: FindPayloadBase says where the archive data
// of the file ends, in front of the table, and callers read the file through
// a stream cut off there (io/bounded_in_stream.h).
//
// A self-extractor written as a volume set (OUT.exe, OUT.e01, ...) carries the
// size and SHA-256 of every continuation volume in its signed bytes, as the
// last bytes of its data (in front of the certificate table, behind the
// marker):
//
//   offset        size  content
//   0             40*N  per volume OUT.e01 .. OUT.eNN: its size (8 bytes)
//                       and the SHA-256 of its whole file (32 bytes)
//   40*N          4     N, the number of continuation volumes (1 or more)
//   40*N + 4      12    "TVXVOLSHA256", the record's signature
//
// The record is not archive data either: the file's data ends where it begins.
#pragma once

#include <cstdint>
#include <vector>

#include "crypto/sha256.h"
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
// the signature and *offset holding it; false with *offset = -1. A signature
// before `floor` does not count (the archive of a self-extractor begins behind
// its image and marker, and the image's own code may hold those four bytes):
// the search ends at the highest one, found or not. Only signatures that
// begin before `below` count: a caller that found the record at X false
// (its central directory is not where it says) searches on below X.
bool FindEndRecord(IZemInStream* stream, int64_t* offset, int64_t floor = 0, int64_t below = INT64_MAX);

// How many end-record signatures a reader tries, from the end down, for
// one whose central directory is where it says: a comment or the last
// entry's data may hold the four bytes; more than this many of them in the
// last 64 KiB make no archive any tool writes.
constexpr int kZemEndRecordTries = 64;

// A volume set's OUT.exe also carries, as a resource of its image (type
// RT_RCDATA, this number), the texts the self-extractor shows before it can
// read its settings, which are in the archive's comment at the end of the
// last volume: TITLE, MB_OK and MSG_MISSING_VOLUME, in this order, in
// UTF-16LE, each ended by a zero (an empty one where the settings have none).
constexpr uint16_t kZemRtRcData = 10;
constexpr uint16_t kZemVolumeTextsResource = 1;

// The volume record's signature and sizes (layout above).
extern const char kZemVolumeRecordSignature[12];
constexpr uint32_t kZemVolumeRecordEntrySize = 8 + kZemSha256DigestSize;
constexpr uint32_t kZemVolumeRecordTrailerSize = 4 + 12;
// More continuation volumes than this make no record (they would not fit
// in front of a certificate table a signer accepts).
constexpr uint32_t kZemVolumeRecordMaxVolumes = 100000;

struct ZemVolumeDigest {
  uint64_t size;
  uint8_t sha256[kZemSha256DigestSize];
};

// What FindPayloadBase found in a file.
struct ZemPayloadLayout {
  int64_t fileSize = 0;
  int64_t imageEnd = -1;    // FindImageEnd
  bool marker = false;      // the payload marker stands at imageEnd
  int64_t base = -1;        // imageEnd + 12: where the archive begins
  int64_t certOffset = -1;  // the certificate table; -1 when there is none
  int64_t certSize = 0;
  int64_t dataEnd = 0;                   // the file's archive data ends here
  int64_t volumeRecordOffset = -1;       // the volume record; -1 when there is none
  std::vector<ZemVolumeDigest> volumes;  // from the volume record, OUT.e01 first
  bool refused = false;                  // the certificate table or the volume record does not add up
};

// Where the archive begins in a self-extractor and where the file's archive
// data ends: the image end (0 or -1 give no base), the marker, the
// certificate table of the security data directory and the volume record.
// True when the file is an image with section data whose base lies within the
// data; false otherwise, and always when *layout says refused: a table that
// overlaps the image or reaches beyond the file, whose entries do not fill it,
// or a volume record that does not fit behind the marker. Moves the position.
bool FindPayloadBase(IZemInStream* file, ZemPayloadLayout* layout);

// True when `data` (a self-extractor's data, cut off at its data end) holds a
// whole archive of its own behind `base`: an end record there, of disk 0,
// whose central directory starts on disk 0 in front of the end record, and
// is there: a central record's signature where the directory begins
// (absolute in the file or relative to base, as the reader takes it), or
// an empty directory. An end-record signature whose directory is not there
// (a comment holding the four bytes) is passed over and the search goes on
// below it, as the reader does. Such a file is never joined with
// continuation volumes. Moves the position.
bool HoldsWholeArchive(IZemInStream* data, int64_t base);
