// zip_records.h - the ZIP records the builder writes: local headers, central records, end records
//
// Byte images of the records of the PKWARE APPNOTE (6.3), with the extra
// fields this system reads: Zip64 extended information (0x0001), NTFS times
// (0x000A) and WinZip AES (0x9901). Zip64 fields appear only where a value
// does not fit its 16- or 32-bit field: a size or offset of 0xFFFFFFFF or
// more, a disk number or entry count of 0xFFFF or more (those values are the
// markers that send a reader to the Zip64 fields).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/zip_format.h"
#include "io/convert.h"

// What the records of one entry hold.
struct ZemRecordEntry {
  std::string name;  // UTF-8, '/' separators; a folder's name ends in '/'
  // The actual method: Store, Deflate, LZMA or XZ. In the headers of a
  // WinZip AES entry the method is kZemMethodAes; its extra field names this one.
  uint16_t method = kZemMethodStore;
  uint16_t flags = kZemFlagUtf8;
  uint32_t dosDateTime = 0;     // date in the high half
  uint32_t crc32 = 0;           // 0 for a WinZip AES (AE-2) entry
  uint64_t compressedSize = 0;  // the stored bytes, encryption header and code included
  uint64_t uncompressedSize = 0;
  uint32_t externalAttributes = 0;  // MS-DOS attributes in the low byte
  // The host in the high byte: MS-DOS, or Unix for an entry whose external
  // attributes carry a Unix mode in their high half (a symbolic link).
  uint16_t versionMadeBy = kZemVersionMadeBy;
  bool hasTimes = false;  // write the NTFS time field
  ZemFileTimes times{};
  uint8_t aesStrength = 0;   // kZemAesStrength128 .. 256; 0 without WinZip AES
  uint32_t disk = 0;         // the volume holding the local header
  uint64_t localOffset = 0;  // of the local header within its volume
};

// The sizes of the two records of an entry.
size_t LocalHeaderSize(const ZemRecordEntry& e);
size_t CentralRecordSize(const ZemRecordEntry& e);

// Appends the local header (signature, fixed fields, name, extra field).
void AppendLocalHeader(std::vector<uint8_t>& out, const ZemRecordEntry& e);
// Appends the central directory record.
void AppendCentralRecord(std::vector<uint8_t>& out, const ZemRecordEntry& e);

// What the end records describe.
struct ZemEndRecords {
  uint64_t entries = 0;            // central records in all
  uint64_t entriesOnLastDisk = 0;  // central records on the volume holding the end record
  uint64_t centralSize = 0;        // bytes of all central records
  uint32_t centralDisk = 0;        // volume of the first central record
  uint64_t centralOffset = 0;      // of the first central record within its volume
  uint32_t lastDisk = 0;           // the volume holding the end records (volume count - 1)
  uint64_t endOffset = 0;          // where the end records begin within the last volume
  std::string comment;             // at most 65,535 bytes
};

// True when the Zip64 end record and locator must be written.
bool NeedsZip64End(const ZemEndRecords& e);
// The bytes AppendEndRecords writes.
size_t EndRecordsSize(const ZemEndRecords& e);
// Appends the Zip64 end record and locator when needed, then the end of
// central directory record and the comment.
void AppendEndRecords(std::vector<uint8_t>& out, const ZemEndRecords& e);

// The MS-DOS date (high half) and time of a Unix time, seconds rounded down
// to even, read in the local time zone (utc false) or as UTC. Times before
// 1980 give 1980-01-01 00:00:00, times after 2107 give 2107-12-31 23:59:58.
uint32_t UnixToDosDateTime(int64_t unixTime, bool utc);
