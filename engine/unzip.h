// unzip.h - CZemUnZip, the ZIP reader
//
// This unit holds the archive-level state and the reading of the end records:
// the end-of-central-directory record, the Zip64 locator and Zip64 end record,
// and the archive comment (the self-extractor's settings text).
#pragma once

#include <cstdint>

#include "io/convert.h"
#include "io/streams.h"

// What ReadEndRecord found, kept for diagnostics (tvsfx info).
struct ZemEndRecordInfo {
  int64_t offset = -1;            // of the end record's signature
  uint16_t thisDisk = 0;
  uint16_t centralDisk = 0;
  uint16_t entriesOnDisk = 0;
  uint16_t totalEntries = 0;
  uint32_t centralSize = 0;
  uint32_t centralOffset32 = 0;
  uint16_t commentLength = 0;
  bool hasLocator = false;
  int64_t locatorOffset = -1;
  uint32_t zip64RecordDisk = 0;
  uint64_t zip64RecordOffset = 0;  // as stored in the locator
  bool hasZip64Record = false;
  uint16_t zip64VersionNeeded = 0;
  uint32_t zip64CentralDisk = 0;
  uint64_t zip64EntriesOnDisk = 0;
  uint64_t zip64TotalEntries = 0;
  uint64_t zip64CentralSize = 0;
  uint64_t zip64CentralOffset = 0;
};

// The archive comment: the bytes as stored (up to the first zero byte) and
// their decoded wide text.
class ZemArchiveComment {
 public:
  // Takes the stored bytes (zero-terminated). An empty comment is no comment.
  void Store(ZemOwnedBytes bytes);
  // Decodes the stored bytes again: after a UTF-8 byte-order mark as UTF-8
  // (the bytes are then released), otherwise with codePage. Code page -1 or no
  // stored bytes: nothing happens. A failed decoding leaves the text null.
  void Decode(uint32_t codePage);
  void Clear();
  const char16_t* Text() const { return text_.get(); }
  const char* Raw() const { return raw_.get(); }

 private:
  ZemOwnedBytes raw_;
  ZemOwnedText text_;
};

class CZemUnZip {
 public:
  explicit CZemUnZip(const ZemStreamOptions* options);
  ~CZemUnZip();
  CZemUnZip(const CZemUnZip&) = delete;
  CZemUnZip& operator=(const CZemUnZip&) = delete;

  // Finds and reads the end records of the archive that begins at base in
  // stream: takes references to the stream (and its multi-volume interface),
  // seeks to base, finds the end record and reads it with the Zip64 search.
  // False with GetLastError() set (0 when no end record was found).
  bool LocateArchive(IZemInStream* stream, int64_t base);
  // Drops the stream, the comment and every archive field; result code 0.
  void Close();

  void SetCodePages(uint32_t first, uint32_t names, uint32_t comment, uint32_t password);
  uint32_t GetLastError() const { return result_; }
  const char16_t* GetArchiveComment() const { return comment_.Text(); }
  const char* GetArchiveCommentRaw() const { return comment_.Raw(); }
  void DecodeArchiveComment(uint32_t codePage) { comment_.Decode(codePage); }

  int64_t GetBaseOffset() const { return base_; }
  uint64_t GetCentralDirectoryOffset() const { return centralOffset_; }
  bool IsCentralDirectoryEncrypted() const { return centralEncrypted_; }
  const ZemEndRecordInfo& GetEndRecordInfo() const { return endInfo_; }

 protected:
  // Reads the end record; the stream stands just behind its signature.
  // zip64Search also reads the Zip64 locator and record in front of it.
  bool ReadEndRecord(bool zip64Search);
  // Read of exactly n bytes; on failure notes whether the input was at its end.
  bool ReadExact(void* buffer, uint32_t n);
  void SetResult(uint32_t code) { result_ = code; }
  void ResetArchive();

  const ZemStreamOptions* options_;
  ZemRef<IZemInStream> stream_;
  ZemRef<IZemMultiInStream> multi_;  // the reader's multi-volume interface
  uint32_t result_ = 0;
  bool streamEnded_ = false;         // set by a failed ReadExact at the end of the input
  uint32_t codePageFirst_ = 0;
  uint32_t nameCodePage_ = zos::kCpOem;
  uint32_t commentCodePage_ = zos::kCpAnsi;
  uint32_t passwordCodePage_ = zos::kCpAnsi;

  int64_t base_ = 0;
  uint64_t centralOffset_ = 0;
  int64_t offsetAdjust_ = 0;
  bool centralEncrypted_ = false;
  ZemArchiveComment comment_;
  ZemEndRecordInfo endInfo_;
};
