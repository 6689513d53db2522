// archive_open.cpp - recognising split sets and opening an archive by path
#include "engine/archive_open.h"

#include <cstring>
#include <new>

#include "engine/payload.h"
#include "engine/zip_format.h"
#include "io/bounded_in_stream.h"
#include "io/in_file_stream.h"
#include "io/le.h"
#include "io/multi_in_stream.h"
#include "io/volume_names.h"
#include "platform/result_codes.h"

namespace {

constexpr uint32_t kProbeSize = 32;  // bytes read at the start and at the end

const uint8_t kAlzHead[4] = {'A', 'L', 'Z', 0x01};
const uint8_t kAlzTail[4] = {'C', 'L', 'Z', 0x03};
const uint8_t kEgg[4] = {'E', 'G', 'G', 'A'};
constexpr uint32_t kEggMagicOffset = 14;
constexpr uint32_t kEggMagic = 0x24F5A262;
constexpr uint32_t kEggSfxMagic = 0x245B90F2;  // an EGG self-extractor's block before the archive
const uint8_t kRar5[8] = {'R', 'a', 'r', '!', 0x1A, 0x07, 0x01, 0x00};
const uint8_t kRar4[7] = {'R', 'a', 'r', '!', 0x1A, 0x07, 0x00};
constexpr uint32_t kRar4FlagsOffset = 10;  // main header flags behind the 7-byte marker
constexpr uint16_t kRar4Volume = 0x0001;
constexpr uint16_t kRar4FirstVolume = 0x0100;
const uint8_t kArj[2] = {0x60, 0xEA};
constexpr uint32_t kArjFlagsOffset = 8;
constexpr uint8_t kArjVolume = 0x04;
const uint8_t kCab[4] = {'M', 'S', 'C', 'F'};
constexpr uint32_t kCabHeaderSize = 36;
constexpr uint32_t kCabFlagsOffset = 30;
constexpr uint16_t kCabPrevCabinet = 0x0001;
constexpr uint16_t kCabNextCabinet = 0x0002;
const uint8_t kIsz[4] = {'I', 's', 'Z', '!'};
constexpr uint32_t kIszHeaderSize = 48;
constexpr uint32_t kIszSegmentOffset = 34;      // must be 0
constexpr uint32_t kIszSegmentSizeOffset = 39;  // must not be 0
constexpr int64_t kMinImageEnd = 100;           // smaller image ends are not believed

// File-list self-extractor: the length field behind the image end, and the
// text it leads to.
constexpr int64_t kFileListMinTail = 829;
constexpr int64_t kFileListLengthOffset = 765;
constexpr uint32_t kFileListMaxLength = 0xFFFF;
constexpr int64_t kFileListGap = 12;

template <size_t N>
bool Begins(const uint8_t* data, const uint8_t (&sig)[N]) {
  return std::memcmp(data, sig, N) == 0;
}

bool IEquals(const char16_t* a, const char16_t* b) { return a && ZemWcsICmpAscii(a, b) == 0; }

// The text begins with `prefix`, letters compared without case, over at most
// `n` characters of the prefix.
bool IBegins(const char16_t* text, const char16_t* prefix, size_t n = static_cast<size_t>(-1)) {
  if (!text) return false;
  for (size_t i = 0; i < n && prefix[i]; ++i)
    if (ZemUpperAscii(text[i]) != ZemUpperAscii(prefix[i])) return false;
  return true;
}

// ".part1.", ".part01.", ... as the second extension from the end: the first
// volume of a set in the newer RAR naming.
bool IsFirstPartName(const char16_t* path) {
  const char16_t* second = FindDotFromEnd(path, 2);
  static const char16_t* const kFirst[] = {u".part1.", u".part01.", u".part001.", u".part0001.",
                                           u".part00001."};
  for (const char16_t* f : kFirst)
    if (IBegins(second, f)) return true;
  return false;
}

bool HasEndRecord(IZemInStream* stream, const uint8_t* last) {
  int64_t at;
  return ZemLe32(last) == kZemSigEnd || FindEndRecord(stream, &at);
}

bool ReadAt(IZemInStream* stream, int64_t at, uint8_t* out, uint32_t n) {
  return stream->Seek(at, zos::kSeekBegin) == at && stream->Read(out, n);
}

// RAR 5 variable-length integer: 7 bits per byte, least significant first,
// the high bit set on every byte but the last.
bool ReadVint(const uint8_t** p, const uint8_t* end, uint64_t* value) {
  uint64_t v = 0;
  for (unsigned shift = 0; *p < end && shift < 64; shift += 7) {
    uint8_t b = *(*p)++;
    v |= static_cast<uint64_t>(b & 0x7F) << shift;
    if (!(b & 0x80)) {
      *value = v;
      return true;
    }
  }
  return false;
}

// Rule for the bytes behind an executable image: a self-extractor of one of
// the known formats. 0 when none applies.
uint32_t DetectBehindImage(const char16_t* path, IZemInStream* stream, int64_t size) {
  if (IsFirstPartName(path)) return kZemVolRarParts;
  const int64_t s = FindImageEnd(stream);
  if (s < kMinImageEnd || s >= size) return kZemVolNone;
  uint8_t b[kProbeSize];
  if (!ReadAt(stream, s, b, sizeof(b))) return kZemVolNone;
  if (Begins(b, kRar4)) {
    // Bit 0x01 of byte 11 is the first-volume flag 0x0100 of the main header.
    if (!(b[kRar4FlagsOffset + 1] & 0x01)) return kZemVolRarOld;
    return HasOldRarContinuation(path) ? kZemVolRarOld : kZemVolRarParts;
  }
  static const uint8_t kZero[4] = {0, 0, 0, 0};
  if (Begins(b, kZero) && IsFileListSfx(stream, s)) return kZemVolFileListSfx;
  if (std::memcmp(b, kZemPayloadMarker, sizeof(kZemPayloadMarker)) == 0) return kZemVolSfx;
  if (Begins(b, kEgg)) return ZemLe32(b + kEggMagicOffset) == kEggMagic ? kZemVolEgg : kZemVolNone;
  if (ZemLe32(b) == kEggSfxMagic) {
    const int64_t at = s + static_cast<int64_t>(ZemLe32(b + 4)) + 8;
    if (ReadAt(stream, at, b, sizeof(b)) && Begins(b, kEgg) && ZemLe32(b + kEggMagicOffset) == kEggMagic)
      return kZemVolEgg;
  }
  return kZemVolNone;
}

}  // namespace

int ProbeRar5Header(const uint8_t* first32) {
  if (!first32) return kZemRar5Other;
  const uint8_t* p = first32 + 12;  // behind the signature and the header CRC
  const uint8_t* end = first32 + kProbeSize;
  uint64_t headerSize, type, headerFlags, extraSize, archiveFlags;
  if (!ReadVint(&p, end, &headerSize) || !ReadVint(&p, end, &type)) return kZemRar5Other;
  if (type == 4) return kZemRar5EncryptedHeaders;
  if (!ReadVint(&p, end, &headerFlags)) return kZemRar5Other;
  if ((headerFlags & 0x01) && !ReadVint(&p, end, &extraSize)) return kZemRar5Other;
  if (!ReadVint(&p, end, &archiveFlags)) return kZemRar5Other;
  // Main header (type 1): flag 0x01 a volume, 0x02 a volume number follows
  // (which the first volume has not).
  if (type == 1 && (archiveFlags & 0x01) && !(archiveFlags & 0x02)) return kZemRar5FirstVolume;
  return kZemRar5Other;
}

bool IsFileListSfx(IZemInStream* stream, int64_t imageEnd) {
  if (!stream || stream->GetSize() < imageEnd + kFileListMinTail) return false;
  uint8_t b[16];
  if (!ReadAt(stream, imageEnd + kFileListLengthOffset, b, 4)) return false;
  const uint32_t n = ZemLe32(b);
  if (n >= kFileListMaxLength) return false;
  stream->Seek(n, zos::kSeekCurrent);
  stream->Seek(kFileListGap, zos::kSeekCurrent);
  return stream->Read(b, sizeof(b)) && std::memcmp(b, "FILE:LIST", 9) == 0;
}

uint32_t DetectVolumeScheme(const char16_t* path, IZemInStream* stream) {
  if (!stream) return kZemVolNone;
  const char16_t* ext = FindDotFromEnd(path, 1);
  if (!ext) return kZemVolNone;
  if (IEquals(ext, u".001")) return kZemVolNumbered;
  if (IEquals(ext, u".i00")) return kZemVolIszI00;

  const int64_t size = stream->GetSize();
  if (size < kProbeSize) return kZemVolNone;
  uint8_t f[kProbeSize], l[kProbeSize];
  if (!ReadAt(stream, 0, f, sizeof(f))) return kZemVolNone;
  stream->Seek(-static_cast<int64_t>(kProbeSize), zos::kSeekEnd);
  if (!stream->Read(l, sizeof(l))) return kZemVolNone;

  const uint32_t first = ZemLe32(f);
  const bool localFirst = first == kZemSigLocal || first == kZemSigSpanMarker;
  if (IEquals(ext, u".zip") || IEquals(ext, u".jar") || IEquals(ext, u".lha")) {
    static const uint8_t kNoDisks[4] = {0, 0, 0, 0};
    // An empty archive: nothing but an end record.
    if (first == kZemSigEnd && std::memcmp(f + 4, kNoDisks, 4) == 0 && size == kZemEndRecordSize)
      return kZemVolNone;
    // A file that starts with a local header is a whole archive; any other
    // file that ends in an end record is the last volume of a split set.
    if (!localFirst && first != kZemSigSpanMarkerOld && HasEndRecord(stream, l)) return kZemVolSplitZip;
  }
  if (IEquals(ext, u".zipx") && !localFirst && HasEndRecord(stream, l)) return kZemVolSplitZipx;
  if (IEquals(ext, u".alz") && Begins(f, kAlzHead) && Begins(l + kProbeSize - 4, kAlzTail)) return kZemVolAlz;
  if (Begins(f, kEgg) && ZemLe32(f + kEggMagicOffset) == kEggMagic) return kZemVolEgg;
  if (Begins(f, kRar5)) {
    const int kind = ProbeRar5Header(f);
    if (kind == kZemRar5FirstVolume) return kZemVolRar5Parts;
    if (kind == kZemRar5EncryptedHeaders && IsFirstPartName(path)) return kZemVolRar5Parts;
  } else if (Begins(f, kRar4)) {
    const uint16_t flags = ZemLe16(f + kRar4FlagsOffset);
    if ((flags & kRar4Volume) && (flags & kRar4FirstVolume))
      return HasOldRarContinuation(path) ? kZemVolRarOld : kZemVolRarParts;
    return kZemVolRarOld;
  }
  if (IEquals(ext, u".arj") && Begins(f, kArj) && (f[kArjFlagsOffset] & kArjVolume)) return kZemVolArj;
  if (IEquals(ext, u".exe") || (f[0] == 'M' && f[1] == 'Z')) {
    const uint32_t scheme = DetectBehindImage(path, stream, size);
    if (scheme != kZemVolNone) return scheme;
  }
  if (Begins(f, kCab)) {
    uint8_t h[kCabHeaderSize];
    if (!ReadAt(stream, 0, h, sizeof(h))) return kZemVolNone;
    const uint16_t flags = ZemLe16(h + kCabFlagsOffset);
    // Only the first cabinet of a chain starts a set.
    if (flags & kCabPrevCabinet) return kZemVolNone;
    if (flags & kCabNextCabinet) return kZemVolCab;
  }
  if (Begins(f, kIsz)) {
    uint8_t h[kIszHeaderSize];
    if (!ReadAt(stream, 0, h, sizeof(h))) return kZemVolNone;
    if (ZemLe32(h + kIszSegmentSizeOffset) == 0 || h[kIszSegmentOffset] != 0) return kZemVolNone;
    const char16_t* second = FindDotFromEnd(path, 2);
    if (!second) return kZemVolIsz;
    if (IBegins(second, u".part01.isz", 11)) return kZemVolIszPart2;
    if (IBegins(second, u".part001.isz", 11)) return kZemVolIszPart3;
    return kZemVolIsz;
  }
  return kZemVolNone;
}

IZemInStream* OpenArchiveStream(const ZemStreamOptions* options, const char16_t* path, const char* narrowPath,
                                uint32_t codePage, IZemEvent* sink, uint32_t* error) {
  uint32_t ignored = 0;
  if (!error) error = &ignored;
  *error = 0;
  auto* file = new (std::nothrow) CZemInFileStream(options);
  if (!file) {
    *error = zos::kErrNotEnoughMemory;
    return nullptr;
  }
  const bool opened = narrowPath ? file->OpenNarrow(narrowPath, codePage) : file->Open(path);
  if (!opened) {
    *error = file->GetErrorCode();
    delete file;
    return nullptr;
  }
  // A narrow opening has no wide name to derive volume names from.
  const uint32_t scheme = DetectVolumeScheme(narrowPath ? nullptr : path, file);
  // A signed image, a self-extractor or not: nothing in its certificate table
  // (or behind it), which the signature does not cover, is archive data.
  ZemPayloadLayout layout;
  FindPayloadBase(file, &layout);
  if (layout.refused) {
    delete file;
    *error = ZEM_ERR_STRUCTURE;
    return nullptr;
  }
  IZemInStream* first = file;
  if (layout.imageEnd > 0 && layout.certOffset >= 0) {
    first = new (std::nothrow) CZemBoundedInStream(file, layout.dataEnd);
    if (!first) {
      delete file;
      *error = zos::kErrNotEnoughMemory;
      return nullptr;
    }
  }
  first->Seek(0, zos::kSeekBegin);
  if (scheme == kZemVolNone) return first;

  auto* multi = new (std::nothrow) CZemMultiInFileStream(options);
  if (!multi) {
    ZemRef<IZemInStream> drop(first);  // the file with it
    *error = zos::kErrNotEnoughMemory;
    return nullptr;
  }
  {
    // Held across the search: the multi stream takes its own reference, and
    // the file goes away here if it could not be added.
    ZemRef<IZemInStream> hold(first);
    ZemVolumesToSink found(sink);
    AttachVolumes(first, multi, scheme, sink ? &found : nullptr, narrowPath != nullptr, narrowPath);
  }
  if (multi->SearchCancelled()) {
    delete multi;
    *error = zos::kErrCancelled;
    return nullptr;
  }
  if (multi->GetVolumeCount() == 0) {
    delete multi;
    *error = zos::kErrNotEnoughMemory;
    return nullptr;
  }
  return multi;
}
