// out_file_stream.h - the direct output file stream
//
// CZemOutFileStreamWin writes an extracted file straight to disk on the
// calling thread; the extract-target callback picks it for entries up to
// 5 MiB. The file is created through the output path rules (sanitised path,
// missing folders, read-only and long-path fallbacks). WriteByte collects
// bytes into 256-byte writes; on a removable drive the data is forced to the
// device every 10 MiB, so that pulling the stick loses little. The stored
// times are stamped on the file at Close.
//
// Created with reference count 0 (see io/streams.h). One thread at a time.
#pragma once

#include <cstdint>

#include "io/convert.h"
#include "io/streams.h"
#include "platform/os.h"

class CZemOutFileStreamWin : public IZemOutStream, public CZemUnknownImp {
 public:
  static constexpr uint32_t kByteBufferSize = 256;
  // Bytes written between two FlushFileBuffers on a removable drive (10 MiB).
  static constexpr uint64_t kRemovableFlushStep = 10485760;

  // Only the long-path flag of the options is read; they must outlive the
  // stream and may be null.
  explicit CZemOutFileStreamWin(const ZemStreamOptions* options);
  ~CZemOutFileStreamWin() override;

  ZemHResult QueryInterface(const ZemIid& iid, void** out) override;
  uint32_t AddRef() override { return AddRefImpl(); }
  uint32_t Release() override { return ReleaseImpl(); }
  // Creates or truncates the file under SanitizePath(path), creating missing
  // folders; an open file is closed first. usedPath (usedPathSize characters)
  // receives the sanitised path, truncated. False with *error set (system
  // error, ZEM_ERR_CREATE_FILE or ZEM_ERR_CREATE_FOLDER), or with *error
  // untouched for a null path or no memory.
  bool Open(const char16_t* path, uint32_t* error, char16_t* usedPath, uint32_t usedPathSize) override;
  // Closes any open file, keeps a copy of path and fails with ZEM_ERR_LINK.
  bool OpenReparsePoint(const char16_t* path, uint32_t data1, uint32_t data2, uint32_t attributes,
                        uint32_t* error) override;
  // One WriteFile of n bytes after the collected single bytes; false unless
  // every byte was written (the reason: GetErrorCode).
  bool Write(const void* data, uint32_t n) override;
  bool WriteByte(uint8_t b) override;
  // Writes out the collected single bytes.
  bool Flush() override;
  // Writes out the collected bytes, stamps the stored times, closes, and with
  // deleteFile removes the file. False when the collected bytes could not be
  // written; true when no file was open.
  bool Close(bool deleteFile) override;
  bool SetExpectedSize(uint64_t) override { return true; }
  bool SetFileTimes(int64_t unixTime, const ZemFileTimes* times) override;
  // SetFileAttributesW on the open file's path at once; false when closed.
  bool SetAttributes(uint32_t attributes) override;
  bool Reserved12() override { return true; }
  const char16_t* GetPath() override { return path_.get(); }
  bool CreateDirectory(const char16_t* path, uint32_t attributes, uint32_t* error) override;
  // The calling thread's last system error.
  uint32_t GetErrorCode() override { return zos::GetLastError(); }
  int64_t Seek(int64_t position) override;
  // The file pointer after the collected bytes are written; -1 when closed.
  int64_t GetPosition() override;

 private:
  bool WriteOutBytes();

  zos::FileHandle handle_ = zos::kInvalidFile;
  ZemOwnedText path_;               // sanitised path while open
  ZemFileTimes times_{};            // applied at Close
  uint64_t total_ = 0;              // bytes given to Write since construction
  uint32_t driveType_ = 0;          // GetDriveTypeW of "X:\" paths, else 0
  uint8_t bytes_[kByteBufferSize];  // collected by WriteByte
  uint32_t byteCount_ = 0;
  const ZemStreamOptions* options_;
};
