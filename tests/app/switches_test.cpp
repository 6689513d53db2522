// switches_test.cpp - the self-extractor's command line
#include "app/switches.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/os.h"

namespace {

// Feeds argument lists to ParseSwitches and compares every field of the SfxSwitches it returns.
// The table covers prefixes, capitals, near misses and values, while a separate test covers
// environment references in the destination. Null in the password or target column means that the
// switch counts as not given, which differs from an empty text.
struct SwitchCase {
  const char* what;
  std::vector<std::u16string> args;
  bool autoRun, silent, help;
  const char16_t* password;  // null: none given
  const char16_t* target;    // null: none given
};

TEST(Switches, ParsedWithoutRegardToCaseAndWithSlashOrHyphen) {
  // A value starts after the first equals sign, so "Pass word=1" keeps its own. /D= joins all
  // later arguments with blanks, which is why the /auto behind it ends up in the path and autoRun
  // stays false. An empty /p= still counts as given, an empty /D= does not.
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

TEST(Switches, DestinationExpandsEnvironmentReferences) {
  // Must be set before ParseSwitches, which does the expansion itself.
  zos::SetEnvironmentVariable(u"TVX_SWITCH_TEST", u"C:\\Users\\Public");
  const SfxSwitches s = ParseSwitches({u"/D=%TVX_SWITCH_TEST%\\Documents\\Demo", u"Two"});
  EXPECT_EQ(s.target, u"C:\\Users\\Public\\Documents\\Demo Two");
  // Null removes the variable from the process again; a failed EXPECT does not return early, so
  // this line is still reached.
  zos::SetEnvironmentVariable(u"TVX_SWITCH_TEST", nullptr);
}

}  // namespace
