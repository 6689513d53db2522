// messages.cpp - result codes in words
#include "tools/messages.h"

#include "engine/zip_format.h"
#include "platform/os.h"
#include "platform/result_codes.h"
#include "tools/split_set.h"
#include "tools/text_out.h"

// Turns result codes into the lines tvsfx prints on stderr. DescribeResult asks the engine for a
// name first and treats a code without one as a system error number. ReportOpenFailure picks a
// single line per failure: it lets ReportMissingPiece try to name an absent volume, then tests for
// a folder, then uses the system error, and falls back on DescribeResult.
std::string SystemErrorWords(uint32_t code) {
  char text[512];
  zos::SystemErrorText(code, text, sizeof text);
  return text;
}

std::string SystemErrorCodeName(uint32_t code) {
  const char* name = zos::SystemErrorName(code);
  return name ? name : "system error " + std::to_string(code);
}

std::string DescribeResult(uint32_t code, const ZemEntry* entry) {
  const char* name = ZemErrorName(code);
  if (!name) return "cannot be created: " + SystemErrorWords(code) + " (" + SystemErrorCodeName(code) + ")";
  std::string words = ZemErrorText(code);
  // Without an entry the engine's general text stays. With one, a method number that has no name,
  // say 200, reads "method 200 is not supported".
  if (code == ZEM_ERR_METHOD && entry) {
    const char* method = ZemMethodName(entry->method);
    const std::string number = std::to_string(entry->method);
    words = method ? std::string(method) + " (method " + number + ") is not supported"
                   : "method " + number + " is not supported";
  } else if (code == ZEM_ERR_NO_PASSWORD || code == ZEM_ERR_WRONG_PASSWORD || code == ZEM_ERR_ENCRYPTION) {
    words = "skipped, " + words;
  }
  return words + " (" + name + ")";
}

bool ReportMissingPiece(const char16_t* file, uint32_t code) {
  // Other codes return here, before any search for a missing piece.
  if (code != ZEM_ERR_TRUNCATED && code != ZEM_ERR_MISSING_VOLUME && code != ZEM_ERR_NOT_ZIP) return false;
  std::u16string missing;
  if (!FindMissingPiece(file, &missing)) return false;
  Err("tvsfx: %s: the volume is missing (ZEM_ERR_MISSING_VOLUME)\n", ToUtf8(missing).c_str());
  return true;
}

void ReportOpenFailure(const char16_t* file, uint32_t code, uint32_t systemError) {
  const std::string shown = ToUtf8(file);
  if (ReportMissingPiece(file, code)) return;
  // The invalid value has to be ruled out before the directory bit is tested, or its bits would be
  // read as attributes.
  const uint32_t attributes = zos::GetFileAttributes(file);
  if (code == ZEM_ERR_OPEN_FILE && attributes != zos::kInvalidAttributes &&
      (attributes & zos::kAttrDirectory))
    Err("tvsfx: %s: is a folder, not an archive (ZEM_ERR_OPEN_FILE)\n", shown.c_str());
  else if (systemError)
    Err("tvsfx: %s: cannot open: %s (%s)\n", shown.c_str(), SystemErrorWords(systemError).c_str(),
        ZemErrorName(code) ? ZemErrorName(code) : "ZEM_ERR_OPEN_FILE");
  else
    Err("tvsfx: %s: %s\n", shown.c_str(), DescribeResult(code, nullptr).c_str());
}
