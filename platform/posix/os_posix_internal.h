// os_posix_internal.h - what the POSIX files of the OS layer share
#pragma once

#include <fcntl.h>
#include <sys/types.h>

#include <cstdint>
#include <string>

#include "platform/os.h"

namespace zos {
namespace posix_internal {

// The calling thread's last Win32 error number (GetLastError).
extern thread_local uint32_t t_lastError;

// Records the Win32 error number that stands for errno e, for an operation on
// path p (empty when there is none); folderOp picks ERROR_ALREADY_EXISTS over
// ERROR_FILE_EXISTS for EEXIST.
void SetErrorFromErrno(int e, const std::string& p, bool folderOp = false);

// Where a path is acted on: below the thread's NoLinksBelow base, the name
// in the descriptor of its folder, reached without following a link (and the
// name itself is not followed: Guarded() asks for O_NOFOLLOW and
// AT_SYMLINK_NOFOLLOW); elsewhere the path itself, from the current folder.
class PathAt {
 public:
  PathAt() = default;
  ~PathAt();
  PathAt(const PathAt&) = delete;
  PathAt& operator=(const PathAt&) = delete;
  // False with the last error set when a folder on the way below the base
  // is a link (kErrCantResolveFilename), is missing or cannot be opened.
  // p must outlive this object.
  bool Resolve(const std::string& p);
  int Dir() const { return dir_ >= 0 ? dir_ : AT_FDCWD; }
  const char* Name() const { return name_; }
  bool Guarded() const { return dir_ >= 0; }
  int NoFollow() const { return Guarded() ? O_NOFOLLOW : 0; }
  int AtNoFollow() const { return Guarded() ? AT_SYMLINK_NOFOLLOW : 0; }

 private:
  int dir_ = -1;
  const char* name_ = "";
};

// The read-only attribute is the owner's write bit.
inline bool IsReadOnlyMode(mode_t m) { return (m & 0200) == 0; }

// Seconds from 1601-01-01 (FILETIME's epoch) to 1970-01-01.
constexpr int64_t kEpochDiffSeconds = 11644473600LL;

}  // namespace posix_internal
}  // namespace zos
