// unzip_end_record.cpp - end record, Zip64 locator and record, archive comment
#include <cstring>
#include <new>

#include "engine/payload.h"
#include "engine/unzip.h"
#include "engine/zip_format.h"
#include "engine/zip_record_decode.h"
#include "io/le.h"
#include "platform/result_codes.h"

namespace {
// Reads the end record and, when asked, the Zip64 locator and record in front of it, to work out
// where the central directory starts. ReadEndRecord expects the stream just behind the end
// signature and leaves its findings in endInfo_ and centralOffset_, which the directory probing
// and reading then use. ResetArchive has to run before another candidate record is tried. The
// archive comment is kept as raw bytes and decoded separately.
constexpr uint64_t k4G = 0x100000000ull;
}  // namespace

// Takes ownership of the zero-terminated bytes. A comment that starts with a zero byte counts as
// none, and the previous one is gone either way.
void ZemArchiveComment::Store(ZemOwnedBytes bytes) {
  Clear();
  if (bytes && bytes[0] != 0) raw_ = std::move(bytes);
}

void ZemArchiveComment::Decode(uint32_t codePage) {
  if (!raw_ || codePage == 0xFFFFFFFFu) return;
  text_.Clear();
  const char* raw = raw_.get();
  // A UTF-8 byte order mark overrides the code page. In a comment shorter than three bytes the
  // terminating zero fails a comparison, so the && chain stops before reading past the buffer.
  if (static_cast<uint8_t>(raw[0]) == 0xEF && static_cast<uint8_t>(raw[1]) == 0xBB &&
      static_cast<uint8_t>(raw[2]) == 0xBF) {
    text_.Adopt(BytesToWide(raw + 3, zos::kCpUtf8));
    // With the raw bytes gone, a later Decode returns early and keeps this text; without a mark
    // they stay, so another code page can be tried.
    if (text_.OwnsMemory()) raw_.reset();
    return;
  }
  text_.Adopt(BytesToWide(raw, codePage));
}

void ZemArchiveComment::Clear() {
  raw_.reset();
  text_.Clear();
}

CZemUnZip::CZemUnZip(const ZemStreamOptions* options) : CZemExtractorImpl(options) {}

CZemUnZip::~CZemUnZip() {
  Close();
  ReleaseDecoders();
}

// ReadEndRecord only ever sets centralEncrypted_ to true, so without this reset a rejected
// candidate's flag would stick to the next one.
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
  bool directory = false;
  // The directory flag is dropped: a readable end record is enough for true, even if no central
  // directory was found.
  return ChooseEndRecord(&directory);
}

bool CZemUnZip::ReadEndRecord(bool zip64Search) {
  const int64_t p = stream_->GetPosition() - static_cast<int64_t>(kZemSigSize);
  endInfo_.offset = p;
  uint8_t r[kZemEndRecordSize];
  ZemEndRecord end;
  if (!ReadBehindSignature(kZemSigEnd, r, sizeof(r)) || !ZemDecodeEndRecord(r, sizeof(r), &end)) {
    SetResult(ZEM_ERR_END_RECORD);
    return false;
  }
  endInfo_.thisDisk = end.thisDisk;
  endInfo_.centralDisk = end.centralDisk;
  endInfo_.entriesOnDisk = end.entriesOnDisk;
  endInfo_.totalEntries = end.totalEntries;
  endInfo_.centralSize = end.centralSize;
  endInfo_.centralOffset32 = end.centralOffset;
  endInfo_.commentLength = end.commentLength;

  const uint16_t commentLength = endInfo_.commentLength;
  if (commentLength != 0) {
    // The sum is unsigned int, so a length of 65535 gives 65536 bytes and does not wrap.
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
    // With 9 GiB of stream and 1 GiB stored, one step gives 5 GiB; a second would reach 9 GiB,
    // which is not below the size. The marker value is no real offset and is left alone.
    if (stored != kZemZip64Marker32 && size >= kZemZip64Marker32) {
      while (centralOffset_ + k4G < size) centralOffset_ += k4G;
    }
  }

  if (zip64Search && p >= static_cast<int64_t>(kZemZip64LocatorSize)) {
    uint8_t loc[kZemZip64LocatorSize];
    ZemZip64Locator locator;
    const int64_t locAt = p - static_cast<int64_t>(kZemZip64LocatorSize);
    if (stream_->Seek(locAt, zos::kSeekBegin) == locAt && ReadExact(loc, sizeof(loc)) &&
        ZemDecodeZip64Locator(loc, sizeof(loc), &locator)) {
      endInfo_.hasLocator = true;
      endInfo_.locatorOffset = locAt;
      endInfo_.zip64RecordDisk = locator.recordDisk;
      endInfo_.zip64RecordOffset = locator.recordOffset;
      int64_t recAt = static_cast<int64_t>(endInfo_.zip64RecordOffset);
      if (multi_) recAt += multi_->GetVolumeOffset(endInfo_.zip64RecordDisk);
      uint8_t rec[kZemZip64RecordSize];
      ZemZip64EndRecord record;
      if (recAt >= 0 && stream_->Seek(recAt, zos::kSeekBegin) == recAt && ReadExact(rec, sizeof(rec)) &&
          ZemDecodeZip64EndRecord(rec, sizeof(rec), &record)) {
        endInfo_.hasZip64Record = true;
        endInfo_.zip64VersionNeeded = record.versionNeeded;
        endInfo_.zip64CentralDisk = record.centralDisk;
        endInfo_.zip64EntriesOnDisk = record.entriesOnDisk;
        endInfo_.zip64TotalEntries = record.totalEntries;
        endInfo_.zip64CentralSize = record.centralSize;
        endInfo_.zip64CentralOffset = record.centralOffset;
        // Replaces the 32-bit value along with any 4 GiB steps added above.
        centralOffset_ = endInfo_.zip64CentralOffset;
        if (multi_)
          centralOffset_ += static_cast<uint64_t>(multi_->GetVolumeOffset(endInfo_.zip64CentralDisk));
        // OpenArchive uses this flag to turn a structure error into the encrypted directory error.
        if (endInfo_.zip64VersionNeeded == kZemVersionEncryptedDirectory && endInfo_.zip64EntriesOnDisk == 0)
          centralEncrypted_ = true;
      }
    }
    streamEnded_ = false;  // a missing Zip64 record is no failure
  }

  if (endInfo_.thisDisk != 0 && endInfo_.thisDisk != kZemZip64Marker16) {
    // The end record of a later disk: only readable with the other volumes.
    if (!multi_ || multi_->GetVolumeCount() == 1) {
      SetResult(ZEM_ERR_MISSING_VOLUME);
      return false;
    }
  }
  return true;
}
