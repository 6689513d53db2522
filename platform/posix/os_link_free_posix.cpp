// os_link_free_posix.cpp - the OS layer on Linux: paths below a base walked
// without following a link (NoLinksBelow), descriptor by descriptor
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <new>
#include <string>

#include "platform/os.h"
#include "platform/posix/os_posix_internal.h"
#include "platform/posix/posix_path.h"

namespace zos {

using namespace posix_internal;

namespace {
// The calling thread's base, native, without a trailing '/'; null when none.
thread_local const std::string* t_linkFreeBase = nullptr;
}  // namespace

NoLinksBelow::NoLinksBelow(const char16_t* base) : base_(nullptr), previous_(nullptr) {
  previous_ = const_cast<std::string*>(t_linkFreeBase);
  std::string p;
  if (!base || !posix_path::ToNative(base, &p)) return;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  if (p.empty()) return;
  auto* kept = new (std::nothrow) std::string;
  if (!kept) return;
  try {
    *kept = std::move(p);
  } catch (const std::bad_alloc&) {
    delete kept;
    return;
  }
  base_ = kept;
  t_linkFreeBase = kept;
}

NoLinksBelow::~NoLinksBelow() {
  t_linkFreeBase = static_cast<const std::string*>(previous_);
  delete static_cast<std::string*>(base_);
}

namespace posix_internal {

PathAt::~PathAt() {
  if (dir_ >= 0) ::close(dir_);
}

namespace {
// Whether the component [at, end) of p is ".." (or "." for dot).
bool IsDots(const std::string& p, size_t at, size_t end, bool two) {
  return end - at == (two ? 2u : 1u) && p[at] == '.' && (!two || p[at + 1] == '.');
}
}  // namespace

bool PathAt::Resolve(const std::string& p) {
  name_ = p.c_str();
  const std::string* base = t_linkFreeBase;
  if (!base) return true;
  // Below the base: the base, a '/', and at least one name.
  const size_t n = *base == "/" ? 0 : base->size();
  if (p.size() <= n + 1 || p.compare(0, n, *base) != 0 || p[n] != '/') return true;
  size_t i = n;
  while (i < p.size() && p[i] == '/') ++i;
  if (i == p.size()) return true;
  // The base itself is followed when it is a link: the user chose it.
  int fd = ::open(n == 0 ? "/" : base->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    SetErrorFromErrno(errno, p);
    return false;
  }
  for (;;) {
    size_t end = p.find('/', i);
    if (end == std::string::npos) end = p.size();
    size_t next = end;
    while (next < p.size() && p[next] == '/') ++next;
    if (IsDots(p, i, end, true)) {
      ::close(fd);
      t_lastError = kErrInvalidName;
      return false;
    }
    // The last name (with any '/' behind it, as the plain call would see
    // it) is acted on relative to the folder it is in.
    if (next == p.size()) {
      dir_ = fd;
      name_ = p.c_str() + i;
      return true;
    }
    if (!IsDots(p, i, end, false)) {
      char folder[256];
      if (end - i >= sizeof folder) {
        ::close(fd);
        t_lastError = kErrFilenameExcedRange;
        return false;
      }
      std::memcpy(folder, p.data() + i, end - i);
      folder[end - i] = 0;
      const int inner = ::openat(fd, folder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      const int e = errno;
      ::close(fd);
      if (inner < 0) {
        SetErrorFromErrno(e, p);
        return false;
      }
      fd = inner;
    }
    i = next;
  }
}

}  // namespace posix_internal
}  // namespace zos
