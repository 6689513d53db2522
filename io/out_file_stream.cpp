// out_file_stream.cpp - the direct output file stream
#include "io/out_file_stream.h"

#include "platform/result_codes.h"

// Writes one output file at a time, either with system calls on its own handle or through a
// CZemFileWriter. Single bytes gather in bytes_ and go out before a larger block, so the order of
// the data holds; WriteThrough picks the route and Advance tracks the file pointer. A writer is
// attached after Open and before the first write. Its file ends in a fixed order: PassEnd fills
// file_, End hands it over, WaitEnded waits, and EndNames then renames or removes on this thread.
// Destruction closes the file and keeps it.
CZemOutFileStream::~CZemOutFileStream() { Close(false); }

ZemHResult CZemOutFileStream::QueryInterface(const ZemIid& iid, void** out) {
  if (out && iid == IID_IZemQueuedOut) {
    *out = static_cast<IZemQueuedOut*>(this);
    return kZemOk;
  }
  return CZemOutFileBase::QueryInterface(iid, out);
}

bool CZemOutFileStream::Open(const char16_t* path, uint32_t* error, char16_t* usedPath,
                             uint32_t usedPathSize) {
  // After EndQueued the handle is the writer's and IsOpen() is false, so OpenFile would not close
  // the earlier file; it has to be finished here.
  if (writer_ || ended_) Close(false);
  if (!OpenFile(path, error, usedPath, usedPathSize)) return false;
  position_ = 0;
  return true;
}

bool CZemOutFileStream::UseWriter(CZemFileWriter* writer) {
  // The position must be 0 with no bytes collected, which also turns away a file whose failed
  // write left position_ at -1.
  if (!writer || !writer->Running() || !IsOpen() || writer_ || position_ != 0 || byteCount_ != 0 ||
      driveType_ == zos::kDriveRemovable)
    return false;
  writer_ = writer;
  file_.Reset(handle_);
  ended_ = false;
  return true;
}

uint32_t CZemOutFileStream::GetErrorCode() {
  if (writer_ && file_.Failed()) return file_.error.load(std::memory_order_relaxed);
  return zos::GetLastError();
}

// Once -1, the position stays unknown through later good writes: from 100, a write of 50 gives
// 150, a failed one -1, and the next good one leaves -1 until Seek sets it.
void CZemOutFileStream::Advance(bool ok, uint32_t n) {
  if (!ok)
    position_ = -1;
  else if (position_ >= 0)
    position_ += n;
}

bool CZemOutFileStream::WriteThrough(const void* data, uint32_t n) {
  if (writer_) return !ended_ && writer_->Write(&file_, data, n);
  uint32_t written = 0;
  return zos::WriteFile(handle_, data, n, &written) && written == n;
}

bool CZemOutFileStream::WriteOutBytes() {
  if (byteCount_ == 0) return true;
  uint32_t n = byteCount_;
  byteCount_ = 0;
  const bool ok = WriteThrough(bytes_, n);
  Advance(ok, n);
  return ok;
}

bool CZemOutFileStream::Write(const void* data, uint32_t n) {
  if (!WriteOutBytes()) return false;
  const bool ok = WriteThrough(data, n);
  Advance(ok, n);
  // Flushes when the total enters another step: from 10000000, a write of 1000000 takes the
  // quotient from 0 to 1. Bytes from WriteByte are not in total_.
  if (ok && driveType_ == zos::kDriveRemovable &&
      total_ / kRemovableFlushStep != (total_ + n) / kRemovableFlushStep)
    zos::FlushFileBuffers(handle_);
  total_ += n;
  return ok;
}

bool CZemOutFileStream::WriteByte(uint8_t b) {
  if (byteCount_ == kByteBufferSize && !WriteOutBytes()) return false;
  bytes_[byteCount_++] = b;
  return true;
}

bool CZemOutFileStream::Flush() {
  if (!WriteOutBytes()) return false;
  return !writer_ || ended_ || writer_->Sync(&file_);
}

uint8_t* CZemOutFileStream::GetSpace(uint32_t want, uint32_t* got) {
  *got = 0;
  if (!writer_ || ended_ || !WriteOutBytes()) return nullptr;
  return writer_->Space(&file_, want, got);
}

void CZemOutFileStream::CommitSpace(uint32_t n) {
  writer_->Commit(&file_, n);
  Advance(true, n);
  total_ += n;
}

bool CZemOutFileStream::EndQueued() {
  if (!writer_ || ended_) return false;
  if (!WriteOutBytes() || file_.Failed()) return false;
  PassEnd(&file_, true);
  ended_ = true;
  writer_->End(&file_);
  return true;
}

bool CZemOutFileStream::Settle(uint32_t* error, bool discard) {
  if (!writer_) return true;
  if (!ended_) {
    // Not handed over: the end is the writer's all the same.
    PassEnd(&file_, !file_.Failed());
    ended_ = true;
    writer_->End(&file_);
  }
  // The writer must be through with the handle before the result is read and the file renamed or
  // removed.
  writer_->WaitEnded(&file_);
  writer_ = nullptr;
  ended_ = false;
  const bool failed = file_.Failed();
  uint32_t replaceError = 0;
  // Unlike Close, this removes a new file too when its writes failed, and leaves the folders noted
  // for RemoveFolders.
  const bool kept = EndNames(failed || discard, failed, &replaceError, true);
  if (failed) {
    if (error) *error = file_.error.load(std::memory_order_relaxed);
    return false;
  }
  if (!kept) {
    if (error) *error = replaceError;
    return false;
  }
  return true;
}

bool CZemOutFileStream::CloseQueued(bool deleteFile) {
  const bool ok = WriteOutBytes();
  if (!ended_) {
    PassEnd(&file_, ok && !file_.Failed());
    ended_ = true;
    writer_->End(&file_);
  }
  writer_->WaitEnded(&file_);
  writer_ = nullptr;
  ended_ = false;
  const bool failed = !ok || file_.Failed();
  const uint32_t e = file_.Failed() ? file_.error.load(std::memory_order_relaxed) : zos::GetLastError();
  uint32_t replaceError = 0;
  const bool kept = EndNames(deleteFile, failed, &replaceError);
  zos::SetLastError(failed ? e : replaceError);
  return !failed && kept;
}

bool CZemOutFileStream::Close(bool deleteFile) {
  if (writer_) return CloseQueued(deleteFile);
  if (!IsOpen()) return EndFile(true, false, false, nullptr);
  const bool ok = WriteOutBytes();
  // Saved before EndFile, whose system calls may change the last error.
  const uint32_t e = ok ? 0 : zos::GetLastError();
  uint32_t replaceError = 0;
  const bool kept = EndFile(deleteFile, !ok, true, &replaceError);
  zos::SetLastError(ok ? replaceError : e);
  return ok && kept;
}

int64_t CZemOutFileStream::Seek(int64_t position) {
  // Collected bytes belong at the old position, so they go out before the pointer moves. If that
  // fails through a writer, the pointer is left alone.
  if (!Flush() && writer_) return GetPosition();
  if (writer_ && ended_) return -1;
  int64_t now = 0;
  position_ = zos::SetFilePointer(handle_, position, zos::kSeekBegin, &now) ? now : -1;
  return GetPosition();
}

int64_t CZemOutFileStream::GetPosition() {
  WriteOutBytes();
  if (writer_) return position_;
  if (handle_ == zos::kInvalidFile) return -1;
  if (position_ >= 0) return position_;
  int64_t position = 0;
  if (!zos::SetFilePointer(handle_, 0, zos::kSeekCurrent, &position)) return -1;
  return position;
}
