// fuzz_settings.cpp - libFuzzer target: arbitrary text parsed as the settings
// text of an archive comment.
//
// The bytes are decoded the way the self-extractor decodes a comment (UTF-8
// with a byte-order mark, else the ANSI code page), parsed into the store and
// then read back through every lookup the dialog makes: [CONFIG] keys,
// AUTOCLOSE, the captions, quote stripping and environment expansion. Checks,
// besides the sanitizers: every entry the parser keeps can be found again
// under its own section and key.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "engine/archive_comment.h"
#include "engine/settings.h"
#include "tests/fuzz/fuzz_targets.h"

namespace {

const char16_t* const kConfigKeys[] = {u"TARGET", u"TITLE", u"MESSAGE", u"RUN", u"AUTOCLOSE"};

}  // namespace

namespace tvx_fuzz {

int Settings(const uint8_t* data, size_t size) {
  // Stored as the reader stores a comment: up to the first zero byte.
  ZemOwnedBytes raw(new char[size + 1]);
  std::memcpy(raw.get(), data, size);
  raw[size] = 0;
  ZemArchiveComment comment;
  comment.Store(std::move(raw));
  comment.Decode(0);
  const char16_t* text = comment.Text();
  if (!text) return 0;
  std::u16string wide(text);

  CSfxSettings local;
  local.Parse(wide.c_str(), wide.size());
  for (const auto& section : local.Sections()) {
    for (const auto& entry : section->entries) {
      if (!local.Find(section->name.c_str(), entry->key.c_str())) std::abort();
    }
  }

  ParseSettings(wide.c_str(), wide.size());
  for (const char16_t* key : kConfigKeys) {
    std::u16string value = GetSetting(u"CONFIG", key);
    StripQuotes(value);
    ExpandEnvVars(value);
  }
  (void)GetAutoClose();
  (void)GetLangText(u"TITLE");
  (void)GetLangText(u"BTN_EXTRACT");
  ClearSettings();
  return 0;
}

}  // namespace tvx_fuzz
