// unzip_end_record.cpp - end record, Zip64 locator and record, archive comment
#include <cstring>
#include <new>

#include "engine/payload.h"
#include "engine/result_codes.h"
#include "engine/unzip.h"
#include "engine/zip_signatures.h"
#include "io/le.h"

namespace {
constexpr uint32_t kEndRecordRest = 18;  // fixed bytes behind the signature
constexpr uint32_t kZip64LocatorSize = 20;
constexpr uint32_t kZip64RecordSize = 56;  // fixed part; the extensible data is never read
constexpr uint16_t kVersionEncryptedDirectory = 62;
constexpr uint64_t k4G = 0x100000000ull;
}  // namespace

void ZemArchiveComment::Store(ZemOwnedBytes bytes) {
  Clear();
  if (bytes && bytes[0] != 0) raw_ = std::move(bytes);
}

void ZemArchiveComment::Decode(uint32_t codePage) {
  if (!raw_ || codePage == 0xFFFFFFFFu) return;
  text_.reset();
  const char* raw = raw_.get();
  if (static_cast<uint8_t>(raw[0]) == 0xEF && static_cast<uint8_t>(raw[1]) == 0xBB &&
      static_cast<uint8_t>(raw[2]) == 0xBF) {
    text_.reset(BytesToWide(raw + 3, zos::kCpUtf8));
    if (text_) raw_.reset();
    return;
  }
  text_.reset(BytesToWide(raw, codePage));
}

void ZemArchiveComment::Clear() {
  raw_.reset();
  text_.reset();
}

CZemUnZip::CZemUnZip(const ZemStreamOptions* options) : CZemExtractorImpl(options) {}

CZemUnZip::~CZemUnZip() {
  Close();
  ReleaseDecoders();
}

void CZemUnZip::ResetArchive() {
  centralOffset_ = 0;
  offsetAdjust_ = 0;
  centralEncrypted_ = false;
  macosxSeen_ = false;
  endInfo_ = ZemEndRecordInfo();
}

void CZemUnZip::CloseArchive() {
  offsetIndex_.clear();
  multi_.Reset();
}

bool CZemUnZip::LocateArchive(IZemInStream* stream, int64_t base) {
  if (!AttachStream(stream, base)) return false;
  multi_ = extractorMulti_;
  int64_t at = -1;
  uint8_t sig[4];
  if (!FindEndRecord(stream_.get(), &at, base_) || !ReadExact(sig, 4) || ZemLe32(sig) != kZipEndSig)
    return false;
  return ReadEndRecord(true);
}

bool CZemUnZip::ReadEndRecord(bool zip64Search) {
  const int64_t p = stream_->GetPosition() - 4;
  endInfo_.offset = p;
  uint8_t r[kEndRecordRest];
  if (!ReadExact(r, sizeof(r))) {
    SetResult(ZEM_ERR_END_RECORD);
    return false;
  }
  endInfo_.thisDisk = ZemLe16(r + 0);
  endInfo_.centralDisk = ZemLe16(r + 2);
  endInfo_.entriesOnDisk = ZemLe16(r + 4);
  endInfo_.totalEntries = ZemLe16(r + 6);
  endInfo_.centralSize = ZemLe32(r + 8);
  endInfo_.centralOffset32 = ZemLe32(r + 12);
  endInfo_.commentLength = ZemLe16(r + 16);

  const uint16_t commentLength = endInfo_.commentLength;
  if (commentLength != 0) {
    ZemOwnedBytes bytes(new (std::nothrow) char[commentLength + 1u]);
    if (!bytes) {
      SetResult(ZEM_ERR_COMMENT_MEMORY);
      return false;
    }
    if (!ReadExact(bytes.get(), commentLength)) {
      SetResult(ZEM_ERR_END_RECORD);
      return false;
    }
    bytes[commentLength] = 0;
    comment_.Store(std::move(bytes));
    comment_.Decode(commentCodePage_);
  }

  const uint32_t stored = endInfo_.centralOffset32;
  if (multi_) {
    centralOffset_ = static_cast<uint64_t>(multi_->GetVolumeOffset(endInfo_.centralDisk)) + stored;
  } else {
    centralOffset_ = stored;
    // Without Zip64 records an archive beyond 4 GiB stores the directory
    // offset modulo 2^32: take the last value inside the stream.
    const uint64_t size = static_cast<uint64_t>(stream_->GetSize());
    if (stored != 0xFFFFFFFFu && size >= 0xFFFFFFFFull) {
      while (centralOffset_ + k4G < size) centralOffset_ += k4G;
    }
  }

  if (zip64Search && p >= static_cast<int64_t>(kZip64LocatorSize)) {
    uint8_t loc[kZip64LocatorSize];
    const int64_t locAt = p - kZip64LocatorSize;
    if (stream_->Seek(locAt, zos::kSeekBegin) == locAt && ReadExact(loc, sizeof(loc)) &&
        ZemLe32(loc) == kZip64LocatorSig) {
      endInfo_.hasLocator = true;
      endInfo_.locatorOffset = locAt;
      endInfo_.zip64RecordDisk = ZemLe32(loc + 4);
      endInfo_.zip64RecordOffset = ZemLe64(loc + 8);
      int64_t recAt = static_cast<int64_t>(endInfo_.zip64RecordOffset);
      if (multi_) recAt += multi_->GetVolumeOffset(endInfo_.zip64RecordDisk);
      uint8_t rec[kZip64RecordSize];
      if (recAt >= 0 && stream_->Seek(recAt, zos::kSeekBegin) == recAt && ReadExact(rec, sizeof(rec)) &&
          ZemLe32(rec) == kZip64RecordSig) {
        endInfo_.hasZip64Record = true;
        endInfo_.zip64VersionNeeded = ZemLe16(rec + 14);
        endInfo_.zip64CentralDisk = ZemLe32(rec + 20);
        endInfo_.zip64EntriesOnDisk = ZemLe64(rec + 24);
        endInfo_.zip64TotalEntries = ZemLe64(rec + 32);
        endInfo_.zip64CentralSize = ZemLe64(rec + 40);
        endInfo_.zip64CentralOffset = ZemLe64(rec + 48);
        centralOffset_ = endInfo_.zip64CentralOffset;
        if (multi_)
          centralOffset_ += static_cast<uint64_t>(multi_->GetVolumeOffset(endInfo_.zip64CentralDisk));
        if (endInfo_.zip64VersionNeeded == kVersionEncryptedDirectory && endInfo_.zip64EntriesOnDisk == 0)
          centralEncrypted_ = true;
      }
    }
    streamEnded_ = false;  // a missing Zip64 record is no failure
  }

  if (endInfo_.thisDisk != 0 && endInfo_.thisDisk != 0xFFFF) {
    // The end record of a later disk: only readable with the other volumes.
    if (!multi_ || multi_->GetVolumeCount() == 1) {
      SetResult(ZEM_ERR_MISSING_VOLUME);
      return false;
    }
  }
  return true;
}
