// make_command.h - tvsfx make's command line: an option table, parsed into a command record
//
// make's options are a ToolOption table like every other command's
// (tools/options.h), parsed by ParseToolArgs, so make takes -h/--help and
// --version as they do; cmd_make.cpp makes the table its ToolCommand.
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
#include "tools/options.h"

// What `tvsfx make` is asked to do. The settings text and the password are
// read later, by the run, from the files named here.
struct ZemMakeCommand {
  bool help = false;            // --help: print the usage, nothing else
  bool version = false;         // --version: print the version, nothing else
  ZemBuildOptions build;        // output, stub, inputs, method, level, threads, cipher, volume size
  ZemSettingsRequest settings;  // the [CONFIG] keys and --lang; text is null here
  std::u16string settingsFile;
  std::u16string passwordFile;
  bool encrypt = false;
  bool quiet = false;
};

// make's options, the paragraph under its usage line and the notes after
// its options.
extern const ToolOption kZemMakeOptions[];
extern const size_t kZemMakeOptionCount;
extern const char kZemMakeSummary[];
extern const char kZemMakeNotes[];

// The command record from make's parsed arguments. False with *message
// (UTF-8, "make: ..." without the "tvsfx: " in front) for a command line
// that cannot be run.
bool ZemMakeCommandFromArgs(const ToolArgs& args, ZemMakeCommand* command, std::string* message);

// Parses the arguments behind "make" against kZemMakeOptions and gives the
// record: ParseToolArgs, then ZemMakeCommandFromArgs.
bool ZemParseMakeCommand(int argc, char16_t* const* argv, ZemMakeCommand* command, std::string* message);

// SIZE with an optional K, M or G (binary multiples), "B" or "iB" after it;
// false for anything else or a size beyond 64 bits.
bool ZemParseSize(const std::u16string& text, uint64_t* out);
