// out_file_stream.cpp - the direct output file stream
#include "io/out_file_stream.h"

#include "engine/result_codes.h"
#include "io/out_file_common.h"
#include "io/out_path.h"

CZemOutFileStreamWin::CZemOutFileStreamWin(const ZemStreamOptions* options) : options_(options) {}

CZemOutFileStreamWin::~CZemOutFileStreamWin() { Close(false); }

ZemHResult CZemOutFileStreamWin::QueryInterface(const ZemIid& iid, void** out) {
  static const ZemIid* const kIds[] = {&IID_IZemOutStream};
  return ZemQueryInterface(this, iid, out, kIds, 1);
}

bool CZemOutFileStreamWin::Open(const char16_t* path, uint32_t* error, char16_t* usedPath,
                                uint32_t usedPathSize) {
  uint32_t ignored = 0;
  if (!error) error = &ignored;
  ZemOwnedText s(SanitizePath(path));
  if (!s) return false;
  if (handle_ != zos::kInvalidFile) Close(false);
  ZemCopyUsedPath(s.get(), usedPath, usedPathSize);
  zos::FileHandle h = ZemCreateOutputFile(s.get(), error, ZemLongPathFlag(options_));
  if (h == zos::kInvalidFile) return false;
  handle_ = h;
  driveType_ = ZemDriveTypeOf(s.get());
  path_ = std::move(s);
  return true;
}

bool CZemOutFileStreamWin::OpenReparsePoint(const char16_t* path, uint32_t, uint32_t, uint32_t,
                                            uint32_t* error) {
  Close(false);
  path_.reset(ZemWcsDup(path));
  if (error) *error = ZEM_ERR_LINK;
  return false;
}

bool CZemOutFileStreamWin::WriteOutBytes() {
  if (byteCount_ == 0) return true;
  uint32_t n = byteCount_;
  byteCount_ = 0;
  uint32_t written = 0;
  return zos::WriteFile(handle_, bytes_, n, &written) && written == n;
}

bool CZemOutFileStreamWin::Write(const void* data, uint32_t n) {
  if (!WriteOutBytes()) return false;
  uint32_t written = 0;
  const bool ok = zos::WriteFile(handle_, data, n, &written) && written == n;
  if (ok && driveType_ == zos::kDriveRemovable &&
      total_ / kRemovableFlushStep != (total_ + n) / kRemovableFlushStep)
    zos::FlushFileBuffers(handle_);
  total_ += n;
  return ok;
}

bool CZemOutFileStreamWin::WriteByte(uint8_t b) {
  if (byteCount_ == kByteBufferSize && !WriteOutBytes()) return false;
  bytes_[byteCount_++] = b;
  return true;
}

bool CZemOutFileStreamWin::Flush() { return WriteOutBytes(); }

bool CZemOutFileStreamWin::Close(bool deleteFile) {
  ZemOwnedText path(std::move(path_));
  if (handle_ == zos::kInvalidFile) return true;
  const bool ok = WriteOutBytes();
  ApplyFileTimes(times_, handle_);
  zos::CloseFile(handle_);
  handle_ = zos::kInvalidFile;
  driveType_ = 0;
  times_ = ZemFileTimes{};
  if (deleteFile && path && *path.get()) ZemDeleteOutputFile(path.get());
  return ok;
}

bool CZemOutFileStreamWin::SetFileTimes(int64_t unixTime, const ZemFileTimes* times) {
  ZemStoreFileTimes(&times_, unixTime, times);
  return true;
}

bool CZemOutFileStreamWin::SetAttributes(uint32_t attributes) {
  return handle_ != zos::kInvalidFile && path_ && zos::SetFileAttributes(path_.get(), attributes);
}

bool CZemOutFileStreamWin::CreateDirectory(const char16_t* path, uint32_t attributes, uint32_t* error) {
  return CreateFolderEntry(path, attributes, ZemLongPathFlag(options_), error);
}

int64_t CZemOutFileStreamWin::Seek(int64_t position) {
  WriteOutBytes();
  zos::SetFilePointer(handle_, position, zos::kSeekBegin, nullptr);
  return GetPosition();
}

int64_t CZemOutFileStreamWin::GetPosition() {
  WriteOutBytes();
  if (handle_ == zos::kInvalidFile) return -1;
  int64_t position = 0;
  if (!zos::SetFilePointer(handle_, 0, zos::kSeekCurrent, &position)) return -1;
  return position;
}
