// os_posix_internal.h - what the POSIX files of the OS layer share
#pragma once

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

// The read-only attribute is the owner's write bit.
inline bool IsReadOnlyMode(mode_t m) { return (m & 0200) == 0; }

// Seconds from 1601-01-01 (FILETIME's epoch) to 1970-01-01.
constexpr int64_t kEpochDiffSeconds = 11644473600LL;

}  // namespace posix_internal
}  // namespace zos
