// codepage_posix.cpp - MultiByteToWideChar and WideCharToMultiByte on Linux
//
// UTF-8 and code page 1252 (what "ANSI" means here) are converted by hand;
// every other code page goes through glibc's iconv. With flags 0 the results
// follow Windows: an invalid UTF-8 sequence becomes U+FFFD, an invalid byte of
// another code page becomes '?', a character a code page cannot hold becomes
// '?'. Code page 0 is 1252 and code page 1 (OEM) is 437, as on a Western
// Windows installation.
#include <errno.h>
#include <iconv.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "platform/os.h"
#include "platform/posix/posix_path.h"

namespace zos {

namespace {

// Each direction runs in two layers: a public function turns bad_alloc into an error, and an
// OrThrow body does the work. The body checks its arguments, lets Classify pick a converter,
// builds the whole result in a C++ string and only then compares it with the caller's buffer, so a
// failed call leaves dst untouched and a dstLen of 0 simply returns the size needed. Failure is a
// return of 0 with the reason in SetLastError. The posix_path functions reuse the UTF-8 encoder to
// turn UTF-16 paths into the form the POSIX calls take.
constexpr char16_t kReplacement = 0xFFFD;

// Code page 1252, bytes 0x80 to 0x9F; the five bytes Windows leaves undefined
// map to the control characters of the same value, as MultiByteToWideChar does.
const char16_t kCp1252High[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                  0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                  0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                  0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// What a code page number stands for here.
enum class Cp { Utf8, Cp1252, Iconv, Unsupported };

// iconvName is set only together with Cp::Iconv and may then point into nameBuf, so the caller's
// buffer has to live as long as the name is in use.
Cp Classify(uint32_t cp, const char** iconvName, char* nameBuf, size_t nameBufSize) {
  switch (cp) {
    case kCpUtf8:
      return Cp::Utf8;
    case kCpAnsi:
    case 1252:
      return Cp::Cp1252;
    case kCpOem:
    case 437:
      *iconvName = "IBM437";
      return Cp::Iconv;
    case kCpGbk:
      *iconvName = "CP936";
      return Cp::Iconv;
    case kCpGb18030:
      *iconvName = "GB18030";
      return Cp::Iconv;
    case 949:
      *iconvName = "CP949";
      return Cp::Iconv;
    case 950:
      *iconvName = "BIG5";
      return Cp::Iconv;
    case 932:
      *iconvName = "CP932";
      return Cp::Iconv;
    case 20127:
      *iconvName = "ASCII";
      return Cp::Iconv;
    case 28591:
      *iconvName = "ISO-8859-1";
      return Cp::Iconv;
    case 20866:
      *iconvName = "KOI8-R";
      return Cp::Iconv;
    case kCpUtf7:
    case 65002:  // not a code page: Windows fails it
    case 2:      // CP_MACCP and CP_THREAD_ACP have no fixed meaning here
    case 3:
    case 42:
    case 1200:
    case 1201:
      return Cp::Unsupported;
    default:
      if (cp >= 37 && cp < 65000) {
        // 1251 becomes "CP1251"; whether glibc knows such a name shows only at iconv_open. The
        // longest result, "CP64999", takes 8 bytes with its NUL.
        std::snprintf(nameBuf, nameBufSize, "CP%u", cp);
        *iconvName = nameBuf;
        return Cp::Iconv;
      }
      return Cp::Unsupported;
  }
}

// U+1F600 less 0x10000 is 0xF600: its upper ten bits give 0xD83D, its lower ten 0xDE00. The caller
// must already have ruled out surrogates and values above 0x10FFFF.
void AppendCodePoint(std::u16string* out, uint32_t c) {
  if (c >= 0x10000) {
    c -= 0x10000;
    out->push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
    out->push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
  } else {
    out->push_back(static_cast<char16_t>(c));
  }
}

// Decodes UTF-8; false on an invalid sequence when strict.
bool DecodeUtf8(const unsigned char* s, size_t n, bool strict, std::u16string* out) {
  size_t i = 0;
  while (i < n) {
    unsigned char b = s[i];
    if (b < 0x80) {
      out->push_back(b);
      ++i;
      continue;
    }
    size_t len;
    // min is the smallest code point that needs this length; anything below it is an overlong form
    // and is refused further down.
    uint32_t c, min;
    // 0xC0 and 0xC1 could only begin overlong forms of ASCII, and 0xF5 upward only values above
    // 0x10FFFF, so they count as invalid here, just like a stray continuation byte.
    if (b >= 0xC2 && b <= 0xDF) {
      len = 2, c = b & 0x1F, min = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
      len = 3, c = b & 0x0F, min = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
      len = 4, c = b & 0x07, min = 0x10000;
    } else {
      if (strict) return false;
      out->push_back(kReplacement);
      ++i;
      continue;
    }
    size_t k = 1;
    // Ends early at the end of the input or at the first byte that is no continuation; k then
    // tells how many bytes belonged together.
    for (; k < len && i + k < n; ++k) {
      unsigned char t = s[i + k];
      if ((t & 0xC0) != 0x80) break;
      c = (c << 6) | (t & 0x3F);
    }
    if (k < len || c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
      if (strict) return false;
      // The maximal valid prefix is replaced by one U+FFFD, as Windows does.
      out->push_back(kReplacement);
      // E2 82 41 stops with k = 2, so one U+FFFD covers two bytes and 41 is read again as 'A'. ED
      // A0 80 is complete but decodes to the surrogate 0xD800, so i moves by 1 and its three bytes
      // give three U+FFFD.
      i += (k > 1 && k < len) ? k : 1;
      continue;
    }
    AppendCodePoint(out, c);
    i += len;
  }
  return true;
}

// False for an unpaired surrogate when strict; otherwise it becomes U+FFFD.
bool EncodeUtf8(const char16_t* s, size_t n, std::string* out, bool strict = false) {
  for (size_t i = 0; i < n; ++i) {
    uint32_t c = s[i];
    // The test of i + 1 keeps the look-ahead inside the text; a high surrogate in last place falls
    // through to the lone case.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      // 0xD83D 0xDE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
      c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      if (strict) return false;
      c = kReplacement;  // a lone surrogate has no UTF-8 form
    }
    // Each continuation byte carries six bits and the lead byte the rest: U+20AC becomes E2 82 AC.
    if (c < 0x80) {
      out->push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out->push_back(static_cast<char>(0xC0 | (c >> 6)));
      out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out->push_back(static_cast<char>(0xE0 | (c >> 12)));
      out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out->push_back(static_cast<char>(0xF0 | (c >> 18)));
      out->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return true;
}

// False means either that iconv has no converter of this name or, when strict, that a sequence was
// invalid. Units decoded before the failure stay in out, so the caller must discard it.
bool DecodeIconv(const char* name, const unsigned char* s, size_t n, bool strict, std::u16string* out) {
  // With the byte order named, iconv writes no byte order mark, and the low byte comes first, as
  // the loop below expects.
  iconv_t cd = ::iconv_open("UTF-16LE", name);
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  char* in = const_cast<char*>(reinterpret_cast<const char*>(s));
  size_t inLeft = n;
  char buf[1024];
  bool ok = true;
  while (inLeft > 0) {
    char* o = buf;
    size_t oLeft = sizeof(buf);
    size_t r = ::iconv(cd, &in, &inLeft, &o, &oLeft);
    for (char* p = buf; p + 1 < o; p += 2)
      out->push_back(
          static_cast<char16_t>(static_cast<unsigned char>(p[0]) | (static_cast<unsigned char>(p[1]) << 8)));
    if (r == static_cast<size_t>(-1)) {
      // E2BIG only means that buf is full. Its units are already in out and iconv has advanced in
      // and inLeft, so the next round carries on from there.
      if (errno == E2BIG) continue;
      if (strict) {
        ok = false;
        break;
      }
      out->push_back(u'?');  // EILSEQ or an incomplete sequence at the end
      // Giving up one byte each time guarantees progress, so the loop ends even when nothing in
      // the input is valid.
      ++in;
      --inLeft;
      ::iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
  }
  ::iconv_close(cd);
  return ok;
}

bool EncodeIconv(const char* name, const char16_t* s, size_t n, std::string* out) {
  iconv_t cd = ::iconv_open(name, "UTF-16LE");
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  std::string le;
  le.reserve(n * 2);
  // Writing the low byte first by hand matches the UTF-16LE named above, whatever the byte order
  // of the machine.
  for (size_t i = 0; i < n; ++i) {
    le.push_back(static_cast<char>(s[i] & 0xFF));
    le.push_back(static_cast<char>(s[i] >> 8));
  }
  char* in = &le[0];
  size_t inLeft = le.size();
  char buf[1024];
  while (inLeft > 0) {
    char* o = buf;
    size_t oLeft = sizeof(buf);
    size_t r = ::iconv(cd, &in, &inLeft, &o, &oLeft);
    // Output made before an error is kept first, so that a '?' added afterwards lands in its right
    // place.
    out->append(buf, static_cast<size_t>(o - buf));
    if (r == static_cast<size_t>(-1)) {
      if (errno == E2BIG) continue;
      // A character the code page cannot hold becomes the default character.
      out->push_back('?');
      size_t skip = 2;
      if (inLeft >= 4) {
        unsigned hi = static_cast<unsigned char>(in[0]) | (static_cast<unsigned char>(in[1]) << 8);
        if (hi >= 0xD800 && hi <= 0xDBFF) skip = 4;
      }
      // inLeft is unsigned: taking off more than is left would wrap it and keep the loop running
      // past the end.
      if (skip > inLeft) skip = inLeft;
      in += skip;
      inLeft -= skip;
      ::iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
  }
  ::iconv_close(cd);
  return true;
}

}  // namespace

namespace {

// A srcLen of -1 takes in the terminating NUL, so "A" yields 2; with an explicit length no
// terminator is added. The result counts UTF-16 units, not bytes.
int MultiByteToWideCharOrThrow(uint32_t codePage, uint32_t flags, const char* src, int srcLen, char16_t* dst,
                               int dstLen) {
  if (!src || srcLen == 0 || srcLen < -1 || dstLen < 0 || (dstLen > 0 && !dst)) {
    SetLastError(kErrInvalidParameter);
    return 0;
  }
  size_t n = srcLen == -1 ? std::strlen(src) + 1 : static_cast<size_t>(srcLen);
  const auto* s = reinterpret_cast<const unsigned char*>(src);
  bool strict = (flags & kMbErrInvalidChars) != 0;
  const char* iconvName = nullptr;
  char nameBuf[16];
  std::u16string w;
  // Enough for the two converters written here: no byte gives more than one unit, and a four-byte
  // UTF-8 sequence gives two.
  w.reserve(n);
  switch (Classify(codePage, &iconvName, nameBuf, sizeof(nameBuf))) {
    case Cp::Utf8:
      if (!DecodeUtf8(s, n, strict, &w)) {
        SetLastError(kErrNoUnicodeTranslation);
        return 0;
      }
      break;
    case Cp::Cp1252:
      // Every byte has a mapping, so strict changes nothing here: 0x80 becomes 0x20AC, while 0xE9
      // stays 0xE9.
      for (size_t i = 0; i < n; ++i)
        w.push_back(s[i] >= 0x80 && s[i] < 0xA0 ? kCp1252High[s[i] - 0x80] : s[i]);
      break;
    case Cp::Iconv:
      if (!DecodeIconv(iconvName, s, n, strict, &w)) {
        SetLastError(strict ? kErrNoUnicodeTranslation : kErrInvalidParameter);
        return 0;
      }
      break;
    case Cp::Unsupported:
      SetLastError(kErrInvalidParameter);
      return 0;
  }
  // 0 is the failure value, so an empty result has to be reported as an error and not as a size.
  if (w.empty()) {
    SetLastError(kErrNoUnicodeTranslation);
    return 0;
  }
  if (dstLen == 0) return static_cast<int>(w.size());
  if (w.size() > static_cast<size_t>(dstLen)) {
    SetLastError(kErrInsufficientBuffer);
    return 0;
  }
  std::memcpy(dst, w.data(), w.size() * sizeof(char16_t));
  return static_cast<int>(w.size());
}

// The result counts bytes, including the NUL when srcLen is -1. Of the flags only
// kWcErrInvalidChars is looked at, and only for UTF-8.
int WideCharToMultiByteOrThrow(uint32_t codePage, uint32_t flags, const char16_t* src, int srcLen, char* dst,
                               int dstLen) {
  if (!src || srcLen == 0 || srcLen < -1 || dstLen < 0 || (dstLen > 0 && !dst)) {
    SetLastError(kErrInvalidParameter);
    return 0;
  }
  size_t n = 0;
  if (srcLen == -1) {
    while (src[n]) ++n;
    ++n;
  } else {
    n = static_cast<size_t>(srcLen);
  }
  const char* iconvName = nullptr;
  char nameBuf[16];
  std::string b;
  // Just an estimate to save reallocations; one unit can take three bytes in UTF-8, and the string
  // then grows.
  b.reserve(n * 2);
  switch (Classify(codePage, &iconvName, nameBuf, sizeof(nameBuf))) {
    case Cp::Utf8:
      if (!EncodeUtf8(src, n, &b, (flags & kWcErrInvalidChars) != 0)) {
        SetLastError(kErrNoUnicodeTranslation);
        return 0;
      }
      break;
    case Cp::Cp1252:
      for (size_t i = 0; i < n; ++i) {
        char16_t c = src[i];
        if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
          b.push_back(static_cast<char>(c));
          continue;
        }
        char mapped = '?';
        // The index gives the byte: 0x20AC at 0 becomes 0x80, 0x2122 at 25 becomes 0x99.
        // Surrogates are not in the table and keep the '?'.
        for (int k = 0; k < 32; ++k) {
          if (kCp1252High[k] == c) {
            mapped = static_cast<char>(0x80 + k);
            break;
          }
        }
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && src[i + 1] >= 0xDC00 && src[i + 1] <= 0xDFFF)
          ++i;  // one default character for the whole pair
        b.push_back(mapped);
      }
      break;
    case Cp::Iconv:
      if (!EncodeIconv(iconvName, src, n, &b)) {
        SetLastError(kErrInvalidParameter);
        return 0;
      }
      break;
    case Cp::Unsupported:
      SetLastError(kErrInvalidParameter);
      return 0;
  }
  if (dstLen == 0) return static_cast<int>(b.size());
  if (b.size() > static_cast<size_t>(dstLen)) {
    SetLastError(kErrInsufficientBuffer);
    return 0;
  }
  std::memcpy(dst, b.data(), b.size());
  return static_cast<int>(b.size());
}

}  // namespace

// The conversions work in strings of the C++ library; memory running out
// there is the Win32 failure (ERROR_NOT_ENOUGH_MEMORY), not an exception
// through callers that expect none.
int MultiByteToWideChar(uint32_t codePage, uint32_t flags, const char* src, int srcLen, char16_t* dst,
                        int dstLen) {
  try {
    return MultiByteToWideCharOrThrow(codePage, flags, src, srcLen, dst, dstLen);
  } catch (const std::bad_alloc&) {
    SetLastError(kErrNotEnoughMemory);
    return 0;
  }
}

int WideCharToMultiByte(uint32_t codePage, uint32_t flags, const char16_t* src, int srcLen, char* dst,
                        int dstLen) {
  try {
    return WideCharToMultiByteOrThrow(codePage, flags, src, srcLen, dst, dstLen);
  } catch (const std::bad_alloc&) {
    SetLastError(kErrNotEnoughMemory);
    return 0;
  }
}

namespace posix_path {

// The result leaves out the terminating NUL. A null text returns false without setting the last
// error.
bool ToUtf8(const char16_t* text, std::string* out) {
  if (!text) return false;
  size_t n = 0;
  while (text[n]) ++n;
  try {
    out->clear();
    // The return value can be ignored: without strict, a lone surrogate becomes U+FFFD and the
    // encoder returns true.
    EncodeUtf8(text, n, out);
  } catch (const std::bad_alloc&) {
    SetLastError(kErrNotEnoughMemory);
    return false;
  }
  return true;
}

// path must not be null. "\\?\C:\a" becomes "C:/a", and "\\?\UNC\srv\x" becomes "//srv/x".
std::string NarrowToNative(const char* path) {
  std::string p(path);
  // The longer prefix has to be tested first, since the shorter one matches it too and would leave
  // "UNC\" in the path.
  if (p.compare(0, 8, "\\\\?\\UNC\\") == 0)
    p = "\\\\" + p.substr(8);
  else if (p.compare(0, 4, "\\\\?\\") == 0)
    p = p.substr(4);
  // Comes after the prefix tests, which look for backslashes.
  for (char& c : p)
    if (c == '\\') c = '/';
  return p;
}

// Works on a local string, so *out keeps its old value when the conversion fails.
bool ToNative(const char16_t* path, std::string* out) {
  std::string utf8;
  if (!ToUtf8(path, &utf8)) return false;
  try {
    *out = NarrowToNative(utf8.c_str());
  } catch (const std::bad_alloc&) {
    SetLastError(kErrNotEnoughMemory);
    return false;
  }
  return true;
}

}  // namespace posix_path

}  // namespace zos
