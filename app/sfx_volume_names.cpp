// sfx_volume_names.cpp - the stub's volume names: its own continuation volumes only
//
// The self-extractor joins its own file only with the continuation volumes
// of its own scheme (X.exe, X.e01, X.e02 ...; engine/sfx_open.h), and never
// opens another tool's split set (app/sfx_archive_open.cpp). So of the
// naming rules of io/volume_names.cpp it needs that one alone, which it
// builds here as that file builds it: the path's last two characters give
// way to the volume number, written with at least two digits. Every other
// scheme names nothing, and no cabinet is ever followed.
#include <cstring>
#include <new>

#include "io/volume_names.h"

namespace {

constexpr size_t kMinBuffer = 520;    // room for any path the system handles
constexpr size_t kBufferSlack = 101;  // numbers and extensions added behind a path
constexpr size_t kMinPathLength = 5;  // shortest name with a three-letter extension

}  // namespace

bool ZemVolumeNamer::Init(uint32_t scheme, const char16_t* path) {
  if (!path || scheme != kZemVolSfx) return false;
  length_ = ZemWcsLen(path);
  if (length_ < kMinPathLength) return false;
  scheme_ = scheme;
  capacity_ = length_ + kBufferSlack > kMinBuffer ? length_ + kBufferSlack : kMinBuffer;
  path_.Copy(path);
  buffer_.reset(new (std::nothrow) char16_t[capacity_]);
  if (!path_.OwnsMemory() || !buffer_) return false;
  std::memcpy(buffer_.get(), path, (length_ + 1) * sizeof(char16_t));
  return true;
}

bool ZemVolumeNamer::Build(uint32_t n) {
  if (!buffer_) return false;
  char16_t digits[11];
  size_t count = 0;
  do {
    digits[count++] = static_cast<char16_t>(u'0' + n % 10);
    n /= 10;
  } while (n != 0);
  if (count < 2) digits[count++] = u'0';
  const size_t at = length_ - 2;
  if (at + count + 1 > capacity_) return false;
  std::memcpy(buffer_.get(), path_.c_str(), at * sizeof(char16_t));
  for (size_t i = 0; i < count; ++i) buffer_[at + i] = digits[count - 1 - i];
  buffer_[at + count] = 0;
  return true;
}

bool ZemVolumeNamer::BuildCabinet(IZemInStream*, uint32_t) {
  if (buffer_) buffer_[0] = 0;
  return false;
}

int64_t CabTrailer(IZemInStream*) { return 0; }
