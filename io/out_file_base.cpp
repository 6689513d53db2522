// out_file_base.cpp - the shared half of the output file streams
#include "io/out_file_base.h"

#include <cstring>

#include "platform/result_codes.h"

namespace {

// Copies path into buffer (size characters, NUL included), truncated to fit.
void CopyUsedPath(const char16_t* path, char16_t* buffer, uint32_t size) {
  if (!buffer || size == 0) return;
  size_t n = ZemWcsLen(path);
  // The NUL needs a place of its own: with size 4 and a path of 6 characters, n becomes 3 and the
  // NUL goes to buffer[3].
  if (n > size - 1) n = size - 1;
  std::memcpy(buffer, path, n * sizeof(char16_t));
  buffer[n] = 0;
}

uint32_t DriveTypeOf(const char16_t* path) {
  // The length is tested first, so path[1] and path[2] exist when they are read. The bare root
  // "C:\" has length 3 and gives 0, while "C:\a" asks for the drive type of "C:\".
  if (ZemWcsLen(path) <= 3 || path[1] != u':' || path[2] != u'\\') return 0;
  const char16_t root[4] = {path[0], path[1], path[2], 0};
  return zos::GetDriveType(root);
}

bool NameExists(uint32_t code) { return code == zos::kErrFileExists || code == zos::kErrAlreadyExists; }

// DeleteFileW; a file made read-only meanwhile (SetAttributes) gets its
// attributes reset and is deleted again.
void DeleteOutputFile(const char16_t* path) {
  if (zos::DeleteFile(path)) return;
  if (zos::GetLastError() != zos::kErrAccessDenied) return;
  zos::SetFileAttributes(path, zos::kAttrNormal);
  zos::DeleteFile(path);
}

}  // namespace

ZemHResult CZemOutFileBase::QueryInterface(const ZemIid& iid, void** out) {
  static const ZemIid* const kIds[] = {&IID_IZemOutStream};
  return ZemQueryInterface(this, iid, out, kIds, 1);
}

bool CZemOutFileBase::OpenReparsePoint(const char16_t* path, uint32_t, uint32_t, uint32_t, uint32_t* error) {
  Close(false);
  path_.Copy(path);
  if (error) *error = ZEM_ERR_LINK;
  return false;
}

bool CZemOutFileBase::OpenFile(const char16_t* path, uint32_t* error, char16_t* usedPath,
                               uint32_t usedPathSize) {
  uint32_t ignored = 0;
  if (!error) error = &ignored;
  ZemWideString s = SanitizePath(path);
  if (!s.OwnsMemory()) return false;
  // The old file is closed before mode_ is read below: bits given while it was open are set on it
  // by that close, which also clears hasMode_, so they do not pass to the new file.
  if (IsOpen()) Close(false);
  path_.Clear();
  CopyUsedPath(s.c_str(), usedPath, usedPathSize);
  // A Settle that removed its file leaves the folders noted. Forgotten here, they are not removed
  // when this Open fails.
  made_.Forget();

  uint32_t code = 0;
  const bool newOnly = newOnly_;
  newOnly_ = false;
  // The file is made with its permission bits: none to set at Close.
  const uint32_t bits = hasMode_ ? mode_ : kZemNoPermissionBits;
  zos::FileHandle h = CreateNewForWrite(s.c_str(), &code, LongPaths(), bits);
  // A taken name or a denied access is no sign of a missing folder and is dealt with further down.
  // After any other failure the folders are made and the file is tried once more.
  if (h == zos::kInvalidFile && !NameExists(code) && code != zos::kErrAccessDenied) {
    uint32_t folderCode = 0;
    if (!MakeParentFolders(&folderCode, s.c_str(), LongPaths(), &made_)) {
      *error = folderCode != 0 ? folderCode : code;
      made_.RemoveEmpty();
      return false;
    }
    h = CreateNewForWrite(s.c_str(), &code, LongPaths(), bits);
  }
  if (h == zos::kInvalidFile && (NameExists(code) || code == zos::kErrAccessDenied) && !newOnly) {
    // The link test comes first, so that a link is replaced before the folder test can refuse it.
    // After a denied access, a name that is neither link nor folder gets no temporary file and
    // fails below.
    if (zos::IsLinkName(s.c_str())) {
      // A link at the file's name is replaced by the file, never written
      // through: the new file goes beside it and takes the name at Close.
      ZemWideString temp;
      h = CreateTempBeside(s.c_str(), &temp, &code, LongPaths(), bits);
      // temp is filled only when the file was created, so a failed try leaves tempPath_ without a
      // name.
      tempPath_ = std::move(temp);
    } else if (zos::PathIsDirectory(s.c_str())) {
      code = zos::kErrAccessDenied;
    } else if (NameExists(code)) {
      ZemWideString temp;
      h = CreateTempBeside(s.c_str(), &temp, &code, LongPaths(), bits);
      tempPath_ = std::move(temp);
    }
  }
  if (h == zos::kInvalidFile) {
    *error = code != 0 ? code : ZEM_ERR_CREATE_FILE;
    made_.RemoveEmpty();
    return false;
  }
  handle_ = h;
  hasMode_ = false;
  driveType_ = DriveTypeOf(s.c_str());
  path_ = std::move(s);
  return true;
}

// Clears the times and the mode with the handle, so that the next file of this stream does not
// inherit them. The names stay, as EndNames still needs them.
void CZemOutFileBase::ForgetHandle() {
  handle_ = zos::kInvalidFile;
  hasMode_ = false;
  driveType_ = 0;
  times_ = ZemFileTimes{};
}

bool CZemOutFileBase::EndFile(bool discard, bool failed, bool stampTimes, uint32_t* error) {
  if (!IsOpen()) {
    path_.Clear();
    tempPath_.Clear();
    return true;
  }
  if (stampTimes) ApplyFileTimes(times_, handle_);
  if (failed && tempPath_.OwnsMemory()) discard = true;
  // On the file written, through its handle, before a temporary file takes
  // the old one's place.
  if (hasMode_ && !discard) zos::SetPermissionBits(handle_, mode_);
  zos::CloseFile(handle_);
  ForgetHandle();
  return EndNames(discard, failed, error);
}

// Copies the times and the mode before ForgetHandle clears them. The handle is not copied: the
// direct stream gave it to file in UseWriter.
void CZemOutFileBase::PassEnd(ZemWriterFile* file, bool stampTimes) {
  file->times = times_;
  file->stampTimes = stampTimes;
  file->hasMode = hasMode_;
  file->mode = mode_;
  ForgetHandle();
}

bool CZemOutFileBase::EndNames(bool discard, bool failed, uint32_t* error, bool keepFolders) {
  // The names are done with here, whatever happens.
  const bool hasTemp = tempPath_.OwnsMemory();
  if (!path_.OwnsMemory() && !hasTemp) return true;
  if (failed && hasTemp) discard = true;
  const char16_t* written = hasTemp ? tempPath_.c_str() : path_.OrNull();
  bool ok = true;
  if (!discard && hasTemp && !ZemRenameIntoPlace(tempPath_.c_str(), path_.OrNull(), true)) {
    if (error) *error = zos::GetLastError();
    ok = false;
    discard = true;
  }
  const bool deleted = discard && written && *written;
  if (deleted) {
    // Deleting may change the last error, so the value from before it is put back afterwards.
    const uint32_t e = zos::GetLastError();
    DeleteOutputFile(written);
    if (!hasTemp && !keepFolders) made_.RemoveEmpty();
    zos::SetLastError(e);
  }
  // Only a removed file with keepFolders leaves its folders noted, for RemoveMadeFolders. Those of
  // a kept file are forgotten, so that no later call removes them.
  if (!deleted || !keepFolders) made_.Forget();
  path_.Clear();
  tempPath_.Clear();
  return ok;
}

bool CZemOutFileBase::SetFileTimes(int64_t unixTime, const ZemFileTimes* times) {
  times_ = ZemFileTimes{};
  if (times)
    times_ = *times;
  else
    times_.lastWrite = UnixToFileTime(unixTime);
  return true;
}

bool CZemOutFileBase::SetAttributes(uint32_t attributes) {
  const char16_t* written = tempPath_.OwnsMemory() ? tempPath_.c_str() : path_.OrNull();
  return IsOpen() && written && zos::SetFileAttributes(written, attributes);
}

bool CZemOutFileBase::CreateDirectory(const char16_t* path, uint32_t attributes, uint32_t* error) {
  return CreateFolderEntry(path, attributes, LongPaths(), error);
}
