// os_posix.cpp - the OS layer on Linux: files, folders, times, threads
//
// Win32 semantics the engine relies on are reproduced here where POSIX
// differs: errno becomes a Win32 error number, '\' becomes '/', the "\\?\"
// prefix is dropped, the read-only attribute is the owner's write bit and is
// honoured even for root (a read-only file refuses writing and deletion, as on
// Windows), a folder opens as a file only with kFlagBackupSemantics. Share
// modes have no POSIX counterpart and are ignored.
#include "platform/os.h"
#include "platform/posix/posix_path.h"
#include "platform/test_hooks.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <string>

// Carries out Win32-style file, folder, time, environment, thread and console calls with Linux
// system calls. Paths arrive as UTF-16 or narrow text, are turned into native strings by
// posix_path, and then go to the system call; a failing errno is mostly translated by
// SetErrorFromErrno into the per-thread t_lastError, which GetLastError hands back. Stat results
// flow through FillInfo, shared by path queries, open handles and folder listings. Threads and
// events pair a mutex with a condition variable on the monotonic clock, the clock Deadline
// computes its timeouts from.
extern char** environ;

namespace zos {

namespace {

// One value per thread, so a failure on one thread does not overwrite what another is about to
// read. Successful calls do not clear it; it has meaning only right after a call that reported
// failure.
thread_local uint32_t t_lastError = 0;

// Call counts for GetCallCounters. They order nothing between threads, so relaxed increments are
// enough. A call is counted on entry, even when its handle turns out to be invalid.
std::atomic<uint64_t> g_reads{0};
std::atomic<uint64_t> g_seeks{0};
std::atomic<uint64_t> g_writes{0};

// Decides between "file not found" and "path not found", which Linux reports with the same ENOENT.
// For "a/b/c" it tests whether "a/b" is a folder; "c" and "/c" have a parent that is taken to
// exist.
bool ParentExists(const std::string& p) {
  size_t slash = p.find_last_of('/');
  if (slash == std::string::npos) return true;  // relative to the current folder
  if (slash == 0) return true;
  std::string parent = p.substr(0, slash);
  struct stat st;
  return ::stat(parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Records the Win32 error number that stands for errno, for an operation on
// path p (empty when there is none).
void SetErrorFromErrno(int e, const std::string& p, bool folderOp = false) {
  // The errno comes in as a parameter because ParentExists calls stat, which may overwrite the
  // global one.
  uint32_t code;
  switch (e) {
    case ENOENT: code = (p.empty() || ParentExists(p)) ? kErrFileNotFound : kErrPathNotFound; break;
    case ENOTDIR: code = kErrPathNotFound; break;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS: code = kErrAccessDenied; break;
    // Making a folder over an existing name has its own Win32 code, so the folder calls pass
    // folderOp as true.
    case EEXIST: code = folderOp ? kErrAlreadyExists : kErrFileExists; break;
    case ENOSPC:
#ifdef EDQUOT
    case EDQUOT:
#endif
      code = kErrDiskFull;
      break;
    case ENAMETOOLONG: code = kErrFilenameExcedRange; break;
    case EMFILE:
    case ENFILE: code = kErrTooManyOpenFiles; break;
    case EBADF: code = kErrInvalidHandle; break;
    case ENOMEM: code = kErrNotEnoughMemory; break;
    case EINVAL: code = kErrInvalidParameter; break;
    case ETXTBSY:
    case EBUSY: code = kErrSharingViolation; break;
    case ENOTEMPTY: code = kErrDirNotEmpty; break;
    case EILSEQ: code = kErrInvalidName; break;
    // Anything without a case ends here, for example EXDEV from a rename between two file systems.
    default: code = kErrGenFailure; break;
  }
  t_lastError = code;
}

// Only the owner's write bit counts: 0444 and 0464 are read-only, 0644 is not.
bool IsReadOnlyMode(mode_t m) { return (m & S_IWUSR) == 0; }

// Common exit of both open paths in OpenPath. The advice covers the whole file (offset 0, length
// 0) and is only a hint, so its result is ignored.
FileHandle Opened(int fd, uint32_t flags) {
#ifdef POSIX_FADV_SEQUENTIAL
  if (flags & kFlagSequentialScan) ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
#else
  (void)flags;
#endif
  return static_cast<FileHandle>(fd);
}

// Tries an exclusive create first when writing may create the file, then falls back to stat, the
// Win32 refusals and a plain open. Those refusals have to come before the final open, because
// O_TRUNC would already have emptied the file.
FileHandle OpenPath(const std::string& p, uint32_t access, uint32_t disposition, uint32_t flags) {
  if (p.empty()) {
    t_lastError = kErrPathNotFound;
    return kInvalidFile;
  }
  bool wantWrite = (access & kGenericWrite) != 0;
  bool wantRead = (access & kGenericRead) != 0;
  // The mode matters only when the file is created, and the umask still trims it. A file created
  // as 0444 can be written through this descriptor, since the mode is checked at later opens.
  mode_t mode = (flags & kAttrReadOnly) ? 0444 : 0666;
  if (wantWrite && (disposition == kCreateAlways || disposition == kCreateNew || disposition == kOpenAlways)) {
    // Extracting, the file is nearly always new. Created with O_EXCL it
    // certainly is, so none of the checks below (a folder, a read-only file)
    // can apply and their stat is saved; only a name that exists goes the
    // long way.
    int fd = ::open(p.c_str(), O_CLOEXEC | (wantRead ? O_RDWR : O_WRONLY) | O_CREAT | O_EXCL, mode);
    if (fd >= 0) return Opened(fd, flags);
    // EEXIST is the one failure that goes on to the checks below; a missing parent or a full disk
    // would fail there just the same.
    if (errno != EEXIST) {
      SetErrorFromErrno(errno, p);
      return kInvalidFile;
    }
  }
  struct stat st;
  // This stat follows links, so a link to a missing target counts as not existing. For kCreateNew
  // the O_EXCL in the final open still refuses such a name.
  bool exists = ::stat(p.c_str(), &st) == 0;
  if (exists) {
    if (disposition == kCreateNew) {
      t_lastError = kErrFileExists;
      return kInvalidFile;
    }
    // A folder can be opened only for reading and only with the backup flag, which yields a
    // descriptor usable for queries such as GetFileTime.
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
  int oflags = O_CLOEXEC;
  if (wantWrite && wantRead)
    oflags |= O_RDWR;
  else if (wantWrite)
    oflags |= O_WRONLY;
  else
    oflags |= O_RDONLY;
  switch (disposition) {
    case kCreateNew: oflags |= O_CREAT | O_EXCL; break;
    case kCreateAlways: oflags |= O_CREAT | O_TRUNC; break;
    case kOpenAlways: oflags |= O_CREAT; break;
    case kTruncateExisting: oflags |= O_TRUNC; break;
    case kOpenExisting: break;
    default: t_lastError = kErrInvalidParameter; return kInvalidFile;
  }
  // POSIX leaves O_TRUNC together with O_RDONLY unspecified, so truncating without write access
  // opens the file for writing instead. O_RDONLY is 0 on Linux, which is why setting O_WRONLY is
  // what changes the mode.
  if ((oflags & O_TRUNC) && !wantWrite) {
    oflags = (oflags & ~O_RDONLY) | O_WRONLY;
  }
  int fd = ::open(p.c_str(), oflags, mode);
  if (fd < 0) {
    SetErrorFromErrno(errno, p);
    return kInvalidFile;
  }
  return Opened(fd, flags);
}

}  // namespace

// Gives the code stored by the latest failing call on this same thread; reading it does not reset
// it.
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

// Repeats read until n bytes have arrived or the file ends, because one read may return less. With
// n = 100 and 60 bytes left, it reads 60, then 0, and returns true with *got = 60. A short count
// with true therefore means the end of the file, not an error.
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
      // A signal that arrives before any byte was moved is not a failure; the same read is started
      // again.
      if (errno == EINTR) continue;
      SetErrorFromErrno(errno, std::string());
      // Bytes that arrived before the error are still reported, and the file position has moved
      // past them.
      if (got) *got = static_cast<uint32_t>(total);
      return false;
    }
    if (r == 0) break;
    total += static_cast<size_t>(r);
  }
  if (got) *got = static_cast<uint32_t>(total);
  return true;
}

// Loops until all n bytes are handed to the kernel, since one write may take fewer. On failure
// *written tells how many went out before it.
bool WriteFile(FileHandle h, const void* data, uint32_t n, uint32_t* written) {
  g_writes.fetch_add(1, std::memory_order_relaxed);
  if (written) *written = 0;
  if (h == kInvalidFile) {
    t_lastError = kErrInvalidHandle;
    return false;
  }
  hooks::WaitWhileWritesHeld();
  uint32_t allowed = 0, injected = 0;
  // The hook can cut a write short: with n = 100 and allowed = 40, the 40 bytes really reach the
  // file, *written becomes 40, and the call then fails with the injected code. This looks to the
  // caller like a disk that fills up midway.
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
  // An unknown origin becomes -1, which is refused before lseek sees it.
  int whence = origin == kSeekBegin ? SEEK_SET : origin == kSeekCurrent ? SEEK_CUR : origin == kSeekEnd ? SEEK_END : -1;
  if (whence < 0 || h == kInvalidFile) {
    // When both the handle and the origin are bad, the handle decides the error.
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

// The size pointer must not be null: it is written without a test once fstat succeeds. The file
// position is left alone, unlike a seek to the end.
bool GetFileSize(FileHandle h, int64_t* size) {
  struct stat st;
  if (h == kInvalidFile || ::fstat(static_cast<int>(h), &st) != 0) {
    t_lastError = kErrInvalidHandle;
    return false;
  }
  *size = static_cast<int64_t>(st.st_size);
  return true;
}

// WriteFile only hands data to the kernel's cache; fsync waits until the system has passed it on
// to the storage device, so this can be slow.
bool FlushFileBuffers(FileHandle h) {
  if (::fsync(static_cast<int>(h)) != 0) {
    SetErrorFromErrno(errno, std::string());
    return false;
  }
  return true;
}

namespace {
// 369 years with 89 leap days are 134774 days, and 134774 * 86400 = 11644473600 seconds.
constexpr int64_t kEpochDiffSeconds = 11644473600LL;  // from 1601 to 1970

// Splits a count of 100 ns units since 1601 into seconds since 1970 and nanoseconds. For
// 116444736000000005 the quotient 11644473600 gives tv_sec 0, and the remainder 5 gives tv_nsec
// 500. Times before 1970 get a negative tv_sec while tv_nsec stays between 0 and 999999900, as
// futimens requires.
struct timespec ToTimespec(const FileTime* ft) {
  struct timespec ts;
  if (!ft) {
    ts.tv_sec = 0;
    // UTIME_OMIT tells futimens to leave this one time as it is, so SetFileTime can change the
    // other alone.
    ts.tv_nsec = UTIME_OMIT;
    return ts;
  }
  // FILETIME is unsigned: every value has a time, far ones included.
  const uint64_t v = (static_cast<uint64_t>(ft->high) << 32) | ft->low;
  ts.tv_sec = static_cast<time_t>(static_cast<int64_t>(v / 10000000u) - kEpochDiffSeconds);
  ts.tv_nsec = static_cast<long>((v % 10000000u) * 100u);
  return ts;
}
}  // namespace

bool SetFileTime(FileHandle h, const FileTime* creation, const FileTime* lastAccess,
                 const FileTime* lastWrite) {
  (void)creation;  // Linux keeps no settable creation time
  // With nothing Linux can set, even if a creation time was given, the call succeeds without
  // touching the file.
  if (!lastAccess && !lastWrite) return true;
  // The order is fixed by futimens: access time first, then modification time.
  struct timespec ts[2] = {ToTimespec(lastAccess), ToTimespec(lastWrite)};
  if (::futimens(static_cast<int>(h), ts) != 0) {
    SetErrorFromErrno(errno, std::string());
    return false;
  }
  return true;
}

namespace {
// stat of a path given as UTF-16; false with the last error set.
bool StatPath(const char16_t* path, std::string* p, struct stat* st) {
  if (!posix_path::ToNative(path, p)) {
    t_lastError = kErrInvalidName;
    return false;
  }
  // Links are followed, so the caller gets the target's data, and a link to a missing target fails
  // here.
  if (::stat(p->c_str(), st) != 0) {
    SetErrorFromErrno(errno, *p);
    return false;
  }
  return true;
}

uint32_t AttributesOf(const std::string& p) {
  struct stat st;
  if (::stat(p.c_str(), &st) != 0) {
    SetErrorFromErrno(errno, p);
    return kInvalidAttributes;
  }
  // A folder is never reported as read-only, whatever its mode, which matches SetFileAttributes
  // leaving folders unchanged.
  if (S_ISDIR(st.st_mode)) return kAttrDirectory;
  uint32_t a = kAttrArchive;
  if (IsReadOnlyMode(st.st_mode)) a |= kAttrReadOnly;
  return a;
}
}  // namespace

uint32_t GetFileAttributes(const char16_t* path) {
  std::string p;
  if (!posix_path::ToNative(path, &p)) {
    t_lastError = kErrInvalidName;
    return kInvalidAttributes;
  }
  return AttributesOf(p);
}

uint32_t GetFileAttributesNarrow(const char* path) {
  if (!path) {
    t_lastError = kErrInvalidParameter;
    return kInvalidAttributes;
  }
  return AttributesOf(posix_path::NarrowToNative(path));
}

bool SetFileAttributes(const char16_t* path, uint32_t attributes) {
  std::string p;
  struct stat st;
  if (!StatPath(path, &p, &st)) return false;
  // A read-only folder on Windows still takes new files; POSIX would refuse
  // them, so folders keep their write bits. Hidden and system have no POSIX
  // counterpart.
  if (S_ISDIR(st.st_mode)) return true;
  // Drops the file type bits but keeps set-id and sticky bits, so chmod puts them back unchanged.
  mode_t m = st.st_mode & 07777;
  // Setting read-only clears all three write bits; clearing it returns only the owner's. So 0664
  // becomes 0444 and then 0644, and the group's write bit is not restored. A file that is already
  // writable keeps its mode.
  if (attributes & kAttrReadOnly)
    m &= ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH);
  else if (IsReadOnlyMode(m))
    m |= S_IWUSR;
  if (::chmod(p.c_str(), m) != 0) {
    SetErrorFromErrno(errno, p);
    return false;
  }
  return true;
}

namespace {
// The process's umask, read once. Linux shows it in /proc/self/status; only
// where that is missing is it read the old way, by setting it and setting it
// back, which for that moment would give a file made on another thread the
// wrong mask.
mode_t ProcessUmask() {
  // Initialising a function's static is done once even when threads arrive together. The value is
  // kept for good, so a later change of the umask is not noticed.
  static const mode_t mask = [] {
    if (FILE* f = std::fopen("/proc/self/status", "re")) {
      char line[256];
      unsigned long m = 0;
      bool found = false;
      while (!found && std::fgets(line, sizeof line, f)) found = std::sscanf(line, "Umask: %lo", &m) == 1;
      std::fclose(f);
      // The line is octal text: "Umask: 0022" is scanned by %lo as 022, which is 18 in decimal.
      if (found) return static_cast<mode_t>(m & 0777);
    }
    const mode_t m = ::umask(022);
    ::umask(m);
    return m;
  }();
  return mask;
}
}  // namespace

bool SetPermissionBits(const char16_t* path, uint32_t mode) {
  std::string p;
  if (!posix_path::ToNative(path, &p)) {
    t_lastError = kErrInvalidName;
    return false;
  }
  // Unlike open and mkdir, chmod does not apply the umask, so it is taken off here: with umask
  // 022, 0777 becomes 0755 and 0666 becomes 0644. Set-id and sticky bits in the request are
  // dropped.
  const mode_t m = static_cast<mode_t>(mode) & 0777 & ~ProcessUmask();
  if (::chmod(p.c_str(), m) != 0) {
    SetErrorFromErrno(errno, p);
    return false;
  }
  return true;
}

namespace {
// The reverse of ToTimespec, rounding down to 100 ns. Half a second past 1970-01-01 00:00:01 gives
// 11644473601 * 10000000 + 5000000 = 116444736015000000, which is then split into its low and high
// 32 bits.
FileTime FromTimespec(const struct timespec& ts) {
  // Times before 1601 cannot be written as a FILETIME; they become 0 (none).
  const int64_t s = static_cast<int64_t>(ts.tv_sec) + kEpochDiffSeconds;
  if (s < 0) return FileTime{0, 0};
  const uint64_t v = static_cast<uint64_t>(s) * 10000000u + static_cast<uint64_t>(ts.tv_nsec) / 100u;
  return FileTime{static_cast<uint32_t>(v), static_cast<uint32_t>(v >> 32)};
}

// statx has its own timestamp type; converting it lets FromTimespec do the epoch arithmetic in one
// place.
struct timespec StatxTime(const struct statx_timestamp& t) {
  struct timespec ts;
  ts.tv_sec = static_cast<time_t>(t.tv_sec);
  ts.tv_nsec = static_cast<long>(t.tv_nsec);
  return ts;
}

// Turns one statx result into the Win32 view. It relies on the mode, size and times already being
// those of the object to describe; the link flag only adds the reparse mark.
void FillInfo(const struct statx& sx, bool link, FileInfo* info) {
  const bool dir = S_ISDIR(sx.stx_mode);
  info->attributes = dir ? kAttrDirectory : kAttrArchive;
  if (!dir && IsReadOnlyMode(sx.stx_mode)) info->attributes |= kAttrReadOnly;
  if (link) info->attributes |= kAttrReparsePoint;
  info->size = dir ? 0 : sx.stx_size;
  info->lastWrite = FromTimespec(StatxTime(sx.stx_mtime));
  info->lastAccess = FromTimespec(StatxTime(sx.stx_atime));
  // Not every file system records a birth time. The kernel clears STATX_BTIME in the returned mask
  // when it has none, and the last write time then stands in.
  info->creation = (sx.stx_mask & STATX_BTIME) ? FromTimespec(StatxTime(sx.stx_btime)) : info->lastWrite;
}

// The information of a name in a folder (dirFd AT_FDCWD for a plain path).
// A link is followed and marked as a reparse point; a link whose target is
// missing is described by itself (size 0), as Windows describes links.
bool InfoAt(int dirFd, const char* name, FileInfo* info, const std::string& forErrors) {
  struct statx sx;
  std::memset(&sx, 0, sizeof sx);
  const unsigned mask = STATX_BASIC_STATS | STATX_BTIME;
  // The name itself is examined first, since a following statx could not tell that a link was
  // there.
  if (::statx(dirFd, name, AT_SYMLINK_NOFOLLOW, mask, &sx) != 0) {
    SetErrorFromErrno(errno, forErrors);
    return false;
  }
  const bool link = S_ISLNK(sx.stx_mode);
  if (link) {
    struct statx target;
    std::memset(&target, 0, sizeof target);
    if (::statx(dirFd, name, 0, mask, &target) == 0) {
      // Size, times and read-only state now come from the target; only the link flag remembers the
      // name was a link.
      sx = target;
    } else {
      // The link's own mode would not say "file", so FillInfo is given an ordinary writable one.
      // The times remain those of the link.
      sx.stx_mode = S_IFREG | 0666;
      sx.stx_size = 0;
    }
  }
  FillInfo(sx, link, info);
  return true;
}
}  // namespace

bool GetFileInfo(const char16_t* path, FileInfo* info) {
  std::string p;
  if (!info || !posix_path::ToNative(path, &p) || p.empty()) {
    t_lastError = kErrInvalidName;
    return false;
  }
  return InfoAt(AT_FDCWD, p.c_str(), info, p);
}

// Device and inode number together identify a file, so two hard links, or a link and its target,
// give equal ids. This is how two spellings of a path can be recognised as one file.
bool GetFileId(const char16_t* path, FileId* id) {
  std::string p;
  struct stat st;
  if (!id || !StatPath(path, &p, &st)) return false;
  id->volume = static_cast<uint64_t>(st.st_dev);
  id->index = static_cast<uint64_t>(st.st_ino);
  return true;
}

bool GetFileTime(FileHandle h, FileTime* creation, FileTime* lastAccess, FileTime* lastWrite) {
  struct statx sx;
  std::memset(&sx, 0, sizeof sx);
  // AT_EMPTY_PATH with an empty name makes statx describe the descriptor itself. Any failure is
  // reported as a bad handle.
  if (h == kInvalidFile ||
      ::statx(static_cast<int>(h), "", AT_EMPTY_PATH, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0) {
    t_lastError = kErrInvalidHandle;
    return false;
  }
  FileInfo info;
  // An open descriptor already stands for the file itself, so no link mark is passed.
  FillInfo(sx, false, &info);
  if (creation) *creation = info.creation;
  if (lastAccess) *lastAccess = info.lastAccess;
  if (lastWrite) *lastWrite = info.lastWrite;
  return true;
}

// One open listing. FindFirstFile creates it and the caller must give it to FindClose, which
// closes dir and frees the object. The folder text serves only to translate errors.
class FindHandle {
 public:
  DIR* dir = nullptr;
  std::string folder;
};

namespace {
// Reads names until one can be described; false at the end (kErrNoMoreFiles).
bool NextFound(FindHandle* f, FindData* data) {
  for (;;) {
    // readdir returns null both at the end and on failure; only errno tells them apart. It is
    // cleared on each round because the calls made for a skipped name may have set it.
    errno = 0;
    struct dirent* d = ::readdir(f->dir);
    if (!d) {
      if (errno != 0)
        SetErrorFromErrno(errno, f->folder);
      else
        t_lastError = kErrNoMoreFiles;
      return false;
    }
    // A name that does not fit the record, or that vanished since the
    // folder was read, is passed over: it could not be opened anyway.
    int n = MultiByteToWideChar(kCpUtf8, 0, d->d_name, -1, data->name,
                                static_cast<int>(sizeof(data->name) / sizeof(data->name[0])));
    if (n <= 0) continue;
    // The name is looked up relative to the open folder, so no full path has to be built. The
    // error InfoAt leaves behind is replaced when the listing ends.
    if (!InfoAt(::dirfd(f->dir), d->d_name, &data->info, f->folder)) continue;
    return true;
  }
}
}  // namespace

FindHandle* FindFirstFile(const char16_t* pattern, FindData* data) {
  std::string p;
  if (!data || !posix_path::ToNative(pattern, &p) || p.size() < 2 || p.compare(p.size() - 2, 2, "/*") != 0) {
    t_lastError = kErrInvalidParameter;
    return nullptr;
  }
  p.resize(p.size() - 2);
  if (p.empty()) p = "/";
  auto* f = new (std::nothrow) FindHandle;
  if (!f) {
    t_lastError = kErrNotEnoughMemory;
    return nullptr;
  }
  f->folder = p;
  f->dir = ::opendir(p.c_str());
  if (!f->dir) {
    SetErrorFromErrno(errno, p);
    delete f;
    return nullptr;
  }
  if (!NextFound(f, data)) {
    // An empty listing is "file not found" on Windows; a POSIX folder always
    // has "." and "..", so this is a read failure.
    const uint32_t e = t_lastError == kErrNoMoreFiles ? kErrFileNotFound : t_lastError;
    FindClose(f);
    t_lastError = e;
    return nullptr;
  }
  return f;
}

// False means either the end or a failure; GetLastError gives kErrNoMoreFiles for the end.
bool FindNextFile(FindHandle* find, FindData* data) {
  if (!find || !data) {
    t_lastError = kErrInvalidHandle;
    return false;
  }
  return NextFound(find, data);
}

void FindClose(FindHandle* find) {
  if (!find) return;
  if (find->dir) ::closedir(find->dir);
  delete find;
}

bool MoveFile(const char16_t* from, const char16_t* to) {
  std::string a, b;
  if (!posix_path::ToNative(from, &a) || !posix_path::ToNative(to, &b)) {
    t_lastError = kErrInvalidName;
    return false;
  }
  struct stat st;
  // rename would silently replace an empty folder or a read-only file, so both are refused first.
  // lstat looks at the new name itself: a link there is replaced, not its target.
  if (::lstat(b.c_str(), &st) == 0 && (S_ISDIR(st.st_mode) || (S_ISREG(st.st_mode) && IsReadOnlyMode(st.st_mode)))) {
    t_lastError = kErrAccessDenied;
    return false;
  }
  // A writable file at the new name is replaced. Nothing is copied, so a move to another file
  // system fails.
  if (::rename(a.c_str(), b.c_str()) != 0) {
    SetErrorFromErrno(errno, a);
    return false;
  }
  return true;
}

// getrandom may return fewer bytes than asked, so the pointer and count advance until n is used
// up. With flags 0 it waits if the kernel's generator is not yet seeded. After a false return the
// buffer may be partly filled and must not be used.
bool GenRandom(void* buffer, size_t n) {
  auto* p = static_cast<unsigned char*>(buffer);
  while (n > 0) {
    ssize_t r = ::getrandom(p, n, 0);
    if (r < 0) {
      if (errno == EINTR) continue;
      t_lastError = kErrGenFailure;
      return false;
    }
    p += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

// Counts the processors this process may run on, which can be fewer than the machine has. The
// online count is the fallback when the affinity call fails, and the result is never below 1.
uint32_t GetProcessorCount() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    int n = CPU_COUNT(&set);
    if (n > 0) return static_cast<uint32_t>(n);
  }
  long n = ::sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? static_cast<uint32_t>(n) : 1;
}

bool DeleteFile(const char16_t* path) {
  std::string p;
  if (!posix_path::ToNative(path, &p)) {
    t_lastError = kErrInvalidName;
    return false;
  }
  struct stat st;
  if (::lstat(p.c_str(), &st) != 0) {
    SetErrorFromErrno(errno, p);
    return false;
  }
  // unlink checks permission on the folder, not the file, so without this test a read-only file
  // would be deleted. A link passes whatever its target is, and only the link is removed.
  if (S_ISDIR(st.st_mode) || (S_ISREG(st.st_mode) && IsReadOnlyMode(st.st_mode))) {
    t_lastError = kErrAccessDenied;
    return false;
  }
  if (::unlink(p.c_str()) != 0) {
    SetErrorFromErrno(errno, p);
    return false;
  }
  return true;
}

bool CreateDirectory(const char16_t* path) {
  std::string p;
  if (!posix_path::ToNative(path, &p)) {
    t_lastError = kErrInvalidName;
    return false;
  }
  // The umask reduces 0777, so with 022 the folder gets 0755.
  if (::mkdir(p.c_str(), 0777) != 0) {
    SetErrorFromErrno(errno, p, true);
    return false;
  }
  return true;
}

bool RemoveDirectory(const char16_t* path) {
  std::string p;
  if (!posix_path::ToNative(path, &p)) {
    t_lastError = kErrInvalidName;
    return false;
  }
  // rmdir removes only an empty folder; a filled one fails with ENOTEMPTY, which becomes
  // kErrDirNotEmpty.
  if (::rmdir(p.c_str()) != 0) {
    SetErrorFromErrno(errno, p, true);
    return false;
  }
  return true;
}

bool PathIsDirectory(const char16_t* path) {
  std::string p;
  if (!posix_path::ToNative(path, &p)) return false;
  struct stat st;
  return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Linux has no drive letters, so whatever path exists counts as a fixed drive.
uint32_t GetDriveType(const char16_t* root) {
  std::string p;
  if (!posix_path::ToNative(root, &p)) return kDriveNoRootDir;
  struct stat st;
  return ::stat(p.c_str(), &st) == 0 ? kDriveFixed : kDriveNoRootDir;
}

uint32_t GetModuleFileName(char16_t* buffer, uint32_t capacity) {
  if (!buffer || capacity == 0) return 0;
  char tmp[4096];
  // readlink adds no terminating zero, so one byte is kept back for the one stored below.
  ssize_t n = ::readlink("/proc/self/exe", tmp, sizeof(tmp) - 1);
  if (n <= 0) {
    SetErrorFromErrno(errno, std::string());
    buffer[0] = 0;
    return 0;
  }
  tmp[n] = 0;
  int w = MultiByteToWideChar(kCpUtf8, 0, tmp, -1, buffer, static_cast<int>(capacity));
  // Returning the full capacity signals a cut-off name, as on Windows; the last unit is zeroed so
  // that the buffer is terminated.
  if (w <= 0) {
    buffer[capacity - 1] = 0;
    t_lastError = kErrInsufficientBuffer;
    return capacity;
  }
  // The converted length includes the terminating zero because of the -1 length, and the returned
  // one does not.
  return static_cast<uint32_t>(w - 1);
}

namespace {
// The value MakeLocalTime gives TZ when the environment has none.
constexpr const char* kLocalZone = ":/etc/localtime";
// True while TZ holds the value set by NameLocalZone; it is what lets GetEnvironmentVariable hide
// that value.
std::atomic<bool> g_zoneNamed{false};

// glibc's mktime reads the zone file again on every call while TZ is unset
// (a stat of /etc/localtime, some microseconds: more than the rest of
// listing an entry takes). With TZ naming that same file it reads the file
// once and keeps it, as the Windows C run time keeps its zone; the zone, and
// so every result, stays the same. The name given here is not shown to
// GetEnvironmentVariable, so the environment looks as it did.
void NameLocalZone() {
  if (g_zoneNamed.load() || ::getenv("TZ")) return;
  // The overwrite argument 0 keeps a TZ that appeared since the test above.
  if (::setenv("TZ", kLocalZone, 0) == 0) g_zoneNamed.store(true);
}

// Both the flag and the text must match, so a TZ changed to something else through setenv directly
// is still shown.
bool IsNamedZone(const std::string& name, const char* value) {
  return g_zoneNamed.load() && ::strcasecmp(name.c_str(), "TZ") == 0 && std::strcmp(value, kLocalZone) == 0;
}
}  // namespace

uint32_t GetEnvironmentVariable(const char16_t* name, char16_t* buffer, uint32_t capacity) {
  std::string n;
  if (!name || !posix_path::ToUtf8(name, &n) || n.empty()) {
    t_lastError = kErrEnvVarNotFound;
    return 0;
  }
  // An exact match wins; the search through environ is needed only for a name written in another
  // case.
  const char* value = ::getenv(n.c_str());
  if (!value) {
    // Windows compares variable names without regard to case.
    for (char** e = environ; e && *e; ++e) {
      const char* eq = std::strchr(*e, '=');
      // Lengths are compared first, so that looking for "PATH" does not stop at "PATHEXT=...".
      if (!eq || static_cast<size_t>(eq - *e) != n.size()) continue;
      if (::strncasecmp(*e, n.c_str(), n.size()) == 0) {
        value = eq + 1;
        break;
      }
    }
  }
  if (!value || IsNamedZone(n, value)) {
    t_lastError = kErrEnvVarNotFound;
    return 0;
  }
  int need = MultiByteToWideChar(kCpUtf8, 0, value, -1, nullptr, 0);
  if (need <= 0) return 0;
  // The two results count differently, as on Windows: for "abc", need is 4, so a capacity of 3
  // returns 4 with the zero included, while a capacity of 4 copies the text and returns 3. A
  // result of at least the capacity means nothing was copied.
  if (static_cast<uint32_t>(need) > capacity || !buffer) return static_cast<uint32_t>(need);
  MultiByteToWideChar(kCpUtf8, 0, value, -1, buffer, need);
  return static_cast<uint32_t>(need - 1);
}

bool SetEnvironmentVariable(const char16_t* name, const char16_t* value) {
  std::string n, v;
  // An '=' would end the name early in the environment block, so it is refused.
  if (!name || !posix_path::ToUtf8(name, &n) || n.empty() || n.find('=') != std::string::npos) {
    t_lastError = kErrInvalidParameter;
    return false;
  }
  if (::strcasecmp(n.c_str(), "TZ") == 0) g_zoneNamed.store(false);  // the caller's TZ from now on
  // A null value removes the variable; removing one that does not exist also succeeds.
  if (!value) return ::unsetenv(n.c_str()) == 0;
  posix_path::ToUtf8(value, &v);
  if (::setenv(n.c_str(), v.c_str(), 1) != 0) {
    SetErrorFromErrno(errno, std::string());
    return false;
  }
  return true;
}

// Follows the locale order for messages: LC_ALL, then LC_MESSAGES, then LANG, and the first one
// that is not empty decides. "ko_KR.UTF-8" gives 0x0412, and "de_DE" or nothing at all gives
// 0x0409.
uint16_t GetUserDefaultLangID() {
  const char* vars[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
  for (const char* v : vars) {
    const char* s = ::getenv(v);
    if (s && *s) return (s[0] == 'k' && s[1] == 'o') ? 0x0412 : 0x0409;
  }
  return 0x0409;
}

uint32_t GetTickCount() {
  struct timespec ts;
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  // The cast wraps to 0 after 2^32 ms, about 49.7 days of the clock. Intervals must be taken by
  // unsigned subtraction, which stays right across one wrap.
  return static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 1000u +
                               static_cast<uint64_t>(ts.tv_nsec) / 1000000u);
}

void Sleep(uint32_t ms) {
  struct timespec ts;
  ts.tv_sec = ms / 1000;
  ts.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
  // nanosleep writes the time left into its second argument, so a signal resumes the sleep instead
  // of starting it again in full.
  while (::nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

// Converts local calendar fields to seconds since 1970, or -1 when mktime fails. The fields follow
// struct tm: month from 0, year from 1900, and a negative isDst lets mktime work out summer time.
int64_t MakeLocalTime(CalendarTime* t) {
  NameLocalZone();
  struct tm tm;
  std::memset(&tm, 0, sizeof(tm));
  tm.tm_sec = t->second;
  tm.tm_min = t->minute;
  tm.tm_hour = t->hour;
  tm.tm_mday = t->day;
  tm.tm_mon = t->month;
  tm.tm_year = t->year;
  tm.tm_isdst = t->isDst;
  time_t r = ::mktime(&tm);
  // mktime brings the fields into range, so they are written back: day 32 of month 0 returns as
  // day 1 of month 1, with weekday and yearday filled in.
  t->second = tm.tm_sec;
  t->minute = tm.tm_min;
  t->hour = tm.tm_hour;
  t->day = tm.tm_mday;
  t->month = tm.tm_mon;
  t->year = tm.tm_year;
  t->weekday = tm.tm_wday;
  t->yearday = tm.tm_yday;
  t->isDst = tm.tm_isdst;
  return static_cast<int64_t>(r);
}

void FileTimeToLocalCalendar(const FileTime& ft, CalendarTime* out) {
  const uint64_t v = (static_cast<uint64_t>(ft.high) << 32) | ft.low;
  // Whole seconds only; the part below a second is dropped by the division.
  time_t tt = static_cast<time_t>(static_cast<int64_t>(v / 10000000u) - kEpochDiffSeconds);
  struct tm tm;
  std::memset(&tm, 0, sizeof(tm));
  ::localtime_r(&tt, &tm);
  out->second = tm.tm_sec;
  out->minute = tm.tm_min;
  out->hour = tm.tm_hour;
  out->day = tm.tm_mday;
  out->month = tm.tm_mon;
  out->year = tm.tm_year;
  out->weekday = tm.tm_wday;
  out->yearday = tm.tm_yday;
  out->isDst = tm.tm_isdst;
}

void* PageAlloc(size_t bytes) {
  if (bytes == 0) return nullptr;
  if (hooks::PageAllocFails()) {
    t_lastError = kErrNotEnoughMemory;
    return nullptr;
  }
  // The pages arrive filled with zeros. Failure is MAP_FAILED, which is not null, so it is
  // translated for callers that test for null.
  void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) {
    t_lastError = kErrNotEnoughMemory;
    return nullptr;
  }
  return p;
}

// The size must be the one given to PageAlloc, because munmap keeps no record of it: a smaller one
// would leave pages mapped.
void PageFree(void* p, size_t bytes) {
  if (p) ::munmap(p, bytes);
}

// Gives the memory back but keeps the address range; these private pages read as zeros when next
// touched. The start address must lie on a page boundary, otherwise madvise refuses and nothing is
// released.
void PageDiscard(void* block, size_t offset, size_t bytes) {
  if (block && bytes) ::madvise(static_cast<char*>(block) + offset, bytes, MADV_DONTNEED);
}

// ---- threads -------------------------------------------------------------------------------

class Thread {
 public:
  pthread_t id{};
  ThreadProc proc = nullptr;
  void* arg = nullptr;
  // Guards done, and cv announces its change.
  pthread_mutex_t mu = PTHREAD_MUTEX_INITIALIZER;
  pthread_cond_t cv = PTHREAD_COND_INITIALIZER;
  bool done = false;
  // Not guarded by mu: it belongs to whoever holds the handle, so WaitThread and CloseThread must
  // not run at the same time on one Thread.
  bool joined = false;
};

namespace {
// Runs the caller's function, then publishes done under the lock so that a waiter cannot miss the
// change. The object must live until the final unlock, which is why CloseThread joins before it
// frees anything.
void* ThreadTrampoline(void* p) {
  auto* t = static_cast<Thread*>(p);
  t->proc(t->arg);
  hooks::ThreadEnded();
  pthread_mutex_lock(&t->mu);
  t->done = true;
  pthread_cond_broadcast(&t->cv);
  pthread_mutex_unlock(&t->mu);
  return nullptr;
}

// An absolute time lets a wait loop sleep again after a spurious wake without getting longer. At
// 10.7 s with ms = 1500, the sum is 11 s and 1200000000 ns, which the carry turns into 12.2 s.
struct timespec Deadline(uint32_t ms) {
  struct timespec ts;
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  ts.tv_sec += ms / 1000;
  ts.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
  if (ts.tv_nsec >= 1000000000L) {
    ts.tv_sec += 1;
    ts.tv_nsec -= 1000000000L;
  }
  return ts;
}

void InitMonotonicCond(pthread_cond_t* cv) {
  pthread_condattr_t attr;
  pthread_condattr_init(&attr);
  // A condition variable uses the wall clock by default. It must use the same clock as Deadline,
  // or timed waits would end at the wrong moment.
  pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
  pthread_cond_init(cv, &attr);
  pthread_condattr_destroy(&attr);
}
}  // namespace

Thread* StartThread(ThreadProc proc, void* arg) {
  if (hooks::ThreadStartFails()) {
    t_lastError = kErrNotEnoughMemory;
    return nullptr;
  }
  auto* t = new (std::nothrow) Thread;
  if (!t) {
    t_lastError = kErrNotEnoughMemory;
    return nullptr;
  }
  InitMonotonicCond(&t->cv);
  t->proc = proc;
  t->arg = arg;
  // Counted before the thread exists, because it may finish before pthread_create returns here; a
  // failed start is balanced by ThreadEnded below.
  hooks::ThreadStarting();
  if (pthread_create(&t->id, nullptr, ThreadTrampoline, t) != 0) {
    hooks::ThreadEnded();
    pthread_cond_destroy(&t->cv);
    delete t;
    t_lastError = kErrNotEnoughMemory;
    return nullptr;
  }
  return t;
}

// Returns whether the thread has finished; 0 ms only asks. The done flag is needed since
// pthread_join alone has no time limit. A null thread counts as finished.
bool WaitThread(Thread* t, uint32_t ms) {
  if (!t) return true;
  pthread_mutex_lock(&t->mu);
  if (ms == kInfinite) {
    while (!t->done) pthread_cond_wait(&t->cv, &t->mu);
  } else {
    struct timespec dl = Deadline(ms);
    while (!t->done) {
      // Wakes without a cause go round the loop again; done is read afterwards, so an end that
      // coincides with the timeout still counts.
      if (pthread_cond_timedwait(&t->cv, &t->mu, &dl) == ETIMEDOUT) break;
    }
  }
  bool done = t->done;
  pthread_mutex_unlock(&t->mu);
  // A pthread may be joined only once, so repeated waits skip this.
  if (done && !t->joined) {
    pthread_join(t->id, nullptr);
    t->joined = true;
  }
  return done;
}

void CloseThread(Thread* t) {
  if (!t) return;
  if (!t->joined) {
    // The handle goes away while the thread may still run, as CloseHandle
    // allows; it cleans up after itself.
    pthread_mutex_lock(&t->mu);
    bool done = t->done;
    pthread_mutex_unlock(&t->mu);
    if (done) {
      pthread_join(t->id, nullptr);
    } else {
      pthread_detach(t->id);
      return;  // leaked deliberately: the running thread still uses it
    }
  }
  pthread_cond_destroy(&t->cv);
  pthread_mutex_destroy(&t->mu);
  delete t;
}

// The mutex is built in place inside storage_, so a platform with a larger pthread_mutex_t has to
// stop the build.
static_assert(sizeof(pthread_mutex_t) <= 64, "critical section storage too small");

CriticalSection::CriticalSection() {
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  // Win32 critical sections may be entered again by the thread that holds them.
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(reinterpret_cast<pthread_mutex_t*>(storage_), &attr);
  pthread_mutexattr_destroy(&attr);
}
CriticalSection::~CriticalSection() { pthread_mutex_destroy(reinterpret_cast<pthread_mutex_t*>(storage_)); }
// A thread that enters several times must leave as many times before another can get in.
void CriticalSection::Enter() { pthread_mutex_lock(reinterpret_cast<pthread_mutex_t*>(storage_)); }
void CriticalSection::Leave() { pthread_mutex_unlock(reinterpret_cast<pthread_mutex_t*>(storage_)); }

namespace {
// The state behind an Event. cv has no initialiser here because InitMonotonicCond must set it up
// with its clock.
struct EventImpl {
  pthread_mutex_t mu = PTHREAD_MUTEX_INITIALIZER;
  pthread_cond_t cv;
  bool signalled = false;
  bool manual = false;
};
}  // namespace

// A failed allocation leaves impl_ null, which Valid reports. Set and Reset then do nothing, and
// Wait returns kWaitTimeout at once, even for kInfinite.
Event::Event(bool manualReset) : impl_(nullptr) {
  auto* e = new (std::nothrow) EventImpl;
  if (!e) return;
  InitMonotonicCond(&e->cv);
  e->manual = manualReset;
  impl_ = e;
}

Event::~Event() {
  auto* e = static_cast<EventImpl*>(impl_);
  if (!e) return;
  pthread_cond_destroy(&e->cv);
  pthread_mutex_destroy(&e->mu);
  delete e;
}

bool Event::Valid() const { return impl_ != nullptr; }

// Works on the condition variable after unlocking, so the Event must not be destroyed before Set
// has returned, even if a waiter has already gone on.
void Event::Set() {
  auto* e = static_cast<EventImpl*>(impl_);
  if (!e) return;
  pthread_mutex_lock(&e->mu);
  const bool already = e->signalled;
  e->signalled = true;
  pthread_mutex_unlock(&e->mu);
  // Woken after the mutex is free, so that the waiter does not wake only to
  // block on it; an event that was already set has woken its waiter.
  if (already) return;
  // A manual event stays set and frees all its waiters; an automatic one lets a single waiter
  // through, so waking more would be wasted.
  if (e->manual)
    pthread_cond_broadcast(&e->cv);
  else
    pthread_cond_signal(&e->cv);
}

void Event::Reset() {
  auto* e = static_cast<EventImpl*>(impl_);
  if (!e) return;
  pthread_mutex_lock(&e->mu);
  e->signalled = false;
  pthread_mutex_unlock(&e->mu);
}

uint32_t Event::Wait(uint32_t ms) {
  auto* e = static_cast<EventImpl*>(impl_);
  if (!e) return kWaitTimeout;
  pthread_mutex_lock(&e->mu);
  if (ms == kInfinite) {
    while (!e->signalled) pthread_cond_wait(&e->cv, &e->mu);
  } else if (!e->signalled && ms > 0) {
    struct timespec dl = Deadline(ms);
    while (!e->signalled) {
      if (pthread_cond_timedwait(&e->cv, &e->mu, &dl) == ETIMEDOUT) break;
    }
  }
  bool got = e->signalled;
  // The waiter that gets an automatic event clears it under the same lock, so two waiters cannot
  // both take one Set. A manual event stays set until Reset.
  if (got && !e->manual) e->signalled = false;
  pthread_mutex_unlock(&e->mu);
  return got ? kWaitObject0 : kWaitTimeout;
}

// The three values are loaded one after another, so calls running meanwhile may show in one and
// not in another.
CallCounters GetCallCounters() {
  return CallCounters{g_reads.load(), g_seeks.load(), g_writes.load()};
}

}  // namespace zos

namespace zos {
void PrepareConsoleOutput() {}
bool IsTerminal(int stdStream) { return ::isatty(stdStream) == 1; }

bool SystemErrorText(uint32_t code, char* buffer, size_t size) {
  if (!buffer || size == 0) return false;
  // The errno each Win32 number of this layer stands for (SetErrorFromErrno
  // the other way round).
  int e = 0;
  // Only roughly the reverse, since several Win32 codes share one errno: both "not found" codes
  // give the text for ENOENT.
  switch (code) {
    case kErrFileNotFound:
    case kErrPathNotFound: e = ENOENT; break;
    case kErrTooManyOpenFiles: e = EMFILE; break;
    case kErrAccessDenied: e = EACCES; break;
    case kErrInvalidHandle: e = EBADF; break;
    case kErrNotEnoughMemory: e = ENOMEM; break;
    case kErrWriteProtect: e = EROFS; break;
    case kErrGenFailure: e = EIO; break;
    case kErrSharingViolation:
    case kErrLockViolation: e = EBUSY; break;
    case kErrNotSupported: e = ENOTSUP; break;
    case kErrFileExists:
    case kErrAlreadyExists: e = EEXIST; break;
    case kErrInvalidParameter: e = EINVAL; break;
    case kErrDiskFull: e = ENOSPC; break;
    case kErrInvalidName:
    case kErrNoUnicodeTranslation: e = EILSEQ; break;
    case kErrDirNotEmpty: e = ENOTEMPTY; break;
    case kErrFilenameExcedRange: e = ENAMETOOLONG; break;
    case kErrCancelled: e = ECANCELED; break;
    default: break;
  }
  // Codes without a case, such as the 131 from SetFilePointer, get a numbered text and false, so
  // the buffer is usable either way.
  if (e == 0) {
    std::snprintf(buffer, size, "system error %u", code);
    return false;
  }
  char text[256];
  // The GNU strerror_r may return a fixed string and leave text untouched, so only its result may
  // be used.
  const char* t = ::strerror_r(e, text, sizeof text);
  std::snprintf(buffer, size, "%s", t);
  return true;
}

bool ReadConsolePassword(const char* prompt, char16_t* buffer, uint32_t capacity) {
  if (!buffer || capacity == 0) return false;
  // The controlling terminal is opened directly, so the prompt and the answer work even when
  // standard input or output is redirected.
  int fd = ::open("/dev/tty", O_RDWR | O_CLOEXEC);
  if (fd < 0) return false;
  struct termios old, quiet;
  bool haveTermios = ::tcgetattr(fd, &old) == 0;
  if (haveTermios) {
    quiet = old;
    // Echo goes off so the password is not shown, while ICANON keeps line editing such as
    // backspace. TCSAFLUSH also discards input typed before the prompt.
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    quiet.c_lflag |= ICANON;
    ::tcsetattr(fd, TCSAFLUSH, &quiet);
  }
  if (prompt) {
    ssize_t w = ::write(fd, prompt, std::strlen(prompt));
    (void)w;
  }
  char line[1024];
  size_t n = 0;
  bool got = false;
  for (;;) {
    char c;
    ssize_t r = ::read(fd, &c, 1);
    if (r <= 0) break;
    got = true;
    if (c == '\n' || c == '\r') break;
    // At most 1023 bytes are kept. Further ones are still read up to the line's end, so they do
    // not become input for whatever reads the terminal next.
    if (n + 1 < sizeof(line)) line[n++] = c;
  }
  line[n] = 0;
  if (haveTermios) ::tcsetattr(fd, TCSAFLUSH, &old);
  // With echo off the user's Enter did not move the cursor, so the line break is written here.
  ssize_t w = ::write(fd, "\n", 1);
  (void)w;
  ::close(fd);
  // An empty line counts as an answer, but an end of input before any byte does not. A buffer too
  // small for the text also gives false.
  bool ok = got && MultiByteToWideChar(kCpUtf8, 0, line, -1, buffer, static_cast<int>(capacity)) > 0;
  // Writing through a volatile pointer keeps the compiler from dropping these stores to an array
  // that is not read again, so the typed text does not stay on the stack.
  volatile char* v = line;
  for (size_t i = 0; i < sizeof(line); ++i) v[i] = 0;
  return ok;
}
}  // namespace zos
