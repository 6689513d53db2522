// settings.cpp - parser and store of the settings text
#include "engine/settings.h"

#include "platform/os.h"

namespace {

// Reads INI-like text into sections of entries, kept in one store for the whole process, and
// answers lookups by section and key that ignore the case of ASCII letters only. Parse opens
// sections and adds entries to the current one; the getters go through Find, which first finds the
// section and then the key. Short lists are scanned, while longer ones get a hash index that
// points at the same objects. Text has to be parsed before the getters can find anything, and
// clearing the store ends the life of every pointer into it. Nothing here takes a lock. Stripping
// quotes and expanding variables work on the caller's string alone.
char16_t UpperAscii(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; }

bool EqualNoCase(const std::u16string& a, const char16_t* b) {
  size_t i = 0;
  for (; i < a.size(); ++i) {
    // The test for b's closing zero comes first, so b is never read past its end when it is the
    // shorter one.
    if (b[i] == 0 || UpperAscii(a[i]) != UpperAscii(b[i])) return false;
  }
  // Rejects a b that goes on after a has ended, such as "KEY" against "KEYS".
  return b[i] == 0;
}

// FNV-1a over the upper-cased UTF-16 units (offset basis 2166136261, prime 16777619).
uint32_t HashNoCase(const char16_t* s) {
  // Folds case with the same UpperAscii as EqualNoCase. Names that compare equal must hash alike,
  // or Slot would start at another place and miss them.
  uint32_t h = 2166136261u;
  for (; *s; ++s) h = (h ^ UpperAscii(*s)) * 16777619u;
  return h;
}

// These overloads let the one index template serve both types. The index reads names through its
// pointers, so a key or section name must not change once it has been put in.
const std::u16string& NameOf(const SettingsEntry* e) { return e->key; }
const std::u16string& NameOf(const SettingsSection* s) { return s->name; }

std::u16string Trim(const std::u16string& s) {
  size_t b = 0, e = s.size();
  while (b < e && IsSettingsSpace(s[b])) ++b;
  while (e > b && IsSettingsSpace(s[e - 1])) --e;
  return s.substr(b, e - b);
}

}  // namespace

// Linear probing: gives the slot that holds the name, or the free slot where it belongs. It needs
// a table that is not empty and whose size is a power of two, since the mask is size - 1, and at
// least one free slot to end the loop. Put sees to all three. In a table of 64 a name that hashes
// to a taken slot 63 goes on at slot 0.
template <class T>
size_t SettingsIndex<T>::Slot(const char16_t* name) const {
  const size_t mask = slots_.size() - 1;
  size_t i = HashNoCase(name) & mask;
  while (slots_[i] && !EqualNoCase(NameOf(slots_[i]), name)) i = (i + 1) & mask;
  return i;
}

template <class T>
void SettingsIndex<T>::Put(T* item) {
  // Keeps the table at most half full: 32 names fit in 64 slots, and the 33rd (66 > 64) doubles it
  // to 128.
  if (2 * (count_ + 1) > slots_.size()) {
    std::vector<T*> old(slots_.empty() ? 64 : 2 * slots_.size(), nullptr);
    // After the swap Slot works on the new, larger table. Every item has to be placed again,
    // because its position depends on the mask.
    old.swap(slots_);
    for (T* held : old)
      if (held) slots_[Slot(NameOf(held).c_str())] = held;
  }
  T*& slot = slots_[Slot(NameOf(item).c_str())];
  if (!slot) ++count_;
  slot = item;
}

template <class T>
T* SettingsIndex<T>::Find(const char16_t* name) const {
  return slots_.empty() ? nullptr : slots_[Slot(name)];
}

// The members are defined in this source file, so the two instantiations other sources may link to
// are made here.
template class SettingsIndex<SettingsEntry>;
template class SettingsIndex<SettingsSection>;

bool IsSettingsSpace(char16_t c) {
  switch (c) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

// A header that is repeated, in any ASCII case, continues the earlier section under its first
// spelling.
SettingsSection* CSfxSettings::OpenSection(const std::u16string& name) {
  if (SettingsSection* s = const_cast<SettingsSection*>(FindSection(name.c_str()))) return s;
  sections_.push_back(std::make_unique<SettingsSection>());
  SettingsSection* s = sections_.back().get();
  s->name = name;
  if (index_) {
    index_->Put(s);
  } else if (sections_.size() > kSectionIndexThreshold) {
    index_ = std::make_unique<SettingsIndex<SettingsSection>>();
    // The index takes in all sections so far, the new one included; from then on FindSection asks
    // only the index, so each further section must be put in.
    for (auto& sec : sections_) index_->Put(sec.get());
  }
  return s;
}

void CSfxSettings::AddEntry(SettingsSection* s, std::u16string key, std::u16string value, int kind) {
  // Entries are held by pointer, so growth of the vector does not move them, and pointers held by
  // the index or a caller stay good.
  s->entries.push_back(std::make_unique<SettingsEntry>());
  SettingsEntry* e = s->entries.back().get();
  e->key = std::move(key);
  e->value = std::move(value);
  e->kind = kind;
  if (s->index) {
    s->index->Put(e);  // a repeated key: the later entry stands
  } else if (s->entries.size() > kEntryIndexThreshold) {
    s->index = std::make_unique<SettingsIndex<SettingsEntry>>();
    for (auto& en : s->entries) s->index->Put(en.get());
  }
}

const SettingsSection* CSfxSettings::FindSection(const char16_t* section) const {
  if (!section) return nullptr;
  if (index_) return index_->Find(section);
  for (auto& s : sections_)
    if (EqualNoCase(s->name, section)) return s.get();
  return nullptr;
}

const SettingsEntry* CSfxSettings::Find(const char16_t* section, const char16_t* key) const {
  const SettingsSection* s = FindSection(section);
  if (!s || !key) return nullptr;
  if (s->index) return s->index->Find(key);
  for (auto& e : s->entries)
    if (EqualNoCase(e->key, key)) return e.get();
  return nullptr;
}

void CSfxSettings::Clear() {
  // The index holds bare pointers to the sections, so it goes first.
  index_.reset();
  sections_.clear();
}

// Adds to what the store already holds. Lines before the first section header are dropped, and no
// input makes it return false.
bool CSfxSettings::Parse(const char16_t* text, size_t length) {
  if (!text) return true;
  size_t end = 0;
  while (end < length && text[end] != 0) ++end;
  SettingsSection* current = nullptr;
  size_t pos = 0;
  while (pos < end) {
    std::u16string raw;
    while (pos < end && text[pos] != u'\n') {
      if (text[pos] != u'\r') raw.push_back(text[pos]);  // a CR vanishes wherever it stands
      ++pos;
    }
    if (pos < end) ++pos;  // the line feed
    std::u16string line = Trim(raw);
    if (line.empty()) continue;
    if (line.size() >= 2 && line.front() == u'[' && line.back() == u']') {
      std::u16string name = Trim(line.substr(1, line.size() - 2));
      // An empty name, as in "[ ]", closes the current section: the lines up to the next header
      // are dropped.
      current = name.empty() ? nullptr : OpenSection(name);
      continue;
    }
    if (line[0] == u';') continue;
    // The first equals sign divides the line, so "A=b=c;d" gives key A and value "b=c;d". A
    // semicolon starts a trailing comment only on a line without an equals sign: "RUN ; note"
    // gives the bare key RUN.
    size_t eq = line.find(u'=');
    if (eq == std::u16string::npos) {
      if (!current) continue;
      size_t semi = line.find(u';');
      std::u16string key = semi == std::u16string::npos ? line : Trim(line.substr(0, semi));
      if (key.empty()) continue;
      AddEntry(current, std::move(key), std::u16string(), SettingsEntry::kBare);
      continue;
    }
    if (!current) continue;
    std::u16string key = Trim(line.substr(0, eq));
    if (key.empty()) continue;
    size_t v = eq + 1;
    while (v < line.size() && (line[v] == u' ' || line[v] == u'\t')) ++v;
    // Trimming comes before the quotes are taken off, so spaces inside them survive. One matching
    // pair is removed, and a lone quote stays.
    std::u16string value = Trim(line.substr(v));
    if (value.size() >= 2 && ((value.front() == u'"' && value.back() == u'"') ||
                              (value.front() == u'\'' && value.back() == u'\'')))
      value = value.substr(1, value.size() - 2);
    AddEntry(current, std::move(key), std::move(value), SettingsEntry::kKeyValue);
  }
  return true;
}

CSfxSettings& Settings() {
  static CSfxSettings store;
  return store;
}

bool ParseSettings(const char16_t* text, size_t length) { return Settings().Parse(text, length); }

std::u16string GetSetting(const char16_t* section, const char16_t* key) {
  const SettingsEntry* e = Settings().Find(section, key);
  return e ? e->value : std::u16string();
}

// Never null. The pointer leads into the store and is good until the settings are cleared.
const char16_t* GetLangText(const char16_t* key) {
  const SettingsEntry* e = Settings().Find(u"LANG", key);
  return e ? e->value.c_str() : u"";
}

uint32_t GetAutoClose() {
  const SettingsEntry* e = Settings().Find(u"CONFIG", u"AUTOCLOSE");
  if (!e) return 0;
  // wcstoul(value, null, 10), with the 32-bit unsigned long of Windows.
  const std::u16string& s = e->value;
  size_t i = 0;
  while (i < s.size() && IsSettingsSpace(s[i])) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == u'+' || s[i] == u'-')) negative = s[i++] == u'-';
  uint64_t n = 0;
  bool overflow = false;
  while (i < s.size() && s[i] >= u'0' && s[i] <= u'9') {
    n = n * 10 + static_cast<uint64_t>(s[i] - u'0');
    // Holding n at the limit keeps the 64-bit sum from overflowing however many digits follow.
    if (n > 0xFFFFFFFFull) {
      overflow = true;
      n = 0xFFFFFFFFull;
    }
    ++i;
  }
  // Overflow wins over the sign, so "-99999999999" gives 0xFFFFFFFF, while "-5" wraps to
  // 4294967291.
  if (overflow) return 0xFFFFFFFFu;
  uint32_t r = static_cast<uint32_t>(n);
  return negative ? static_cast<uint32_t>(0u - r) : r;
}

void ClearSettings() { Settings().Clear(); }

// Only a leading double quote sets this off; the closing one may be missing. A lone quote becomes
// an empty string, and a text with just a closing quote stays as it is.
void StripQuotes(std::u16string& s) {
  if (s.empty() || s.front() != u'"') return;
  s.erase(0, 1);
  if (!s.empty() && s.back() == u'"') s.pop_back();
}

// Each round replaces every occurrence of the first %NAME% found. Values may hold further names,
// which later rounds expand; the limit on rounds ends a variable that refers to itself. A first
// name that is unset or empty ends the work, even if known names follow.
void ExpandEnvVars(std::u16string& s) {
  for (int round = 0; round < kMaxEnvExpansions; ++round) {
    size_t p = s.find(u'%');
    if (p == std::u16string::npos) return;
    size_t q = s.find(u'%', p + 1);
    if (q == std::u16string::npos) return;
    std::u16string token = s.substr(p, q - p + 1);
    std::u16string name = s.substr(p + 1, q - p - 1);
    if (name.empty()) return;
    uint32_t need = zos::GetEnvironmentVariable(name.c_str(), nullptr, 0);
    if (need <= 1) return;  // not set, or empty
    std::u16string value(need, u'\0');
    uint32_t got = zos::GetEnvironmentVariable(name.c_str(), &value[0], need);
    // The value may have grown or gone between the two calls; the string is then left as this
    // round found it.
    if (got == 0 || got >= need) return;
    value.resize(got);
    // The search goes on behind the inserted value, since a value that contains its own token
    // would otherwise keep the loop running.
    for (size_t at = s.find(token); at != std::u16string::npos; at = s.find(token, at + value.size())) {
      s.replace(at, token.size(), value);
      if (s.size() > kMaxEnvExpandedLength) return;
    }
  }
}
