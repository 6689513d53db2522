// volume_names.cpp - candidate names of the volume naming schemes
#include "io/volume_names.h"

#include <cstring>
#include <new>

#include "io/in_file_stream.h"
#include "io/le.h"

namespace {

constexpr size_t kMinBuffer = 520;    // room for any path the system handles
constexpr size_t kBufferSlack = 101;  // numbers and extensions added behind a path
constexpr size_t kMinPathLength = 5;  // shortest name with a three-letter extension
constexpr int64_t kMaxCabSize = 0x7FFFFFFF;

// Cabinet header (CFHEADER): 36 fixed bytes; the cabinet's size at offset 8,
// its flags at 30.
constexpr uint32_t kCabHeaderSize = 36;
constexpr uint32_t kCabSizeOffset = 8;
constexpr uint32_t kCabFlagsOffset = 30;
constexpr uint16_t kCabPrevCabinet = 0x0001;
constexpr uint16_t kCabNextCabinet = 0x0002;
constexpr uint16_t kCabReserved = 0x0004;
constexpr uint32_t kCabMaxName = 259;  // bytes before the NUL of a cabinet or disk name

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// Decimal text of v, zero-padded to at least `width` digits, into out (room
// for 11 characters).
void Decimal(uint32_t v, size_t width, char16_t* out) {
  char16_t tmp[11];
  size_t n = 0;
  do {
    tmp[n++] = static_cast<char16_t>(u'0' + v % 10);
    v /= 10;
  } while (v != 0);
  while (n < width && n < 10) tmp[n++] = u'0';
  for (size_t i = 0; i < n; ++i) out[i] = tmp[n - 1 - i];
  out[n] = 0;
}

// Reads a NUL-terminated string of at most kCabMaxName bytes, byte by byte.
bool ReadCabString(IZemInStream* s, char* out) {
  for (uint32_t i = 0; i <= kCabMaxName; ++i) {
    if (!s->Read(out + i, 1)) return false;
    if (out[i] == 0) return true;
  }
  return false;
}

}  // namespace

size_t FindVolumeDigits(const char16_t* name) {
  if (!name) return 0;
  size_t len = ZemWcsLen(name);
  size_t i = len;
  while (i > 0 && !IsDigit(name[i - 1])) --i;
  if (i == 0) return 0;
  const size_t found = i - 1;
  size_t j = found;
  while (j > 0 && IsDigit(name[j - 1])) --j;
  // j is the first digit of the group; scan on before it.
  while (j > 0) {
    --j;
    if (name[j] == u'.') return found;
    if (IsDigit(name[j])) {
      for (size_t k = 0; k < j; ++k)
        if (name[k] == u'.') return j;
      return found;
    }
  }
  return found;
}

bool ZemVolumeNamer::Init(uint32_t scheme, const char16_t* path) {
  if (!path) return false;
  length_ = ZemWcsLen(path);
  if (length_ < kMinPathLength) return false;
  scheme_ = scheme;
  capacity_ = length_ + kBufferSlack > kMinBuffer ? length_ + kBufferSlack : kMinBuffer;
  path_.Copy(path);
  buffer_.reset(new (std::nothrow) char16_t[capacity_]);
  if (!path_.OwnsMemory() || !buffer_) return false;
  std::memcpy(buffer_.get(), path, (length_ + 1) * sizeof(char16_t));

  char16_t ch = path[length_ - 3];
  if (scheme == kZemVolRarOld) {
    if (ch == u'e') ch = u'r';
    if (ch == u'E') ch = u'R';
  } else if (scheme == kZemVolSplitZip) {
    if (ch == u'j' || ch == u'l') ch = u'z';
    if (ch == u'J' || ch == u'L') ch = u'Z';
  } else if (scheme == kZemVolSplitZipx) {
    if (ch == u'i') ch = u'x';
    if (ch == u'I') ch = u'X';
  }
  letter_ = ch;

  hasDot_ = false;
  for (size_t i = length_; i-- > 0;)
    if (path[i] == u'.') {
      hasDot_ = true;
      lastDot_ = i;
      break;
    }

  if (scheme == kZemVolRarParts || scheme == kZemVolRar5Parts) {
    const size_t nameStart = static_cast<size_t>(FileNamePart(path) - path);
    // A path that ends in a separator has no file name to number: no field,
    // and Build forms no name (the digit would overwrite the terminator).
    if (nameStart >= length_) {
      fieldStart_ = fieldWidth_ = 0;
      return true;
    }
    size_t last = nameStart + FindVolumeDigits(path + nameStart);
    size_t start = last;
    while (start > nameStart && path[start - 1] == u'0') --start;
    fieldStart_ = start;
    fieldWidth_ = last - start + 1;
  }
  return true;
}

bool ZemVolumeNamer::PutAt(size_t at, const char16_t* a, const char16_t* b, const char16_t* c) {
  size_t na = ZemWcsLen(a), nb = ZemWcsLen(b), nc = ZemWcsLen(c);
  if (at > length_ || at + na + nb + nc + 1 > capacity_) return false;
  std::memcpy(buffer_.get(), path_.c_str(), at * sizeof(char16_t));
  char16_t* p = buffer_.get() + at;
  std::memcpy(p, a, na * sizeof(char16_t));
  if (nb) std::memcpy(p + na, b, nb * sizeof(char16_t));
  if (nc) std::memcpy(p + na + nb, c, nc * sizeof(char16_t));
  p[na + nb + nc] = 0;
  return true;
}

bool ZemVolumeNamer::Build(uint32_t n) {
  if (!buffer_) return false;
  char16_t num[12];
  const size_t last3 = length_ - 3;
  const size_t last2 = length_ - 2;
  const char16_t* ext = hasDot_ ? path_.c_str() + lastDot_ : u"";
  switch (scheme_) {
    case kZemVolNumbered:
      Decimal(n, 3, num);
      return PutAt(last3, num);
    case kZemVolSplitZip:
    case kZemVolSplitZipx:
    case kZemVolArj: {
      const char16_t letter[2] = {letter_, 0};
      Decimal(n, 2, num);
      return PutAt(last3, letter, num);
    }
    case kZemVolAlz:
    case kZemVolRarOld:
    case kZemVolIsz: {
      // Two digits per letter: X.a00 ... X.a99, then X.b00.
      const char16_t letter[2] = {static_cast<char16_t>(letter_ + n / 100), 0};
      Decimal(n % 100, 2, num);
      return PutAt(last3, letter, num);
    }
    case kZemVolEgg: {
      if (!hasDot_ || lastDot_ < 1) return false;
      Decimal(n, 1, num);
      if (!PutAt(lastDot_ - 1, num, u".egg")) return false;
      if (IsExistingFile(buffer_.get())) return true;
      return PutAt(lastDot_ - 1, num, ext);
    }
    case kZemVolRarParts:
    case kZemVolRar5Parts: {
      if (fieldWidth_ == 0 || !PutAt(length_, u"")) return false;
      // n zero-padded to the field's width; only its last digits when it is
      // longer.
      uint32_t v = n;
      for (size_t i = fieldWidth_; i-- > 0;) {
        buffer_[fieldStart_ + i] = static_cast<char16_t>(u'0' + v % 10);
        v /= 10;
      }
      char16_t* tail = buffer_.get() + length_ - 4;
      if (std::memcmp(tail, u".exe", 4 * sizeof(char16_t)) == 0)
        std::memcpy(tail, u".rar", 4 * sizeof(char16_t));
      else if (std::memcmp(tail, u".EXE", 4 * sizeof(char16_t)) == 0)
        std::memcpy(tail, u".RAR", 4 * sizeof(char16_t));
      return true;
    }
    case kZemVolFileListSfx:
      Decimal(n + 1, 3, num);
      return PutAt(last3, num);
    case kZemVolSfx:
    case kZemVolIszI00:
      Decimal(n, 2, num);
      return PutAt(last2, num);
    case kZemVolIszPart2:
      if (!hasDot_ || lastDot_ < 2) return false;
      Decimal(n + 1, 2, num);
      return PutAt(lastDot_ - 2, num, ext);
    case kZemVolIszPart3:
      if (!hasDot_ || lastDot_ < 3) return false;
      Decimal(n + 1, 3, num);
      return PutAt(lastDot_ - 3, num, ext);
    default:
      return false;
  }
}

bool ZemVolumeNamer::BuildCabinet(IZemInStream* volume, uint32_t codePage) {
  if (!buffer_) return false;
  if (CabNextName(volume, codePage, buffer_.get(), capacity_)) return true;
  buffer_[0] = 0;
  return false;
}

bool CabNextName(IZemInStream* volume, uint32_t codePage, char16_t* candidate, size_t capacity) {
  if (!volume || !candidate || capacity == 0) return false;
  uint8_t header[kCabHeaderSize];
  if (volume->Seek(0, zos::kSeekBegin) != 0 || !volume->Read(header, sizeof(header))) return false;
  const uint16_t flags = ZemLe16(header + kCabFlagsOffset);
  if (!(flags & kCabNextCabinet)) return false;
  if (flags & kCabReserved) {
    // Sizes of the reserved areas: the header's own (16 bits), then one byte
    // each for folders and data blocks; only the header's area follows here.
    uint8_t reserve[4];
    if (!volume->Read(reserve, sizeof(reserve))) return false;
    const int64_t skip = ZemLe16(reserve);
    const int64_t at = volume->GetPosition() + skip;
    if (volume->Seek(skip, zos::kSeekCurrent) != at) return false;
  }
  char text[kCabMaxName + 1];
  if (flags & kCabPrevCabinet) {
    if (!ReadCabString(volume, text) || !ReadCabString(volume, text)) return false;
  }
  char disk[kCabMaxName + 1];
  if (!ReadCabString(volume, text) || !ReadCabString(volume, disk)) return false;
  ZemWideString name;
  name.Adopt(BytesToWide(text, codePage));
  if (!name.OwnsMemory()) return false;
  const size_t at = static_cast<size_t>(FileNamePart(candidate) - candidate);
  if (at >= capacity) return false;
  size_t n = name.Length();
  if (at + n + 1 > capacity) n = capacity - at - 1;
  std::memcpy(candidate + at, name.c_str(), n * sizeof(char16_t));
  candidate[at + n] = 0;
  return true;
}

int64_t CabTrailer(IZemInStream* volume) {
  if (!volume) return 0;
  uint8_t header[kCabHeaderSize];
  if (volume->Seek(0, zos::kSeekBegin) != 0 || !volume->Read(header, sizeof(header))) return 0;
  int64_t size = volume->GetSize();
  if (size > kMaxCabSize) size = kMaxCabSize;
  return size - static_cast<int64_t>(ZemLe32(header + kCabSizeOffset));
}

bool HasOldRarContinuation(const char16_t* path) {
  if (!path) return false;
  const size_t n = ZemWcsLen(path);
  if (n < 3) return false;
  ZemWideString copy;
  if (!copy.Copy(path)) return false;
  copy[n - 2] = u'0';
  copy[n - 1] = u'0';
  if (IsExistingFile(copy.c_str())) return true;
  copy[n - 3] = u'r';
  if (IsExistingFile(copy.c_str())) return true;
  copy[n - 3] = u'R';
  return IsExistingFile(copy.c_str());
}
