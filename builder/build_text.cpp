// build_text.cpp - UTF-8 and UTF-16 conversions and the wording of system errors
#include "builder/build_text.h"

#include "platform/os.h"

namespace {

// Converts text between UTF-16 and UTF-8 and words messages about paths and system errors. Both
// directions call the system's converter twice, first without a buffer to learn the length, then
// to fill a string of that length; a different second count is a failure. The strict functions
// pass failures on, while the message helpers use the lenient conversion and ignore its result.
bool ToUtf8(const std::u16string& s, uint32_t flags, std::string* out) {
  out->clear();
  if (s.empty()) return true;
  const int n =
      zos::WideCharToMultiByte(zos::kCpUtf8, flags, s.data(), static_cast<int>(s.size()), nullptr, 0);
  if (n <= 0) return false;
  out->resize(static_cast<size_t>(n));
  return zos::WideCharToMultiByte(zos::kCpUtf8, flags, s.data(), static_cast<int>(s.size()), &(*out)[0], n) ==
         n;
}

}  // namespace

bool WideToUtf8Strict(const std::u16string& s, std::string* out) {
  return ToUtf8(s, zos::kWcErrInvalidChars, out);
}

bool Utf8ToWideStrict(const std::string& text, std::u16string* out) {
  out->clear();
  if (text.empty()) return true;
  // NUL is valid UTF-8, so the strict flag of the conversion would let it through; it needs this
  // test of its own.
  if (text.find('\0') != std::string::npos) return false;
  const int n = zos::MultiByteToWideChar(zos::kCpUtf8, zos::kMbErrInvalidChars, text.data(),
                                         static_cast<int>(text.size()), nullptr, 0);
  if (n <= 0) return false;
  out->resize(static_cast<size_t>(n));
  return zos::MultiByteToWideChar(zos::kCpUtf8, zos::kMbErrInvalidChars, text.data(),
                                  static_cast<int>(text.size()), &(*out)[0], n) == n;
}

std::string ZemUtf8(const std::u16string& s) {
  std::string out;
  ToUtf8(s, 0, &out);  // an unpaired surrogate becomes U+FFFD
  return out;
}

std::string ZemQuoted(const std::u16string& s) { return "'" + ZemUtf8(s) + "'"; }

// The fixed result lets a caller set the message and fail in one return statement.
bool ZemTempWriteFailed(uint32_t sys, std::string* error) {
  *error = "cannot write a temporary file beside the output: " + ZemSystemErrorText(sys);
  return false;
}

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
  // Setting bit 0x20 folds ASCII capitals, so 'E' (0x45) compares as 'e' (0x65). More than four
  // characters are required: "a.exe" matches, a bare ".exe" does not.
  return n > 4 && p[n - 4] == u'.' && (p[n - 3] | 0x20) == u'e' && (p[n - 2] | 0x20) == u'x' &&
         (p[n - 1] | 0x20) == u'e';
}
