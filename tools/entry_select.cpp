// entry_select.cpp - the entries a command line picks
#include "tools/entry_select.h"

#include "tools/pattern.h"

namespace {

std::u16string SlashName(const char16_t* name) {
  std::u16string s = name ? name : u"";
  for (char16_t& c : s)
    if (c == u'\\') c = u'/';
  return s;
}

bool AnyMatches(const std::vector<std::u16string>& patterns, const std::u16string& name,
                std::vector<bool>* used) {
  bool any = false;
  for (size_t p = 0; p < patterns.size(); ++p) {
    if (!MatchEntryPattern(patterns[p], name)) continue;
    any = true;
    if (!used) break;
    (*used)[p] = true;
  }
  return any;
}

}  // namespace

bool MatchEntryPattern(const std::u16string& pattern, const std::u16string& name) {
  std::u16string p = pattern;
  while (p.size() > 1 && p.back() == u'/') p.pop_back();
  std::u16string n = name;
  while (n.size() > 1 && n.back() == u'/') n.pop_back();
  if (MatchShellPattern(p, n)) return true;
  // A folder above the entry, named by the pattern.
  for (size_t at = n.find(u'/'); at != std::u16string::npos; at = n.find(u'/', at + 1))
    if (at > 0 && MatchShellPattern(p, n.substr(0, at))) return true;
  return false;
}

EntrySelection SelectEntries(const ZemEntryTable* table, const std::vector<std::u16string>& include,
                             const std::vector<std::u16string>& exclude) {
  EntrySelection s;
  std::vector<bool> used(include.size(), false);
  for (size_t i = 0; i < table->Count(); ++i) {
    const ZemEntry* e = table->GetEntry(static_cast<int64_t>(i));
    const std::u16string name = SlashName(e ? e->name : nullptr);
    if (!include.empty() && !AnyMatches(include, name, &used)) continue;
    if (AnyMatches(exclude, name, nullptr)) continue;
    s.picked.push_back(static_cast<uint32_t>(i));
  }
  for (size_t p = 0; p < include.size(); ++p)
    if (!used[p]) s.unmatched.push_back(include[p]);
  return s;
}
