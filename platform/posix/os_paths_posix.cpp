// os_paths_posix.cpp - the OS layer on Linux: paths, attributes, folders,
// folder listings and renaming
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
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

void FoldNameCase(char16_t* name, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (name[i] >= u'a' && name[i] <= u'z') name[i] = static_cast<char16_t>(name[i] - u'a' + u'A');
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
  if (static_cast<int64_t>(ts.tv_sec) < -kUnixEpochInFileTimeSeconds) return FileTime{0, 0};
  return FileTimeFromUnix(static_cast<int64_t>(ts.tv_sec), static_cast<uint32_t>(ts.tv_nsec / 100));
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

bool GetFileIdOfHandle(FileHandle h, FileId* id) {
  struct stat st;
  if (!id || h == kInvalidFile || ::fstat(static_cast<int>(h), &st) != 0) {
    t_lastError = kErrInvalidHandle;
    return false;
  }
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
  from_.ForgetName();
  to_.ForgetName();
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

bool CreateSymbolicLink(const char16_t* path, const char16_t* target) {
  std::string p, t;
  if (!posix_path::ToNative(path, &p) || !posix_path::ToNative(target, &t)) {
    t_lastError = kErrInvalidName;
    return false;
  }
  PathAt at;
  if (!at.Resolve(p)) return false;
  if (::symlinkat(t.c_str(), at.Dir(), at.Name()) != 0) {
    SetErrorFromErrno(errno, p);
    return false;
  }
  return true;
}

bool ReadSymbolicLink(const char16_t* path, char* buffer, uint32_t capacity, uint32_t* length) {
  std::string p;
  if (!posix_path::ToNative(path, &p)) {
    t_lastError = kErrInvalidName;
    return false;
  }
  // One byte more than asked for tells a text that fills the buffer from
  // one cut short.
  std::string text(static_cast<size_t>(capacity) + 1, '\0');
  const ssize_t n = ::readlink(p.c_str(), &text[0], text.size());
  if (n < 0) {
    if (errno == EINVAL)
      t_lastError = kErrInvalidParameter;
    else
      SetErrorFromErrno(errno, p);
    return false;
  }
  if (static_cast<size_t>(n) > capacity) {
    t_lastError = kErrInsufficientBuffer;
    return false;
  }
  std::memcpy(buffer, text.data(), static_cast<size_t>(n));
  *length = static_cast<uint32_t>(n);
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
  int r = ::mkdirat(at.Dir(), at.Name(), 0777);
  if (r != 0 && errno == ENOENT && at.Stale()) r = ::mkdirat(at.Dir(), at.Name(), 0777);
  if (r != 0) {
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
  at.ForgetName();
  return true;
}

bool PathIsDirectory(const char16_t* path) {
  std::string p;
  if (!posix_path::ToNative(path, &p)) return false;
  LinkFreeWalk* walk = CurrentWalk();
  size_t restAt = 0;
  std::string key;
  if (walk && walk->Below(p, &restAt) && LinkFreeWalk::KeyOf(p, restAt, p.size(), &key)) {
    if (p.size() >= PATH_MAX) {
      t_lastError = kErrFilenameExcedRange;
      return false;
    }
    bool kept = false;
    return walk->Folder(key, &kept) >= 0;
  }
  struct stat st;
  return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

namespace {
// The walk of CreateFolders from the folder dir (not closed here) down the
// names of rest; follow: whether a link on the way is followed. *fd receives
// the last folder's descriptor (dir itself when rest has no name).
bool CreateFoldersFrom(int dir, const std::string& rest, bool follow, int* fd, size_t* created,
                       const std::string& forErrors) {
  int at = dir;
  size_t i = 0;
  const int noFollow = follow ? 0 : O_NOFOLLOW;
  auto fail = [&](int e) {
    if (at != dir) ::close(at);
    if (e == ENOENT)
      t_lastError = kErrPathNotFound;
    else
      SetErrorFromErrno(e, forErrors, true);
    return false;
  };
  while (i < rest.size()) {
    size_t end = rest.find('/', i);
    if (end == std::string::npos) end = rest.size();
    if (end > i) {
      if (InterruptionFlagged()) {
        if (at != dir) ::close(at);
        t_lastError = kErrCancelled;
        return false;
      }
      const std::string name = rest.substr(i, end - i);
      int inner = ::openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | noFollow);
      if (inner < 0 && errno == ENOENT) {
        if (::mkdirat(at, name.c_str(), 0777) == 0) {
          if (created) ++*created;
        } else if (errno != EEXIST) {
          return fail(errno);
        }
        inner = ::openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | noFollow);
      }
      // A file of that name stands where the folder goes, as mkdir would
      // have found.
      if (inner < 0) return fail(errno == ENOTDIR ? EEXIST : errno);
      g_folderOpens.fetch_add(1, std::memory_order_relaxed);
      if (at != dir) ::close(at);
      at = inner;
    }
    i = end + 1;
  }
  *fd = at;
  return true;
}
}  // namespace

bool CreateFolders(const char16_t* path, size_t skip, size_t* created) {
  if (created) *created = 0;
  std::string p;
  if (!path || !*path || !posix_path::ToNative(path, &p)) {
    t_lastError = kErrInvalidName;
    return false;
  }
  if (p.size() >= PATH_MAX) {
    t_lastError = kErrFilenameExcedRange;
    return false;
  }
  LinkFreeWalk* walk = CurrentWalk();
  size_t restAt = 0;
  std::string key;
  if (walk && walk->Below(p, &restAt) && LinkFreeWalk::KeyOf(p, restAt, p.size(), &key)) {
    if (const int kept = walk->Kept(key); kept >= 0) {
      struct stat st;
      if (!key.empty() || ::fstat(kept, &st) != 0 || st.st_nlink > 0) return true;
      walk->Forget(key);
    }
    // The base is made as any folder elsewhere is, links followed (the user
    // chose it); the folders below it are made by the walk.
    if (walk->Kept(std::string()) < 0) {
      if (t_lastError != kErrFileNotFound && t_lastError != kErrPathNotFound) return false;
      const std::string& b = walk->Base();
      const bool absolute = b[0] == '/';
      int root = absolute ? ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC) : AT_FDCWD;
      int fd = -1;
      size_t baseMade = 0;
      const bool made =
          root != -1 && CreateFoldersFrom(root, b.substr(absolute ? 1 : 0), true, &fd, &baseMade, b);
      if (made && fd != root) ::close(fd);
      if (root >= 0) ::close(root);
      if (created) *created += baseMade;
      if (!made || walk->Kept(std::string()) < 0) return false;
    }
    for (int attempt = 0;; ++attempt) {
      size_t keyAt = 0;
      const int from = walk->Nearest(key, &keyAt);
      if (from < 0) return false;
      int fd = -1;
      const size_t before = created ? *created : 0;
      if (CreateFoldersFrom(from, key.substr(keyAt), false, &fd, created, p)) {
        if (fd != from) walk->Keep(key, fd);
        return true;
      }
      // A kept folder removed meanwhile: walked to afresh, once.
      struct stat st;
      if (attempt > 0 || t_lastError != kErrPathNotFound || (created && *created != before) || keyAt == 0 ||
          (::fstat(from, &st) == 0 && st.st_nlink > 0))
        return false;
      walk->Forget(key.substr(0, keyAt - 1));
    }
  }
  // Elsewhere the path is taken as the plain calls take it, links followed;
  // the part that names no folder to create only has to exist.
  std::string fixed;
  size_t start = 0;
  if (skip > 0) {
    std::u16string prefix(path, skip);
    if (posix_path::ToNative(prefix.c_str(), &fixed) && p.compare(0, fixed.size(), fixed) == 0)
      start = fixed.size();
  }
  if (start == 0 && p[0] == '/') start = 1;
  int dir = AT_FDCWD;
  if (start > 0) {
    dir = ::open(p.substr(0, start).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) {
      SetErrorFromErrno(errno, p, true);
      return false;
    }
  }
  int fd = -1;
  const bool ok = CreateFoldersFrom(dir, p.substr(start), true, &fd, created, p);
  if (ok && fd != dir) ::close(fd);
  if (dir != AT_FDCWD) ::close(dir);
  return ok;
}

uint32_t GetNameAttributes(const char16_t* path) {
  std::string p;
  if (!posix_path::ToNative(path, &p)) {
    t_lastError = kErrInvalidName;
    return kInvalidAttributes;
  }
  PathAt at;
  if (!at.Resolve(p)) return kInvalidAttributes;
  struct stat st;
  if (::fstatat(at.Dir(), at.Name(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    // In a folder that was reached the name alone is missing.
    if (errno == ENOENT && at.Guarded())
      t_lastError = kErrFileNotFound;
    else
      SetErrorFromErrno(errno, p);
    return kInvalidAttributes;
  }
  if (S_ISLNK(st.st_mode)) return kAttrReparsePoint;
  if (S_ISDIR(st.st_mode)) return kAttrDirectory;
  return IsReadOnlyMode(st.st_mode) ? (kAttrArchive | kAttrReadOnly) : kAttrArchive;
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

// The characters of rest (UTF-16, separated by '\' or '/') up to the end of
// its component number k (0 first).
size_t EndOfComponent(const char16_t* rest, size_t k) {
  size_t i = 0;
  for (;;) {
    while (rest[i] == u'\\' || rest[i] == u'/') ++i;
    while (rest[i] && rest[i] != u'\\' && rest[i] != u'/') ++i;
    if (k-- == 0 || !rest[i]) return i;
  }
}

// FindLinkBelow from the folders the thread's walk keeps: the kept folder
// nearest to the name, then each name below it looked at once relative to
// the one before. What this walk opens is not kept (a folder is kept only
// when an operation walks to it). False when base is not the walk's base.
bool FindLinkFromKept(const char16_t* base, const char16_t* rest, bool includingLast, size_t* found) {
  LinkFreeWalk* walk = CurrentWalk();
  std::string b, r;
  if (!walk || !posix_path::ToNative(base, &b) || !posix_path::ToNative(rest, &r)) return false;
  while (b.size() > 1 && b.back() == '/') b.pop_back();
  if (b != walk->Base()) return false;
  *found = 0;
  // A path the system cannot take is refused when it is created.
  if (b.size() + 1 + r.size() >= PATH_MAX) return true;
  std::string key;
  if (!LinkFreeWalk::KeyOf(r, 0, r.size(), &key)) return false;
  size_t lastAt = key.rfind('/');
  lastAt = lastAt == std::string::npos ? 0 : lastAt + 1;
  if (key.empty()) return true;
  const std::string folder = lastAt > 0 ? key.substr(0, lastAt - 1) : std::string();
  int fd = walk->Kept(folder);
  bool owned = false;
  size_t component = 0;  // of key, for the position in rest
  if (fd < 0) {
    size_t at = 0;
    fd = walk->Nearest(folder, &at);
    if (fd < 0) return true;
    for (size_t i = 0; i < at; ++i) component += key[i] == '/';
    size_t i = at;
    while (i < folder.size()) {
      size_t end = folder.find('/', i);
      if (end == std::string::npos) end = folder.size();
      const std::string name = folder.substr(i, end - i);
      const int inner = ::openat(fd, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      const int e = errno;
      if (inner < 0) {
        struct stat st;
        if ((e == ENOTDIR || e == ELOOP) && ::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISLNK(st.st_mode))
          *found = EndOfComponent(rest, component);
        if (owned) ::close(fd);
        return true;  // missing, a file or a link: nothing below is looked at
      }
      if (owned) ::close(fd);
      fd = inner;
      owned = true;
      ++component;
      i = end + 1;
    }
  } else {
    for (char c : folder) component += c == '/';
    if (!folder.empty()) ++component;
  }
  if (includingLast) {
    struct stat st;
    if (::fstatat(fd, key.c_str() + lastAt, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
      *found = EndOfComponent(rest, component);
  }
  if (owned) ::close(fd);
  return true;
}
}  // namespace

size_t FindLinkBelow(const char16_t* base, const char16_t* rest, bool includingLast) {
  size_t found = 0;
  if (!base || !rest || !FindLinkFromKept(base, rest, includingLast, &found))
    found = detail::WalkToFirstLink(base, rest, includingLast, NameKind);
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

bool SetPermissionBits(FileHandle h, uint32_t mode) {
  if (h == kInvalidFile) {
    t_lastError = kErrInvalidHandle;
    return false;
  }
  if (::fchmod(static_cast<int>(h), static_cast<mode_t>(mode) & 0777 & ~ProcessUmask()) != 0) {
    SetErrorFromErrno(errno, std::string());
    return false;
  }
  return true;
}

}  // namespace zos
