// out_file_base.h - what the two output file streams share
//
// CZemOutFileBase holds the half of an output file stream that does not
// write: opening the file under the output path rules, the times stamped at
// Close, attributes, folder entries, and the end of the file at Close. The
// direct stream (io/out_file_stream.h) and the buffered one
// (io/buf_out_file_stream.h) add the writing.
//
// Nothing is lost when an entry fails: an existing file is never opened for
// writing. The new contents go to a temporary file beside it, created
// privately under a fresh name, and only a Close that keeps the file renames
// it over the old one; Close(true), or a Close whose writes failed, removes
// the temporary file and the old one stays as it was. A new file is created
// under its own name (never over an existing one); Close(true) removes it,
// together with the folders its Open created when they are empty again.
//
// Caller's thread only (the buffered stream's writer thread writes through
// the handle but touches nothing else here).
#pragma once

#include <cstdint>

#include "io/convert.h"
#include "io/file_writer.h"
#include "io/out_path.h"
#include "io/streams.h"
#include "platform/os.h"

class CZemOutFileBase : public IZemOutStream, public CZemUnknownImp {
 public:
  ZemHResult QueryInterface(const ZemIid& iid, void** out) override;
  uint32_t AddRef() override { return AddRefImpl(); }
  uint32_t Release() override { return ReleaseImpl(); }
  // Closes any open file, keeps a copy of path and fails with ZEM_ERR_LINK.
  bool OpenReparsePoint(const char16_t* path, uint32_t data1, uint32_t data2, uint32_t attributes,
                        uint32_t* error) override;
  bool SetExpectedSize(uint64_t) override { return true; }
  // Keeps the three times when given, else the seconds as the last-write
  // time only; they are stamped at Close.
  bool SetFileTimes(int64_t unixTime, const ZemFileTimes* times) override;
  // SetFileAttributesW at once on the file being written (the temporary file
  // while one is being replaced); false when closed.
  bool SetAttributes(uint32_t attributes) override;
  bool Reserved12() override { return true; }
  // The sanitised path the file gets; null while closed.
  const char16_t* GetPath() override { return path_.OrNull(); }
  // CreateFolderEntry with the options' long-path flag.
  bool CreateDirectory(const char16_t* path, uint32_t attributes, uint32_t* error) override;
  // Read, write and execute bits (0777) for the file: given before Open, the
  // file is created with them (zos::CreateNewFile); given while it is open,
  // they are set by a Close that keeps it (zos::SetPermissionBits). Where
  // files have no such bits, nothing happens. Without it the file keeps the
  // mode it was created with.
  void SetPermissionBits(uint32_t mode) {
    mode_ = mode;
    hasMode_ = true;
  }
  // Makes the next Open create the file only where no name stands yet: an
  // existing file, link or folder fails it with the system's code for that
  // (kErrFileExists or kErrAlreadyExists; kErrAccessDenied for a folder on
  // Win32), nothing written beside it. So a caller that would ask before a
  // file is replaced looks at the name only when it is taken.
  void CreateOnlyNew() { newOnly_ = true; }

 protected:
  // Only the long-path flag of the options is read; they must outlive the
  // stream and may be null.
  explicit CZemOutFileBase(const ZemStreamOptions* options) : options_(options) {}

  // The common steps of Open: SanitizePath(path) (null: false, *error
  // untouched), Close(false) of an open file, the sanitised path copied into
  // usedPath (usedPathSize characters, truncated), then the file: created new
  // (its missing folders made first when needed), or, when a file of that
  // name exists, a temporary file beside it. An existing folder of that name
  // fails with ERROR_ACCESS_DENIED. False with *error set (system error,
  // ZEM_ERR_CREATE_FILE or ZEM_ERR_CREATE_FOLDER); folders made for a failed
  // Open are removed again.
  bool OpenFile(const char16_t* path, uint32_t* error, char16_t* usedPath, uint32_t usedPathSize);
  // Ends the open file: stamps the times when stampTimes, closes the handle,
  // then keeps the file (a temporary one renamed over the old file) or, with
  // discard, removes it. A file whose writes failed (failed) still keeps the
  // bytes that reached it when it is new, but never takes an old file's
  // place. Gives false when a temporary file could not take the old one's
  // place (it is removed, the old file stays; *error = the system error).
  // Nothing happens when no file is open.
  bool EndFile(bool discard, bool failed, bool stampTimes, uint32_t* error);
  // EndFile in two halves, for a file whose handle a writer thread closes:
  // PassEnd hands the handle and what is to be done to it at its end (the
  // times when stampTimes, the permission bits) to file, which then owns it
  // (IsOpen() is false from here on); once the writer has closed it,
  // EndNames does the rest as EndFile would: the temporary file renamed
  // over the old one, or with discard (or a failed replacement) removed.
  // With keepFolders the folders Open made stay noted for
  // RemoveMadeFolders (files that went into them meanwhile go first).
  void PassEnd(ZemWriterFile* file, bool stampTimes);
  bool EndNames(bool discard, bool failed, uint32_t* error, bool keepFolders = false);
  // Removes the folders the last Open made that are empty by now.
  void RemoveMadeFolders() { made_.RemoveEmpty(); }
  bool IsOpen() const { return handle_ != zos::kInvalidFile; }
  uint32_t LongPaths() const { return options_ ? options_->longPaths : 0; }

  zos::FileHandle handle_ = zos::kInvalidFile;
  uint32_t driveType_ = 0;  // GetDriveTypeW of "X:\" paths, else 0; reset at Close

 private:
  // Forgets the handle (closed or passed on) and what was kept for its end.
  void ForgetHandle();

  ZemWideString path_;      // sanitised path while open
  ZemWideString tempPath_;  // the temporary file while an existing file is replaced
  ZemFileTimes times_{};    // applied at Close
  ZemCreatedFolders made_;  // folders the Open created
  uint32_t mode_ = 0;       // permission bits, when hasMode_
  bool hasMode_ = false;
  bool newOnly_ = false;  // for the next Open: CreateOnlyNew
  const ZemStreamOptions* options_;
};
