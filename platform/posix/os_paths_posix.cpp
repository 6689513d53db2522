// os_paths_posix.cpp - the OS layer on Linux: paths, attributes, folders,
// folder listings and renaming
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "platform/link_walk.h"
#include "platform/os.h"
#include "platform/posix/os_posix_internal.h"
#include "platform/posix/posix_path.h"
#include "platform/test_hooks.h"

namespace zos {

using namespace posix_internal;

namespace {
// stat of a path given as UTF-16; false with the last error set.
bool StatPath(const char16_t* path, std::string* p, struct stat* st) {
  if (!posix_path::ToNative(path, p)) {
    t_lastError = kErrInvalidName;
    return false;
  }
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

namespace {
// chmod of the name itself below a NoLinksBelow base (a link there is
// refused, never followed), of the path elsewhere.
bool ChmodAt(const PathAt& at, const std::string& p, mode_t m) {
  if (at.Guarded()) {
    struct stat st;
    if (::fstatat(at.Dir(), at.Name(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
      t_lastError = kErrCantResolveFilename;
      return false;
    }
  }
  if (::fchmodat(at.Dir(), at.Name(), m, 0) != 0) {
    SetErrorFromErrno(errno, p);
    return false;
  }
  return true;
}
}  // namespace

bool SetFileAttributes(const char16_t* path, uint32_t attributes) {
  std::string p;
  if (!posix_path::ToNative(path, &p)) {
    t_lastError = kErrInvalidName;
    return false;
  }
  PathAt at;
  if (!at.Resolve(p)) return false;
  struct stat st;
  if (::fstatat(at.Dir(), at.Name(), &st, at.AtNoFollow()) != 0) {
    SetErrorFromErrno(errno, p);
    return false;
  }
  // A read-only folder on Windows still takes new files; POSIX would refuse
  // them, so folders keep their write bits. Hidden and system have no POSIX
  // counterpart.
  if (S_ISDIR(st.st_mode)) return true;
  mode_t m = st.st_mode & 07777;
  if (attributes & kAttrReadOnly)
    m &= ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH);
  else if (IsReadOnlyMode(m))
    m |= S_IWUSR;
  return ChmodAt(at, p, m);
}

namespace {
FileTime FromTimespec(const struct timespec& ts) {
  // Times before 1601 cannot be written as a FILETIME; they become 0 (none).
  const int64_t s = static_cast<int64_t>(ts.tv_sec) + kEpochDiffSeconds;
  if (s < 0) return FileTime{0, 0};
  const uint64_t v = static_cast<uint64_t>(s) * 10000000u + static_cast<uint64_t>(ts.tv_nsec) / 100u;
  return FileTime{static_cast<uint32_t>(v), static_cast<uint32_t>(v >> 32)};
}

struct timespec StatxTime(const struct statx_timestamp& t) {
  struct timespec ts;
  ts.tv_sec = static_cast<time_t>(t.tv_sec);
  ts.tv_nsec = static_cast<long>(t.tv_nsec);
  return ts;
}

void FillInfo(const struct statx& sx, bool link, FileInfo* info) {
  const bool dir = S_ISDIR(sx.stx_mode);
  info->attributes = dir ? kAttrDirectory : kAttrArchive;
  if (!dir && IsReadOnlyMode(sx.stx_mode)) info->attributes |= kAttrReadOnly;
  // Reading a named pipe, a socket or a device would wait or never end.
  if (!dir && !S_ISREG(sx.stx_mode)) info->attributes |= kAttrDevice;
  if (link) info->attributes |= kAttrReparsePoint;
  info->size = dir ? 0 : sx.stx_size;
  info->lastWrite = FromTimespec(StatxTime(sx.stx_mtime));
  info->lastAccess = FromTimespec(StatxTime(sx.stx_atime));
  info->creation = (sx.stx_mask & STATX_BTIME) ? FromTimespec(StatxTime(sx.stx_btime)) : info->lastWrite;
}

// The information of a name in a folder (dirFd AT_FDCWD for a plain path).
// A link is followed and marked as a reparse point; a link whose target is
// missing is described by itself (size 0), as Windows describes links.
bool InfoAt(int dirFd, const char* name, FileInfo* info, const std::string& forErrors) {
  struct statx sx;
  std::memset(&sx, 0, sizeof sx);
  const unsigned mask = STATX_BASIC_STATS | STATX_BTIME;
  if (::statx(dirFd, name, AT_SYMLINK_NOFOLLOW, mask, &sx) != 0) {
    SetErrorFromErrno(errno, forErrors);
    return false;
  }
  const bool link = S_ISLNK(sx.stx_mode);
  if (link) {
    struct statx target;
    std::memset(&target, 0, sizeof target);
    if (::statx(dirFd, name, 0, mask, &target) == 0) {
      sx = target;
    } else {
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
  if (h == kInvalidFile ||
      ::statx(static_cast<int>(h), "", AT_EMPTY_PATH, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0) {
    t_lastError = kErrInvalidHandle;
    return false;
  }
  FileInfo info;
  FillInfo(sx, false, &info);
  if (creation) *creation = info.creation;
  if (lastAccess) *lastAccess = info.lastAccess;
  if (lastWrite) *lastWrite = info.lastWrite;
  return true;
}

class FindHandle {
 public:
  DIR* dir = nullptr;
  std::string folder;
};

namespace {
// Reads names until one can be described; false at the end (kErrNoMoreFiles).
bool NextFound(FindHandle* f, FindData* data) {
  for (;;) {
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
  PathAt from_, to_;
  if (!from_.Resolve(a) || !to_.Resolve(b)) return false;
  struct stat st;
  if (::fstatat(to_.Dir(), to_.Name(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
      (S_ISDIR(st.st_mode) || (S_ISREG(st.st_mode) && IsReadOnlyMode(st.st_mode)))) {
    t_lastError = kErrAccessDenied;
    return false;
  }
  // renameat replaces a link at the new name; it never follows one.
  if (::renameat(from_.Dir(), from_.Name(), to_.Dir(), to_.Name()) != 0) {
    SetErrorFromErrno(errno, a);
    return false;
  }
  return true;
}

bool DeleteFile(const char16_t* path) {
  std::string p;
  if (!posix_path::ToNative(path, &p)) {
    t_lastError = kErrInvalidName;
    return false;
  }
  PathAt at;
  if (!at.Resolve(p)) return false;
  struct stat st;
  if (::fstatat(at.Dir(), at.Name(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    SetErrorFromErrno(errno, p);
    return false;
  }
  if (S_ISDIR(st.st_mode) || (S_ISREG(st.st_mode) && IsReadOnlyMode(st.st_mode))) {
    t_lastError = kErrAccessDenied;
    return false;
  }
  if (::unlinkat(at.Dir(), at.Name(), 0) != 0) {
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
  PathAt at;
  if (!at.Resolve(p)) return false;
  if (::mkdirat(at.Dir(), at.Name(), 0777) != 0) {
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
  PathAt at;
  if (!at.Resolve(p)) return false;
  if (::unlinkat(at.Dir(), at.Name(), AT_REMOVEDIR) != 0) {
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

uint32_t GetDriveType(const char16_t* root) {
  std::string p;
  if (!posix_path::ToNative(root, &p)) return kDriveNoRootDir;
  struct stat st;
  return ::stat(p.c_str(), &st) == 0 ? kDriveFixed : kDriveNoRootDir;
}

uint32_t GetModuleFileName(char16_t* buffer, uint32_t capacity) {
  if (!buffer || capacity == 0) return 0;
  char tmp[4096];
  ssize_t n = ::readlink("/proc/self/exe", tmp, sizeof(tmp) - 1);
  if (n <= 0) {
    SetErrorFromErrno(errno, std::string());
    buffer[0] = 0;
    return 0;
  }
  tmp[n] = 0;
  int w = MultiByteToWideChar(kCpUtf8, 0, tmp, -1, buffer, static_cast<int>(capacity));
  if (w <= 0) {
    buffer[capacity - 1] = 0;
    t_lastError = kErrInsufficientBuffer;
    return capacity;
  }
  return static_cast<uint32_t>(w - 1);
}

namespace {
using detail::kNameLink;
using detail::kNameMissing;
using detail::kNameOther;
using detail::NameKindValue;
// What the name itself is: lstat does not follow a link.
NameKindValue NameKind(const char16_t* path) {
  std::string p;
  struct stat st;
  if (!posix_path::ToNative(path, &p) || ::lstat(p.c_str(), &st) != 0) return kNameMissing;
  return S_ISLNK(st.st_mode) ? kNameLink : kNameOther;
}
}  // namespace

size_t FindLinkBelow(const char16_t* base, const char16_t* rest, bool includingLast) {
  const size_t found = detail::WalkToFirstLink(base, rest, includingLast, NameKind);
  hooks::LinkWalkDone();
  return found;
}

bool IsLinkName(const char16_t* path) { return path && NameKind(path) == kNameLink; }

namespace {
// The process's umask, read once. Linux shows it in /proc/self/status; only
// where that is missing is it read the old way, by setting it and setting it
// back, which for that moment would give a file made on another thread the
// wrong mask.
mode_t ProcessUmask() {
  static const mode_t mask = [] {
    if (FILE* f = std::fopen("/proc/self/status", "re")) {
      char line[256];
      unsigned long m = 0;
      bool found = false;
      while (!found && std::fgets(line, sizeof line, f)) found = std::sscanf(line, "Umask: %lo", &m) == 1;
      std::fclose(f);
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
  const mode_t m = static_cast<mode_t>(mode) & 0777 & ~ProcessUmask();
  PathAt at;
  return at.Resolve(p) && ChmodAt(at, p, m);
}

}  // namespace zos
