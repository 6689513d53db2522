// zip_names.cpp - entry names: clean-up, code page, path-trick defences, re-decoding
#include "engine/zip_names.h"

#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "io/convert.h"

namespace {

constexpr uint32_t kCpTopBit = 0x80000000u;
const char kMacosxPrefix[] = "__MACOSX/";
constexpr size_t kMacosxPrefixLength = sizeof(kMacosxPrefix) - 1;

template <class C>
bool IsSeparator(C c) {
  return c == C('/') || c == C('\\');
}

// A new copy of text with the leading "./" (once) and every leading separator
// skipped, '/' turned into '\', U+202E (UTF-8 E2 80 AE) turned into "___"
// when replaceRlo is set, and trailing line ends and spaces removed. Null
// when memory runs out.
char* CleanCopy(const char* text, bool replaceRlo) {
  const char* s = text;
  if (s[0] == '.' && IsSeparator(s[1])) s += 2;
  while (IsSeparator(*s)) ++s;
  const size_t n = std::strlen(s);
  char* r = new (std::nothrow) char[n + 1];
  if (!r) return nullptr;
  std::memcpy(r, s, n + 1);
  for (size_t i = 0; i < n; ++i) {
    if (r[i] == '/') {
      r[i] = '\\';
    } else if (replaceRlo && i + 2 < n && static_cast<uint8_t>(r[i]) == 0xE2 &&
               static_cast<uint8_t>(r[i + 1]) == 0x80 && static_cast<uint8_t>(r[i + 2]) == 0xAE) {
      r[i] = r[i + 1] = r[i + 2] = '_';
      i += 2;
    }
  }
  TrimLineEnd(r);
  return r;
}

// Two dots directly followed by a separator, or forming the whole last
// component, become two underscores: no component of the name is "..".
template <class C>
void GuardDotDot(C* s) {
  if (!s) return;
  size_t n = 0;
  while (s[n]) ++n;
  for (size_t i = 0; i + 1 < n; ++i) {
    if (s[i] != C('.') || s[i + 1] != C('.')) continue;
    const bool beforeSeparator = i + 2 < n && IsSeparator(s[i + 2]);
    const bool wholeLastComponent = i + 2 == n && (i == 0 || IsSeparator(s[i - 1]));
    if (beforeSeparator || wholeLastComponent) {
      s[i] = s[i + 1] = C('_');
      ++i;
    }
  }
}

}  // namespace

uint32_t ChooseNameCodePage(uint32_t nameCodePage, uint16_t flags, uint16_t versionMadeBy,
                            const ZemStreamOptions* options) {
  uint32_t cp = nameCodePage;
  if ((flags & kZemFlagUtf8) && cp != kZemCpMacUtf8) cp = zos::kCpUtf8;
  if (options && options->unixNamesUtf8 && (versionMadeBy >> 8) == kZemHostUnix &&
      (cp == zos::kCpAnsi || cp == zos::kCpOem))
    cp = zos::kCpUtf8;
  return cp;
}

bool IsMacosxName(const char* stored) {
  return stored && std::strncmp(stored, kMacosxPrefix, kMacosxPrefixLength) == 0;
}

bool DecodeEntryName(uint32_t codePage, const char* stored, ZemEntry* entry) {
  if (!entry) return false;
  if (!stored || !*stored) {
    if (!entry->name) {
      entry->SetNames(u"?", "");
      entry->nameIsUtf8 = false;
    }
    return false;
  }
  if (codePage & kCpTopBit) codePage = zos::kCpAnsi;
  // Cleaned before the old names go: stored may be the entry's own raw name.
  ZemOwnedBytes raw(CleanCopy(stored, codePage == zos::kCpUtf8));
  entry->DropNames();
  entry->nameIsUtf8 = false;
  if (!raw) return false;
  ZemWideString wide;
  wide.Adopt(BytesToWide(raw.get(), codePage));
  if (!wide.OwnsMemory()) {
    entry->SetNames(u"?", raw.get());
    return false;
  }
  GuardDotDot(raw.get());
  GuardDotDot(wide.Data());
  if (!entry->SetNames(wide.c_str(), raw.get())) return false;
  entry->nameIsUtf8 = codePage == zos::kCpUtf8;
  return true;
}

bool ApplyUnicodePath(const char* utf8, ZemEntry* entry) {
  if (!utf8 || !entry) return false;
  ZemOwnedBytes clean(CleanCopy(utf8, true));
  if (!clean) return false;
  ZemWideString wide;
  wide.Adopt(BytesToWide(clean.get(), zos::kCpUtf8));
  if (!wide.OwnsMemory()) return false;
  GuardDotDot(wide.Data());
  // The raw name is copied into the new block before the old one goes.
  const char* raw = entry->RawName();
  if (!entry->SetNames(wide.c_str(), raw ? raw : "")) return false;
  GuardDotDot(entry->RawName());
  entry->nameIsUtf8 = true;
  return true;
}

void FinishNames(ZemEntryTable* table, const ZemStreamOptions* options, uint32_t nameCodePage,
                 bool hasMacosxEntries) {
  if (!table || !options || !options->macosxRedecode || nameCodePage == kZemCpMacUtf8 || !hasMacosxEntries)
    return;
  const size_t count = table->Count();
  if (count == 0) return;
  // The new names are built beside the old ones and taken only when all of
  // them decoded, so a failure leaves every name as it was.
  std::unique_ptr<ZemEntry[]> fresh(new (std::nothrow) ZemEntry[count]);
  if (!fresh) return;
  for (size_t i = 0; i < count; ++i) {
    const ZemEntry* entry = table->GetEntry(static_cast<int64_t>(i));
    ZemEntry& next = fresh[i];
    const char* from = entry->RawName();
    if (!entry->nameIsUtf8) {
      DecodeEntryName(zos::kCpUtf8, from, &next);
      from = next.RawName();
    }
    if (!DecodeEntryName(kZemCpMacUtf8, from, &next)) return;
  }
  for (size_t i = 0; i < count; ++i) {
    // The fresh names are the entries' own blocks: they move over whole.
    ZemEntry* entry = table->GetEntry(static_cast<int64_t>(i));
    entry->DropNames();
    entry->name = fresh[i].name;
    fresh[i].name = nullptr;
    entry->nameIsUtf8 = fresh[i].nameIsUtf8;
  }
}
