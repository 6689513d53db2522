// settings.h - the settings text carried in the archive comment
//
// An INI-like text: [CONFIG] holds TARGET, TITLE, MESSAGE, RUN and AUTOCLOSE,
// [LANG] every caption and message the dialogs show. The parser never fails:
// unusable lines are ignored. Section and key names match without regard to
// the case of the ASCII letters; values keep their case.
//
// The store is process-wide: filled once per run, read while the dialog runs,
// emptied by ClearSettings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// A map from names, compared without regard to the case of the ASCII letters
// (as their upper-cased forms would be), to items that carry the name; T has
// a NameOf(const T*) overload. Open addressing over a power-of-two table that
// is at most half full. It holds pointers only and owns nothing.
template <class T>
class SettingsIndex {
 public:
  // Enters item under its name, replacing an item of the same name.
  void Put(T* item);
  // Null when no item of that name is held.
  T* Find(const char16_t* name) const;

 private:
  size_t Slot(const char16_t* name) const;
  std::vector<T*> slots_;
  size_t count_ = 0;
};

struct SettingsEntry {
  enum Kind { kKeyValue = 2, kBare = 5 };
  std::u16string key;
  std::u16string value;
  int kind = kKeyValue;
};

struct SettingsSection {
  std::u16string name;
  std::vector<std::unique_ptr<SettingsEntry>> entries;
  // By key; built once the section holds more than 30 entries.
  std::unique_ptr<SettingsIndex<SettingsEntry>> index;
};

class CSfxSettings {
 public:
  // Sections with more than this many entries, and stores with more than
  // this many sections, are looked up through an index.
  static constexpr size_t kEntryIndexThreshold = 30;
  static constexpr size_t kSectionIndexThreshold = 10;

  bool Parse(const char16_t* text, size_t length);
  // Null when the section or the key is missing.
  const SettingsEntry* Find(const char16_t* section, const char16_t* key) const;
  const SettingsSection* FindSection(const char16_t* section) const;
  void Clear();
  const std::vector<std::unique_ptr<SettingsSection>>& Sections() const { return sections_; }

 private:
  SettingsSection* OpenSection(const std::u16string& name);
  void AddEntry(SettingsSection* s, std::u16string key, std::u16string value, int kind);

  std::vector<std::unique_ptr<SettingsSection>> sections_;
  std::unique_ptr<SettingsIndex<SettingsSection>> index_;
};

// The process-wide store.
CSfxSettings& Settings();

// Adds the sections and entries of text (up to length characters or the first
// NUL) to the store. Always true.
bool ParseSettings(const char16_t* text, size_t length);
// The value of key in section; empty when either is missing.
std::u16string GetSetting(const char16_t* section, const char16_t* key);
// GetSetting("LANG", key) as text owned by the store, valid until
// ClearSettings; never null.
const char16_t* GetLangText(const char16_t* key);
// [CONFIG] AUTOCLOSE read as wcstoul(value, null, 10) does; 0 when absent.
uint32_t GetAutoClose();
void ClearSettings();

// Removes a leading double quote and then a trailing one; a string that does
// not begin with a double quote is left alone.
void StripQuotes(std::u16string& s);
// Replaces %NAME% by the environment variable NAME, restarting from the
// beginning after each replacement, until a reference cannot be completed or
// names an unset or empty variable. A value that refers to itself would grow
// without end, so the expansion stops after kMaxEnvExpansions rounds or once
// the text exceeds kMaxEnvExpandedLength characters.
constexpr int kMaxEnvExpansions = 64;
constexpr size_t kMaxEnvExpandedLength = 32767;
void ExpandEnvVars(std::u16string& s);

// White space as iswspace classifies it for wide text.
bool IsSettingsSpace(char16_t c);
