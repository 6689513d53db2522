// build_text.h - what the builder says: its report interface and the text helpers of its messages
#pragma once

#include <cstdint>
#include <string>

// Where the builder sends its warnings (UTF-8 text, one finding each).
class IZemBuildReport {
 public:
  virtual void Warning(const std::string& text) = 0;

 protected:
  ~IZemBuildReport() = default;
};

// UTF-16 to UTF-8; false for an unpaired surrogate.
bool WideToUtf8Strict(const std::u16string& text, std::string* out);
// UTF-8 to UTF-16; false for an invalid sequence or a NUL.
bool Utf8ToWideStrict(const std::string& text, std::u16string* out);
// Text for a message: UTF-8, an unpaired surrogate shown as U+FFFD.
std::string ZemUtf8(const std::u16string& text);
// A path or name for a message: ZemUtf8 in apostrophes.
std::string ZemQuoted(const std::u16string& text);
// A system error number in words where there are common ones ("not found",
// "access denied", "disk full" ...), else "system error N".
std::string ZemSystemErrorText(uint32_t code);

// The message for a temporary file beside the output that cannot be
// written (system error sys); always false.
bool ZemTempWriteFailed(uint32_t sys, std::string* error);

// True when the path ends in ".exe" (any letter case): the names whose
// continuation volumes the self-extractor's scheme gives as .e01, .e02 ...
bool ZemIsExeName(const std::u16string& path);
