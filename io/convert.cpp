// convert.cpp - text and time conversions
#include "io/convert.h"

#include <cstring>
#include <new>

// Converts byte text to UTF-16 and back, converts times between DOS, FILETIME and Unix seconds,
// scans and edits NUL-terminated text, and does the memory handling of ZemWideString. The free
// functions share no state. In the string, text_ points either to kEmpty, whose address marks a
// string without memory, or to a block of its own with room for at least length_ characters and a
// NUL. Assign and Append put a new block in place of the old one, and Clear wipes and frees a
// block before Forget points back to kEmpty.
const char16_t ZemWideString::kEmpty[1] = {0};

size_t ZemWcsLen(const char16_t* s) {
  size_t n = 0;
  if (s)
    while (s[n]) ++n;
  return n;
}

char16_t* ZemWcsDup(const char16_t* s) {
  if (!s) return nullptr;
  size_t n = ZemWcsLen(s);
  auto* r = new (std::nothrow) char16_t[n + 1];
  if (r) std::memcpy(r, s, (n + 1) * sizeof(char16_t));
  return r;
}

// Neither text may be null. The loop needs no test for the end of b: its NUL differs from a
// non-zero *a and stops it.
int ZemWcsCmp(const char16_t* a, const char16_t* b) {
  while (*a && *a == *b) ++a, ++b;
  return static_cast<int>(*a) - static_cast<int>(*b);
}

int ZemWcsICmpAscii(const char16_t* a, const char16_t* b) {
  while (*a && ZemUpperAscii(*a) == ZemUpperAscii(*b)) ++a, ++b;
  return static_cast<int>(ZemUpperAscii(*a)) - static_cast<int>(ZemUpperAscii(*b));
}

char16_t* BytesToWide(const char* text, uint32_t codePage) {
  if (!text) return nullptr;
  size_t len = std::strlen(text);
  if (len + 1 > 0x7FFFFFFF) return nullptr;
  auto* buf = new (std::nothrow) char16_t[len + 1];
  if (!buf) return nullptr;
  int cap = static_cast<int>(len + 1);
  // The length -1 has the NUL converted too, and the scan for '?' below needs it to stop.
  if (zos::MultiByteToWideChar(codePage, 0, text, -1, buf, cap) == 0) {
    delete[] buf;
    return nullptr;
  }
  if (codePage == zos::kCpGb18030) {
    // GB18030 decoding marks what it cannot read with '?': such names were
    // usually written as GBK, so they are decoded again that way.
    bool question = false;
    for (char16_t* p = buf; *p; ++p)
      if (*p == u'?') {
        question = true;
        break;
      }
    // The second decoding overwrites the first in buf. A '?' that really stood in the text leads
    // here as well.
    if (question && zos::MultiByteToWideChar(zos::kCpGbk, 0, text, -1, buf, cap) == 0) {
      delete[] buf;
      return nullptr;
    }
  }
  return buf;
}

char* WideToBytes(const char16_t* text, uint32_t codePage) {
  if (!text) return nullptr;
  size_t n = ZemWcsLen(text);
  // Three bytes per UTF-16 unit are enough for UTF-8, where a surrogate pair takes four bytes for
  // two units. The size must also fit the int it is passed as.
  if (3 * n + 1 > 0x7FFFFFFF) return nullptr;
  auto* buf = new (std::nothrow) char[3 * n + 1];
  if (!buf) return nullptr;
  if (zos::WideCharToMultiByte(codePage, 0, text, -1, buf, static_cast<int>(3 * n + 1)) == 0) {
    delete[] buf;
    return nullptr;
  }
  return buf;
}

int64_t DosTimeToUnix(uint32_t t) {
  if (t == 0) return 0;
  zos::CalendarTime c{};
  // Seconds are stored halved: a field of 15 means 30.
  c.second = static_cast<int>(t & 0x1F) * 2;
  int minute = static_cast<int>((t >> 5) & 0x3F);
  c.minute = minute > 59 ? 59 : minute;
  c.hour = static_cast<int>((t >> 11) & 0x1F);
  c.day = static_cast<int>((t >> 16) & 0x1F);
  // Calendar months start at 0: a field of 3 gives 2, and a field of 0 gives -1, which is carried
  // into the December before.
  c.month = static_cast<int>((t >> 21) & 0x0F) - 1;
  c.year = 80 + static_cast<int>(t >> 25);  // years since 1900
  c.isDst = -1;
  return zos::MakeLocalTime(&c);
}

int64_t FileTimeToUnix(const zos::FileTime& ft) {
  zos::CalendarTime c{};
  zos::FileTimeToLocalCalendar(ft, &c);
  c.yearday = -1;
  c.isDst = -1;
  return zos::MakeLocalTime(&c);
}

zos::FileTime UnixToFileTime(int64_t t) {
  // Zero stands for no time. The zero high half makes IsTimePresent false, so ApplyFileTimes skips
  // it.
  if (t == 0) return zos::FileTime{0, 0};
  return zos::FileTimeFromUnix(t);
}

bool ApplyFileTimes(const ZemFileTimes& times, zos::FileHandle h) {
  const zos::FileTime* w = IsTimePresent(times.lastWrite) ? &times.lastWrite : nullptr;
  const zos::FileTime* c = IsTimePresent(times.creation) ? &times.creation : nullptr;
  const zos::FileTime* a = IsTimePresent(times.lastAccess) ? &times.lastAccess : nullptr;
  if (!w && !c && !a) return true;
  // The order here is creation, access, write, unlike the members of ZemFileTimes. A null pointer
  // leaves that time of the file as it is.
  return zos::SetFileTime(h, c, a, w);
}

const char16_t* FindDotFromEnd(const char16_t* text, int n) {
  if (!text || !*text || n < 1) return nullptr;
  size_t len = ZemWcsLen(text);
  // n goes down only at a dot. For "a.tar.gz" and n = 2, the dot at 5 leaves 1 and the dot at 1
  // leaves 0, so ".tar.gz" is returned.
  for (size_t i = len; i-- > 0;) {
    if (text[i] == u'.' && --n == 0) return text + i;
  }
  return nullptr;
}

const char16_t* FileNamePart(const char16_t* text) {
  if (!text) return nullptr;
  const char16_t* part = text;
  for (const char16_t* p = text; *p; ++p)
    if (*p == u'\\' || *p == u'/') part = p + 1;
  return part;
}

bool AppendBackslash(char16_t* text) {
  if (!text) return false;
  size_t n = ZemWcsLen(text);
  if (n == 0 || text[n - 1] != u'\\') {
    text[n] = u'\\';
    text[n + 1] = 0;
  }
  return true;
}

void TrimLineEnd(char* text) {
  if (!text) return;
  size_t n = std::strlen(text);
  while (n > 0 && (text[n - 1] == '\n' || text[n - 1] == '\r' || text[n - 1] == ' ')) text[--n] = 0;
}

char LastChar(const char* text) {
  if (!text || !*text) return 0;
  return text[std::strlen(text) - 1];
}

bool ZemWideString::Assign(const char16_t* text) { return Assign(text, ZemWcsLen(text)); }

bool ZemWideString::Assign(const char16_t* text, size_t length) {
  if (!text || length == 0) {
    Clear();
    return true;
  }
  return Own(text, length);
}

bool ZemWideString::Own(const char16_t* text, size_t length) {
  // The old text is freed at the end: text may point into it.
  const ZemWideString old(static_cast<ZemWideString&&>(*this));
  // The move has left this string empty, so the Clear inside Allocate cannot free the source text.
  char16_t* p = text ? Allocate(length) : nullptr;
  if (p) std::memcpy(p, text, length * sizeof(char16_t));
  return p != nullptr;
}

char16_t* ZemWideString::Allocate(size_t length) {
  Clear();
  auto* p = new (std::nothrow) char16_t[length + 1];
  if (!p) return nullptr;
  p[length] = 0;
  text_ = p;
  length_ = length;
  return p;
}

bool ZemWideString::Append(const char16_t* text) { return Append(text, ZemWcsLen(text)); }

bool ZemWideString::Append(const char16_t* text, size_t length) {
  if (!text || length == 0) return true;
  // A new buffer of the length needed plus one, filled before the old one
  // goes: text may point into it.
  const size_t n = length_ + length;
  auto* p = new (std::nothrow) char16_t[n + 1];
  if (!p) return false;
  std::memcpy(p, text_, length_ * sizeof(char16_t));
  std::memcpy(p + length_, text, length * sizeof(char16_t));
  p[n] = 0;
  // Clear also sets length_ to 0, so both copies and n have to come before it.
  Clear();
  text_ = p;
  length_ = n;
  return true;
}

bool ZemWideString::AppendSeparator() {
  if (length_ > 0 && (text_[length_ - 1] == u'\\' || text_[length_ - 1] == u'/')) return true;
  return Append(u"\\", 1);
}

ZemWideString& ZemWideString::operator=(ZemWideString&& other) noexcept {
  Clear();
  text_ = other.text_;
  length_ = other.length_;
  other.Forget();
  return *this;
}

void ZemWideString::Adopt(char16_t* text) {
  Clear();
  if (!text) return;
  text_ = text;
  length_ = ZemWcsLen(text);
}

void ZemWideString::Truncate(size_t length) {
  if (length >= length_) return;
  // Wiped now: Clear wipes the length that is left and the NUL.
  ZemSecureZero(text_ + length, (length_ - length) * sizeof(char16_t));
  // No NUL has to be written: the wipe has zeroed text_[length].
  length_ = length;
}

void ZemWideString::Clear() {
  if (OwnsMemory()) {
    ZemSecureZero(text_, (length_ + 1) * sizeof(char16_t));
    delete[] text_;
  }
  Forget();
}
