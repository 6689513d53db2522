// zip_names_test.cpp - entry names: clean-up, code pages, path tricks, re-decoding
#include "engine/zip_names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "crypto/crc32.h"
#include "tests/support/test_util.h"

namespace {

// Components of a name split at '\' and '/'.
template <class S>
std::vector<S> Components(const S& name) {
  // Starting with one empty part makes n separators give n + 1 parts: "a\" gives "a" and "", and
  // an empty name gives one empty part.
  std::vector<S> parts(1);
  for (auto c : name) {
    if (c == '\\' || c == '/')
      parts.emplace_back();
    else
      parts.back() += c;
  }
  return parts;
}

// Output paths are destination + '\' + name: a name is safe when it does not
// begin with a separator and no component of it is "..".
template <class S>
::testing::AssertionResult StaysInside(const S& name) {
  if (!name.empty() && (name[0] == '\\' || name[0] == '/'))
    return ::testing::AssertionFailure() << "begins with a separator";
  for (const auto& part : Components(name)) {
    // The part must be exactly two dots, so "..." and "a..b" pass. Comparing single characters
    // lets the same code serve narrow and UTF-16 names.
    if (part.size() == 2 && part[0] == '.' && part[1] == '.')
      return ::testing::AssertionFailure() << "has a \"..\" component";
  }
  return ::testing::AssertionSuccess();
}

struct NameCase {
  const char* stored;
  // 0 is the ANSI code page, 1 the OEM one and 65001 UTF-8.
  uint32_t codePage;
  // The return value of DecodeEntryName. It is false for 65002, where the raw name is still
  // cleaned but the wide name becomes "?".
  bool result;
  // The narrow name after clean-up, still in the stored code page; the wide name shows the same
  // changes.
  const char* raw;
  std::u16string name;
  bool nameIsUtf8;
};

// The rows fix the order of the clean-up. One leading "./" is removed before leading separators
// are, so "./../x" gives "__\x" but "/./../x" keeps its dot as ".\__\x". Two dots right before a
// separator are replaced whatever precedes them, as in "x../y", while at the end of a name they
// must be a whole component: "a/.." changes and "file.." does not. A right-to-left override takes
// three bytes in UTF-8 and becomes three underscores.
TEST(ZipNames, CleanUpOfStoredNames) {
  const NameCase cases[] = {
      // names that try to climb out of the destination
      {"../x", 1, true, "__\\x", u"__\\x", false},
      {"..\\x", 1, true, "__\\x", u"__\\x", false},
      {"a/../../x", 1, true, "a\\__\\__\\x", u"a\\__\\__\\x", false},
      {"../../evil", 1, true, "__\\__\\evil", u"__\\__\\evil", false},
      {"..", 1, true, "__", u"__", false},
      {"a/..", 1, true, "a\\__", u"a\\__", false},
      {"a\\..\\", 1, true, "a\\__\\", u"a\\__\\", false},
      {".. \r\n", 1, true, "__", u"__", false},  // blanks trimmed first
      {"./../x", 1, true, "__\\x", u"__\\x", false},
      {"/./../x", 1, true, ".\\__\\x", u".\\__\\x", false},
      {".../x", 1, true, ".__\\x", u".__\\x", false},
      {"x../y", 1, true, "x__\\y", u"x__\\y", false},
      // absolute names lose their leading separators; drive letters and
      // device names are left to the output path rules
      {"/abs", 1, true, "abs", u"abs", false},
      {"//x", 1, true, "x", u"x", false},
      {"\\\\server\\share\\f", 1, true, "server\\share\\f", u"server\\share\\f", false},
      {"C:\\x", 1, true, "C:\\x", u"C:\\x", false},
      {"C:x", 1, true, "C:x", u"C:x", false},
      {"con", 1, true, "con", u"con", false},
      {"a/nul/lpt1.txt", 1, true, "a\\nul\\lpt1.txt", u"a\\nul\\lpt1.txt", false},
      // ordinary clean-up
      {"./a/b.txt", 1, true, "a\\b.txt", u"a\\b.txt", false},
      {".\\a", 1, true, "a", u"a", false},
      {"././x", 1, true, ".\\x", u".\\x", false},
      {"a.txt  ", 1, true, "a.txt", u"a.txt", false},
      {"a.txt\r\n", 1, true, "a.txt", u"a.txt", false},
      {"dir/", 1, true, "dir\\", u"dir\\", false},
      {"file..", 1, true, "file..", u"file..", false},
      {"a..b/c", 1, true, "a..b\\c", u"a..b\\c", false},
      {".hidden", 1, true, ".hidden", u".hidden", false},
      {"./", 1, true, "", u"", false},  // bsdtar's entry for the top folder
      // code pages
      {"caf\xC3\xA9.txt", 65001, true, "caf\xC3\xA9.txt", u"caf\u00E9.txt", true},
      {"caf\xC3\xA9.txt", 1, true, "caf\xC3\xA9.txt", u"caf\u251C\u2310.txt", false},
      {"caf\xE9.txt", 0, true, "caf\xE9.txt", u"caf\u00E9.txt", false},
      {"caf\xE9.txt", 0xFFFFFFFFu, true, "caf\xE9.txt", u"caf\u00E9.txt", false},  // -1 counts as 0
      {"\xF0\x9F\x98\x80.txt", 65001, true, "\xF0\x9F\x98\x80.txt", u"\U0001F600.txt", true},
      {"a\xFF.txt", 65001, true, "a\xFF.txt", u"a\uFFFD.txt", true},
      {"\xC7\xD1/\xB1\xDB", 949, true, "\xC7\xD1\\\xB1\xDB", u"\uD55C\\\uAE00", false},
      // right-to-left override: replaced in UTF-8 names only
      {"gpj\xE2\x80\xAE.exe", 65001, true, "gpj___.exe", u"gpj___.exe", true},
      {"\xE2\x80\xAE\xE2\x80\xAE", 65001, true, "______", u"______", true},
      // a code page no converter knows
      {"abc/d", 65002, false, "abc\\d", u"?", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    SCOPED_TRACE(c.codePage);
    // A new entry for each row, since a call that fails may leave earlier names in place.
    ZemEntry e;
    EXPECT_EQ(DecodeEntryName(c.codePage, c.stored, &e), c.result);
    ASSERT_NE(e.RawName(), nullptr);
    ASSERT_NE(e.name, nullptr);
    EXPECT_EQ(std::string(e.RawName()), c.raw);
    EXPECT_EQ(std::u16string(e.name), c.name);
    EXPECT_EQ(e.nameIsUtf8, c.nameIsUtf8);
    // This does not depend on the expected texts, so it also catches a row whose expectation would
    // itself climb out.
    EXPECT_TRUE(StaysInside(std::string(e.RawName())));
    EXPECT_TRUE(StaysInside(std::u16string(e.name)));
  }
}

TEST(ZipNames, NoNameGivesAQuestionMark) {
  // The cast gives both list elements the type const char*, which the loop needs to deduce its
  // list.
  for (const char* stored : {static_cast<const char*>(nullptr), ""}) {
    ZemEntry e;
    EXPECT_FALSE(DecodeEntryName(1, stored, &e));
    ASSERT_NE(e.name, nullptr);
    EXPECT_EQ(std::u16string(e.name), u"?");
    ASSERT_NE(e.RawName(), nullptr);
    EXPECT_STREQ(e.RawName(), "");
  }
}

// The second call reads from the very buffer it replaces, so DecodeEntryName must not release the
// old raw name before it has finished with the input.
TEST(ZipNames, DecodingAgainReplacesTheNamesAndMayStartFromTheRawName) {
  ZemEntry e;
  ASSERT_TRUE(DecodeEntryName(65001, "./d\xC3\xAEr/a..b/../f", &e));
  EXPECT_EQ(std::u16string(e.name), u"d\u00EEr\\a..b\\__\\f");
  ASSERT_TRUE(DecodeEntryName(1, e.RawName(), &e));  // the entry's own raw name as input
  // Cleaning an already cleaned name changes nothing; only the wide name differs, as C3 AE is now
  // read as two OEM characters.
  EXPECT_STREQ(e.RawName(), "d\xC3\xAEr\\a..b\\__\\f");
  EXPECT_EQ(std::u16string(e.name), u"d\u251C\u00ABr\\a..b\\__\\f");
  EXPECT_FALSE(e.nameIsUtf8);
  // An empty name afterwards leaves the names as they were.
  EXPECT_FALSE(DecodeEntryName(1, "", &e));
  EXPECT_STREQ(e.RawName(), "d\xC3\xAEr\\a..b\\__\\f");
}

// The path goes through the same clean-up as a stored name, and a cut-off sequence such as a lone
// C3 becomes U+FFFD without failing. One literal is written in two pieces because "b" is a hex
// digit and would otherwise be read as part of the escape before it.
TEST(ZipNames, ApplyUnicodePathReplacesOnlyTheWideName) {
  const struct {
    const char* utf8;
    std::u16string name;
  } cases[] = {
      {"caf\xC3\xA9/\xE6\x97\xA5.txt", u"caf\u00E9\\\u65E5.txt"},
      {"./../x", u"__\\x"},
      {"\\\\srv\\..", u"srv\\__"},
      {"a\xE2\x80\xAE"
       "b",
       u"a___b"},
      {"bad\xC3", u"bad\uFFFD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.utf8);
    ZemEntry e;
    ASSERT_TRUE(DecodeEntryName(1, "stored", &e));
    EXPECT_TRUE(ApplyUnicodePath(c.utf8, &e));
    EXPECT_EQ(std::u16string(e.name), c.name);
    EXPECT_TRUE(e.nameIsUtf8);
    EXPECT_STREQ(e.RawName(), "stored");
    EXPECT_TRUE(StaysInside(std::u16string(e.name)));
  }
  ZemEntry e;
  ASSERT_TRUE(DecodeEntryName(1, "stored", &e));
  // Without a path the call returns false and the decoded name stays.
  EXPECT_FALSE(ApplyUnicodePath(nullptr, &e));
  EXPECT_EQ(std::u16string(e.name), u"stored");
  EXPECT_FALSE(ApplyUnicodePath("x", nullptr));
}

TEST(ZipNames, CodePageChoice) {
  ZemStreamOptions on;  // unixNamesUtf8 = 1 by default
  ZemStreamOptions off;
  off.unixNamesUtf8 = 0;
  // The host system is the high byte: 3 is Unix, 10 is NTFS and 0, as in dos, is FAT. The low byte
  // is the version, so 20 means 2.0.
  const uint16_t dos = 20, hostUnix = (3 << 8) | 30, ntfs = (10 << 8) | 20;
  // The rows show the precedence: 65002 stays even with bit 11 set, then bit 11 selects UTF-8,
  // then a Unix host does so if the option is on and the code page is 0 or 1. Null options count
  // as the option being off.
  const struct {
    uint32_t nameCodePage;
    uint16_t flags;
    uint16_t madeBy;
    const ZemStreamOptions* options;
    uint32_t expect;
  } cases[] = {
      {1, 0, dos, &on, 1},
      {1, 0x0800, dos, &on, 65001},  // flag bit 11
      {949, 0x0800, dos, &on, 65001},
      {65002, 0x0800, dos, &on, 65002},  // bit 11 does not override 65002
      {1, 0, hostUnix, &on, 65001},      // made on Unix, option on
      {0, 0, hostUnix, &on, 65001},
      {1, 0, hostUnix, &off, 1},     // option off
      {949, 0, hostUnix, &on, 949},  // only code pages 0 and 1 give way
      {1, 0, ntfs, &on, 1},
      {1, 0, hostUnix, nullptr, 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ChooseNameCodePage(c.nameCodePage, c.flags, c.madeBy, c.options), c.expect)
        << c.nameCodePage << " " << c.flags << " " << c.madeBy;
  }
}

// Chains the choice of the code page with the decoding. With the option off, the six bytes of the
// two Japanese characters turn into six OEM characters.
TEST(ZipNames, UnixArchiveNamesWithTheOptionOnAndOff) {
  // Info-ZIP on Linux stores UTF-8 names without flag bit 11.
  const char* stored = "d\xC3\xADr/\xE6\x97\xA5\xE6\x9C\xAC.txt";
  const uint16_t hostUnix = (3 << 8) | 30;
  ZemStreamOptions options;
  for (uint32_t option : {1u, 0u}) {
    options.unixNamesUtf8 = option;
    ZemEntry e;
    ASSERT_TRUE(DecodeEntryName(ChooseNameCodePage(1, 0, hostUnix, &options), stored, &e));
    if (option) {
      EXPECT_EQ(std::u16string(e.name), u"d\u00EDr\\\u65E5\u672C.txt");
      EXPECT_TRUE(e.nameIsUtf8);
    } else {
      EXPECT_EQ(std::u16string(e.name), u"d\u251C\u00A1r\\\u00B5\u00F9\u00D1\u00B5\u00A3\u00BC.txt");
      EXPECT_FALSE(e.nameIsUtf8);
    }
  }
}

// The match is case-sensitive, only at the start, and includes the forward slash. It therefore has
// to be made on the stored name, as a cleaned one has backslashes and would not match.
TEST(ZipNames, MacosxPrefix) {
  EXPECT_TRUE(IsMacosxName("__MACOSX/"));
  EXPECT_TRUE(IsMacosxName("__MACOSX/._a.txt"));
  EXPECT_FALSE(IsMacosxName("__macosx/._a.txt"));
  EXPECT_FALSE(IsMacosxName("__MACOSX"));
  EXPECT_FALSE(IsMacosxName("a/__MACOSX/b"));
  EXPECT_FALSE(IsMacosxName("__MACOSX\\b"));
  EXPECT_FALSE(IsMacosxName(nullptr));
}

// A table like the reader's after the central directory: a UTF-8 name by flag
// bit 11, an OEM name replaced by a Unicode Path, an OEM name, and a
// "__MACOSX/" entry.
struct Names {
  // Copies rather than pointers, because FinishNames may replace the strings between two
  // snapshots.
  std::string raw;
  std::u16string name;
  bool utf8;
};

void FillTable(ZemEntryTable& table) {
  // ASSERT_TRUE returns without a value, so the lambda must return void; a failure leaves the
  // lambda but not FillTable.
  auto add = [&](uint32_t cp, const char* stored, const char* unicodePath) {
    auto* e = new ZemEntry;
    DecodeEntryName(cp, stored, e);
    // Applied after decoding, in the order the reader needs, so that the Unicode Path has the last
    // word on the wide name.
    if (unicodePath) ApplyUnicodePath(unicodePath, e);
    ASSERT_TRUE(table.Add(e));
  };
  add(65001, "caf\xC3\xA9.txt", nullptr);
  // The raw name keeps byte 82 and "-oem" while the wide name comes from the path, so decoding the
  // raw name again would visibly lose the path.
  add(1, "caf\x82-oem.txt", "caf\xC3\xA9-unicode.txt");
  add(1, "caf\x82.txt", nullptr);
  add(65001, "__MACOSX/._caf\xC3\xA9.txt", nullptr);
}

std::vector<Names> Snapshot(const ZemEntryTable& table) {
  std::vector<Names> out;
  for (size_t i = 0; i < table.Count(); ++i) {
    const ZemEntry* e = table.GetEntry(static_cast<int64_t>(i));
    out.push_back({e->RawName(), e->name, static_cast<bool>(e->nameIsUtf8)});
  }
  return out;
}

// A failed decoding sets the wide name to "?", as the 65002 row above shows, so FinishNames must
// see to it that the earlier names remain. Raw name, wide name and UTF-8 mark are compared for
// each entry.
TEST(ZipNames, FinishNamesKeepsEveryNameWhenTheMacDecodingFails) {
  ZemStreamOptions options;
  options.macosxRedecode = 1;
  ZemEntryTable table;
  FillTable(table);
  const std::vector<Names> before = Snapshot(table);
  ASSERT_EQ(before.size(), 4u);
  // Fixing the starting names first keeps the later comparison from passing on names that were
  // already wrong.
  EXPECT_EQ(before[0].name, u"caf\u00E9.txt");
  EXPECT_EQ(before[1].name, u"caf\u00E9-unicode.txt");
  EXPECT_EQ(before[2].name, u"caf\u00E9.txt");

  // 65002 is known to no converter: the names decoded from the entries' own
  // code pages and Unicode Paths stay.
  FinishNames(&table, &options, 1, true);
  const std::vector<Names> after = Snapshot(table);
  ASSERT_EQ(after.size(), before.size());
  for (size_t i = 0; i < before.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(after[i].raw, before[i].raw);
    EXPECT_EQ(after[i].name, before[i].name);
    EXPECT_EQ(after[i].utf8, before[i].utf8);
  }
}

TEST(ZipNames, FinishNamesDoesNothingUnlessAskedAndNeeded) {
  ZemStreamOptions on;
  on.macosxRedecode = 1;
  ZemStreamOptions off;
  // Each row takes away one condition for re-decoding: the option, the "__MACOSX/" entries, a name
  // code page other than 65002, or the options themselves.
  const struct {
    const char* what;
    const ZemStreamOptions* options;
    uint32_t nameCodePage;
    bool macosx;
  } cases[] = {
      {"option off", &off, 1, true},
      {"no __MACOSX entries", &on, 1, false},
      {"name code page 65002", &on, 65002, true},
      {"no options", nullptr, 1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ZemEntryTable table;
    FillTable(table);
    const std::vector<Names> before = Snapshot(table);
    FinishNames(&table, c.options, c.nameCodePage, c.macosx);
    const std::vector<Names> after = Snapshot(table);
    for (size_t i = 0; i < before.size(); ++i) {
      EXPECT_EQ(after[i].raw, before[i].raw);
      EXPECT_EQ(after[i].name, before[i].name);
    }
  }
  // A null table and an empty one must both be accepted, and the empty one stays empty.
  FinishNames(nullptr, &on, 1, true);
  ZemEntryTable empty;
  FinishNames(&empty, &on, 1, true);
  EXPECT_EQ(empty.Count(), 0u);
}

}  // namespace
