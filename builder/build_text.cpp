// build_text.cpp - UTF-8 and UTF-16 conversions and the wording of system errors
#include "builder/build_text.h"

#include "platform/os.h"

bool WideToUtf8Strict(const std::u16string& s, std::string* out) {
  out->clear();
  out->reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    uint32_t c = s[i];
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 >= s.size() || s[i + 1] < 0xDC00 || s[i + 1] > 0xDFFF) return false;
      c = 0x10000 + ((c - 0xD800) << 10) + (s[++i] - 0xDC00);
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      return false;
    }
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

bool Utf8ToWideStrict(const std::string& text, std::u16string* out) {
  out->clear();
  if (text.empty()) return true;
  if (text.find('\0') != std::string::npos) return false;
  const int n = zos::MultiByteToWideChar(zos::kCpUtf8, zos::kMbErrInvalidChars, text.data(),
                                         static_cast<int>(text.size()), nullptr, 0);
  if (n <= 0) return false;
  out->resize(static_cast<size_t>(n));
  return zos::MultiByteToWideChar(zos::kCpUtf8, zos::kMbErrInvalidChars, text.data(),
                                  static_cast<int>(text.size()), &(*out)[0], n) == n;
}

std::string ZemUtf8(const std::u16string& s) {
  std::u16string shown(s);
  for (size_t i = 0; i < shown.size(); ++i) {
    const char16_t c = shown[i];
    const bool high = c >= 0xD800 && c <= 0xDBFF, low = c >= 0xDC00 && c <= 0xDFFF;
    if (high && i + 1 < shown.size() && shown[i + 1] >= 0xDC00 && shown[i + 1] <= 0xDFFF)
      ++i;
    else if (high || low)
      shown[i] = 0xFFFD;
  }
  std::string out;
  WideToUtf8Strict(shown, &out);
  return out;
}

std::string ZemQuoted(const std::u16string& s) { return "'" + ZemUtf8(s) + "'"; }

std::string ZemSystemErrorText(uint32_t code) {
  switch (code) {
    case zos::kErrFileNotFound:
      return "not found";
    case zos::kErrPathNotFound:
      return "folder not found";
    case zos::kErrAccessDenied:
      return "access denied";
    case zos::kErrSharingViolation:
    case zos::kErrLockViolation:
      return "in use by another program";
    case zos::kErrDiskFull:
      return "disk full";
    case zos::kErrFilenameExcedRange:
      return "path too long";
    case zos::kErrInvalidHandle:
      return "not a file (a device?)";
    default:
      return "system error " + std::to_string(code);
  }
}

bool ZemIsExeName(const std::u16string& p) {
  const size_t n = p.size();
  return n > 4 && p[n - 4] == u'.' && (p[n - 3] | 0x20) == u'e' && (p[n - 2] | 0x20) == u'x' &&
         (p[n - 1] | 0x20) == u'e';
}
