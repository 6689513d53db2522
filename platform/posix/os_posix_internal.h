// os_posix_internal.h - what the POSIX files of the OS layer share
#pragma once

#include <fcntl.h>
#include <sys/types.h>

#include <atomic>
#include <cstddef>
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

// The folders below a NoLinksBelow base that the calling thread has walked
// to, kept open: each one was reached from the base, or from another kept
// folder, without following a link, so a name in it is acted on relative to
// its descriptor with no walk at all. Keyed by the path below the base
// ("a/b", no "." or "//"; the base itself is ""). A few are kept, the least
// recently used one goes; a name this layer removes or renames takes the
// folders at and below it out. Only NoLinksBelow makes one; one thread uses it.
class LinkFreeWalk {
 public:
  LinkFreeWalk() = default;
  ~LinkFreeWalk();
  LinkFreeWalk(const LinkFreeWalk&) = delete;
  LinkFreeWalk& operator=(const LinkFreeWalk&) = delete;
  void SetBase(std::string base) { base_ = std::move(base); }
  const std::string& Base() const { return base_; }
  // Whether p (native) names something below the base; *restAt: where the
  // part below it begins.
  bool Below(const std::string& p, size_t* restAt) const;
  // The folder's descriptor, opened (and kept) when it is not kept yet; -1
  // with the last error set when a name on the way is a link
  // (kErrCantResolveFilename), missing or no folder. *fromKept: it was kept
  // before this call.
  int Folder(const std::string& key, bool* fromKept);
  // The descriptor of a kept folder, or -1; never opens anything.
  int Kept(const std::string& key);
  // The kept folder nearest above key (the base when none is): its
  // descriptor, and in *keyAt where the rest of key begins.
  int Nearest(const std::string& key, size_t* keyAt);
  // Adds a folder opened by the caller (taking over fd).
  void Keep(const std::string& key, int fd);
  // Takes out the folder of key and every kept folder below it.
  void Forget(const std::string& key);
  // The key of p[from, to): its names joined by single '/', "." left out;
  // false when one of them is "..".
  static bool KeyOf(const std::string& p, size_t from, size_t to, std::string* key);

 private:
  int BaseFd();
  // A few per thread: with a worker per processor they stay well within
  // the descriptors a process may have.
  static constexpr size_t kKept = 8;
  struct Entry {
    std::string key;
    int fd = -1;
    uint64_t used = 0;
  };
  std::string base_;  // native, without a trailing '/'
  int baseFd_ = -1;   // opened at the first use
  Entry kept_[kKept];
  size_t count_ = 0;
  uint64_t clock_ = 0;
};

// The calling thread's walk, null outside a NoLinksBelow.
LinkFreeWalk* CurrentWalk();

// Folders opened by the walks (every thread), for tests that count them.
extern std::atomic<uint64_t> g_folderOpens;

// Where a path is acted on: below the thread's NoLinksBelow base, the name
// in the descriptor of its folder, reached without following a link (and the
// name itself is not followed: Guarded() asks for O_NOFOLLOW and
// AT_SYMLINK_NOFOLLOW); elsewhere the path itself, from the current folder.
class PathAt {
 public:
  PathAt() = default;
  ~PathAt() = default;
  PathAt(const PathAt&) = delete;
  PathAt& operator=(const PathAt&) = delete;
  // False with the last error set when a folder on the way below the base
  // is a link (kErrCantResolveFilename), is missing or cannot be opened, or
  // the path is longer than the system takes (kErrFilenameExcedRange).
  // p must outlive this object.
  bool Resolve(const std::string& p);
  // After a call in the folder failed with ENOENT: when the folder was a kept
  // one that has been removed meanwhile, walks to it afresh and gives true
  // (the call is worth a second try).
  bool Stale();
  // Takes the name itself, and what was kept below it, out of the walk (it
  // was removed or renamed).
  void ForgetName() const;
  int Dir() const { return dir_ >= 0 ? dir_ : AT_FDCWD; }
  const char* Name() const { return name_; }
  bool Guarded() const { return dir_ >= 0; }
  int NoFollow() const { return Guarded() ? O_NOFOLLOW : 0; }
  int AtNoFollow() const { return Guarded() ? AT_SYMLINK_NOFOLLOW : 0; }
  // The key of the folder and of the name (LinkFreeWalk) when guarded.
  const std::string& FolderKey() const { return key_; }
  const std::string& NameKey() const { return nameKey_; }

 private:
  int dir_ = -1;  // borrowed from the walk
  bool fromKept_ = false;
  const char* name_ = "";
  std::string key_, nameKey_;
};

// The read-only attribute is the owner's write bit.
inline bool IsReadOnlyMode(mode_t m) { return (m & 0200) == 0; }

}  // namespace posix_internal
}  // namespace zos
