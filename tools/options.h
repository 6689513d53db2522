// options.h - the commands of tvsfx, each with its option table
//
// Every command describes itself once, as a ToolCommand: its name, its
// operands, a summary and a table of options. The table is parsed by
// ParseToolArgs over ZemParseOptions (below), the one parser of every tvsfx
// command line make included, and printed by --help, so the two cannot drift
// apart. Every command also takes -h/--help and --version.
//
// The grammar, the same for every command:
//   -x VALUE, -xVALUE, --name VALUE, --name=VALUE
//   --name[=VALUE]           an option whose value is optional (only after '=')
//   --                       everything behind it is an operand
//   -                        an operand (it names standard input or output)
// Options and operands may come in any order.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

// One option of a command: "-o" and "--output" for the same thing. An
// option with a value takes it from the next argument or, written long,
// behind "=" ("--level=9"); one with an optional value takes it only behind
// "=".
struct ZemOptionSpec {
  enum Value { kNoValue, kValue, kOptionalValue };
  int id;
  const char16_t* shortName;  // "-o", or null
  const char16_t* longName;   // "--output", or null
  Value value;
};

struct ZemGivenOption {
  int id;
  std::u16string name;  // as written, without "=VALUE"
  std::u16string value;
  bool hasValue;
};

// The arguments in order: options found in the table, and the operands
// (every argument that does not begin with "-", a lone "-", and everything
// behind "--"). False with *message: an option not in the table, a missing
// value, a value given to an option that takes none.
bool ZemParseOptions(const ZemOptionSpec* table, size_t count, int argc, char16_t* const* argv,
                     std::vector<ZemGivenOption>* options, std::vector<std::u16string>* operands,
                     std::string* message);

// One option of a command, as it is shown.
struct ToolOption {
  int id;                     // the command's own number for it (>= 0)
  const char16_t* shortName;  // u"-o", or null
  const char16_t* longName;   // u"--output", or null
  const char* valueName;      // "DIR" when the option takes a value, else null
  const char* help;           // shown by --help; '\n' starts a new line
  bool optionalValue;         // the value is optional and comes only after '='
};

// Ids every command understands besides its own.
enum : int {
  kToolOptionHelp = -1,     // -h, --help
  kToolOptionVersion = -2,  // --version
};

// What the parser gives back.
struct ToolArgs {
  struct Given {
    int id;
    std::u16string value;  // empty when the option took none
    bool hasValue;
  };
  std::vector<Given> options;            // in command-line order
  std::vector<std::u16string> operands;  // in command-line order
  bool help = false;
  bool version = false;

  bool Has(int id) const;
  // The value of the last occurrence of id, or null when it was not given.
  const std::u16string* Last(int id) const;
};

struct ToolCommand;
using ToolRun = int (*)(const ToolCommand& command, const ToolArgs& args);

// One command of tvsfx.
struct ToolCommand {
  const char* name;      // "extract"
  const char* operands;  // "FILE [PATTERN...]"
  const char* summary;   // the paragraph under the usage line
  const ToolOption* options;
  size_t optionCount;
  size_t minOperands;
  size_t maxOperands;  // kToolAnyOperands for no limit
  const char* notes;   // shown after the options, or null
  ToolRun run;
};

constexpr size_t kToolAnyOperands = static_cast<size_t>(-1);

// Parses the arguments behind the command's name. True with *args filled;
// false with *message holding the one line to show the user (without the
// "tvsfx: " prefix), e.g. "extract: unknown option --frobnicate". With
// --help or --version given the operand count is not checked.
bool ParseToolArgs(const ToolCommand& command, int argc, char16_t* const* argv, ToolArgs* args,
                   std::string* message);

// "usage: tvsfx NAME [options] OPERANDS", the summary and the option table.
void PrintToolHelp(const ToolCommand& command, FILE* to);

// "tvsfx extract [-o DIR] [-d DIR] ... FILE [PATTERN...]": every option of
// the table, wrapped to width with continuation lines indented under the
// command's name.
std::string ToolSynopsis(const ToolCommand& command, size_t width);

// The manual page tvsfx(1) in roff, from the commands' tables: a synopsis
// per command, then each command with its summary, its options and notes.
void PrintToolManual(const ToolCommand* const* commands, size_t count, FILE* to);

// "tvsfx VERSION".
void PrintToolVersion(FILE* to);

// Prints "tvsfx: MESSAGE" and the hint where the options are listed; returns
// 2, the exit status of a bad command line.
int ToolUsageError(const ToolCommand& command, const std::string& message);

// -O CODEPAGE, --name-encoding CODEPAGE: the code page of the names (and
// comments) of entries without the UTF-8 flag, for list, extract and test.
constexpr const char kNameEncodingHelp[] =
    "the code page of names stored without the UTF-8 flag:\ncp949 (Korean), cp932 (Japanese), cp936 "
    "(Chinese),\n"
    "cp866 (Cyrillic DOS), cp1252 (Western), cp437 ...\n(default: cp437, UTF-8 for names made on Unix)";
constexpr ToolOption NameEncodingOption(int id) {
  return ToolOption{id, u"-O", u"--name-encoding", "CODEPAGE", kNameEncodingHelp, false};
}

// The code page a -O value names: "cp949", "CP949", "949", "utf-8". False
// with *message ("-O: unknown code page 'cp9999'") when it names none the
// system can convert from.
bool ParseCodePage(const std::u16string& text, uint32_t* codePage, std::string* message);
