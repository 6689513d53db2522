// open_archive.cpp - archive opening and entry formatting shared by list and extract
#include "tools/open_archive.h"

#include <cstdio>
#include <ctime>

#include "engine/payload.h"
#include "engine/result_codes.h"
#include "io/archive_open.h"
#include "tools/text_out.h"

namespace {
constexpr uint32_t kSelfExtractorScheme = 11;
}

bool OpenArchiveForTool(CZemUnZip* zip, const ZemStreamOptions* options, const char16_t* path, IZemEvent* sink,
                        uint32_t* code, uint32_t* systemError) {
  *code = 0;
  *systemError = 0;
  uint32_t error = 0;
  IZemInStream* s = OpenArchiveStream(options, path, nullptr, 0, sink, &error);
  if (!s) {
    *code = ZEM_ERR_OPEN_FILE;
    *systemError = error;
    return false;
  }
  ZemRef<IZemInStream> hold(s);
  int64_t base = 0;
  void* multi = nullptr;
  if (s->QueryInterface(IID_IZemMultiInStream, &multi) == kZemOk) {
    auto* m = static_cast<IZemMultiInStream*>(multi);
    // A self-extractor: the archive begins behind the image and its marker.
    if (m->GetVolumeScheme() == kSelfExtractorScheme) {
      const int64_t end = FindImageEnd(m);
      if (end > 0) base = end + kZemPayloadMarkerSize;
    }
    m->Release();
  }
  if (!zip->Open(s, base)) {
    *code = zip->GetLastError();
    return false;
  }
  return true;
}

void AttributeLetters(uint32_t a, char out[6]) {
  out[0] = (a & 0x10) ? 'D' : '.';
  out[1] = (a & 0x01) ? 'R' : '.';
  out[2] = (a & 0x02) ? 'H' : '.';
  out[3] = (a & 0x04) ? 'S' : '.';
  out[4] = (a & 0x20) ? 'A' : '.';
  out[5] = 0;
}

void FormatTime(int64_t t, char out[32]) {
  if (t == 0 || t == -1) {
    std::snprintf(out, 32, "-------------------");
    return;
  }
  time_t tt = static_cast<time_t>(t);
  struct tm* tm = std::localtime(&tt);
  if (!tm) {
    std::snprintf(out, 32, "-------------------");
    return;
  }
  std::strftime(out, 32, "%Y-%m-%d %H:%M:%S", tm);
}

std::string DisplayName(const char16_t* name) {
  std::string s = ToUtf8(name);
  for (char& c : s)
    if (c == '\\') c = '/';
  return s;
}

const char* MethodName(uint32_t method) {
  const char* name = ZemMethodName(method);
  return name ? name : "other";
}

const char* EncryptionName(int32_t type) {
  switch (type) {
    case 0: return "-";
    case 1: return "ZipCrypto";
    case 2: return "AES-128";
    case 3: return "AES-192";
    case 4: return "AES-256";
    default: return "strong";
  }
}
