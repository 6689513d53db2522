// zip_record_decode.cpp - the fixed parts of ZIP records, decoded from byte arrays
#include "engine/zip_record_decode.h"

#include "io/le.h"

namespace {

// The null and length tests come before the signature, so ZemLe32 never reads bytes that are not
// there. More bytes than needed are accepted.
bool Holds(const uint8_t* bytes, size_t size, size_t need, uint32_t signature) {
  return bytes && size >= need && ZemLe32(bytes) == signature;
}

// The 26 bytes from "version needed" to "extra field length".
ZemLocalImage DecodeImage(const uint8_t* p) {
  // p points just behind the signature; the last read is two bytes at p + 24, so 26 bytes must be
  // readable. Callers make sure of that with Holds.
  ZemLocalImage m;
  m.versionNeeded = ZemLe16(p + 0);
  m.flags = ZemLe16(p + 2);
  m.method = ZemLe16(p + 4);
  // Widened before the shift, because a date of 0x8000 or more would overflow a signed int. Time
  // 0x6000 and date 0x5821 give 0x58216000.
  m.dosDateTime = static_cast<uint32_t>(ZemLe16(p + 6)) | (static_cast<uint32_t>(ZemLe16(p + 8)) << 16);
  m.crc32 = ZemLe32(p + 10);
  // In a Zip64 entry a size of 0xFFFFFFFF means that the real one is in the extra field; it is
  // passed on unchanged.
  m.compressedSize = ZemLe32(p + 14);
  m.uncompressedSize = ZemLe32(p + 18);
  m.nameLength = ZemLe16(p + 22);
  m.extraLength = ZemLe16(p + 24);
  return m;
}

}  // namespace

bool ZemDecodeEndRecord(const uint8_t* b, size_t size, ZemEndRecord* out) {
  if (!Holds(b, size, kZemEndRecordSize, kZemSigEnd)) return false;
  out->thisDisk = ZemLe16(b + 4);
  out->centralDisk = ZemLe16(b + 6);
  out->entriesOnDisk = ZemLe16(b + 8);
  out->totalEntries = ZemLe16(b + 10);
  out->centralSize = ZemLe32(b + 12);
  out->centralOffset = ZemLe32(b + 16);
  // Ends the 22 fixed bytes, so the comment begins at b + 22.
  out->commentLength = ZemLe16(b + 20);
  return true;
}

bool ZemDecodeZip64Locator(const uint8_t* b, size_t size, ZemZip64Locator* out) {
  if (!Holds(b, size, kZemZip64LocatorSize, kZemSigZip64Locator)) return false;
  out->recordDisk = ZemLe32(b + 4);
  out->recordOffset = ZemLe64(b + 8);
  out->diskCount = ZemLe32(b + 16);
  return true;
}

bool ZemDecodeZip64EndRecord(const uint8_t* b, size_t size, ZemZip64EndRecord* out) {
  if (!Holds(b, size, kZemZip64RecordSize, kZemSigZip64Record)) return false;
  // Counts from offset 12 on: a 56-byte record without extensible data holds 44 here.
  out->recordSize = ZemLe64(b + 4);
  out->versionMadeBy = ZemLe16(b + 12);
  out->versionNeeded = ZemLe16(b + 14);
  out->thisDisk = ZemLe32(b + 16);
  out->centralDisk = ZemLe32(b + 20);
  out->entriesOnDisk = ZemLe64(b + 24);
  out->totalEntries = ZemLe64(b + 32);
  out->centralSize = ZemLe64(b + 40);
  out->centralOffset = ZemLe64(b + 48);
  return true;
}

bool ZemDecodeLocalHeader(const uint8_t* b, size_t size, ZemLocalImage* out) {
  if (!Holds(b, size, kZemLocalHeaderSize, kZemSigLocal)) return false;
  *out = DecodeImage(b + 4);
  return true;
}

bool ZemDecodeCentralRecord(const uint8_t* b, size_t size, ZemCentralRecord* out) {
  if (!Holds(b, size, kZemCentralRecordSize, kZemSigCentral)) return false;
  out->versionMadeBy = ZemLe16(b + 4);
  // Version needed to extra field length: the local header's fields, two
  // bytes further on (behind the version made by).
  out->image = DecodeImage(b + 6);
  // The shared fields take 26 bytes from offset 6, so the central-only fields resume at 32.
  out->commentLength = ZemLe16(b + 32);
  out->diskStart = ZemLe16(b + 34);
  out->internalAttributes = ZemLe16(b + 36);
  out->externalAttributes = ZemLe32(b + 38);
  out->localOffset = ZemLe32(b + 42);
  return true;
}
