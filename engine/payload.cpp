// payload.cpp - image end and end-record search
#include "engine/payload.h"

#include <cstring>
#include <memory>
#include <new>

#include "engine/zip_format.h"
#include "engine/zip_record_decode.h"
#include "io/le.h"

// Measures where a PE executable's image ends, finds the data appended behind it, and tests
// whether a stream holds a complete single-disk ZIP archive. FindPayloadBase works from the
// outside in: the image end gives the lower bound, then the certificate table and the volume
// record each pull dataEnd down, so the steps can't be reordered. HoldsWholeArchive relies on
// FindEndRecord leaving the stream at the record it found. The functions share the caller's stream
// and move its position; only FindImageEnd puts it back.
const char kZemPayloadMarker[12] = {'D', 'I', 'Z', 'E', 'R', 'O', 'Z', 'U', 'V', 'E', 'R', 0};
// Twelve characters without a closing zero, so it has to be compared by size and not as a C
// string.
const char kZemVolumeRecordSignature[12] = {'T', 'V', 'X', 'V', 'O', 'L', 'S', 'H', 'A', '2', '5', '6'};

namespace {

constexpr uint16_t kDosMagic = 0x5A4D;  // "MZ"
constexpr uint32_t kDosHeaderSize = 64;
constexpr uint32_t kLfanewOffset = 0x3C;    // offset of the PE header
constexpr uint32_t kFileHeaderSize = 20;    // COFF file header
constexpr uint16_t kPe32Magic = 0x10B;      // optional header of 224 bytes
constexpr uint16_t kPe32PlusMagic = 0x20B;  // optional header of 240 bytes
constexpr uint32_t kSectionSize = 40;

// Returns the highest file offset reached by a section's raw data, 0 when no section counts, or -1
// when the headers can't be read or are of another kind.
int64_t ImageEnd(IZemInStream* s) {
  if (s->Seek(0, zos::kSeekBegin) != 0) return -1;
  uint8_t dos[kDosHeaderSize];
  if (!s->Read(dos, sizeof(dos)) || ZemLe16(dos) != kDosMagic) return -1;
  int64_t lfanew = static_cast<int32_t>(ZemLe32(dos + kLfanewOffset));
  if (s->Seek(lfanew, zos::kSeekBegin) != lfanew) return -1;
  uint8_t head[4 + kFileHeaderSize + 2];  // signature, file header, magic
  if (!s->Read(head, sizeof(head))) return -1;
  uint16_t sections = ZemLe16(head + 4 + 2);
  uint16_t magic = ZemLe16(head + 4 + kFileHeaderSize);
  uint8_t skip[238];
  uint32_t rest;
  // The magic is already read, so two bytes less than the optional header remain: 224 - 2 = 222,
  // or 240 - 2 = 238. Reading them brings the stream to the section table.
  if (magic == kPe32Magic)
    rest = 222;
  else if (magic == kPe32PlusMagic)
    rest = 238;
  else
    return -1;
  if (!s->Read(skip, rest)) return -1;
  uint32_t end = 0;
  uint8_t sec[kSectionSize];
  for (uint32_t i = 0; i < sections; ++i) {
    if (!s->Read(sec, sizeof(sec))) return -1;
    uint32_t rawSize = ZemLe32(sec + 16);
    // A section without raw data takes no room in the file, so its file pointer must not move the
    // end.
    if (rawSize == 0) continue;
    uint32_t sectionEnd = ZemLe32(sec + 20) + rawSize;  // unsigned 32-bit sum
    // WinZip's own self-extractors carry their archive in a "_winzip_"
    // section; it is payload, not image.
    if (sectionEnd > end && std::memcmp(sec, "_winzip_", 8) != 0) end = sectionEnd;
  }
  return static_cast<int64_t>(end);
}

}  // namespace

int64_t FindImageEnd(IZemInStream* stream) {
  if (!stream) return -1;
  int64_t saved = stream->GetPosition();
  int64_t end = ImageEnd(stream);
  // The position is restored on failure too, so a caller can probe a stream in the middle of other
  // reading.
  stream->Seek(saved, zos::kSeekBegin);
  return end;
}

bool FindEndRecord(IZemInStream* stream, int64_t* offset, int64_t floor, int64_t below) {
  constexpr int64_t kWindow = 1028;  // 1,024 new bytes and 4 of overlap
  constexpr int64_t kStep = 1024;
  constexpr int64_t kReach = kZemMaxFieldLength;  // 22-byte record plus a comment of up to 65,513 bytes
  *offset = -1;
  if (!stream) return false;
  std::unique_ptr<uint8_t[]> buf(new (std::nothrow) uint8_t[kWindow]);
  if (!buf) return false;
  const int64_t size = stream->GetSize();
  const int64_t limit = size < kReach ? size : kReach;
  if (limit <= 4) return false;
  int64_t back = 4;
  for (;;) {
    back = back + kStep < limit ? back + kStep : limit;
    const int64_t start = size - back;
    const int64_t length = back < kWindow ? back : kWindow;
    if (stream->Seek(start, zos::kSeekBegin) != start) return false;
    if (!stream->Read(buf.get(), static_cast<uint32_t>(length))) return false;
    for (int64_t i = length - 4; i >= 0; --i) {
      if (start + i < below && ZemLe32(&buf[i]) == kZemSigEnd) {
        if (start + i < floor) return false;
        *offset = start + i;
        stream->Seek(*offset, zos::kSeekBegin);
        return true;
      }
    }
    if (back >= limit || start <= floor) return false;
  }
}

namespace {

constexpr uint32_t kSecurityDirectory = 4;     // index of the certificate table's data directory
constexpr uint32_t kWinCertificateHeader = 8;  // dwLength, wRevision, wCertificateType
constexpr int64_t kCertificateAlignment = 8;

// The security data directory: a file offset and a size. The directory
// count and the directories follow the fixed fields of the optional header.
bool ReadCertificateDirectory(IZemInStream* s, int64_t* offset, int64_t* size) {
  uint8_t dos[kDosHeaderSize];
  if (s->Seek(0, zos::kSeekBegin) != 0 || !s->Read(dos, sizeof(dos))) return false;
  const int64_t optional =
      static_cast<int64_t>(static_cast<int32_t>(ZemLe32(dos + kLfanewOffset))) + 4 + kFileHeaderSize;
  uint8_t magic[2];
  if (optional < 0 || s->Seek(optional, zos::kSeekBegin) != optional || !s->Read(magic, 2)) return false;
  const uint16_t m = ZemLe16(magic);
  const int64_t countAt = optional + (m == kPe32PlusMagic ? 108 : 92);
  uint8_t count[4];
  if (s->Seek(countAt, zos::kSeekBegin) != countAt || !s->Read(count, 4)) return false;
  // The count must be at least 5 for index 4 to exist.
  if (ZemLe32(count) <= kSecurityDirectory) return false;
  const int64_t dirAt = countAt + 4 + 8 * kSecurityDirectory;
  uint8_t dir[8];
  if (s->Seek(dirAt, zos::kSeekBegin) != dirAt || !s->Read(dir, 8)) return false;
  *offset = ZemLe32(dir);
  *size = ZemLe32(dir + 4);
  // An entry with just one of the two values zero still counts as present, and FindPayloadBase
  // then refuses it.
  if (*offset == 0 && *size == 0) return false;
  return true;
}

// The table's WIN_CERTIFICATE entries, each padded to 8 bytes, fill it.
bool CertificatesFillTable(IZemInStream* s, int64_t offset, int64_t size) {
  int64_t at = 0;
  while (at < size) {
    uint8_t head[kWinCertificateHeader];
    if (size - at < kWinCertificateHeader || s->Seek(offset + at, zos::kSeekBegin) != offset + at ||
        !s->Read(head, sizeof(head)))
      return false;
    const int64_t length = ZemLe32(head);
    // The minimum length guarantees that the loop advances.
    if (length < kWinCertificateHeader || length > size - at) return false;
    // A length of 13 moves on by (13 + 7) / 8 * 8 = 16. The last entry may lack its padding: with
    // size 13, at becomes 16 and the loop ends normally.
    at += (length + kCertificateAlignment - 1) / kCertificateAlignment * kCertificateAlignment;
  }
  return true;
}

// The record is read from its end: n entries, then a trailer of a 4-byte count and the signature.
// True also means that no record is there; false means one that can't be accepted, or a failed
// read. The volumes may then be partly filled, and the caller clears them.
bool ReadVolumeRecord(IZemInStream* s, ZemPayloadLayout* l) {
  const int64_t trailerAt = l->dataEnd - kZemVolumeRecordTrailerSize;
  if (trailerAt < l->base) return true;
  uint8_t trailer[kZemVolumeRecordTrailerSize];
  if (s->Seek(trailerAt, zos::kSeekBegin) != trailerAt || !s->Read(trailer, sizeof(trailer))) return false;
  if (std::memcmp(trailer + 4, kZemVolumeRecordSignature, sizeof(kZemVolumeRecordSignature)) != 0)
    return true;
  const uint32_t n = ZemLe32(trailer);
  if (n == 0 || n > kZemVolumeRecordMaxVolumes) return false;
  const int64_t at = trailerAt - static_cast<int64_t>(n) * kZemVolumeRecordEntrySize;
  if (at < l->base || s->Seek(at, zos::kSeekBegin) != at) return false;
  l->volumes.resize(n);
  for (auto& v : l->volumes) {
    uint8_t e[kZemVolumeRecordEntrySize];
    if (!s->Read(e, sizeof(e))) return false;
    v.size = ZemLe64(e);
    std::memcpy(v.sha256, e + 8, sizeof(v.sha256));
  }
  l->volumeRecordOffset = at;
  // The payload now ends where the record begins.
  l->dataEnd = at;
  return true;
}

}  // namespace

bool FindPayloadBase(IZemInStream* file, ZemPayloadLayout* layout) {
  *layout = ZemPayloadLayout();
  if (!file) return false;
  ZemPayloadLayout& l = *layout;
  l.fileSize = file->GetSize();
  l.dataEnd = l.fileSize;
  l.imageEnd = FindImageEnd(file);
  // Covers both -1, not a usable image, and 0, no section data to measure from.
  if (l.imageEnd <= 0) return false;
  l.base = l.imageEnd + kZemPayloadMarkerSize;
  char marker[kZemPayloadMarkerSize];
  // A missing marker is only noted in the layout; the search goes on with the same base.
  l.marker = file->Seek(l.imageEnd, zos::kSeekBegin) == l.imageEnd && file->Read(marker, sizeof(marker)) &&
             std::memcmp(marker, kZemPayloadMarker, sizeof(marker)) == 0;
  int64_t offset = 0, size = 0;
  if (ReadCertificateDirectory(file, &offset, &size)) {
    l.certOffset = offset;
    l.certSize = size;
    // The table lies behind the image and within the file, and its entries
    // fill it; anything else is refused rather than guessed around.
    if (offset < l.imageEnd || size <= 0 || offset + size > l.fileSize ||
        !CertificatesFillTable(file, offset, size)) {
      l.refused = true;
      return false;
    }
    l.dataEnd = offset;
  }
  if (l.base > l.dataEnd) return false;
  // Must follow the certificate step, because the trailer is looked for directly in front of
  // dataEnd.
  if (!ReadVolumeRecord(file, &l)) {
    l.volumes.clear();
    l.refused = true;
    return false;
  }
  return true;
}

namespace {

// A directory of `size` bytes at `offset` in front of the record at endAt:
// a central record's signature where it begins, or nothing at all (an
// archive without entries).
bool DirectoryThere(IZemInStream* data, uint64_t offset, uint64_t size, uint64_t endAt) {
  if (offset > endAt || size > endAt - offset) return false;
  if (size == 0) return offset == endAt;
  uint8_t sig[kZemSigSize];
  const int64_t at = static_cast<int64_t>(offset);
  return data->Seek(at, zos::kSeekBegin) == at && data->Read(sig, sizeof(sig)) &&
         ZemLe32(sig) == kZemSigCentral;
}

// The directory absolute in the file, or relative to the archive's start.
bool DirectoryThereFrom(IZemInStream* data, int64_t base, uint64_t offset, uint64_t size, uint64_t endAt) {
  const uint64_t b = static_cast<uint64_t>(base);
  return (offset >= b && DirectoryThere(data, offset, size, endAt)) ||
         (offset <= UINT64_MAX - b && DirectoryThere(data, b + offset, size, endAt));
}

// The end record at `at` closes a whole archive whose directory is there.
bool WholeArchiveAt(IZemInStream* data, int64_t base, int64_t at) {
  uint8_t r[kZemEndRecordSize];
  ZemEndRecord end;
  if (data->Seek(at, zos::kSeekBegin) != at || !data->Read(r, sizeof(r)) ||
      !ZemDecodeEndRecord(r, sizeof(r), &end))
    return false;
  const uint64_t endAt = static_cast<uint64_t>(at);
  if (end.thisDisk == kZemZip64Marker16 || end.centralDisk == kZemZip64Marker16 ||
      end.centralOffset == kZemZip64Marker32) {
    // Zip64: the locator in front of the end record counts the disks and
    // names the Zip64 record, which names the directory.
    uint8_t loc[kZemZip64LocatorSize];
    ZemZip64Locator locator;
    const int64_t locAt = at - static_cast<int64_t>(kZemZip64LocatorSize);
    if (locAt < base || data->Seek(locAt, zos::kSeekBegin) != locAt || !data->Read(loc, sizeof(loc)) ||
        !ZemDecodeZip64Locator(loc, sizeof(loc), &locator) || locator.recordDisk != 0 ||
        locator.diskCount > 1)
      return false;
    uint8_t rec[kZemZip64RecordSize];
    ZemZip64EndRecord record;
    const uint64_t b = static_cast<uint64_t>(base);
    for (uint64_t recAt : {locator.recordOffset, b + locator.recordOffset}) {
      if (recAt > static_cast<uint64_t>(locAt)) continue;
      const int64_t r64 = static_cast<int64_t>(recAt);
      if (data->Seek(r64, zos::kSeekBegin) == r64 && data->Read(rec, sizeof(rec)) &&
          ZemDecodeZip64EndRecord(rec, sizeof(rec), &record))
        return record.centralDisk == 0 &&
               DirectoryThereFrom(data, base, record.centralOffset, record.centralSize, recAt);
    }
    return false;
  }
  if (end.thisDisk != 0 || end.centralDisk != 0) return false;
  return DirectoryThereFrom(data, base, end.centralOffset, end.centralSize, endAt);
}

}  // namespace

bool HoldsWholeArchive(IZemInStream* data, int64_t base) {
  int64_t at = -1, below = INT64_MAX;
  for (int tries = 0; tries < kZemEndRecordTries && FindEndRecord(data, &at, base, below); ++tries) {
    if (WholeArchiveAt(data, base, at)) return true;
    below = at;
  }
  return false;
}
