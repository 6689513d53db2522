// zip_record_decode.h - the fixed parts of ZIP records, decoded from byte arrays
//
// Pure functions: no stream, no allocation, no state. Each takes the bytes of
// one record from its signature on and the number of bytes available, and
// fills its record only when the bytes hold the whole fixed part and begin
// with the record's signature; otherwise it returns false and leaves *out as
// it was. The variable parts (names, extra fields, comments) follow the fixed
// part and are the caller's to read; the lengths here say how long they are.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/zip_format.h"

// The end of central directory record (kZemEndRecordSize bytes).
struct ZemEndRecord {
  uint16_t thisDisk = 0;
  uint16_t centralDisk = 0;  // the disk on which the central directory starts
  uint16_t entriesOnDisk = 0;
  uint16_t totalEntries = 0;
  uint32_t centralSize = 0;
  uint32_t centralOffset = 0;
  uint16_t commentLength = 0;  // the comment follows the record
};
bool ZemDecodeEndRecord(const uint8_t* bytes, size_t size, ZemEndRecord* out);

// The Zip64 end of central directory locator (kZemZip64LocatorSize bytes),
// expected right in front of the end record.
struct ZemZip64Locator {
  uint32_t recordDisk = 0;  // the disk holding the Zip64 end record
  uint64_t recordOffset = 0;
  uint32_t diskCount = 0;
};
bool ZemDecodeZip64Locator(const uint8_t* bytes, size_t size, ZemZip64Locator* out);

// The fixed part of the Zip64 end of central directory record
// (kZemZip64RecordSize bytes).
struct ZemZip64EndRecord {
  uint64_t recordSize = 0;  // the bytes behind this field, extensible data included
  uint16_t versionMadeBy = 0;
  uint16_t versionNeeded = 0;
  uint32_t thisDisk = 0;
  uint32_t centralDisk = 0;
  uint64_t entriesOnDisk = 0;
  uint64_t totalEntries = 0;
  uint64_t centralSize = 0;
  uint64_t centralOffset = 0;
};
bool ZemDecodeZip64EndRecord(const uint8_t* bytes, size_t size, ZemZip64EndRecord* out);

// The fields a local header and a central record share, in the local
// header's order (its 26 bytes behind the signature).
struct ZemLocalImage {
  uint16_t versionNeeded = 0;
  uint16_t flags = 0;
  uint16_t method = 0;
  uint32_t dosDateTime = 0;  // date in the high half
  uint32_t crc32 = 0;
  uint32_t compressedSize = 0;
  uint32_t uncompressedSize = 0;
  uint16_t nameLength = 0;
  uint16_t extraLength = 0;
};

// The local file header's fixed part (kZemLocalHeaderSize bytes).
bool ZemDecodeLocalHeader(const uint8_t* bytes, size_t size, ZemLocalImage* out);

// The central directory record's fixed part (kZemCentralRecordSize bytes).
struct ZemCentralRecord {
  uint16_t versionMadeBy = 0;  // host system in the high byte
  ZemLocalImage image;         // version needed to extra field length
  uint16_t commentLength = 0;
  uint16_t diskStart = 0;
  uint16_t internalAttributes = 0;
  uint32_t externalAttributes = 0;
  uint32_t localOffset = 0;  // of the local header, on disk diskStart
};
bool ZemDecodeCentralRecord(const uint8_t* bytes, size_t size, ZemCentralRecord* out);
