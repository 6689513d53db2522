// out_file_stream.h - the direct output file stream
//
// CZemOutFileStream writes an extracted file straight to disk on the
// calling thread; the extract-target callback picks it for entries up to
// 5 MiB. The file is created through the output path rules (sanitised path,
// missing folders, read-only and long-path fallbacks). WriteByte collects
// bytes into 256-byte writes; on a removable drive the data is forced to the
// device every 10 MiB, so that pulling the stick loses little. The stored
// times are stamped on the file at Close.
//
// Given a CZemFileWriter (IZemQueuedOut::UseWriter), the file's bytes, its
// times and its close go to the writer's thread instead, and EndQueued lets
// the caller go on while they are done; the names (a temporary file renamed,
// a failed file removed) stay with the caller's thread, at Settle or Close.
//
// Created with reference count 0 (see io/streams.h). One thread at a time.
#pragma once

#include <cstdint>

#include "io/out_file_base.h"
#include "platform/os.h"

class CZemOutFileStream : public CZemOutFileBase, public IZemQueuedOut {
 public:
  static constexpr uint32_t kByteBufferSize = 256;
  // Bytes written between two FlushFileBuffers on a removable drive (10 MiB).
  static constexpr uint64_t kRemovableFlushStep = 10485760;

  // Only the long-path flag of the options is read; they must outlive the
  // stream and may be null.
  explicit CZemOutFileStream(const ZemStreamOptions* options) : CZemOutFileBase(options) {}
  ~CZemOutFileStream() override;

  // IID_IZemOutStream, and IID_IZemQueuedOut (no reference added for it).
  ZemHResult QueryInterface(const ZemIid& iid, void** out) override;

  // Creates the file under SanitizePath(path), creating missing folders (an
  // existing file is replaced only at Close, see io/out_file_base.h); an open
  // file is closed first. usedPath (usedPathSize characters) receives the
  // sanitised path, truncated. False with *error set (system error,
  // ZEM_ERR_CREATE_FILE or ZEM_ERR_CREATE_FOLDER), or with *error untouched
  // for a null path or no memory.
  bool Open(const char16_t* path, uint32_t* error, char16_t* usedPath, uint32_t usedPathSize) override;
  // One WriteFile of n bytes after the collected single bytes; false unless
  // every byte was written (the reason: GetErrorCode).
  bool Write(const void* data, uint32_t n) override;
  bool WriteByte(uint8_t b) override;
  // Writes out the collected single bytes.
  bool Flush() override;
  // Writes out the collected bytes, stamps the stored times, closes and keeps
  // the file; with deleteFile removes it instead. A file replacing an old one
  // is removed too when the collected bytes could not be written or it could
  // not take the old file's place (the old file stays). False in those two
  // failures; true when no file was open.
  bool Close(bool deleteFile) override;
  // The calling thread's last system error; through a writer, the system
  // error of the file's failed write.
  uint32_t GetErrorCode() override;
  int64_t Seek(int64_t position) override;
  // The file pointer after the collected bytes are written; -1 when closed.
  int64_t GetPosition() override;

  // IZemQueuedOut. Not on a removable drive, whose writes are forced out
  // every kRemovableFlushStep bytes here.
  bool UseWriter(CZemFileWriter* writer) override;
  bool EndQueued() override;
  bool QueuedEnded() override { return !writer_ || file_.Ended(); }
  bool Settle(uint32_t* error, bool discard) override;
  void RemoveFolders() override { RemoveMadeFolders(); }
  uint8_t* GetSpace(uint32_t want, uint32_t* got) override;
  void CommitSpace(uint32_t n) override;

 private:
  bool WriteOutBytes();
  // One write of n bytes, to the file or to the writer.
  bool WriteThrough(const void* data, uint32_t n);
  // The writer's end of the file and the names, as Close does them.
  bool CloseQueued(bool deleteFile);
  // Moves the tracked file pointer after a write of n bytes.
  void Advance(bool ok, uint32_t n);

  uint64_t total_ = 0;  // bytes given to Write since construction
  // The file pointer as the writes and seeks left it (the file is new when it
  // opens), so that asking for it costs no system call; -1 after a failed
  // write, when only the system knows.
  int64_t position_ = -1;
  uint8_t bytes_[kByteBufferSize];  // collected by WriteByte
  uint32_t byteCount_ = 0;
  // The writer the file goes through, or null; and what it knows of the
  // file. ended_: the end is handed over (the handle is the writer's).
  CZemFileWriter* writer_ = nullptr;
  ZemWriterFile file_;
  bool ended_ = false;
};
