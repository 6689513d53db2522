// run_log.cpp - the log a run writes for /log=FILE
#include "app/run_log.h"

#include <vector>

namespace {
// text as UTF-8 into out; an unpaired surrogate becomes U+FFFD. (No
// std::string: the stub carries no narrow string code.)
void AppendUtf8(const std::u16string& text, std::vector<char>* out);
}  // namespace

RunLog::~RunLog() {
  if (IsOpen()) zos::CloseFile(file_);
}

bool RunLog::Open(const std::u16string& path) {
  if (IsOpen()) zos::CloseFile(file_);
  file_ = zos::CreateFile(path.c_str(), zos::kGenericWrite, zos::kShareRead, zos::kCreateAlways,
                          zos::kAttrNormal);
  return IsOpen();
}

void RunLog::Line(const std::u16string& text) {
  if (!IsOpen()) return;
  std::vector<char> bytes;
  AppendUtf8(text, &bytes);
  bytes.push_back('\r');
  bytes.push_back('\n');
  uint32_t written = 0;
  zos::WriteFile(file_, bytes.data(), static_cast<uint32_t>(bytes.size()), &written);
}

namespace {
void AppendUtf8(const std::u16string& text, std::vector<char>* bytes) {
  std::vector<char>& out = *bytes;
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00u);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
}
}  // namespace
