// settings_text_test.cpp - the settings text a build stores, read back by the self-extractor's parser
#include "builder/settings_text.h"

#include <gtest/gtest.h>

#include "engine/settings.h"
#include "tests/builder/build_report.h"
#include "tests/support/test_util.h"

namespace {

using Collect = tvx_test::BuildReport;

// The comment as the self-extractor sees it: the byte-order mark says UTF-8.
std::u16string Decoded(const std::string& comment) {
  // compare gives 0 only when the first three bytes are the mark. substr(3) then drops them, so
  // Parse and the searches in the tests start at the first real character of the settings instead
  // of at U+FEFF.
  EXPECT_EQ(comment.compare(0, 3, "\xEF\xBB\xBF"), 0);
  std::u16string text;
  EXPECT_TRUE(Utf8ToWideStrict(comment.substr(3), &text));
  return text;
}

// A null text stands for a build without a settings file. The checks here only record a failure
// and the comment comes back anyway, so a test that goes on to dereference a parsed section or
// entry needs its own ASSERT.
std::string Build(const std::string* text,
                  const std::vector<std::pair<std::u16string, std::u16string>>& config, Collect* report,
                  ZemLang lang = ZemLang::kEnglish, bool langGiven = false) {
  ZemSettingsRequest r;
  r.text = text;
  r.textName = "settings.txt";
  r.config = config;
  r.lang = lang;
  r.langGiven = langGiven;
  std::string comment, error;
  EXPECT_TRUE(BuildSettingsComment(r, report, &comment, &error)) << error;
  return comment;
}

// The counterpart of Build for refused settings: the build has to fail, and its message comes back
// so that the test can look for the words that name the cause.
std::string BuildError(const std::string* text,
                       const std::vector<std::pair<std::u16string, std::u16string>>& config) {
  ZemSettingsRequest r;
  r.text = text;
  r.textName = "settings.txt";
  r.config = config;
  Collect report;
  std::string comment, error;
  EXPECT_FALSE(BuildSettingsComment(r, &report, &comment, &error));
  return error;
}

TEST(SettingsText, WithoutSettingsTheShippedCaptions) {
  for (ZemLang lang : {ZemLang::kEnglish, ZemLang::kKorean}) {
    Collect report;
    const std::u16string text = Decoded(Build(nullptr, {}, &report, lang));
    EXPECT_TRUE(report.warnings.empty()) << report.All();
    CSfxSettings s;
    s.Parse(text.c_str(), text.size());
    ASSERT_NE(s.FindSection(u"LANG"), nullptr);
    EXPECT_EQ(s.FindSection(u"LANG")->entries.size(), 29u);
    EXPECT_EQ(s.Find(u"LANG", u"MB_OK")->value, lang == ZemLang::kKorean ? u"\uD655\uC778" : u"OK");
    EXPECT_EQ(text.find(u';'), std::u16string::npos) << "the shipped files' comments are left out";
  }
}

TEST(SettingsText, CommandLineValuesComeBackExactly) {
  // Values that a line-based format could change: outer blanks trimmed, outer quotes stripped, a
  // semicolon taken for a comment, a lone quote paired. The empty value has to come back as an
  // entry, not as a missing key.
  const std::u16string values[] = {
      u"plain", u"  blanks around  ",      u"\"quoted\"", u"'apostrophes'", u"a=b ; c", u"\"half",
      u"",      u"\uD55C\uAE00 \U0001F600"};
  for (const auto& v : values) {
    SCOPED_TRACE(tvx_test::Narrow(v));
    // TITLE is compared straight after parsing, MESSAGE after one more StripQuotes, so a message
    // such as "quoted" has to be stored in a form that still has its own quotes after both passes.
    for (const char16_t* key : {u"TITLE", u"MESSAGE"}) {
      Collect report;
      const std::u16string text = Decoded(Build(nullptr, {{key, v}}, &report));
      CSfxSettings s;
      s.Parse(text.c_str(), text.size());
      const SettingsEntry* e = s.Find(u"CONFIG", key);
      ASSERT_NE(e, nullptr);
      std::u16string got = e->value;
      if (std::u16string(key) == u"MESSAGE") StripQuotes(got);  // the dialog's second pass
      EXPECT_EQ(got, v);
    }
  }
  // A message's line breaks become the \n the dialog turns back into them.
  Collect report;
  // A carriage return with its line feed counts as one break: two breaks go in and two written-out
  // \n come out, with no \r left.
  const std::u16string text = Decoded(Build(nullptr, {{u"MESSAGE", u"one\ntwo\r\nthree"}}, &report));
  CSfxSettings s;
  s.Parse(text.c_str(), text.size());
  EXPECT_EQ(s.Find(u"CONFIG", u"MESSAGE")->value, u"one\\ntwo\\nthree");
  // A title may not hold a line break: the build is refused, and the message has to name the key.
  EXPECT_NE(BuildError(nullptr, {{u"TITLE", u"two\nlines"}}).find("TITLE"), std::string::npos);
}

TEST(SettingsText, CommandLineKeysReplaceTheFilesLines) {
  // The file opens its CONFIG section twice and names the title three times, each in another
  // letter case and once without an equals sign. The command line gives TITLE twice as well, and
  // there the last value, newer, has to win.
  const std::string file =
      "; my settings\r\n"
      "[config]\r\n"
      "title=old one\r\n"
      "TARGET=C:\\keep\r\n"
      "[LANG]\r\n"
      "MB_OK=Fine\r\n"
      "[Config]\r\n"
      "TITLE=old two\r\n"
      "Title\r\n";
  Collect report;
  const std::u16string text =
      Decoded(Build(&file, {{u"TITLE", u"new"}, {u"AUTOCLOSE", u"1"}, {u"TITLE", u"newer"}}, &report));
  CSfxSettings s;
  s.Parse(text.c_str(), text.size());
  const SettingsSection* config = s.FindSection(u"CONFIG");
  ASSERT_NE(config, nullptr);
  // Counting the spellings shows that the old lines are gone and not merely hidden: Find alone
  // would pass with a stale title left behind the new one.
  int titles = 0;
  for (const auto& e : config->entries)
    if (e->key == u"TITLE" || e->key == u"title" || e->key == u"Title") ++titles;
  EXPECT_EQ(titles, 1);
  EXPECT_EQ(s.Find(u"CONFIG", u"TITLE")->value, u"newer");
  EXPECT_EQ(s.Find(u"CONFIG", u"AUTOCLOSE")->value, u"1");
  EXPECT_EQ(s.Find(u"CONFIG", u"TARGET")->value, u"C:\\keep");
  EXPECT_EQ(s.Find(u"LANG", u"MB_OK")->value, u"Fine");
  EXPECT_NE(text.find(u"; my settings\r\n"), std::u16string::npos) << "comments and line ends stay";
  // The settings' own captions stay; the missing ones come from the shipped English file.
  CSfxSettings english;
  std::u16string shipped;
  ASSERT_TRUE(Utf8ToWideStrict(ZemLangText(ZemLang::kEnglish), &shipped));
  english.Parse(shipped.c_str(), shipped.size());
  // The count comes from the shipped file itself. With its 18 captions, of which the settings give
  // only MB_OK, the report has to say that 17 of the 18 were lacking.
  const size_t captions = english.FindSection(u"LANG")->entries.size();
  EXPECT_EQ(s.FindSection(u"LANG")->entries.size(), captions);
  EXPECT_EQ(s.Find(u"LANG", u"BTN_EXTRACT")->value, u"Extract");
  EXPECT_FALSE(report.Has("is missing")) << report.All();
  EXPECT_TRUE(report.Has("[LANG] lacks " + std::to_string(captions - 1) + " of the " +
                         std::to_string(captions) + " captions: filled in from the English (--lang en) ones"))
      << report.All();
  EXPECT_EQ(report.warnings.size(), 1u) << report.All();
}

TEST(SettingsText, LinesOutsideAnySectionStayOutside) {
  // TITLE stands before the first header and the file has no CONFIG section, so the builder has to
  // add one for RUN. A header placed above the stray line would turn the ignored TITLE into a live
  // setting.
  const std::string file = "TITLE=ignored\n[LANG]\nMB_OK=OK\n";
  Collect report;
  const std::u16string text = Decoded(Build(&file, {{u"RUN", u"setup.exe"}}, &report));
  CSfxSettings s;
  s.Parse(text.c_str(), text.size());
  EXPECT_EQ(s.Find(u"CONFIG", u"RUN")->value, u"setup.exe");
  EXPECT_EQ(s.Find(u"CONFIG", u"TITLE"), nullptr);
  EXPECT_TRUE(report.Has("'TITLE=ignored' stands outside any section")) << report.All();
}

TEST(SettingsText, FindingsByName) {
  const std::string file =
      "[CONFIG]\nTITLE=a\nTITEL=typo\nAUTOCLOSE=yes\nTITLE=b\nCOLOUR=red\nautoclos=1\n"
      "[LANG]\nBTN_EXTRACT=Go\nBTN_EXTRACTT=x\nMB_OK=\nMB_NOK=y\nMB_YES_ALL=All\n"
      "[Extras]\nX=1\n[CONFG]\n";
  Collect report;
  const std::u16string text = Decoded(Build(&file, {}, &report, ZemLang::kKorean, true));
  // A clear typo names the key meant; one near two keys, or near none, does not.
  EXPECT_TRUE(report.Has("unknown key TITEL in [CONFIG]: did you mean TITLE?")) << report.All();
  EXPECT_TRUE(report.Has("unknown key autoclos in [CONFIG]: did you mean AUTOCLOSE?"));
  EXPECT_TRUE(report.Has("unknown key BTN_EXTRACTT in [LANG]: did you mean BTN_EXTRACT?"));
  EXPECT_NE(report.All().find("unknown key COLOUR in [CONFIG]\n"), std::string::npos) << report.All();
  EXPECT_NE(report.All().find("unknown key MB_NOK in [LANG]\n"), std::string::npos)
      << "MB_NO and MB_OK alike";
  EXPECT_TRUE(report.Has("unknown section [Extras]: the self-extractor reads only [CONFIG] and [LANG]"));
  EXPECT_TRUE(report.Has("unknown section [CONFG]: did you mean [CONFIG]?"));
  EXPECT_TRUE(report.Has("TITLE is given more than once in [CONFIG]: the first one counts"));
  EXPECT_TRUE(report.Has("AUTOCLOSE=yes is no number"));
  EXPECT_TRUE(report.Has("[LANG] MB_OK is empty"));
  // The missing captions come from the --lang file.
  EXPECT_FALSE(report.Has("is missing")) << report.All();
  EXPECT_TRUE(report.Has("filled in from the Korean (--lang ko) ones"));
  EXPECT_FALSE(report.Has("--lang is not used"));
  CSfxSettings s;
  s.Parse(text.c_str(), text.size());
  EXPECT_EQ(s.Find(u"LANG", u"BTN_EXTRACT")->value, u"Go");
  EXPECT_EQ(s.Find(u"LANG", u"MB_CANCEL")->value, u"\uCDE8\uC18C");
  EXPECT_EQ(s.Find(u"LANG", u"MB_OK")->value, u"") << "an empty caption is the publisher's own";
  // The optional caption is a known key.
  EXPECT_FALSE(report.Has("unknown key MB_YES_ALL")) << report.All();
}

TEST(SettingsText, TheTemplateIsComplete) {
  const tvx_test::Bytes b = tvx_test::ReadFile(tvx_test::SourceDir() / "examples" / "settings-template.txt");
  const std::string file(b.begin(), b.end());
  ASSERT_FALSE(file.empty());
  Collect report;
  const std::u16string text = Decoded(Build(&file, {}, &report));
  EXPECT_TRUE(report.warnings.empty()) << report.All();
  CSfxSettings s;
  s.Parse(text.c_str(), text.size());
  EXPECT_EQ(s.FindSection(u"LANG")->entries.size(), 29u);
  EXPECT_EQ(s.FindSection(u"CONFIG")->entries.size(), 4u);  // RUN is commented out
}

TEST(SettingsText, WaitAndCleanupWithoutWhatTheyNeed) {
  const struct {
    std::vector<std::pair<std::u16string, std::u16string>> config;
    const char* warning;  // empty: none about WAIT or CLEANUP
  } cases[] = {
      {{{u"RUN", u"setup.exe"}, {u"WAIT", u"1"}, {u"CLEANUP", u"1"}}, ""},
      {{{u"RUN", u"setup.exe"}, {u"WAIT", u"0"}, {u"CLEANUP", u"0"}}, ""},
      {{{u"WAIT", u"1"}}, "WAIT=1 without RUN: there is no program to wait for"},
      {{{u"RUN", u"setup.exe"}, {u"CLEANUP", u"1"}}, "CLEANUP=1 without WAIT=1 removes nothing"},
      {{{u"RUN", u"setup.exe"}, {u"CLEANUP", u"1"}, {u"WAIT", u"0"}},
       "CLEANUP=1 without WAIT=1 removes nothing"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.warning);
    Collect report;
    Build(nullptr, c.config, &report);
    EXPECT_FALSE(report.Has("unknown key")) << report.All();
    if (*c.warning)
      EXPECT_TRUE(report.Has(c.warning)) << report.All();
    else
      EXPECT_FALSE(report.Has("WAIT=") || report.Has("CLEANUP=")) << report.All();
  }
}

TEST(SettingsText, RefusedTexts) {
  const std::string notUtf8 = "[CONFIG]\nTITLE=\xC3\x28\n";
  EXPECT_NE(BuildError(&notUtf8, {}).find("not valid UTF-8"), std::string::npos);
  const std::string utf16("\xFF\xFE[\0C\0", 6);
  EXPECT_NE(BuildError(&utf16, {}).find("UTF-16"), std::string::npos);
  const std::string nul("[CONFIG]\nTITLE=a\0b\n", 19);
  EXPECT_NE(BuildError(&nul, {}).find("NUL"), std::string::npos);
  // Control characters would let the comment hold the bytes of the archive's
  // own records ("PK\5\6", an end record): refused with the line or the key.
  const std::string endRecord = "[CONFIG]\r\nTITLE=t\r\nMESSAGE=see PK\x05\x06 here\r\n";
  EXPECT_EQ(
      BuildError(&endRecord, {}),
      "settings.txt: line 3 holds the control character U+0005, which a settings text must not carry: the "
      "archive comment would hold bytes that can be taken for the archive's own records");
  for (const std::string bad : {"[CONFIG]\nTITLE=a\x1b[1mb\n", "[CONFIG]\n;\x7f\n", "[CONFIG]\n[LANG\x01]\n"})
    EXPECT_NE(BuildError(&bad, {}).find("line 2 holds the control character"), std::string::npos) << bad;
  EXPECT_NE(BuildError(nullptr, {{u"MESSAGE", u"a\x05\x06b"}})
                .find("the value of MESSAGE holds the control character U+0005"),
            std::string::npos);
  // A tab is text.
  const std::string tab = "[CONFIG]\nTITLE=a\tb\n";
  Collect report;
  EXPECT_FALSE(Build(&tab, {}, &report).empty());
}

TEST(SettingsText, TheLongestCommentTheSelfExtractorFinds) {
  // The settings bring their own [LANG], so nothing is added: the comment is
  // the byte-order mark and exactly this text.
  std::string base = "[LANG]\n";
  for (const char* k : {"STATIC_TARGET_PATH", "BTN_SELECT_FOLDER", "BTN_EXTRACT", "BTN_CLOSE", "BTN_CANCEL",
                        "BTN_OPEN_FOLDER", "CHK_OVERWRITE", "ERR_INVALID_PASSWORD", "ERR_ERROR_OCCURRED",
                        "ASK_OVERWRITE", "MSG_COMPLETED", "IDD_PASSWORD", "IDC_STATIC_PASSWORD_MSG",
                        "IDC_CHECK_HIDE_PASSWORD", "MB_OK", "MB_YES", "MB_NO", "MB_CANCEL"})
    base += std::string(k) + "=x\n";
  // The semicolon opens a comment line for the padding to fill, so the length can be set to the
  // byte without adding a key. The 3 subtracted below is the byte-order mark, which counts towards
  // the limit.
  base += ";";
  std::string fits = base + std::string(kZemMaxComment - 3 - base.size(), 'p');
  Collect report;
  EXPECT_EQ(Build(&fits, {}, &report).size(), kZemMaxComment);
  EXPECT_TRUE(report.Has("code signature")) << report.All();
  // One byte more has to be refused, not cut off.
  const std::string over = fits + "p";
  EXPECT_NE(BuildError(&over, {}).find("at most 65513"), std::string::npos);
}

}  // namespace
