// options_test.cpp - a command's option table parsed into its record, and shell patterns
#include "tools/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/entry_select.h"
#include "tools/link_entries.h"
#include "tools/pattern.h"

namespace {

// Tests how words of a command line become a ToolArgs record, and how names, code pages and link
// targets are judged. Nearly every test walks a table of cases, with SCOPED_TRACE putting the case
// into the failure output. The option tests go through Parse with one of two small commands:
// kCommand has options and takes any number of operands from one up, kOneFile has no options and
// takes exactly one operand. The enum values are the ids the option table gives the parser, and
// Has and Last look options up by the same ids.
enum { kOut, kQuiet, kAuto };

// One row for each kind of option: -o must have a value, -q has a null value name and takes none,
// and --autoclose, marked true at the end, has a value only when it is written with '='. Its null
// short name means there is only the long form.
const ToolOption kOptions[] = {
    {kOut, u"-o", u"--output", "DIR", "where", false},
    {kQuiet, u"-q", u"--quiet", nullptr, "quiet", false},
    {kAuto, nullptr, u"--autoclose", "N", "optional value", true},
};

// The 3 is the number of rows in kOptions and must change with it, since the table travels as a
// bare pointer. The 1 after it is the least number of operands, kToolAnyOperands the most.
const ToolCommand kCommand = {"extract", "FILE [PATTERN...]", "summary", kOptions, 3,
                              1,         kToolAnyOperands,    nullptr,   nullptr};
const ToolCommand kOneFile = {"list", "FILE", "summary", nullptr, 0, 1, 1, nullptr, nullptr};

// The words are taken by value because argv needs writable char16_t pointers, which string
// literals could not give. &w[0] is valid for an empty word too, where it points at the
// terminator. The pointers die with this call, so the checks afterwards rely on the strings that
// ToolArgs holds itself. No program or command name goes in front: the first word is already an
// argument.
bool Parse(const ToolCommand& c, std::vector<std::u16string> words, ToolArgs* args, std::string* message) {
  std::vector<char16_t*> argv;
  for (auto& w : words) argv.push_back(&w[0]);
  return ParseToolArgs(c, static_cast<int>(argv.size()), argv.data(), args, message);
}

TEST(ToolOptions, CommandLinesThatParse) {
  const struct {
    const char* what;
    std::vector<std::u16string> words;
    std::vector<std::u16string> operands;
    std::u16string out;  // the last -o value, empty when none
    bool quiet;
  } cases[] = {
      {"operand only", {u"a.zip"}, {u"a.zip"}, u"", false},
      {"short option with its value apart", {u"-o", u"d", u"a.zip"}, {u"a.zip"}, u"d", false},
      {"long option with '='", {u"--output=x y", u"a.zip"}, {u"a.zip"}, u"x y", false},
      {"long option with its value apart", {u"a.zip", u"--output", u"d"}, {u"a.zip"}, u"d", false},
      {"the last of two values counts", {u"-o", u"1", u"-o", u"2", u"a.zip"}, {u"a.zip"}, u"2", false},
      {"options after operands", {u"a.zip", u"*.txt", u"-q"}, {u"a.zip", u"*.txt"}, u"", true},
      {"'--' ends the options", {u"-q", u"--", u"-o", u"--x"}, {u"-o", u"--x"}, u"", true},
      {"'-' is an operand", {u"-"}, {u"-"}, u"", false},
      {"a value that looks like an option", {u"-o", u"-q", u"a.zip"}, {u"a.zip"}, u"-q", false},
      {"a short option's value attached", {u"-oout7", u"a.zip"}, {u"a.zip"}, u"out7", false},
      {"an attached value that looks like an option", {u"-o-q", u"a.zip"}, {u"a.zip"}, u"-q", false},
      {"an attached value with '='", {u"-o=x", u"a.zip"}, {u"a.zip"}, u"=x", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ToolArgs args;
    std::string message;
    // ASSERT, not EXPECT: after a failed parse the checks on args below would mean nothing, so the
    // test ends here.
    ASSERT_TRUE(Parse(kCommand, c.words, &args, &message)) << message;
    EXPECT_EQ(args.operands, c.operands);
    // Last gives null when -o was not given; that is turned into an empty string to compare with
    // the table, which therefore cannot tell a missing -o from an empty value.
    const std::u16string* out = args.Last(kOut);
    EXPECT_EQ(out ? *out : std::u16string(), c.out);
    EXPECT_EQ(args.Has(kQuiet), c.quiet);
  }
}

TEST(ToolOptions, OptionalValueOnlyAfterEquals) {
  ToolArgs args;
  std::string message;
  ASSERT_TRUE(Parse(kCommand, {u"--autoclose", u"a.zip"}, &args, &message)) << message;
  ASSERT_EQ(args.options.size(), 1u);
  // Without '=' the option must not swallow the next word, so a.zip is still there as the operand.
  EXPECT_FALSE(args.options[0].hasValue);
  EXPECT_EQ(args.operands, std::vector<std::u16string>{u"a.zip"});
  // args is used a second time on purpose or not, but options[0] can only have a value now if the
  // parser drops the valueless option of the first call.
  ASSERT_TRUE(Parse(kCommand, {u"--autoclose=5", u"a.zip"}, &args, &message)) << message;
  EXPECT_TRUE(args.options[0].hasValue);
  EXPECT_EQ(args.options[0].value, u"5");
}

TEST(ToolOptions, HelpAndVersionNeedNoOperands) {
  // kOneFile demands one operand, so a successful parse of the lone word shows that these three
  // skip the operand count.
  for (const char16_t* word : {u"--help", u"-h", u"--version"}) {
    ToolArgs args;
    std::string message;
    ASSERT_TRUE(Parse(kOneFile, {word}, &args, &message)) << message;
    // Index 1 catches "-h", index 2 "--help". For "-h" index 2 is the terminator, so the read
    // stays within the word.
    EXPECT_EQ(args.help, word[1] == u'h' || word[2] == u'h');
    EXPECT_EQ(args.version, word[2] == u'v');
  }
}

TEST(ToolOptions, MistakesGetTheirExactMessage) {
  const struct {
    const ToolCommand* command;
    std::vector<std::u16string> words;
    const char* message;
  } cases[] = {
      {&kCommand, {u"--frobnicate", u"a.zip"}, "extract: unknown option --frobnicate"},
      {&kCommand, {u"--frob=1", u"a.zip"}, "extract: unknown option --frob"},
      {&kCommand, {u"-k", u"a.zip"}, "extract: unknown option -k"},
      {&kCommand, {u"-qfoo", u"a.zip"}, "extract: unknown option -qfoo"},
      {&kCommand, {u"-qq", u"a.zip"}, "extract: unknown option -qq"},
      {&kCommand, {u"a.zip", u"-o"}, "extract: -o needs a value"},
      {&kCommand, {u"a.zip", u"--output"}, "extract: --output needs a value"},
      {&kCommand, {u"--quiet=yes", u"a.zip"}, "extract: --quiet takes no value"},
      {&kCommand, {u"-q"}, "extract: no FILE given (usage: tvsfx extract [options] FILE [PATTERN...])"},
      {&kOneFile, {u"a.zip", u"b.zip"}, "list: unexpected argument 'b.zip'"},
      {&kOneFile, {u"a.zip", u"-q"}, "list: unknown option -q"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    ToolArgs args;
    std::string message;
    // EXPECT lets the message be compared even if the parse wrongly succeeds, and the remaining
    // cases still run.
    EXPECT_FALSE(Parse(*c.command, c.words, &args, &message));
    EXPECT_EQ(message, c.message);
  }
}

// The whole name has to match, not a part of it: "*a*b*c" takes xxaxxbxxc but refuses xxaxxbxxcx,
// because nothing in the pattern covers the last x. Case counts, and a '?' takes a whole surrogate
// pair.
TEST(ShellPatterns, MatchAsUnzipDoes) {
  const struct {
    const char16_t* pattern;
    const char16_t* name;
    bool match;
  } cases[] = {
      {u"a.txt", u"a.txt", true},
      {u"a.txt", u"docs/a.txt", false},
      {u"*.txt", u"docs/deep/a.txt", true},  // '*' crosses folders
      {u"docs/*", u"docs/", true},
      {u"docs/*", u"docsx/a", false},
      {u"*", u"", true},
      {u"?", u"", false},
      {u"?.txt", u"b.txt", true},
      {u"?.txt", u"\U0001F600.txt", true},  // one character, two UTF-16 units
      {u"??.txt", u"\U0001F600.txt", false},
      {u"[ab].txt", u"b.txt", true},
      {u"[a-c]x", u"cx", true},
      {u"[a-c]x", u"dx", false},
      {u"[!a-c]x", u"dx", true},
      {u"[^a-c]x", u"bx", false},
      {u"[]]", u"]", true},  // ']' first in a set is a member
      {u"[a-]", u"-", true},
      {u"\\*", u"*", true},
      {u"\\*", u"a", false},
      {u"[b", u"[b", true},  // no closing ']': literal
      {u"A.TXT", u"a.txt", false},
      {u"*a*b*c", u"xxaxxbxxc", true},
      {u"*a*b*c", u"xxaxxbxxcx", false},
      {u"a*", u"a", true},
      {u"**", u"abc", true},
  };
  for (const auto& c : cases) {
    // Each UTF-16 unit is cut to one byte, which is enough for a label since the patterns in this
    // table are ASCII.
    SCOPED_TRACE(std::string(c.pattern, c.pattern + std::char_traits<char16_t>::length(c.pattern)).c_str());
    EXPECT_EQ(MatchShellPattern(c.pattern, c.name), c.match);
  }
}

// Backtracking on '*' stays linear enough to finish at once on a hostile pattern.
TEST(ShellPatterns, ManyStarsOnALongName) {
  // The name is 4000 times 'a' and the pattern 200 times "*a" and then 'b'. With no 'b' in the
  // name, a matcher that retried every star at every length would try a huge number of splits
  // before giving up.
  std::u16string pattern, name(4000, u'a');
  for (int i = 0; i < 200; ++i) pattern += u"*a";
  pattern += u"b";
  EXPECT_FALSE(MatchShellPattern(pattern, name));
  // One 'b' at the end makes the same pattern match, but only if the last star stretches until its
  // 'a' is the one right before the 'b'.
  name += u'b';
  EXPECT_TRUE(MatchShellPattern(pattern, name));
}

TEST(ToolOptions, CodePagesByTheirNames) {
  const struct {
    const char16_t* text;
    uint32_t codePage;  // 0: refused
  } cases[] = {
      {u"cp949", 949},   {u"CP932", 932},  {u"936", 936},  {u"cp866", 866},   {u"cp1252", 1252},
      {u"utf-8", 65001}, {u"UTF8", 65001}, {u"cp9999", 0}, {u"korean", 0},    {u"", 0},
      {u"cp", 0},        {u"0", 0},        {u"1", 0},      {u"cp1234567", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text)));
    // No case expects 7, so a call that reports success without setting cp is caught.
    uint32_t cp = 7;
    std::string message;
    EXPECT_EQ(ParseCodePage(c.text, &cp, &message), c.codePage != 0) << message;
    if (c.codePage) {
      EXPECT_EQ(cp, c.codePage);
    } else {
      // rfind with position 0 can only find the text at the very start, so this tests the
      // beginning of the message and leaves the rest open.
      EXPECT_EQ(message.rfind("-O: unknown code page '", 0), 0u) << message;
    }
  }
}

// Beyond the shell pattern itself, a pattern that matches a leading folder of the name picks the
// entry. The match has to end at a '/': "tree/docs" takes tree/docs/a.txt but not
// tree/docsx/a.txt. It also has to begin at the top, so "docs" alone does not find tree/docs.
TEST(EntryPatterns, AFolderNamePicksWhatIsInside) {
  const struct {
    const char16_t* pattern;
    const char16_t* name;
    bool match;
  } cases[] = {
      {u"tree/docs", u"tree/docs/a.txt", true},
      {u"tree/docs/", u"tree/docs/a.txt", true},
      {u"tree/docs", u"tree/docs/", true},
      {u"tree/docs", u"tree/docs/deep/c.txt", true},
      {u"tree", u"tree/docs/a.txt", true},
      {u"tree/d?cs", u"tree/docs/a.txt", true},
      {u"tree/docs", u"tree/docsx/a.txt", false},
      {u"tree/docs", u"tree/doc", false},
      {u"docs", u"tree/docs/a.txt", false},
      {u"tree/docs/a.txt", u"tree/docs/a.txt", true},
      {u"tree/docs/a.txt", u"tree/docs/a.txt.bak", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.pattern, c.pattern + std::char_traits<char16_t>::length(c.pattern)));
    EXPECT_EQ(MatchEntryPattern(c.pattern, c.name), c.match);
  }
}

TEST(LinkTargets, OnlyThoseThatStayInsideTheDestination) {
  // The names of the link entries in the imagined archive; a target that passes through one of
  // them is refused, whatever its case.
  const std::vector<std::u16string> links = {u"tree/latest", u"tree/dir", u"tree/d"};
  const struct {
    // A target is read from the folder of its link. For tree/x the start is one level deep, so
    // "a/../../../x" goes to depth 2, 1, 0 and then above the destination, and is refused.
    // "../tree/notes.txt" from tree/up touches depth 0 and comes back, which is allowed.
    const char16_t* link;
    const char16_t* target;
    bool inside;
  } cases[] = {
      {u"tree/latest", u"notes.txt", true},
      {u"tree/up", u"../tree/notes.txt", true},
      {u"tree/dir", u"..", true},
      {u"tree/x", u"./a/./b/../c", true},
      {u"tree/x", u"../..", false},
      {u"top", u"..", false},
      {u"tree/x", u"a/../../../x", false},
      {u"tree/x", u"/etc/passwd", false},
      {u"tree/x", u"..\\x", false},
      {u"tree/x", u"C:x", false},
      {u"tree/x", u"", false},
      {u"tree/x", u"dir/tree/notes.txt", false},  // through the link tree/dir
      {u"tree/x", u"DIR/notes.txt", false},       // the same without case
      {u"tree/x", u"dir", true},                  // a link of links, checked on its own
      {u"tree/x", u"d/../notes.txt", false},      // ".." behind a link goes where the link goes
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.target, c.target + std::char_traits<char16_t>::length(c.target)));
    EXPECT_EQ(LinkStaysInside(c.link, c.target, links, nullptr), c.inside);
  }
}

}  // namespace
