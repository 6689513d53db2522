// entry_select.h - the entries a command line picks: patterns and exclusions
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/records.h"

// True when pattern (MatchShellPattern) matches the name as a whole or
// names a folder on its path: "tree/docs" and "tree/docs/" match
// "tree/docs/a.txt" and the folder entry "tree/docs/". Names use '/'.
bool MatchEntryPattern(const std::u16string& pattern, const std::u16string& name);

// What the command line picks.
struct EntrySelection {
  std::vector<uint32_t> picked;  // table indices, in table order
  // The include patterns that matched no entry (before exclusions), in the
  // order given.
  std::vector<std::u16string> unmatched;
};

// The entries of table that one of the include patterns matches (every
// entry when there is none) and no exclude pattern matches.
EntrySelection SelectEntries(const ZemEntryTable* table, const std::vector<std::u16string>& include,
                             const std::vector<std::u16string>& exclude);
