// text_out.cpp - UTF-8 output of the console tool
#include "tools/text_out.h"

#include <cstdarg>

#include "platform/os.h"

// Turns UTF-16 into UTF-8 by measuring, filling and trimming a buffer, with null or empty text
// giving an empty string, and prints printf-style to stdout or stderr.
std::string ToUtf8(const char16_t* text) {
  if (!text || !*text) return std::string();
  int n = zos::WideCharToMultiByte(zos::kCpUtf8, 0, text, -1, nullptr, 0);
  if (n <= 1) return std::string();
  std::string s(static_cast<size_t>(n), '\0');
  zos::WideCharToMultiByte(zos::kCpUtf8, 0, text, -1, &s[0], n);
  // The length -1 makes n count the terminating null: "abc" gives n = 4, cut back to 3.
  s.resize(static_cast<size_t>(n - 1));
  return s;
}

void Out(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::vfprintf(stdout, fmt, ap);
  va_end(ap);
}

void Err(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::vfprintf(stderr, fmt, ap);
  va_end(ap);
}
