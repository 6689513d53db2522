// password_file.cpp - reading small files for tvsfx: settings and passwords
#include "tools/password_file.h"

#include "builder/build_text.h"
#include "builder/input_tree.h"
#include "io/convert.h"

bool ReadWholeFile(const char16_t* path, size_t limit, std::string* bytes, std::string* error) {
  CZemSourceFile file;
  if (!file.Open(path, error)) return false;
  bytes->clear();
  char buf[65536];
  for (;;) {
    uint32_t got = 0;
    if (!file.Read(buf, sizeof buf, &got, error)) {
      ZemSecureZero(buf, sizeof buf);
      return false;
    }
    if (got == 0) break;
    bytes->append(buf, got);
    if (bytes->size() > limit) {
      *error = ZemQuoted(path) + " is too long";
      ZemSecureZero(buf, sizeof buf);
      return false;
    }
  }
  ZemSecureZero(buf, sizeof buf);
  return true;
}

bool PasswordFromFile(const char16_t* path, std::string* pw, std::string* error) {
  std::string bytes;
  // Reserved up front, so that appending never leaves a copy behind in a
  // buffer given back to the heap.
  bytes.reserve((1 << 16) + 65536);
  const bool ok = ReadWholeFile(path, 1 << 16, &bytes, error);
  if (ok) {
    size_t from = bytes.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    size_t nl = bytes.find('\n', from);
    if (nl == std::string::npos) nl = bytes.size();
    if (nl > from && bytes[nl - 1] == '\r') --nl;
    pw->assign(bytes, from, nl - from);
  }
  WipeString(&bytes);
  return ok;
}

void WipeString(std::string* s) {
  if (!s->empty()) ZemSecureZero(&(*s)[0], s->size());
  s->clear();
}
