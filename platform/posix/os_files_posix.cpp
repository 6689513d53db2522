// os_files_posix.cpp - the OS layer on Linux: the last error and files
//
// Win32 semantics the engine relies on are reproduced here where POSIX
// differs: errno becomes a Win32 error number, '\' becomes '/', the "\\?\"
// prefix is dropped, the read-only attribute is the owner's write bit and is
// honoured even for root (a read-only file refuses writing and deletion, as on
// Windows), a folder opens as a file only with kFlagBackupSemantics. Share
// modes have no POSIX counterpart and are ignored.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <string>

#include "platform/os.h"
#include "platform/posix/os_posix_internal.h"
#include "platform/posix/posix_path.h"
#include "platform/test_hooks.h"

namespace zos {

using namespace posix_internal;

namespace {

std::atomic<uint64_t> g_reads{0};
std::atomic<uint64_t> g_seeks{0};
std::atomic<uint64_t> g_writes{0};

bool ParentExists(const std::string& p) {
  size_t slash = p.find_last_of('/');
  if (slash == std::string::npos) return true;  // relative to the current folder
  if (slash == 0) return true;
  std::string parent = p.substr(0, slash);
  struct stat st;
  return ::stat(parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

namespace posix_internal {

thread_local uint32_t t_lastError = 0;

// Records the Win32 error number that stands for errno, for an operation on
// path p (empty when there is none).
void SetErrorFromErrno(int e, const std::string& p, bool folderOp) {
  uint32_t code;
  switch (e) {
    case ENOENT:
      code = (p.empty() || ParentExists(p)) ? kErrFileNotFound : kErrPathNotFound;
      break;
    case ENOTDIR:
      code = kErrPathNotFound;
      break;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
      code = kErrAccessDenied;
      break;
    case EEXIST:
      code = folderOp ? kErrAlreadyExists : kErrFileExists;
      break;
    case ENOSPC:
#ifdef EDQUOT
    case EDQUOT:
#endif
      code = kErrDiskFull;
      break;
    case ENAMETOOLONG:
      code = kErrFilenameExcedRange;
      break;
    case EMFILE:
    case ENFILE:
      code = kErrTooManyOpenFiles;
      break;
    case EBADF:
      code = kErrInvalidHandle;
      break;
    case ENOMEM:
      code = kErrNotEnoughMemory;
      break;
    case EINVAL:
      code = kErrInvalidParameter;
      break;
    case ETXTBSY:
    case EBUSY:
      code = kErrSharingViolation;
      break;
    case ENOTEMPTY:
      code = kErrDirNotEmpty;
      break;
    case EILSEQ:
      code = kErrInvalidName;
      break;
    case ELOOP:
      code = kErrCantResolveFilename;
      break;
    default:
      code = kErrGenFailure;
      break;
  }
  t_lastError = code;
}

}  // namespace posix_internal

namespace {

FileHandle Opened(int fd, uint32_t flags, const PathAt& at) {
  if (flags & kFlagDeleteOnClose) ::unlinkat(at.Dir(), at.Name(), 0);
#ifdef POSIX_FADV_SEQUENTIAL
  if (flags & kFlagSequentialScan) ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
#else
  (void)flags;
#endif
  return static_cast<FileHandle>(fd);
}

// permissionBits: the mode a new file gets (the umask applies), or -1 for
// the one the flags give.
FileHandle OpenPath(const std::string& p, uint32_t access, uint32_t disposition, uint32_t flags,
                    int permissionBits = -1) {
  if (p.empty()) {
    t_lastError = kErrPathNotFound;
    return kInvalidFile;
  }
  PathAt at;
  if (!at.Resolve(p)) return kInvalidFile;
  bool wantWrite = (access & kGenericWrite) != 0;
  bool wantRead = (access & kGenericRead) != 0;
  mode_t mode = (flags & kFlagDeleteOnClose) ? 0600 : (flags & kAttrReadOnly) ? 0444 : 0666;
  if (permissionBits >= 0) mode = static_cast<mode_t>(permissionBits) & 0777;
  if (wantWrite &&
      (disposition == kCreateAlways || disposition == kCreateNew || disposition == kOpenAlways)) {
    // Extracting, the file is nearly always new. Created with O_EXCL it
    // certainly is, so none of the checks below (a folder, a read-only file)
    // can apply and their stat is saved; only a name that exists goes the
    // long way.
    const int newFlags = O_CLOEXEC | (wantRead ? O_RDWR : O_WRONLY) | O_CREAT | O_EXCL;
    int fd = ::openat(at.Dir(), at.Name(), newFlags, mode);
    if (fd < 0 && errno == ENOENT && at.Stale()) fd = ::openat(at.Dir(), at.Name(), newFlags, mode);
    if (fd >= 0) return Opened(fd, flags, at);
    if (errno != EEXIST) {
      SetErrorFromErrno(errno, p);
      return kInvalidFile;
    }
  }
  struct stat st;
  bool exists = ::fstatat(at.Dir(), at.Name(), &st, at.AtNoFollow()) == 0;
  if (exists) {
    if (disposition == kCreateNew) {
      t_lastError = kErrFileExists;
      return kInvalidFile;
    }
    if (S_ISDIR(st.st_mode) && (wantWrite || !(flags & kFlagBackupSemantics))) {
      t_lastError = kErrAccessDenied;
      return kInvalidFile;
    }
    // Windows refuses to write or truncate a read-only file, even for an
    // administrator; root on Linux would not be stopped by the mode bits.
    bool truncates = disposition == kCreateAlways || disposition == kTruncateExisting;
    if (!S_ISDIR(st.st_mode) && IsReadOnlyMode(st.st_mode) && (wantWrite || truncates)) {
      t_lastError = kErrAccessDenied;
      return kInvalidFile;
    }
  }
  int oflags = O_CLOEXEC | at.NoFollow();
  if (wantWrite && wantRead)
    oflags |= O_RDWR;
  else if (wantWrite)
    oflags |= O_WRONLY;
  else
    oflags |= O_RDONLY;
  switch (disposition) {
    case kCreateNew:
      oflags |= O_CREAT | O_EXCL;
      break;
    case kCreateAlways:
      oflags |= O_CREAT | O_TRUNC;
      break;
    case kOpenAlways:
      oflags |= O_CREAT;
      break;
    case kTruncateExisting:
      oflags |= O_TRUNC;
      break;
    case kOpenExisting:
      break;
    default:
      t_lastError = kErrInvalidParameter;
      return kInvalidFile;
  }
  if ((oflags & O_TRUNC) && !wantWrite) {
    oflags = (oflags & ~O_RDONLY) | O_WRONLY;
  }
  int fd = ::openat(at.Dir(), at.Name(), oflags, mode);
  if (fd < 0) {
    SetErrorFromErrno(errno, p);
    return kInvalidFile;
  }
  return Opened(fd, flags, at);
}

}  // namespace

uint32_t GetLastError() { return t_lastError; }
void SetLastError(uint32_t code) { t_lastError = code; }

FileHandle CreateFile(const char16_t* path, uint32_t access, uint32_t share, uint32_t disposition,
                      uint32_t flags) {
  (void)share;
  std::string p;
  if (!posix_path::ToNative(path, &p)) {
    t_lastError = kErrInvalidName;
    return kInvalidFile;
  }
  return OpenPath(p, access, disposition, flags);
}

FileHandle CreateNewFile(const char16_t* path, uint32_t access, uint32_t share, uint32_t mode) {
  (void)share;
  std::string p;
  if (!posix_path::ToNative(path, &p)) {
    t_lastError = kErrInvalidName;
    return kInvalidFile;
  }
  return OpenPath(p, access, kCreateNew, 0, static_cast<int>(mode & 0777));
}

FileHandle CreateFileNarrow(const char* path, uint32_t access, uint32_t share, uint32_t disposition,
                            uint32_t flags) {
  (void)share;
  if (!path) {
    t_lastError = kErrInvalidParameter;
    return kInvalidFile;
  }
  return OpenPath(posix_path::NarrowToNative(path), access, disposition, flags);
}

bool CloseFile(FileHandle h) {
  if (h == kInvalidFile) {
    t_lastError = kErrInvalidHandle;
    return false;
  }
  if (::close(static_cast<int>(h)) != 0) {
    SetErrorFromErrno(errno, std::string());
    return false;
  }
  return true;
}

bool ReadFile(FileHandle h, void* buffer, uint32_t n, uint32_t* got) {
  g_reads.fetch_add(1, std::memory_order_relaxed);
  if (got) *got = 0;
  if (h == kInvalidFile) {
    t_lastError = kErrInvalidHandle;
    return false;
  }
  size_t total = 0;
  auto* dst = static_cast<unsigned char*>(buffer);
  while (total < n) {
    ssize_t r = ::read(static_cast<int>(h), dst + total, n - total);
    if (r < 0) {
      if (errno == EINTR) continue;
      SetErrorFromErrno(errno, std::string());
      if (got) *got = static_cast<uint32_t>(total);
      return false;
    }
    if (r == 0) break;
    total += static_cast<size_t>(r);
  }
  if (got) *got = static_cast<uint32_t>(total);
  return true;
}

bool WriteFile(FileHandle h, const void* data, uint32_t n, uint32_t* written) {
  g_writes.fetch_add(1, std::memory_order_relaxed);
  if (written) *written = 0;
  if (h == kInvalidFile) {
    t_lastError = kErrInvalidHandle;
    return false;
  }
  hooks::WaitWhileWritesHeld();
  uint32_t allowed = 0, injected = 0;
  const bool clipped = hooks::ClipWrite(n, &allowed, &injected);
  if (clipped) n = allowed;
  size_t total = 0;
  const auto* src = static_cast<const unsigned char*>(data);
  while (total < n) {
    ssize_t r = ::write(static_cast<int>(h), src + total, n - total);
    if (r < 0) {
      if (errno == EINTR) continue;
      SetErrorFromErrno(errno, std::string());
      if (written) *written = static_cast<uint32_t>(total);
      return false;
    }
    total += static_cast<size_t>(r);
  }
  if (written) *written = static_cast<uint32_t>(total);
  if (clipped) {
    t_lastError = injected;
    return false;
  }
  return true;
}

bool SetFilePointer(FileHandle h, int64_t offset, uint32_t origin, int64_t* newPos) {
  g_seeks.fetch_add(1, std::memory_order_relaxed);
  int whence = origin == kSeekBegin     ? SEEK_SET
               : origin == kSeekCurrent ? SEEK_CUR
               : origin == kSeekEnd     ? SEEK_END
                                        : -1;
  if (whence < 0 || h == kInvalidFile) {
    t_lastError = h == kInvalidFile ? kErrInvalidHandle : kErrInvalidParameter;
    return false;
  }
  off_t r = ::lseek(static_cast<int>(h), static_cast<off_t>(offset), whence);
  if (r < 0) {
    // Windows reports a negative target as ERROR_NEGATIVE_SEEK (131).
    if (errno == EINVAL)
      t_lastError = 131;
    else
      SetErrorFromErrno(errno, std::string());
    return false;
  }
  if (newPos) *newPos = static_cast<int64_t>(r);
  return true;
}

bool GetFileSize(FileHandle h, int64_t* size) {
  struct stat st;
  if (h == kInvalidFile || ::fstat(static_cast<int>(h), &st) != 0) {
    t_lastError = kErrInvalidHandle;
    return false;
  }
  *size = static_cast<int64_t>(st.st_size);
  return true;
}

bool FlushFileBuffers(FileHandle h) {
  if (::fsync(static_cast<int>(h)) != 0) {
    SetErrorFromErrno(errno, std::string());
    return false;
  }
  return true;
}

namespace {

struct timespec ToTimespec(const FileTime* ft) {
  struct timespec ts;
  if (!ft) {
    ts.tv_sec = 0;
    ts.tv_nsec = UTIME_OMIT;
    return ts;
  }
  // FILETIME is unsigned: every value has a time, far ones included.
  uint32_t units = 0;
  ts.tv_sec = static_cast<time_t>(UnixFromFileTime(*ft, &units));
  ts.tv_nsec = static_cast<long>(units) * 100;
  return ts;
}
}  // namespace

bool SetFileTime(FileHandle h, const FileTime* creation, const FileTime* lastAccess,
                 const FileTime* lastWrite) {
  (void)creation;  // Linux keeps no settable creation time
  if (!lastAccess && !lastWrite) return true;
  struct timespec ts[2] = {ToTimespec(lastAccess), ToTimespec(lastWrite)};
  if (::futimens(static_cast<int>(h), ts) != 0) {
    SetErrorFromErrno(errno, std::string());
    return false;
  }
  return true;
}

CallCounters GetCallCounters() {
  return CallCounters{g_reads.load(), g_seeks.load(), g_writes.load(), g_folderOpens.load()};
}

}  // namespace zos
