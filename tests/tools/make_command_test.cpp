// make_command_test.cpp - tvsfx make's command line into a command record or a message
#include "tools/make_command.h"

#include <gtest/gtest.h>

#include <initializer_list>

namespace {

// The arguments as the tool gets them behind "make".
class Args {
 public:
  // Two loops are needed: the strings must all be in place before pointers into them are taken,
  // since a growing vector can move a short string's characters.
  Args(std::initializer_list<const char16_t*> list) {
    for (const char16_t* a : list) strings_.emplace_back(a);
    for (auto& s : strings_) pointers_.push_back(&s[0]);
  }
  // The list has no null pointer at its end, so the count alone tells the parser where to stop.
  int Count() const { return static_cast<int>(pointers_.size()); }
  char16_t* const* Vector() const { return pointers_.data(); }

 private:
  // pointers_ refers to the characters held here. A copied Args would still point into the
  // original's strings, so pass it by reference or build a new one.
  std::vector<std::u16string> strings_;
  std::vector<char16_t*> pointers_;
};

// Returns the message without its "make: " prefix, so the tables hold only the part that differs.
std::string Refused(std::initializer_list<const char16_t*> list) {
  Args a(list);
  ZemMakeCommand c;
  std::string message;
  // EXPECT is used because ASSERT would need a function returning void.
  EXPECT_FALSE(ZemParseMakeCommand(a.Count(), a.Vector(), &c, &message));
  // Every refusal names the command first, as the other commands' do.
  EXPECT_EQ(message.rfind("make: ", 0), 0u) << message;
  // A message lacking the prefix comes back whole, so the caller's comparison shows it in full.
  return message.substr(message.rfind("make: ", 0) == 0 ? 6 : 0);
}

// The Args object ends when this returns, so the record must not depend on pointers into it.
ZemMakeCommand Parsed(std::initializer_list<const char16_t*> list) {
  Args a(list);
  ZemMakeCommand c;
  std::string message;
  EXPECT_TRUE(ZemParseMakeCommand(a.Count(), a.Vector(), &c, &message)) << message;
  return c;
}

TEST(MakeCommand, RefusedCommandLinesSayWhy) {
  struct Case {
    std::initializer_list<const char16_t*> args;
    const char* message;
  };
  const Case cases[] = {
      {{u"-o", u"a.exe", u"-p", u"pw", u"in"}, "unknown option -p"},
      {{u"-o", u"a.exe", u"--titel=x", u"in"}, "unknown option --titel"},
      {{u"in", u"-o"}, "-o needs a value"},
      {{u"-o", u"a.exe", u"in", u"--method"}, "--method needs a value"},
      {{u"-o", u"a.exe", u"--quiet=yes", u"in"}, "--quiet takes no value"},
      {{u"-o", u"a.exe", u"--method", u"zstd", u"in"},
       "unknown method 'zstd' (auto, store, deflate, lzma or xz)"},
      {{u"-o", u"a.exe", u"--level", u"10", u"in"}, "--level takes 0 to 9"},
      {{u"-o", u"a.exe", u"--threads", u"0", u"in"}, "--threads takes a number from 1 to 1024"},
      {{u"-o", u"a.exe", u"--threads", u"2K", u"in"}, "--threads takes a number from 1 to 1024"},
      {{u"-o", u"a.exe", u"--encrypt", u"des", u"in"},
       "unknown cipher 'des' (aes256, aes192, aes128 or zipcrypto)"},
      {{u"-o", u"a.exe", u"--lang", u"de", u"in"}, "unknown language 'de' (en or ko)"},
      {{u"-o", u"a.exe", u"--version-info", u"FileVersion=2.4 beta", u"in"},
       "--version-info FileVersion=2.4 beta is no version number: give one to four numbers up to 65535, such "
       "as "
       "2.4.0.17"},
      {{u"-o", u"a.exe", u"--version-info", u"fileversion=1.2.3.70000", u"in"},
       "--version-info FileVersion=1.2.3.70000 is no version number: give one to four numbers up to 65535, "
       "such "
       "as 2.4.0.17"},
      {{u"-o", u"a.exe", u"--volume-size", u"0", u"in"},
       "--volume-size takes a size such as 650M or 4294967295"},
      {{u"-o", u"a.exe", u"--volume-size", u"1T", u"in"},
       "--volume-size takes a size such as 650M or 4294967295"},
      {{u"in"}, "no output: give -o OUT.exe"},
      {{u"-o", u"a.exe"}, "no INPUT: name the files and folders to put in"},
      {{u"-o", u"a.exe", u"--password-file", u"pw.txt", u"in"}, "--password-file without --encrypt"},
  };
  for (const Case& c : cases) EXPECT_EQ(Refused(c.args), c.message);
}

TEST(MakeCommand, ValuesIntoTheRecord) {
  const ZemMakeCommand c = Parsed({u"--output=out.exe",
                                   u"--method",
                                   u"XZ",
                                   u"--level=9",
                                   u"--threads",
                                   u"3",
                                   u"--encrypt",
                                   u"aes128",
                                   u"--password-file",
                                   u"pw.txt",
                                   u"--settings",
                                   u"s.txt",
                                   u"--title",
                                   u"T",
                                   u"--autoclose",
                                   u"--target",
                                   u"%TEMP%\\x",
                                   u"--autoclose=0",
                                   u"--lang",
                                   u"ko",
                                   u"--stub",
                                   u"stub.exe",
                                   u"--volume-size",
                                   u"650M",
                                   u"-q",
                                   u"docs",
                                   u"-",
                                   u"--",
                                   u"--odd name"});
  EXPECT_FALSE(c.help);
  EXPECT_EQ(c.build.output, u"out.exe");
  EXPECT_EQ(c.build.method, 95);
  EXPECT_EQ(c.build.level, 9u);
  EXPECT_EQ(c.build.threads, 3u);
  EXPECT_TRUE(c.encrypt);
  EXPECT_EQ(c.build.cipher, ZemCipher::kAes128);
  EXPECT_EQ(c.passwordFile, u"pw.txt");
  EXPECT_EQ(c.settingsFile, u"s.txt");
  EXPECT_EQ(c.settings.lang, ZemLang::kKorean);
  EXPECT_TRUE(c.settings.langGiven);
  EXPECT_EQ(c.build.stub, u"stub.exe");
  EXPECT_EQ(c.build.volumeSize, 650ull << 20);
  EXPECT_TRUE(c.quiet);
  // The [CONFIG] keys in the order given; the settings text sorts out repeats.
  const std::vector<std::pair<std::u16string, std::u16string>> config = {
      {u"TITLE", u"T"}, {u"AUTOCLOSE", u"1"}, {u"TARGET", u"%TEMP%\\x"}, {u"AUTOCLOSE", u"0"}};
  EXPECT_EQ(c.settings.config, config);
  // A lone "-" is an input, and everything behind "--".
  const std::vector<std::u16string> inputs = {u"docs", u"-", u"--odd name"};
  EXPECT_EQ(c.build.inputs, inputs);
  EXPECT_EQ(c.settings.text, nullptr);

  // --cleanup removes after RUN has ended, so it waits too.
  using Config = std::vector<std::pair<std::u16string, std::u16string>>;
  EXPECT_EQ(Parsed({u"-o", u"x.exe", u"--wait", u"in"}).settings.config, (Config{{u"WAIT", u"1"}}));
  // The method by default, and by name.
  EXPECT_EQ(Parsed({u"-o", u"x.exe", u"in"}).build.method, kZemMethodAuto);
  EXPECT_EQ(Parsed({u"-o", u"x.exe", u"--method", u"lzma", u"--method=AUTO", u"in"}).build.method,
            kZemMethodAuto);
  EXPECT_EQ(Parsed({u"-o", u"x.exe", u"--cleanup", u"in"}).settings.config,
            (Config{{u"WAIT", u"1"}, {u"CLEANUP", u"1"}}));
}

TEST(MakeCommand, HelpAndVersionNeedNothingElse) {
  EXPECT_TRUE(Parsed({u"--help"}).help);
  // The bad method behind -h is not refused, nor are the missing output and input, so help ends
  // the checking at that point.
  EXPECT_TRUE(Parsed({u"--level", u"3", u"-h", u"--method", u"nonsense"}).help);
  // Order matters: a mistake in front of --help is still reported.
  EXPECT_EQ(Refused({u"--bogus", u"--help"}), "unknown option --bogus");
  const ZemMakeCommand v = Parsed({u"--version"});
  EXPECT_TRUE(v.version);
  EXPECT_FALSE(v.help);
  // --version behaves the same way, even after an input has been read.
  EXPECT_TRUE(Parsed({u"in", u"--version", u"--method", u"nonsense"}).version);
  EXPECT_EQ(Refused({u"--version=1"}), "--version takes no value");
}

TEST(MakeCommand, Sizes) {
  struct Case {
    const char16_t* text;
    bool ok;
    uint64_t value;
  };
  // The last two rows both amount to 2^64, one past the largest value: the first directly, the
  // second as 2^34 * 2^30. They must be refused and not wrap round to 0. KiB and kB both mean 1024
  // here.
  const Case cases[] = {
      {u"4294967295", true, 4294967295ull},
      {u"650M", true, 650ull << 20},
      {u"4g", true, 4ull << 30},
      {u"1KiB", true, 1024},
      {u"12b", true, 12},
      {u"1kB", true, 1024},
      {u"", false, 0},
      {u"M", false, 0},
      {u"1.5G", false, 0},
      {u"1 M", false, 0},
      {u"1MM", false, 0},
      {u"18446744073709551616", false, 0},
      {u"17179869184G", false, 0},
  };
  for (const Case& c : cases) {
    uint64_t v = 0;
    // On failure the first character's code is printed to identify the row; the empty text shows
    // 0.
    EXPECT_EQ(ZemParseSize(c.text, &v), c.ok) << static_cast<int>(c.text[0]);
    // The value is compared only for accepted texts, so what a refused one leaves in v is not
    // tested.
    if (c.ok) {
      EXPECT_EQ(v, c.value);
    }
  }
}

}  // namespace
