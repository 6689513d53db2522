// os_link_free_posix.cpp - the OS layer on Linux: paths below a base walked
// without following a link (NoLinksBelow), and the folders walked kept open
#include <errno.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstring>
#include <new>
#include <string>

#include "platform/os.h"
#include "platform/posix/os_posix_internal.h"
#include "platform/posix/posix_path.h"

namespace zos {

using namespace posix_internal;

namespace posix_internal {

std::atomic<uint64_t> g_folderOpens{0};

namespace {

thread_local LinkFreeWalk* t_walk = nullptr;

// openat2 with RESOLVE_NO_SYMLINKS opens a folder several names down in one
// call and refuses a link anywhere on the way; a kernel without it (or a
// sandbox that refuses it) gets the walk one name at a time.
std::atomic<bool> g_noOpenat2{false};

int OpenFolderBelow(int dir, const char* rest) {
  g_folderOpens.fetch_add(1, std::memory_order_relaxed);
  if (!g_noOpenat2.load(std::memory_order_relaxed)) {
    struct open_how how;
    std::memset(&how, 0, sizeof how);
    how.flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS | RESOLVE_BENEATH;
    const long fd = ::syscall(SYS_openat2, dir, rest, &how, sizeof how);
    if (fd >= 0) return static_cast<int>(fd);
    if (errno != ENOSYS && errno != EPERM && errno != E2BIG && errno != EINVAL) return -1;
    g_noOpenat2.store(true, std::memory_order_relaxed);
  }
  int fd = dir;
  const char* p = rest;
  while (*p) {
    const char* end = std::strchr(p, '/');
    const size_t n = end ? static_cast<size_t>(end - p) : std::strlen(p);
    char name[NAME_MAX + 1];
    if (n > NAME_MAX) {
      if (fd != dir) ::close(fd);
      errno = ENAMETOOLONG;
      return -1;
    }
    std::memcpy(name, p, n);
    name[n] = 0;
    const int inner = ::openat(fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    const int e = errno;
    if (fd != dir) ::close(fd);
    if (inner < 0) {
      errno = e;
      return -1;
    }
    fd = inner;
    p += n;
    if (*p == '/') ++p;
  }
  return fd == dir ? ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC) : fd;
}

}  // namespace

LinkFreeWalk* CurrentWalk() { return t_walk; }

LinkFreeWalk::~LinkFreeWalk() {
  for (size_t i = 0; i < count_; ++i) ::close(kept_[i].fd);
  if (baseFd_ >= 0) ::close(baseFd_);
}

int LinkFreeWalk::BaseFd() {
  if (baseFd_ < 0) {
    // The base itself is followed when it is a link: the user chose it.
    baseFd_ = ::open(base_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (baseFd_ < 0) SetErrorFromErrno(errno, base_);
  }
  return baseFd_;
}

bool LinkFreeWalk::Below(const std::string& p, size_t* restAt) const {
  const size_t n = base_ == "/" ? 0 : base_.size();
  if (p.size() <= n + 1 || p.compare(0, n, base_) != 0 || p[n] != '/') return false;
  size_t i = n;
  while (i < p.size() && p[i] == '/') ++i;
  if (i == p.size()) return false;
  *restAt = i;
  return true;
}

int LinkFreeWalk::Kept(const std::string& key) {
  if (key.empty()) return BaseFd();
  for (size_t i = 0; i < count_; ++i) {
    if (kept_[i].key == key) {
      kept_[i].used = ++clock_;
      return kept_[i].fd;
    }
  }
  return -1;
}

int LinkFreeWalk::Nearest(const std::string& key, size_t* keyAt) {
  size_t best = 0;
  int fd = -1;
  for (size_t i = 0; i < count_; ++i) {
    const std::string& k = kept_[i].key;
    const bool above = k.size() < key.size() && key[k.size()] == '/' && key.compare(0, k.size(), k) == 0;
    if (above && k.size() + 1 > best) {
      best = k.size() + 1;
      fd = kept_[i].fd;
      kept_[i].used = ++clock_;
    }
  }
  *keyAt = best;
  return fd >= 0 ? fd : BaseFd();
}

int LinkFreeWalk::Folder(const std::string& key, bool* fromKept) {
  int fd = Kept(key);
  *fromKept = fd >= 0;
  if (fd >= 0 || key.empty()) return fd;
  size_t at = 0;
  const int from = Nearest(key, &at);
  if (from < 0) return -1;
  fd = OpenFolderBelow(from, key.c_str() + at);
  if (fd < 0) {
    // A name on the way is missing: the path's folder is not found.
    if (errno == ENOENT)
      t_lastError = kErrPathNotFound;
    else
      SetErrorFromErrno(errno, std::string());
    return -1;
  }
  Keep(key, fd);
  return fd;
}

void LinkFreeWalk::Keep(const std::string& key, int fd) {
  size_t slot = count_;
  if (count_ == kKept) {
    slot = 0;
    for (size_t i = 1; i < count_; ++i)
      if (kept_[i].used < kept_[slot].used) slot = i;
    ::close(kept_[slot].fd);
  } else {
    ++count_;
  }
  kept_[slot].key = key;
  kept_[slot].fd = fd;
  kept_[slot].used = ++clock_;
}

void LinkFreeWalk::Forget(const std::string& key) {
  if (key.empty() && baseFd_ >= 0) {
    ::close(baseFd_);
    baseFd_ = -1;
  }
  for (size_t i = 0; i < count_;) {
    const std::string& k = kept_[i].key;
    if (k.compare(0, key.size(), key) == 0 && (k.size() == key.size() || k[key.size()] == '/')) {
      ::close(kept_[i].fd);
      kept_[i] = std::move(kept_[count_ - 1]);
      --count_;
    } else {
      ++i;
    }
  }
}

bool LinkFreeWalk::KeyOf(const std::string& p, size_t from, size_t to, std::string* key) {
  key->clear();
  size_t i = from;
  while (i < to) {
    while (i < to && p[i] == '/') ++i;
    if (i == to) break;
    size_t end = p.find('/', i);
    if (end == std::string::npos || end > to) end = to;
    const size_t n = end - i;
    if (n == 2 && p[i] == '.' && p[i + 1] == '.') return false;
    if (!(n == 1 && p[i] == '.')) {
      if (!key->empty()) key->push_back('/');
      key->append(p, i, n);
    }
    i = end;
  }
  return true;
}

bool PathAt::Resolve(const std::string& p) {
  name_ = p.c_str();
  dir_ = -1;
  fromKept_ = false;
  LinkFreeWalk* walk = CurrentWalk();
  size_t restAt = 0;
  if (!walk || !walk->Below(p, &restAt)) return true;
  // Whole paths this long are refused by every other call of the system.
  if (p.size() >= PATH_MAX) {
    t_lastError = kErrFilenameExcedRange;
    return false;
  }
  // The last name (with any '/' behind it, as the plain call would see it)
  // is acted on relative to the folder it is in.
  size_t last = p.size();
  while (last > restAt && p[last - 1] == '/') --last;
  while (last > restAt && p[last - 1] != '/') --last;
  if (p.compare(last, 2, "..") == 0 && (last + 2 == p.size() || p[last + 2] == '/')) {
    t_lastError = kErrInvalidName;
    return false;
  }
  if (!LinkFreeWalk::KeyOf(p, restAt, last, &key_)) {
    t_lastError = kErrInvalidName;
    return false;
  }
  const int fd = walk->Folder(key_, &fromKept_);
  if (fd < 0) return false;
  dir_ = fd;
  name_ = p.c_str() + last;
  nameKey_ = key_;
  size_t end = p.size();
  while (end > last && p[end - 1] == '/') --end;
  if (end > last && !(end - last == 1 && p[last] == '.')) {
    if (!nameKey_.empty()) nameKey_.push_back('/');
    nameKey_.append(p, last, end - last);
  }
  return true;
}

bool PathAt::Stale() {
  LinkFreeWalk* walk = CurrentWalk();
  if (!fromKept_ || !walk) return false;
  // A folder removed while it was kept (another thread took away an empty
  // folder it had made) has no links left: it is walked to afresh.
  struct stat st;
  if (::fstat(dir_, &st) == 0 && st.st_nlink > 0) return false;
  walk->Forget(key_);
  dir_ = walk->Folder(key_, &fromKept_);
  return dir_ >= 0;
}

void PathAt::ForgetName() const {
  LinkFreeWalk* walk = CurrentWalk();
  if (walk && dir_ >= 0) walk->Forget(nameKey_);
}

}  // namespace posix_internal

NoLinksBelow::NoLinksBelow(const char16_t* base) : base_(nullptr), previous_(nullptr) {
  previous_ = posix_internal::t_walk;
  std::string p;
  if (!base || !posix_path::ToNative(base, &p)) return;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  if (p.empty()) return;
  auto* walk = new (std::nothrow) LinkFreeWalk;
  if (!walk) return;
  try {
    walk->SetBase(std::move(p));
  } catch (const std::bad_alloc&) {
    delete walk;
    return;
  }
  base_ = walk;
  posix_internal::t_walk = walk;
}

NoLinksBelow::~NoLinksBelow() {
  posix_internal::t_walk = static_cast<LinkFreeWalk*>(previous_);
  delete static_cast<LinkFreeWalk*>(base_);
}

}  // namespace zos
