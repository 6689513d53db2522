// out_file_stream.cpp - the direct output file stream
#include "io/out_file_stream.h"

CZemOutFileStream::~CZemOutFileStream() { Close(false); }

bool CZemOutFileStream::Open(const char16_t* path, uint32_t* error, char16_t* usedPath,
                             uint32_t usedPathSize) {
  if (!OpenFile(path, error, usedPath, usedPathSize)) return false;
  position_ = 0;
  return true;
}

void CZemOutFileStream::Advance(bool ok, uint32_t n) {
  if (!ok)
    position_ = -1;
  else if (position_ >= 0)
    position_ += n;
}

bool CZemOutFileStream::WriteOutBytes() {
  if (byteCount_ == 0) return true;
  uint32_t n = byteCount_;
  byteCount_ = 0;
  uint32_t written = 0;
  const bool ok = zos::WriteFile(handle_, bytes_, n, &written) && written == n;
  Advance(ok, n);
  return ok;
}

bool CZemOutFileStream::Write(const void* data, uint32_t n) {
  if (!WriteOutBytes()) return false;
  uint32_t written = 0;
  const bool ok = zos::WriteFile(handle_, data, n, &written) && written == n;
  Advance(ok, n);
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

bool CZemOutFileStream::Flush() { return WriteOutBytes(); }

bool CZemOutFileStream::Close(bool deleteFile) {
  if (!IsOpen()) return EndFile(true, false, false, nullptr);
  const bool ok = WriteOutBytes();
  const uint32_t e = ok ? 0 : zos::GetLastError();
  uint32_t replaceError = 0;
  const bool kept = EndFile(deleteFile, !ok, true, &replaceError);
  zos::SetLastError(ok ? replaceError : e);
  return ok && kept;
}

int64_t CZemOutFileStream::Seek(int64_t position) {
  WriteOutBytes();
  int64_t now = 0;
  position_ = zos::SetFilePointer(handle_, position, zos::kSeekBegin, &now) ? now : -1;
  return GetPosition();
}

int64_t CZemOutFileStream::GetPosition() {
  WriteOutBytes();
  if (handle_ == zos::kInvalidFile) return -1;
  if (position_ >= 0) return position_;
  int64_t position = 0;
  if (!zos::SetFilePointer(handle_, 0, zos::kSeekCurrent, &position)) return -1;
  return position;
}
