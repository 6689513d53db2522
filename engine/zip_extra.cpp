// zip_extra.cpp - the extra fields of ZIP central records and local headers
#include "engine/zip_extra.h"

#include <cstring>
#include <memory>
#include <new>

#include "engine/zip_format.h"
#include "engine/zip_names.h"
#include "io/convert.h"
#include "io/le.h"

namespace {

constexpr size_t kMinField = kZemExtraHeaderSize + 1;  // a header and at least one data byte

// NTFS block: 4 reserved bytes, then the first attribute (tag, size) and, for
// the time attribute (size 24), last write, last access and creation times.
constexpr size_t kNtfsAttrSize = 6;
constexpr size_t kNtfsLastWrite = 8;
constexpr size_t kNtfsLastAccess = 16;
constexpr size_t kNtfsCreation = 24;

// Strong encryption header: format (2), algorithm ID (2), ...
constexpr size_t kStrongMinData = 4;
constexpr size_t kStrongAlgorithm = 2;

// Size extension: two 16-bit high halves, then 4 bytes not read.
constexpr size_t kSizeExtData = 8;

// Unicode Path: version (1), CRC-32 of the stored name (4), UTF-8 name.
constexpr size_t kUnicodeMinData = 10;
constexpr size_t kUnicodeCrc = 1;
constexpr size_t kUnicodeText = 5;

// Extended timestamp: flags (1), then the times the flags name, each a signed
// 32-bit count of seconds since 1970 UTC; bit 0 is the modification time,
// which comes first. A central record carries that one only.
constexpr uint8_t kTimestampHasModification = 0x01;
constexpr size_t kTimestampMinData = 5;

// Unix UID/GID: version (1); version 1: UID size (1), UID, GID size (1), GID.
constexpr uint8_t kUnixIdsVersion1 = 1;

// WinZip AES: vendor version (2), vendor ID (2), strength (1), actual method (2).
constexpr size_t kAesStrength = 4;
constexpr size_t kAesMethod = 5;

zos::FileTime FileTimeAt(const uint8_t* p) { return zos::FileTime{ZemLe32(p), ZemLe32(p + 4)}; }

void ApplyZip64(const uint8_t* d, size_t size, ZemEntry* e, const ZemExtraContext& ctx) {
  if (e->uncompressedSize > kZemZip64Marker32 || e->compressedSize > kZemZip64Marker32) return;
  const bool central = e->hasCentralRecord;
  size_t at = 0;
  if ((!central || e->centralSizeMarked) && size - at >= 8) {
    const uint64_t v = ZemLe64(d + at);
    at += 8;
    if (e->uncompressedSize == kZemZip64Marker32) e->uncompressedSize = v;
  }
  if ((!central || e->centralCompressedMarked) && size - at >= 8) {
    const uint64_t v = ZemLe64(d + at);
    at += 8;
    if (e->compressedSize == kZemZip64Marker32) e->compressedSize = v;
  }
  // A local header's block holds the two sizes only; its local header offset
  // is where the reader found it.
  if (ctx.origin == ZemExtraOrigin::kLocal) return;
  bool haveOffset = false;
  uint64_t offset = 0;
  if ((!central || ctx.centralLocalOffset == kZemZip64Marker32) && size - at >= 8) {
    offset = ZemLe64(d + at);
    at += 8;
    haveOffset = true;
  }
  uint32_t disk = central ? ctx.centralDisk : 0;
  if ((!central || ctx.centralDisk == kZemZip64Marker16) && size - at == 4) disk = ZemLe32(d + at);
  if (!haveOffset && disk <= kZemZip64Marker16) return;
  const uint64_t base = haveOffset ? offset : ctx.centralLocalOffset;
  const int64_t volume = ctx.multi ? ctx.multi->GetVolumeOffset(disk) : 0;
  e->localHeaderOffset = base + static_cast<uint64_t>(volume) + static_cast<uint64_t>(ctx.offsetAdjust);
}

void ApplyNtfsTimes(const uint8_t* d, size_t size, ZemEntry* e) {
  if (size < kZemNtfsBlockSize || ZemLe16(d + kNtfsAttrSize) != kZemNtfsTimesSize) return;
  const zos::FileTime lastWrite = FileTimeAt(d + kNtfsLastWrite);
  if (ZemFileTimes* times = e->MakeTimes()) {
    times->lastWrite = lastWrite;
    times->creation = FileTimeAt(d + kNtfsCreation);
    times->lastAccess = FileTimeAt(d + kNtfsLastAccess);
  }
  e->modificationTime = FileTimeToUnix(lastWrite);
}

void ApplyUnicodePathBlock(const uint8_t* d, size_t size, ZemEntry* e, const ZemExtraContext& ctx) {
  if (size < kUnicodeMinData) return;
  if (e->nameIsUtf8 && (e->flags & kZemFlagUtf8)) return;
  if (!e->name || ctx.nameCrc != ZemLe32(d + kUnicodeCrc)) return;
  const size_t textLength = size - kUnicodeText;
  ZemOwnedBytes text(new (std::nothrow) char[textLength + 1]());
  if (!text) return;
  std::memcpy(text.get(), d + kUnicodeText, textLength);
  ApplyUnicodePath(text.get(), e);
}

// The exact modification time, where MS-DOS times have only even seconds and
// local time. NTFS times, when the entry has them, are finer still and stay
// the times stamped on the file.
void ApplyExtendedTimestamp(const uint8_t* d, size_t size, ZemEntry* e) {
  if (size < kTimestampMinData || !(d[0] & kTimestampHasModification)) return;
  const int32_t t = static_cast<int32_t>(ZemLe32(d + 1));
  if (t != 0 && !e->Times()) e->modificationTime = t;
}

// False when the UID and GID sizes run past the block.
bool CheckUnixIds(const uint8_t* d, size_t size) {
  if (size < 1 || d[0] != kUnixIdsVersion1) return true;
  if (size < 2) return false;
  const size_t uid = d[1];
  if (size < 3 + uid) return false;
  const size_t gid = d[2 + uid];
  return size >= 3 + uid + gid;
}

void ApplyWinZipAes(const uint8_t* d, ZemEntry* e) {
  switch (d[kAesStrength]) {
    case kZemAesStrength128:
      e->encryptionType = ZEM_CRYPT_AES128;
      break;
    case kZemAesStrength192:
      e->encryptionType = ZEM_CRYPT_AES192;
      break;
    case kZemAesStrength256:
      e->encryptionType = ZEM_CRYPT_AES256;
      break;
    default:
      break;
  }
  if (e->method == kZemMethodAes) e->method = ZemLe16(d + kAesMethod);
}

}  // namespace

int32_t StrongEncryptionType(uint16_t algorithmId) {
  switch (algorithmId) {
    case 0x6601:
      return 258;  // DES
    case 0x6602:
      return 259;  // RC2 (before version 5.2)
    case 0x6603:
      return 260;  // 3DES 168
    case 0x6609:
      return 261;  // 3DES 112
    case 0x660E:
      return 262;  // AES 128
    case 0x660F:
      return 263;  // AES 192
    case 0x6610:
      return 264;  // AES 256
    case 0x6702:
      return 265;  // RC2
    case 0x6720:
      return 266;  // Blowfish
    case 0x6721:
      return 267;  // Twofish
    case 0x6801:
      return 268;  // RC4
    default:
      return ZEM_CRYPT_STRONG_LAST;  // not recognised
  }
}

bool ParseExtraFields(const uint8_t* data, size_t length, ZemEntry* entry, const ZemExtraContext& context) {
  if (!data || !entry || length < kMinField) return false;
  size_t at = 0;
  while (at < length) {
    if (length - at < kZemExtraHeaderSize) return false;
    const uint16_t id = ZemLe16(data + at);
    const size_t size = ZemLe16(data + at + 2);
    if (size > length - at - kZemExtraHeaderSize) return false;
    const uint8_t* d = data + at + kZemExtraHeaderSize;
    switch (id) {
      case kZemExtraZip64:
        ApplyZip64(d, size, entry, context);
        break;
      case kZemExtraNtfs:
        ApplyNtfsTimes(d, size, entry);
        break;
      case kZemExtraStrongEncryption:
        if (entry->encryptionType == ZEM_CRYPT_NONE) return true;
        if (size < kStrongMinData) return false;
        entry->encryptionType = StrongEncryptionType(ZemLe16(d + kStrongAlgorithm));
        break;
      case kZemExtraSizeExtension:
        if (size == kSizeExtData) {
          entry->compressedSize += static_cast<uint64_t>(ZemLe16(d)) << 32;
          entry->uncompressedSize += static_cast<uint64_t>(ZemLe16(d + 2)) << 32;
        }
        break;
      case kZemExtraUnicodePath:
        ApplyUnicodePathBlock(d, size, entry, context);
        break;
      case kZemExtraTimestamp:
        ApplyExtendedTimestamp(d, size, entry);
        break;
      case kZemExtraUnixIds:
        if (!CheckUnixIds(d, size)) return false;
        break;
      case kZemExtraWinZipAes:
        if (size < kZemAesBlockSize) return false;
        ApplyWinZipAes(d, entry);
        break;
      default:
        break;
    }
    at += kZemExtraHeaderSize + size;
  }
  return true;
}
