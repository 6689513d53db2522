// switches_test.cpp - the self-extractor's command line
#include "app/switches.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/os.h"

namespace {

struct SwitchCase {
  const char* what;
  std::vector<std::u16string> args;
  bool autoRun, silent, help;
  const char16_t* password;  // null: none given
  const char16_t* target;    // null: none given
};

TEST(Switches, ParsedWithoutRegardToCaseAndWithSlashOrHyphen) {
  const SwitchCase cases[] = {
      {"nothing", {}, false, false, false, nullptr, nullptr},
      {"/auto", {u"/auto"}, true, false, false, nullptr, nullptr},
      {"capitals and a hyphen", {u"-AUTO"}, true, false, false, nullptr, nullptr},
      {"any position", {u"x", u"/Auto"}, true, false, false, nullptr, nullptr},
      {"/silent with a password",
       {u"/SILENT", u"-p=Pass word=1"},
       false,
       true,
       false,
       u"Pass word=1",
       nullptr},
      {"/? alone", {u"/?"}, false, false, true, nullptr, nullptr},
      {"near misses are ignored",
       {u"/autox", u"auto", u"/", u"/p", u"--silent", u"/d"},
       false,
       false,
       false,
       nullptr,
       nullptr},
      {"/D= takes the rest, blanks and all",
       {u"/silent", u"/D=C:\\Users\\Public\\My", u"Demo", u"/auto"},
       false,
       true,
       false,
       nullptr,
       u"C:\\Users\\Public\\My Demo /auto"},
      {"a quoted /D= arrives whole",
       {u"-d=C:\\Program Files\\App"},
       false,
       false,
       false,
       nullptr,
       u"C:\\Program Files\\App"},
      {"an empty /D= keeps TARGET", {u"/D="}, false, false, false, nullptr, nullptr},
      {"an empty /p= is given but empty", {u"/p="}, false, false, false, u"", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const SfxSwitches s = ParseSwitches(c.args);
    EXPECT_EQ(s.autoRun, c.autoRun);
    EXPECT_EQ(s.silent, c.silent);
    EXPECT_EQ(s.help, c.help);
    EXPECT_EQ(s.hasPassword, c.password != nullptr);
    EXPECT_EQ(s.password, c.password ? c.password : u"");
    EXPECT_EQ(s.hasTarget, c.target != nullptr);
    EXPECT_EQ(s.target, c.target ? c.target : u"");
  }
}

TEST(Switches, ThreadCountFromOneToSixtyFour) {
  struct Case {
    std::vector<std::u16string> args;
    uint32_t jobs;  // 0: none given
  };
  const Case cases[] = {
      {{}, 0},
      {{u"/j=1"}, 1},
      {{u"-J=4", u"/auto"}, 4},
      {{u"/j=64"}, 64},
      {{u"/j=2", u"/j=08"}, 8},  // the last one counts
      // Not a thread count: no such switch.
      {{u"/j=0"}, 0},
      {{u"/j=65"}, 0},
      {{u"/j=100"}, 0},
      {{u"/j="}, 0},
      {{u"/j"}, 0},
      {{u"/j=4x"}, 0},
      {{u"/j=-1"}, 0},
      {{u"/jobs=4"}, 0},
      // After /D= everything is its path.
      {{u"/D=C:\\out", u"/j=4"}, 0},
  };
  for (const auto& c : cases) {
    std::string what;
    for (const auto& a : c.args) what += std::string(a.begin(), a.end()) + " ";
    SCOPED_TRACE(what);
    EXPECT_EQ(ParseSwitches(c.args).jobs, c.jobs);
  }
  EXPECT_NE(std::u16string(SwitchUsageText(false)).find(u"/j=N"), std::u16string::npos);
  EXPECT_NE(std::u16string(SwitchUsageText(true)).find(u"/j=N"), std::u16string::npos);
}

TEST(Switches, DestinationExpandsEnvironmentReferences) {
  zos::SetEnvironmentVariable(u"TVX_SWITCH_TEST", u"C:\\Users\\Public");
  const SfxSwitches s = ParseSwitches({u"/D=%TVX_SWITCH_TEST%\\Documents\\Demo", u"Two"});
  EXPECT_EQ(s.target, u"C:\\Users\\Public\\Documents\\Demo Two");
  zos::SetEnvironmentVariable(u"TVX_SWITCH_TEST", nullptr);
}

}  // namespace
