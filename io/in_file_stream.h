// in_file_stream.h - the input stream over one file on disk
//
// CZemInFileStream reads through a 64 KiB read-ahead buffer: small reads
// (signatures, headers) come from the buffer, fills of 16, 32 or 64 KiB are
// chosen by the request size and trimmed to end on 4 KiB file offsets,
// requests of 64 KiB or more go straight into the caller's memory, and seeks
// that land inside the buffered bytes cost no system call.
//
// Invariants: consumed <= filled <= capacity; buffer[consumed, filled) holds the
// file bytes at position .. position + (filled - consumed); the system file
// pointer stands at position + (filled - consumed).
#pragma once

#include "io/streams.h"

class CZemInFileStream : public IZemInStream, public CZemUnknownImp {
 public:
  static constexpr uint32_t kCapacity = 0x10000;

  explicit CZemInFileStream(const ZemStreamOptions* options);
  ~CZemInFileStream() override;

  ZemHResult QueryInterface(const ZemIid& iid, void** out) override;
  uint32_t AddRef() override { return AddRefImpl(); }
  uint32_t Release() override { return ReleaseImpl(); }
  // Opens an existing file for reading, with the sharing-violation and
  // long-path fallbacks; on failure the stream is closed and GetErrorCode()
  // holds the system error.
  bool Open(const char16_t* path) override;
  // The same for a narrow path (system code page); the code page converts the
  // path for GetPath. No long-path or sharing fallback beyond share mode 0.
  bool OpenNarrow(const char* path, uint32_t codePage) override;
  bool Read(void* buffer, uint32_t n) override;
  bool ReadPartial(void* buffer, uint32_t n, uint32_t* count) override;
  int64_t Seek(int64_t offset, uint32_t origin) override;
  int64_t GetPosition() override { return position_; }
  int64_t GetSize() override { return size_; }
  bool Close() override;
  bool IsEnd() override { return position_ >= size_; }
  const char16_t* GetPath() override { return path_.OrNull(); }
  void FreeBuffer() override;
  bool IsOpen() override { return handle_ != zos::kInvalidFile; }
  bool IsWritable() override { return false; }
  bool Write(const void*, uint32_t) override { return false; }
  uint32_t GetErrorCode() override { return error_; }
  // Which file the open handle reads (zos::GetFileIdOfHandle); false when
  // the stream is closed.
  bool GetFileId(zos::FileId* id) const {
    return handle_ != zos::kInvalidFile && zos::GetFileIdOfHandle(handle_, id);
  }

 private:
  bool FinishOpen(zos::FileHandle h, ZemWideString& path);
  // Delivers up to n bytes from the buffer or the file; *delivered counts them.
  bool BufferedRead(uint8_t* dst, uint32_t n, uint32_t* delivered);

  zos::FileHandle handle_ = zos::kInvalidFile;
  uint8_t* buffer_ = nullptr;
  const uint32_t capacity_ = kCapacity;
  uint32_t filled_ = 0;
  uint32_t consumed_ = 0;
  int64_t position_ = 0;
  int64_t size_ = 0;
  ZemWideString path_;
  uint32_t error_ = 0;
  const ZemStreamOptions* options_;
};

// "\\?\" + path, or "\\?\UNC\" + path without its two leading backslashes for
// a network path. None (OrNull() null) for a null or empty path, one that
// already starts with "\\?" (and is longer than 3 characters), or no memory.
ZemWideString MakeLongPath(const char16_t* path);

// True when the path's attributes can be read and are not a folder's; one
// retry in the long form after ERROR_PATH_NOT_FOUND.
bool IsExistingFile(const char16_t* path);
bool IsExistingFileNarrow(const char* path);
