// settings_test.cpp - the settings text: grammar, lookups, value processing
#include "engine/settings.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/os.h"

namespace {

// Feeds small settings texts to the parser and checks what the lookups return. ParseSettings adds
// to one shared store that GetSetting, GetLangText and GetAutoClose read, and a later parse
// appends to what is already there. That is why the fixture clears the store before and after each
// test, and why tests that parse unrelated texts in a loop clear it themselves. StripQuotes and
// ExpandEnvVars change a string in place and are tested without the fixture.
class SettingsTest : public testing::Test {
 protected:
  void SetUp() override { ClearSettings(); }
  void TearDown() override { ClearSettings(); }
  void Parse(const std::u16string& text) { ASSERT_TRUE(ParseSettings(text.data(), text.size())); }
};

// One text to parse and one lookup in it. A missing key and an empty value both read as an empty
// string, so a case expecting that cannot tell the two apart.
struct LookupCase {
  const char* what;
  const char16_t* text;
  const char16_t* section;
  const char16_t* key;
  const char16_t* value;  // expected GetSetting result
  size_t length = 0;      // characters handed to the parser; 0: up to the first NUL
};

TEST_F(SettingsTest, GrammarTable) {
  const LookupCase cases[] = {
      {"no header: nothing", u"TITLE=x\n", u"CONFIG", u"TITLE", u""},
      {"case-insensitive names", u"[config]\ntitle=Mine\n", u"CONFIG", u"TITLE", u"Mine"},
      {"value keeps its case", u"[CONFIG]\nTITLE=MiXeD\n", u"config", u"title", u"MiXeD"},
      {"apostrophes removed", u"[CONFIG]\nTITLE='quoted'\n", u"CONFIG", u"TITLE", u"quoted"},
      {"one pair of quotes only", u"[CONFIG]\nTITLE=\"a\"b\"\n", u"CONFIG", u"TITLE", u"a\"b"},
      {"a lone quote stays", u"[CONFIG]\nTITLE=\"\n", u"CONFIG", u"TITLE", u"\""},
      {"mixed quotes stay", u"[CONFIG]\nTITLE=\"a'\n", u"CONFIG", u"TITLE", u"\"a'"},
      {"first = splits", u"[CONFIG]\nTITLE=a=b\n", u"CONFIG", u"TITLE", u"a=b"},
      {"empty key ignored", u"[CONFIG]\n=x\nTITLE=y\n", u"CONFIG", u"", u""},
      {"semicolon after a value is kept", u"[CONFIG]\nTITLE=a ; b\n", u"CONFIG", u"TITLE", u"a ; b"},
      {"comment line", u"[CONFIG]\n;TITLE=no\nTITLE=yes\n", u"CONFIG", u"TITLE", u"yes"},
      {"number sign is no comment", u"[CONFIG]\n#TITLE=x\n", u"CONFIG", u"#TITLE", u"x"},
      {"blanks and tabs trimmed", u"[CONFIG]\n  TITLE \t=\t  spaced out \t\n", u"CONFIG", u"TITLE",
       u"spaced out"},
      {"CR inside a line vanishes", u"[CONFIG]\nTI\rTLE=a\rb\r\n", u"CONFIG", u"TITLE", u"ab"},
      {"lone CR line ending", u"[CONFIG]\rTITLE=x\r", u"CONFIG", u"TITLE", u""},
      {"CRLF line ending", u"[CONFIG]\r\nTITLE=x\r\n", u"CONFIG", u"TITLE", u"x"},
      {"last line without LF", u"[CONFIG]\nTITLE=last", u"CONFIG", u"TITLE", u"last"},
      {"bare line found first", u"[CONFIG]\nTARGET\nTARGET=C:\\x\n", u"CONFIG", u"TARGET", u""},
      {"bare line loses a ; comment", u"[CONFIG]\nFLAG ; note\n", u"CONFIG", u"FLAG", u""},
      {"header with comment is a bare line", u"[CONFIG]\nTITLE=one\n[LANG] ; captions\nMB_OK=OK\n", u"CONFIG",
       u"MB_OK", u"OK"},
      {"empty header ends the section", u"[CONFIG]\n[ ]\nTITLE=x\n", u"CONFIG", u"TITLE", u""},
      {"header name trimmed", u"[  CONFIG  ]\nTITLE=t\n", u"CONFIG", u"TITLE", u"t"},
      {"reopened section appends", u"[CONFIG]\nA=1\n[LANG]\nB=2\n[Config]\nTITLE=again\n", u"CONFIG",
       u"TITLE", u"again"},
      {"first of a repeated key", u"[CONFIG]\nTITLE=first\nTITLE=second\n", u"CONFIG", u"TITLE", u"first"},
      {"missing section", u"[LANG]\nMB_OK=OK\n", u"CONFIG", u"MB_OK", u""},
      {"text ends at NUL", u"[CONFIG]\nTITLE=a\0b\n", u"CONFIG", u"TITLE", u"a", 17},
      {"text ends at its length", u"[CONFIG]\nTITLE=abc\n", u"CONFIG", u"TITLE", u"ab", 17},
      {"non-ASCII letters are not folded", u"[CONFIG]\n\u00E9T\u00C9=x\n", u"CONFIG", u"\u00C9T\u00C9", u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Without this, the sections would carry over and the first TITLE of an earlier case would be
    // found instead of this one's.
    ClearSettings();
    // The explicit length keeps a NUL inside the string. In the NUL case, 17 characters are the 9
    // of the header line, the 6 of TITLE=, the a and the NUL itself; in the next case they end
    // after ab.
    const std::u16string text(c.text, c.length ? c.length : std::char_traits<char16_t>::length(c.text));
    Parse(text);
    EXPECT_EQ(GetSetting(c.section, c.key), c.value);
  }
}

// Which of several equal keys wins depends on the size of the section: up to 30 entries the first,
// beyond that the last.
TEST_F(SettingsTest, RepeatedKeysPastThirtyEntriesTakeTheLast) {
  std::u16string text = u"[CONFIG]\nTITLE=first\n";
  // TITLE and these 29 lines make exactly 30 entries. The names run from KA to KZ and then start
  // over with KA to KC, and those repeats count as entries too.
  for (int i = 0; i < 29; ++i)
    text += u"K" + std::u16string(1, static_cast<char16_t>(u'A' + i % 26)) + u"=v\n";
  Parse(text);
  EXPECT_EQ(GetSetting(u"CONFIG", u"TITLE"), u"first");  // 30 entries: list search
  ClearSettings();
  Parse(text + u"TITLE=last\n");  // 31 entries: the index holds the last one
  EXPECT_EQ(GetSetting(u"CONFIG", u"title"), u"last");
  Parse(u"[config]\nTITLE=even later\n");  // appended to the indexed section
  EXPECT_EQ(GetSetting(u"CONFIG", u"TITLE"), u"even later");
}

// Makes the sections Sa to Sl, then reopens the first one in another letter case.
TEST_F(SettingsTest, RepeatedSectionsPastTenUseTheIndex) {
  std::u16string text;
  for (int i = 0; i < 12; ++i)
    text += u"[S" + std::u16string(1, static_cast<char16_t>(u'a' + i)) + u"]\nK=" +
            std::u16string(1, static_cast<char16_t>(u'a' + i)) + u"\n";
  text += u"[sA]\nK=again\nL=l\n";
  Parse(text);
  // The reopened header must join its old section, so the count stays at 12 and does not become
  // 13.
  EXPECT_EQ(Settings().Sections().size(), 12u);
  EXPECT_EQ(GetSetting(u"SA", u"K"), u"a");  // reopened: the first K still counts
  EXPECT_EQ(GetSetting(u"sa", u"L"), u"l");
  EXPECT_EQ(GetSetting(u"SL", u"K"), u"l");
  EXPECT_EQ(GetSetting(u"SZ", u"K"), u"");
}

TEST_F(SettingsTest, LangTextNeverNullAndOwnedByTheStore) {
  Parse(u"[LANG]\nMB_OK=Okay\n");
  // The pointer is kept across the second parse on purpose, to show that growth of the store does
  // not move texts already handed out.
  const char16_t* ok = GetLangText(u"mb_ok");
  EXPECT_EQ(std::u16string(ok), u"Okay");
  EXPECT_EQ(std::u16string(GetLangText(u"MB_YES")), u"");
  Parse(u"[LANG]\nMB_NO=No\n");  // more entries: earlier texts stay valid
  EXPECT_EQ(std::u16string(ok), u"Okay");
}

TEST_F(SettingsTest, AutoCloseReadsLikeWcstoul) {
  struct Case {
    const char16_t* text;
    uint32_t value;
  };
  // Reading is decimal and stops at the first character that does not fit, so 0x10 gives 0 and
  // 12abc gives 12. A minus sign wraps, making -1 the largest 32-bit value, while numbers that are
  // too big are clamped: 4294967296 does not become 0.
  const Case cases[] = {
      {u"[CONFIG]\n", 0},
      {u"[CONFIG]\nAUTOCLOSE=1\n", 1},
      {u"[CONFIG]\nAUTOCLOSE=007\n", 7},
      {u"[CONFIG]\nAUTOCLOSE=0x10\n", 0},
      {u"[CONFIG]\nAUTOCLOSE=yes\n", 0},
      {u"[CONFIG]\nAUTOCLOSE=\n", 0},
      {u"[CONFIG]\nAUTOCLOSE=-1\n", 4294967295u},
      {u"[CONFIG]\nAUTOCLOSE=+2\n", 2},
      {u"[CONFIG]\nAUTOCLOSE=99999999999\n", 4294967295u},
      {u"[CONFIG]\nAUTOCLOSE=4294967296\n", 4294967295u},
      {u"[CONFIG]\nAUTOCLOSE=12abc\n", 12},
      {u"[LANG]\nAUTOCLOSE=1\n", 0},
  };
  for (const auto& c : cases) {
    // Copying character by character narrows the text to char, which loses nothing because the
    // texts in this table are ASCII.
    SCOPED_TRACE(std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text)).c_str());
    ClearSettings();
    Parse(c.text);
    EXPECT_EQ(GetAutoClose(), c.value);
  }
}

// A closing quote goes only if an opening one was there, and a single quote must not be removed
// twice. This differs from the parser's rule for values, where a lone quote stays.
TEST(StripQuotes, Cases) {
  struct Case {
    const char16_t* in;
    const char16_t* out;
  };
  const Case cases[] = {
      {u"\"quoted\"", u"quoted"}, {u"\"open", u"open"}, {u"plain\"", u"plain\""}, {u"\"", u""}, {u"", u""},
      {u"\"\"\"", u"\""}};
  for (const auto& c : cases) {
    std::u16string s(c.in);
    StripQuotes(s);
    EXPECT_EQ(s, c.out);
  }
}

// Sets an environment variable for the test's lifetime.
class EnvVar {
 public:
  // Keeps the pointer and not a copy, so the name must outlive the object; string literals do.
  EnvVar(const char16_t* name, const char16_t* value) : name_(name) {
    zos::SetEnvironmentVariable(name, value);
  }
  // An earlier value under the same name is not put back, so use names that nothing else relies
  // on.
  ~EnvVar() { zos::SetEnvironmentVariable(name_, nullptr); }

 private:
  const char16_t* name_;
};

TEST(ExpandEnvVars, Cases) {
  EnvVar set(u"TVX_TEST_SET", u"C:\\Users\\me");
  EnvVar inner(u"TVX_TEST_INNER", u"%TVX_TEST_SET%\\in");
  EnvVar self(u"TVX_TEST_SELF", u"x%TVX_TEST_SELF%");
  EnvVar pair(u"TVX_TEST_A", u"%TVX_TEST_B%");
  EnvVar pairB(u"TVX_TEST_B", u"%TVX_TEST_A%");
  struct Case {
    const char16_t* in;
    const char16_t* out;
  };
  // Expansion goes from left to right and ends at the first reference without a value. So a set
  // variable behind an unset one stays as written, while one before it is replaced. The two
  // percent signs in a row end it in the same way.
  const Case cases[] = {
      {u"%TVX_TEST_SET%\\out", u"C:\\Users\\me\\out"},
      {u"%tvx_test_set%", u"C:\\Users\\me"},  // names compared without case
      {u"%TVX_TEST_SET%;%TVX_TEST_SET%", u"C:\\Users\\me;C:\\Users\\me"},
      {u"%TVX_TEST_UNSET%\\%TVX_TEST_SET%", u"%TVX_TEST_UNSET%\\%TVX_TEST_SET%"},
      {u"%TVX_TEST_SET%\\%TVX_TEST_UNSET%", u"C:\\Users\\me\\%TVX_TEST_UNSET%"},
      {u"%TVX_TEST_INNER%", u"C:\\Users\\me\\in"},  // references inside values expand too
      {u"100%", u"100%"},
      {u"%%TVX_TEST_SET%", u"%%TVX_TEST_SET%"},
      {u"no references", u"no references"},
  };
  for (const auto& c : cases) {
    std::u16string s(c.in);
    ExpandEnvVars(s);
    EXPECT_EQ(s, c.out);
  }
  // Self-reference and mutual reference end instead of looping.
  std::u16string s = u"%TVX_TEST_SELF%";
  // Each replacement puts one more x in front of the same reference, so only a limit can end this.
  // The check below leaves 64 characters of room above that limit.
  ExpandEnvVars(s);
  EXPECT_LE(s.size(), kMaxEnvExpandedLength + 64);
  EXPECT_EQ(s.substr(0, 4), u"xxxx");
  std::u16string p = u"%TVX_TEST_A%";
  ExpandEnvVars(p);
  // Replacing one name by the other does not make the text longer, so a length limit alone would
  // not stop it. Which name is left depends on the number of replacements, and either is accepted.
  EXPECT_TRUE(p == u"%TVX_TEST_A%" || p == u"%TVX_TEST_B%");
}

}  // namespace
