// switches_test.cpp - the self-extractor's command line
#include "app/switches.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/os.h"

namespace {

// One row of the table. For the three strings null and empty differ: null expects nothing was
// given, while u"" expects the switch was given without a value. The row for /p= holds u"", so
// hasPassword must be true and password empty.
struct SwitchCase {
  const char* what;
  std::vector<std::u16string> args;
  bool autoRun, silent, help;
  const char16_t* password;  // null: none given
  const char16_t* target;    // null: none given
  const char16_t* refused;   // the first argument refused; null: none
};

// The rows also show that a refused argument does not stop the parsing: {x, /auto} refuses x and
// still sets autoRun. Each row checks every field, so a switch that sets more than its own flag
// fails here too.
TEST(Switches, ParsedWithoutRegardToCaseAndWithSlashOrHyphen) {
  const SwitchCase cases[] = {
      {"nothing", {}, false, false, false, nullptr, nullptr, nullptr},
      {"/auto", {u"/auto"}, true, false, false, nullptr, nullptr, nullptr},
      {"capitals and a hyphen", {u"-AUTO"}, true, false, false, nullptr, nullptr, nullptr},
      {"any position", {u"/p=x", u"/Auto"}, true, false, false, u"x", nullptr, nullptr},
      {"/silent with a password",
       {u"/SILENT", u"-p=Pass word=1"},
       false,
       true,
       false,
       u"Pass word=1",
       nullptr,
       nullptr},
      {"/S and /VERYSILENT are /silent",
       {u"/S", u"-verysilent"},
       false,
       true,
       false,
       nullptr,
       nullptr,
       nullptr},
      {"/? alone", {u"/?"}, false, false, true, nullptr, nullptr, nullptr},
      {"a bare word is refused", {u"x", u"/auto"}, true, false, false, nullptr, nullptr, u"x"},
      {"near misses are refused, the first one named",
       {u"/autox", u"auto", u"/", u"/p", u"--silent", u"/d"},
       false,
       false,
       false,
       nullptr,
       nullptr,
       u"/autox"},
      {"other installers' switches are refused",
       {u"/VERYSILENT", u"/SUPPRESSMSGBOXES"},
       false,
       true,
       false,
       nullptr,
       nullptr,
       u"/SUPPRESSMSGBOXES"},
      {"/log without a file is refused", {u"/log="}, false, false, false, nullptr, nullptr, u"/log="},
      {"an empty argument is refused", {u""}, false, false, false, nullptr, nullptr, u"\"\""},
      {"/D= takes the rest, blanks and all",
       {u"/silent", u"/D=C:\\Users\\Public\\My", u"Demo", u"/auto"},
       false,
       true,
       false,
       nullptr,
       u"C:\\Users\\Public\\My Demo /auto",
       nullptr},
      {"a quoted /D= arrives whole",
       {u"-d=C:\\Program Files\\App"},
       false,
       false,
       false,
       nullptr,
       u"C:\\Program Files\\App",
       nullptr},
      {"an empty /D= keeps TARGET", {u"/D="}, false, false, false, nullptr, nullptr, nullptr},
      {"an empty /p= is given but empty", {u"/p="}, false, false, false, u"", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // After /D= the remaining arguments are joined to the path with one blank each, whatever they
    // look like. C:\Users\Public\My, Demo and /auto become "C:\Users\Public\My Demo /auto", and
    // autoRun stays false.
    const SfxSwitches s = ParseSwitches(c.args);
    EXPECT_EQ(s.autoRun, c.autoRun);
    EXPECT_EQ(s.silent, c.silent);
    EXPECT_EQ(s.help, c.help);
    // The flag is checked apart from the text, because no password and an empty one both leave the
    // text empty.
    EXPECT_EQ(s.hasPassword, c.password != nullptr);
    EXPECT_EQ(s.password, c.password ? c.password : u"");
    // Unlike /p=, an empty /D= counts as not given, so its row expects hasTarget to be false.
    EXPECT_EQ(s.hasTarget, c.target != nullptr);
    EXPECT_EQ(s.target, c.target ? c.target : u"");
    // Only the first refused argument is kept. An empty argument is reported as two quotation
    // marks, so an empty text here can only mean that nothing was refused.
    EXPECT_EQ(s.refused, c.refused ? c.refused : u"");
  }
}

// Zero stands for "none given" in the result, so /j=0 cannot be a count and is refused like /j=65.
// A leading zero is plain decimal: /j=08 is 8.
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
    // Copies each UTF-16 unit into a char, which is enough for the trace because the arguments in
    // this table are ASCII.
    for (const auto& a : c.args) what += std::string(a.begin(), a.end()) + " ";
    SCOPED_TRACE(what);
    const SfxSwitches s = ParseSwitches(c.args);
    EXPECT_EQ(s.jobs, c.jobs);
    // No such switch is refused, as every unknown one is.
    const bool valid = c.args.empty() || c.jobs != 0 || c.args[0].rfind(u"/D=", 0) == 0;
    // The expectation is derived from the row. With jobs 0 only an empty command line or a leading
    // /D= is valid: {/D=C:\out, /j=4} refuses nothing, as /j=4 belongs to the path, but {/j=65}
    // must be refused. The rfind from position 0 is a test for a prefix.
    EXPECT_EQ(s.refused.empty(), valid);
  }
  EXPECT_NE(std::u16string(SwitchUsageText()).find(u"/j=N"), std::u16string::npos);
}

// Covers joining and expansion together: the variable is replaced and the second argument is still
// appended after a blank.
TEST(Switches, DestinationExpandsEnvironmentReferences) {
  zos::SetEnvironmentVariable(u"TVX_SWITCH_TEST", u"C:\\Users\\Public");
  const SfxSwitches s = ParseSwitches({u"/D=%TVX_SWITCH_TEST%\\Documents\\Demo", u"Two"});
  EXPECT_EQ(s.target, u"C:\\Users\\Public\\Documents\\Demo Two");
  // The variable belongs to the whole test process, so it is removed again before other tests run.
  zos::SetEnvironmentVariable(u"TVX_SWITCH_TEST", nullptr);
}

// Unlike /D=, /LOG= takes only its own argument, so the /silent behind it still counts as a
// switch. The blank in the file name arrives inside that one argument.
TEST(Switches, LogTakesAFileWithEnvironmentReferences) {
  zos::SetEnvironmentVariable(u"TVX_SWITCH_TEST", u"C:\\Logs");
  const SfxSwitches s = ParseSwitches({u"/LOG=%TVX_SWITCH_TEST%\\setup log.txt", u"/silent"});
  EXPECT_TRUE(s.hasLog);
  EXPECT_EQ(s.logPath, u"C:\\Logs\\setup log.txt");
  EXPECT_TRUE(s.silent);
  EXPECT_EQ(s.refused, u"");
  zos::SetEnvironmentVariable(u"TVX_SWITCH_TEST", nullptr);
}

TEST(Switches, UsageNamesTheProgramAndBreaksLines) {
  // The text holds a backslash followed by the letter n, not a line break; FormatUsage turns the
  // pair into one. Both places of %1 are replaced.
  EXPECT_EQ(FormatUsage(u"Usage: %1 [/auto]\\n%1 /?", u"setup.exe"),
            u"Usage: setup.exe [/auto]\nsetup.exe /?");
  // A percent sign without a 1 behind it stays as it is.
  EXPECT_EQ(FormatUsage(u"100% %", u"x.exe"), u"100% %");
  const std::u16string usage = FormatUsage(SwitchUsageText(), u"Product-setup.exe");
  // Position 0 means that the text must begin this way, not merely contain it.
  EXPECT_EQ(usage.rfind(u"Usage: Product-setup.exe [/auto", 0), 0u);
  EXPECT_EQ(usage.find(u"%1"), std::u16string::npos);
  EXPECT_NE(usage.find(u"/VERYSILENT"), std::u16string::npos);
  EXPECT_NE(usage.find(u"/log="), std::u16string::npos);
  EXPECT_NE(usage.find(u"4 RUN"), std::u16string::npos);
}

}  // namespace
