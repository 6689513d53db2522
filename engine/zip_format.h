// zip_format.h - the numbers of the ZIP format, named once for reader, builder and tools
//
// Signatures, the fixed sizes of the records, compression methods, general
// purpose flag bits, extra-field header IDs, the WinZip AES block's constants
// and the "version needed" / "version made by" numbers (APPNOTE 6.3: major x
// 10 + minor in the low byte, the host system in the high byte). Records are
// little-endian; each fixed size below counts the record's 4-byte signature.
// The decoders of the fixed records are engine/zip_record_decode.h; the
// builder's encoders are builder/zip_records.h.
#pragma once

#include <cstddef>
#include <cstdint>

// ---- signatures ("PK" and two bytes, read as a little-endian 32-bit value) ----
constexpr uint32_t kZemSigLocal = 0x04034B50;             // local file header
constexpr uint32_t kZemSigCentral = 0x02014B50;           // central directory record
constexpr uint32_t kZemSigEnd = 0x06054B50;               // end of central directory record
constexpr uint32_t kZemSigZip64Record = 0x06064B50;       // Zip64 end of central directory record
constexpr uint32_t kZemSigZip64Locator = 0x07064B50;      // Zip64 end of central directory locator
constexpr uint32_t kZemSigDigitalSignature = 0x05054B50;  // closes a central directory
constexpr uint32_t kZemSigDataDescriptor = 0x08074B50;    // also a split archive's first bytes
constexpr uint32_t kZemSigSpanMarker = 0x30304B50;        // "PK00": a one-segment split archive's first bytes
constexpr uint32_t kZemSigSpanMarkerOld = 0x03034B50;     // the same marker as older tools wrote it
constexpr size_t kZemSigSize = 4;

// ---- fixed sizes, signature included ----
constexpr size_t kZemLocalHeaderSize = 30;    // then name, extra field, data
constexpr size_t kZemCentralRecordSize = 46;  // then name, extra field, comment
constexpr size_t kZemEndRecordSize = 22;      // then the archive comment
constexpr size_t kZemZip64RecordSize = 56;    // then an extensible data sector, never read
constexpr size_t kZemZip64LocatorSize = 20;
// The Zip64 end record's size field counts the bytes behind itself.
constexpr uint64_t kZemZip64RecordSizeField = kZemZip64RecordSize - 12;
// The longest comment, name or extra field: a 16-bit length.
constexpr size_t kZemMaxFieldLength = 0xFFFF;

// A 16- or 32-bit field holding its largest value sends the reader to the
// Zip64 field or record for the real one.
constexpr uint16_t kZemZip64Marker16 = 0xFFFF;
constexpr uint32_t kZemZip64Marker32 = 0xFFFFFFFFu;

// ---- compression methods ----
// Decoded: Store, Deflate, LZMA and XZ. kZemMethodAes stands in the headers
// of a WinZip AES entry, whose AES block names the actual method. The others
// are refused, by name (ZemMethodName).
enum : uint16_t {
  kZemMethodStore = 0,
  kZemMethodShrink = 1,
  kZemMethodReduce1 = 2,
  kZemMethodReduce2 = 3,
  kZemMethodReduce3 = 4,
  kZemMethodReduce4 = 5,
  kZemMethodImplode = 6,
  kZemMethodDeflate = 8,
  kZemMethodDeflate64 = 9,
  kZemMethodDclImplode = 10,  // PKWARE Data Compression Library
  kZemMethodBzip2 = 12,
  kZemMethodLzma = 14,
  kZemMethodCmpsc = 16,  // IBM z/OS
  kZemMethodTerse = 18,  // IBM
  kZemMethodLz77 = 19,   // IBM
  kZemMethodZstdOld = 20,
  kZemMethodZstd = 93,
  kZemMethodMp3 = 94,
  kZemMethodXz = 95,
  kZemMethodJpeg = 96,
  kZemMethodWavPack = 97,
  kZemMethodPpmd = 98,
  kZemMethodAes = 99,
};

// ---- general purpose flag bits ----
constexpr uint16_t kZemFlagEncrypted = 0x0001;       // bit 0: encrypted entry
constexpr uint16_t kZemFlagDataDescriptor = 0x0008;  // bit 3: CRC-32 and sizes follow the data
constexpr uint16_t kZemFlagUtf8 = 0x0800;            // bit 11: name and comment are UTF-8

// ---- extra-field header IDs ----
// A block is a 16-bit ID, a 16-bit data size and that many bytes.
constexpr size_t kZemExtraHeaderSize = 4;
enum : uint16_t {
  kZemExtraZip64 = 0x0001,  // Zip64 extended information
  kZemExtraNtfs = 0x000A,   // NTFS times
  kZemExtraStrongEncryption = 0x0017,
  kZemExtraSizeExtension = 0x0064,
  kZemExtraTimestamp = 0x5455,    // extended timestamp
  kZemExtraUnicodePath = 0x7075,  // Info-ZIP Unicode Path
  kZemExtraUnixIds = 0x7875,      // Info-ZIP Unix UID/GID
  kZemExtraWinZipAes = 0x9901,
};

// NTFS times block: 4 reserved bytes, then attributes of a tag and a size;
// the time attribute (tag 1, 24 bytes) holds last write, last access and
// creation time.
constexpr uint16_t kZemNtfsTimesTag = 0x0001;
constexpr uint16_t kZemNtfsTimesSize = 24;
constexpr uint16_t kZemNtfsBlockSize = 4 + 4 + kZemNtfsTimesSize;

// ---- WinZip AES block: vendor version (2), vendor ID (2), strength (1), actual method (2) ----
constexpr uint16_t kZemAesBlockSize = 7;
constexpr uint16_t kZemAesVendorId = 0x4541;  // "AE"
constexpr uint16_t kZemAesVersion1 = 1;       // AE-1: the CRC-32 is stored and compared
constexpr uint16_t kZemAesVersion2 = 2;       // AE-2: the CRC-32 field is 0
constexpr uint8_t kZemAesStrength128 = 1;
constexpr uint8_t kZemAesStrength192 = 2;
constexpr uint8_t kZemAesStrength256 = 3;

// ---- versions (major x 10 + minor) ----
constexpr uint16_t kZemVersionDefault = 10;
constexpr uint16_t kZemVersionDeflate = 20;  // also folders and the traditional cipher
constexpr uint16_t kZemVersionZip64 = 45;
constexpr uint16_t kZemVersionAes = 51;
constexpr uint16_t kZemVersionEncryptedDirectory = 62;  // in a Zip64 end record
constexpr uint16_t kZemVersionLzma = 63;                // LZMA and XZ
// What the builder writes as "made by": the format's version 6.3 on host 0
// (MS-DOS and Windows: the external attributes are MS-DOS attributes).
constexpr uint16_t kZemVersionMadeBy = 63;

// Host systems, the high byte of "version made by".
constexpr uint16_t kZemHostMsDos = 0;
constexpr uint16_t kZemHostUnix = 3;  // st_mode in the high half of the external attributes

// The usual name of a ZIP compression method ("Deflate64" for 9), or null for
// a number no method has.
const char* ZemMethodName(uint32_t method);
