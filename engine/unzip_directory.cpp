// unzip_directory.cpp - central directory, local headers and the fallback scan
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "crypto/crc32.h"
#include "engine/index_sort.h"
#include "engine/payload.h"
#include "engine/unzip.h"
#include "engine/zip_extra.h"
#include "engine/zip_format.h"
#include "engine/zip_names.h"
#include "engine/zip_record_decode.h"
#include "io/le.h"
#include "platform/result_codes.h"

uint32_t CZemUnZip::ReadSignature() {
  uint8_t b[kZemSigSize];
  if (ReadExact(b, sizeof(b))) return ZemLe32(b);
  if (stream_->IsEnd()) return 0xFFFFFFFFu;
  SetResult(ZEM_ERR_READ_SIGNATURE);
  return 0;
}

bool CZemUnZip::SkipZip64EndRecord(uint32_t signature) {
  uint8_t skip[kZemZip64RecordSize];
  const size_t size = signature == kZemSigZip64Record ? kZemZip64RecordSize : kZemZip64LocatorSize;
  return ReadExact(skip, static_cast<uint32_t>(size - kZemSigSize));
}

bool CZemUnZip::ReadBehindSignature(uint32_t signature, uint8_t* buffer, uint32_t size) {
  for (size_t i = 0; i < kZemSigSize; ++i) buffer[i] = static_cast<uint8_t>(signature >> (8 * i));
  return ReadExact(buffer + kZemSigSize, size - static_cast<uint32_t>(kZemSigSize));
}

void CZemUnZip::ClearEntries() {
  entries_.Clear();
  offsetIndex_.clear();
}

// The first of the index at offset or above (the end when there is none).
CZemUnZip::IndexedEntry* CZemUnZip::FindIndexed(uint64_t offset) {
  return std::lower_bound(offsetIndex_.data(), offsetIndex_.data() + offsetIndex_.size(), offset,
                          [](const IndexedEntry& x, uint64_t o) { return x.offset < o; });
}

bool CZemUnZip::ReportOpening(ZemEntry* entry) {
  if (!sink_) return true;
  const int64_t size = stream_->GetSize();
  const float percent = size == 0 ? 0.0f
                                  : static_cast<float>(static_cast<double>(stream_->GetPosition()) * 100.0 /
                                                       static_cast<double>(size));
  int32_t cancel = 0;
  sink_->OnOpening(entry, percent, nullptr, 0, &cancel);
  if (cancel) {
    SetResult(ZEM_ERR_CANCELLED);
    return false;
  }
  return true;
}

bool CZemUnZip::ProbeCentralDirectory(uint64_t offset) {
  const int64_t at = static_cast<int64_t>(offset);
  if (at < 0 || stream_->Seek(at, zos::kSeekBegin) != at) return false;
  uint8_t sig[kZemSigSize];
  if (!ReadExact(sig, sizeof(sig)) || ZemLe32(sig) != kZemSigCentral) return false;
  return ReadCentralRecord(kProbeUpdate);
}

bool CZemUnZip::OpenArchive() {
  void* multi = nullptr;
  if (stream_->QueryInterface(IID_IZemMultiInStream, &multi) == kZemOk)
    multi_.Attach(static_cast<IZemMultiInStream*>(multi));
  const bool ok = OpenFromDirectory();
  if (!ok && result_ == ZEM_ERR_STRUCTURE && centralEncrypted_) SetResult(ZEM_ERR_ENCRYPTED_DIRECTORY);
  return ok;
}

bool CZemUnZip::ReadEndRecordAt(int64_t at) {
  ResetArchive();
  comment_.Clear();
  SetResult(0);
  uint8_t sig[kZemSigSize];
  return stream_->Seek(at, zos::kSeekBegin) == at && ReadExact(sig, sizeof(sig)) &&
         ZemLe32(sig) == kZemSigEnd && ReadEndRecord(true);
}

bool CZemUnZip::ProbeDirectoryOfRecord() {
  // The offsets are absolute in the whole input, or relative to the
  // archive's own start when it was appended behind an image unchanged.
  if (ProbeCentralDirectory(centralOffset_)) {
    offsetAdjust_ = 0;
    return true;
  }
  if (base_ != 0 && ProbeCentralDirectory(static_cast<uint64_t>(base_) + centralOffset_)) {
    offsetAdjust_ = base_;
    return true;
  }
  return false;
}

bool CZemUnZip::ChooseEndRecord(bool* directory) {
  *directory = false;
  int64_t nearest = -1, probed = -1, at = -1, below = INT64_MAX;
  for (int tries = 0; tries < kZemEndRecordTries && FindEndRecord(stream_.get(), &at, base_, below);
       ++tries) {
    if (nearest < 0) nearest = at;
    below = at;
    if (!ReadEndRecordAt(at) || !ProbeDirectoryOfRecord()) continue;
    // The directory ends in front of its end record.
    const uint64_t start = centralOffset_ + static_cast<uint64_t>(offsetAdjust_);
    const uint64_t size = endInfo_.hasZip64Record ? endInfo_.zip64CentralSize : endInfo_.centralSize;
    if (start <= static_cast<uint64_t>(at) && size <= static_cast<uint64_t>(at) - start) {
      *directory = true;
      return true;
    }
    if (probed < 0) probed = at;
  }
  // A directory that is there, though its size does not fit (a tool that
  // wrote the size wrong); else the nearest record, as it stands.
  if (probed >= 0 && ReadEndRecordAt(probed) && ProbeDirectoryOfRecord()) {
    *directory = true;
    return true;
  }
  if (nearest < 0) return false;
  return ReadEndRecordAt(nearest);
}

bool CZemUnZip::OpenFromDirectory() {
  listedThrough_ = false;
  bool directory = false;
  if (!ChooseEndRecord(&directory) || !directory) return ScanLocalHeaders();
  if (streamedReader_ ? streamedReader_(this) : ReadCentralDirectory()) return true;
  // Entries already handed over are not listed again by the scan.
  if (listedThrough_ || result_ == ZEM_ERR_CANCELLED || result_ == ZEM_ERR_OVERLAP ||
      ZemIsMemoryCode(result_))
    return false;
  return ScanLocalHeaders();
}

// The central record's name after clean-up is never longer than the local one.
uint64_t CZemUnZip::LeastSpan(const ZemEntry* e) {
  const char* raw = e->RawName();
  const uint64_t head = kZemLocalHeaderSize + (raw ? std::strlen(raw) : 0);
  return e->compressedSize > UINT64_MAX - head ? UINT64_MAX : head + e->compressedSize;
}

// Marks every entry whose local header and data share bytes with another
// entry's, or reach into the central directory [dirStart, dirEnd): such an
// archive makes one stored piece of data come out many times (an archive
// built to fill a disk), and no tool writes one. Both entries of an
// overlapping pair are marked. False when every entry of two or more is
// marked: the archive is then refused as a whole; false with
// ZEM_ERR_NO_MEMORY when there is no memory for the check.
bool CZemUnZip::MarkOverlaps(ZemEntryTable* table, uint64_t dirStart, uint64_t dirEnd) {
  const uint32_t n = table->Count();
  if (n == 0) return true;
  std::unique_ptr<uint32_t[]> order(new (std::nothrow) uint32_t[n]);
  if (!order) {
    // Without the check no entry may go: the opening fails.
    SetResult(ZEM_ERR_NO_MEMORY);
    return false;
  }
  for (uint32_t i = 0; i < n; ++i) order[i] = i;
  ZemSortIndices(order.get(), n, [table](uint32_t a, uint32_t b) {
    return table->GetEntry(a)->localHeaderOffset < table->GetEntry(b)->localHeaderOffset;
  });
  ZemEntry* reach = nullptr;  // the entry whose span ends furthest so far
  uint64_t reachEnd = 0;
  for (uint32_t i = 0; i < n; ++i) {
    ZemEntry* e = table->GetEntry(order[i]);
    const uint64_t start = e->localHeaderOffset;
    const uint64_t span = LeastSpan(e);
    const uint64_t end = start > UINT64_MAX - span ? UINT64_MAX : start + span;
    if (reach && start < reachEnd) {
      e->overlaps = true;
      reach->overlaps = true;
    }
    if (start < dirEnd && end > dirStart) e->overlaps = true;
    if (!reach || end > reachEnd) {
      reach = e;
      reachEnd = end;
    }
  }
  if (n < 2) return true;
  for (uint32_t i = 0; i < n; ++i)
    if (!table->GetEntry(i)->overlaps) return true;
  return false;
}

bool CZemUnZip::ReadCentralDirectory(RecordMode mode) {
  const int64_t start = static_cast<int64_t>(centralOffset_) + offsetAdjust_;
  stream_->Seek(start, zos::kSeekBegin);
  for (;;) {
    const uint32_t sig = ReadSignature();
    const int64_t behind = stream_->GetPosition();
    switch (sig) {
      case kZemSigCentral:
        if (!ReadCentralRecord(mode)) {
          if (result_ == ZEM_ERR_CANCELLED) return false;
          // An entry that could not be kept would be missing unnoticed.
          if (ZemIsMemoryCode(result_)) {
            ClearEntries();
            return false;
          }
        }
        break;
      case kZemSigZip64Record:
      case kZemSigZip64Locator:
        if (!SkipZip64EndRecord(sig)) SetResult(ZEM_ERR_END_RECORD);
        break;
      case kZemSigEnd:
      case kZemSigDigitalSignature:
        if (mode == kStream) return true;
        if (!MarkOverlaps(&entries_, static_cast<uint64_t>(start),
                          static_cast<uint64_t>(behind) - kZemSigSize)) {
          ClearEntries();
          if (!ZemIsMemoryCode(result_)) SetResult(ZEM_ERR_OVERLAP);
          return false;
        }
        FinishNames(&entries_, options_, nameCodePage_, macosxSeen_);
        return true;
      default:
        ClearEntries();
        return false;
    }
  }
}

namespace {
// A Unix host keeps st_mode in the high half of the external attributes.
void ApplyUnixMode(uint16_t madeBy, uint32_t external, ZemEntry* entry) {
  entry->host = static_cast<uint8_t>(madeBy >> 8);
  if (entry->host == kZemHostUnix) entry->unixMode = static_cast<uint16_t>(external >> 16);
}
}  // namespace

bool CZemUnZip::ReadCentralRecord(RecordMode mode) {
  uint8_t c[kZemCentralRecordSize];
  ZemCentralRecord record;
  if (!ReadBehindSignature(kZemSigCentral, c, sizeof(c)) || !ZemDecodeCentralRecord(c, sizeof(c), &record)) {
    SetResult(ZEM_ERR_CENTRAL_RECORD);
    return false;
  }
  const ZemLocalImage& image = record.image;
  const uint16_t madeBy = record.versionMadeBy;
  const uint16_t nameLength = image.nameLength;
  const uint16_t extraLength = image.extraLength;
  const uint16_t commentLength = record.commentLength;
  const uint32_t external = record.externalAttributes;
  const uint32_t localOffset32 = record.localOffset;

  std::unique_ptr<char[]> name, comment;
  std::unique_ptr<uint8_t[]> extra;
  if (nameLength) {
    name.reset(new (std::nothrow) char[nameLength + 1u]);
    if (!name) {
      SetResult(ZEM_ERR_CENTRAL_NAME_MEMORY);
      return false;
    }
    if (!ReadExact(name.get(), nameLength)) {
      SetResult(ZEM_ERR_CENTRAL_RECORD);
      return false;
    }
    name[nameLength] = 0;
  }
  if (extraLength) {
    extra.reset(new (std::nothrow) uint8_t[extraLength]);
    if (!extra || !ReadExact(extra.get(), extraLength)) {
      SetResult(extra ? ZEM_ERR_CENTRAL_RECORD : ZEM_ERR_NO_MEMORY);
      return false;
    }
  }
  if (commentLength) {
    comment.reset(new (std::nothrow) char[commentLength + 1u]);
    if (!comment || !ReadExact(comment.get(), commentLength)) {
      SetResult(comment ? ZEM_ERR_CENTRAL_RECORD : ZEM_ERR_NO_MEMORY);
      return false;
    }
    comment[commentLength] = 0;
  }

  ZemEntry* entry = nullptr;
  ZemEntry fresh;  // a new entry is made here, then moved into the table
  if (mode == kProbeUpdate) {
    if (localOffset32 == 0) return true;
    const IndexedEntry* it = FindIndexed(localOffset32);
    if (it == offsetIndex_.data() + offsetIndex_.size() || it->offset != localOffset32) return true;
    entry = it->entry;
  } else {
    uint64_t local = static_cast<uint64_t>(static_cast<int64_t>(localOffset32) + offsetAdjust_);
    if (multi_) local += static_cast<uint64_t>(multi_->GetVolumeOffset(record.diskStart));
    // A placeholder some tools write: no method, no size, both versions 0xFFFF.
    constexpr uint16_t kPlaceholderVersion = 0xFFFF;
    if (image.method == kZemMethodStore && image.uncompressedSize == 0 && madeBy == kPlaceholderVersion &&
        image.versionNeeded == kPlaceholderVersion)
      return true;
    if (!FillEntry(&fresh, image, &record, local, name.get(), comment.get()))
      return !ZemIsMemoryCode(result_);  // left out on purpose, or no memory for it
    entry = &fresh;
  }
  ApplyUnixMode(madeBy, external, entry);
  const uint32_t low = external & 0xFF;
  entry->attributes |= low & (ZEM_ATTR_READONLY | ZEM_ATTR_HIDDEN | ZEM_ATTR_SYSTEM | ZEM_ATTR_ARCHIVE);
  if ((low & ZEM_ATTR_FOLDER) &&
      (entry->uncompressedSize == 0 || entry->compressedSize == 0 || entry->crc32 == 0))
    entry->attributes |= ZEM_ATTR_FOLDER;
  if (extra) {
    ZemExtraContext context;
    context.origin = ZemExtraOrigin::kCentral;
    context.multi = multi_.get();
    context.offsetAdjust = offsetAdjust_;
    context.centralLocalOffset = localOffset32;
    context.centralDisk = record.diskStart;
    // A scanned entry's name stays the one its local header gave.
    if (mode != kProbeUpdate && name) context.nameCrc = CrcUpdate(0, name.get(), nameLength);
    ParseExtraFields(extra.get(), extraLength, entry, context);
  }
  if (mode == kStream) return streamEntry_(this, entry);
  if (entry == &fresh && !(entry = KeepEntry(&fresh, false))) return false;
  return ReportOpening(entry);
}

bool CZemUnZip::NoMemoryForEntry() {
  SetResult(ZEM_ERR_NO_MEMORY);
  return false;
}

bool CZemUnZip::FillEntry(ZemEntry* e, const ZemLocalImage& image, const ZemCentralRecord* central,
                          uint64_t localOffset, const char* rawName, const char* rawComment) {
  if (IsMacosxName(rawName)) {
    macosxSeen_ = true;
    if (options_ && options_->skipMacosx) return false;
  }
  // Every allocation failure below is ZEM_ERR_NO_MEMORY: the caller fails
  // the opening rather than list the archive without the entry.
  e->localHeaderOffset = localOffset;
  if (central) {
    e->hasCentralRecord = true;
    e->centralSizeMarked = central->image.uncompressedSize == kZemZip64Marker32;
    e->centralCompressedMarked = central->image.compressedSize == kZemZip64Marker32;
  }
  e->compressedSize = image.compressedSize;
  e->uncompressedSize = image.uncompressedSize;
  e->modificationTime = DosTimeToUnix(image.dosDateTime);
  e->crc32 = image.crc32;
  e->method = image.method;
  e->flags = image.flags;
  const char last = LastChar(rawName);
  if (last == '\\' || last == '/') e->attributes |= ZEM_ATTR_FOLDER;
  if (image.flags & kZemFlagEncrypted) {
    e->encryptionType = ZEM_CRYPT_ZIP;
    encryptedSeen_ = true;
  }
  // A scanned entry has no "version made by": host 0.
  const uint16_t versionMadeBy = central ? central->versionMadeBy : 0;
  const uint32_t cp = ChooseNameCodePage(nameCodePage_, image.flags, versionMadeBy, options_);
  if (!DecodeEntryName(cp, rawName, e)) SetResult(ZEM_ERR_NAME);
  if (!e->name) return NoMemoryForEntry();
  if (rawComment && *rawComment) {
    char16_t* text = BytesToWide(rawComment, cp);
    if (text && !e->SetComment(text)) return NoMemoryForEntry();
  }
  return true;
}

ZemEntry* CZemUnZip::KeepEntry(ZemEntry* fresh, bool indexed) {
  const uint64_t localOffset = fresh->localHeaderOffset;
  ZemEntry* entry = entries_.Append(fresh);
  if (!entry) {
    NoMemoryForEntry();  // the table cannot grow
    return nullptr;
  }
  // Only the scan looks entries up by their local header offset (its central
  // records update the entries its local headers made); a directory's
  // entries are never looked up, so they take no room in the index.
  if (indexed) {
    IndexedEntry* at = FindIndexed(localOffset);
    if (at != offsetIndex_.data() + offsetIndex_.size() && at->offset == localOffset)
      at->entry = entry;
    else
      offsetIndex_.insert(offsetIndex_.begin() + (at - offsetIndex_.data()),
                          IndexedEntry{localOffset, entry});
  }
  return entry;
}

bool CZemUnZip::ReadLocalHeader(ZemEntry* entry, bool skipData) {
  const int64_t p = stream_->GetPosition() - static_cast<int64_t>(kZemSigSize);
  uint8_t raw[kZemLocalHeaderSize];
  ZemLocalImage image;
  if (!ReadBehindSignature(kZemSigLocal, raw, sizeof(raw)) ||
      !ZemDecodeLocalHeader(raw, sizeof(raw), &image)) {
    SetResult(ZEM_ERR_OPEN);
    return false;
  }
  if (image.nameLength == 0) {
    SetResult(ZEM_ERR_LOCAL_NAME);
    return false;
  }
  std::unique_ptr<char[]> name(new (std::nothrow) char[image.nameLength + 1u]);
  if (!name) {
    SetResult(ZEM_ERR_NO_MEMORY);
    return false;
  }
  if (!ReadExact(name.get(), image.nameLength)) {
    SetResult(ZEM_ERR_LOCAL_NAME);
    return false;
  }
  name[image.nameLength] = 0;
  std::unique_ptr<uint8_t[]> extra;
  if (image.extraLength) {
    extra.reset(new (std::nothrow) uint8_t[image.extraLength]);
    if (!extra) {
      SetResult(ZEM_ERR_LOCAL_EXTRA_MEMORY);
      return false;
    }
    if (!ReadExact(extra.get(), image.extraLength)) {
      SetResult(ZEM_ERR_LOCAL_EXTRA_READ);
      return false;
    }
  }
  bool listed = true;
  ZemEntry fresh;  // a scanned entry is made here, then moved into the table
  if (!entry) {
    if (image.compressedSize == 0 && image.uncompressedSize == 0) return true;
    if (FillEntry(&fresh, image, nullptr, static_cast<uint64_t>(p), name.get(), nullptr)) entry = &fresh;
    listed = entry != nullptr;
  }
  if (entry) {
    // The check byte of a traditionally encrypted entry written with a data
    // descriptor comes from the time, as the CRC is not known yet; the
    // others' comes from the CRC.
    if ((entry->flags & kZemFlagDataDescriptor) && entry->encryptionType != ZEM_CRYPT_NONE &&
        !entry->SetCheckByte(static_cast<uint8_t>(image.dosDateTime >> 8))) {
      SetResult(ZEM_ERR_NO_MEMORY);
      return false;
    }
    // Once only: a block may add to the sizes.
    if (extra && !entry->localHeaderRead) {
      ZemExtraContext context;
      context.origin = ZemExtraOrigin::kLocal;
      context.multi = multi_.get();
      context.offsetAdjust = offsetAdjust_;
      ParseExtraFields(extra.get(), image.extraLength, entry, context);
    }
    entry->localHeaderRead = true;
    if (entry == &fresh) {
      const int64_t data = stream_->GetPosition();
      entry = KeepEntry(&fresh, true);
      if (!entry || !ReportOpening(entry)) return false;
      // The sink may have read elsewhere in the archive.
      stream_->Seek(data, zos::kSeekBegin);
    }
  }
  if (skipData) {
    const uint64_t size = entry ? entry->compressedSize : image.compressedSize;
    if (size != 0) {
      const int64_t target = stream_->GetPosition() + static_cast<int64_t>(size);
      if (static_cast<int64_t>(size) < 0 ||
          stream_->Seek(static_cast<int64_t>(size), zos::kSeekCurrent) != target || stream_->IsEnd()) {
        SetResult(ZEM_ERR_TRUNCATED);
        return false;
      }
    }
  }
  return listed;
}

bool CZemUnZip::ScanLocalHeaders() {
  ClearEntries();
  stream_->Seek(base_, zos::kSeekBegin);
  uint32_t sig = ReadSignature();
  if (sig == kZemSigDataDescriptor || sig == kZemSigSpanMarker || sig == kZemSigSpanMarkerOld)
    sig = ReadSignature();
  if (sig != kZemSigLocal && sig != kZemSigEnd && sig != kZemSigZip64Record) {
    SetResult(ZEM_ERR_NOT_ZIP);
    return false;
  }
  stream_->Seek(base_, zos::kSeekBegin);
  for (;;) {
    sig = ReadSignature();
    bool ok;
    switch (sig) {
      case 0:
      case 0xFFFFFFFFu:
        SetResult(ZEM_ERR_STRUCTURE);
        return false;
      case kZemSigDataDescriptor:
      case kZemSigSpanMarker:
      case kZemSigSpanMarkerOld:
        ok = true;
        break;
      case kZemSigLocal:
        ok = ReadLocalHeader(nullptr, true);
        break;
      case kZemSigCentral:
        ok = ReadCentralRecord(kProbeUpdate);
        break;
      case kZemSigEnd:
        return ReadEndRecord(false);
      case kZemSigZip64Record:
      case kZemSigZip64Locator:
        ok = SkipZip64EndRecord(sig);
        if (!ok) SetResult(ZEM_ERR_END_RECORD);
        break;
      default:
        SetResult(ZEM_ERR_STRUCTURE);
        return false;
    }
    if (!ok) return false;
    if (stream_->IsEnd()) return true;
  }
}
