// make_command.h - tvsfx make's command line: an option table, parsed into a command record
//
// Parsing looks at the arguments only: it touches no file, reads no
// environment and prints nothing. It gives either the command to run or the
// exact message for a command line that cannot be run, so the tests check the
// wording and the tool prints it as it stands.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "builder/settings_text.h"
#include "builder/sfx_builder.h"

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

// What `tvsfx make` is asked to do. The settings text and the password are
// read later, by the run, from the files named here.
struct ZemMakeCommand {
  bool help = false;            // --help: print the usage, nothing else
  ZemBuildOptions build;        // output, stub, inputs, method, level, threads, cipher, volume size
  ZemSettingsRequest settings;  // the [CONFIG] keys and --lang; text is null here
  std::u16string settingsFile;
  std::u16string passwordFile;
  bool encrypt = false;
  bool quiet = false;
};

// Parses the arguments behind "make". False with *message (UTF-8, without
// the "tvsfx: " in front) for a command line that cannot be run.
bool ZemParseMakeCommand(int argc, char16_t* const* argv, ZemMakeCommand* command, std::string* message);

// SIZE with an optional K, M or G (binary multiples), "B" or "iB" after it;
// false for anything else or a size beyond 64 bits.
bool ZemParseSize(const std::u16string& text, uint64_t* out);

// The usage text of tvsfx make.
extern const char kZemMakeUsage[];
