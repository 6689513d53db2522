// tvsfx.cpp - the command-line tool: info, list, extract, test, make
#include <cstdio>

#include "io/convert.h"
#include "platform/os.h"
#include "tools/commands.h"
#include "tools/text_out.h"

namespace {

// Dispatches a command line: the first argument picks an entry of this table, the shared parser
// fills a ToolArgs from the arguments after it, and the entry's run function supplies the exit
// status. The table is searched before the built-in words help, --help, -h and --version are
// tried. Usage text goes to stdout when it was asked for and to stderr when no command was given.
// Console output is prepared before anything is printed.
const ToolCommand* const kCommands[] = {&kInfoCommand, &kListCommand, &kExtractCommand, &kTestCommand,
                                        &kMakeCommand};

// Compares the whole name as UTF-8, so case matters; a name that is not in the table gives null,
// which callers use as their test.
const ToolCommand* FindCommand(const char16_t* name) {
  for (const ToolCommand* c : kCommands)
    if (ToUtf8(name) == c->name) return c;
  return nullptr;
}

void Usage(FILE* to) {
  // Every option of every command, from the commands' own tables.
  for (size_t i = 0; i < sizeof(kCommands) / sizeof(kCommands[0]); ++i) {
    std::string synopsis = ToolSynopsis(*kCommands[i], 72);
    for (size_t at = synopsis.find('\n'); at != std::string::npos; at = synopsis.find('\n', at + 1))
      synopsis.insert(at + 1, "       ");
    std::fprintf(to, "%s%s\n", i == 0 ? "usage: " : "       ", synopsis.c_str());
  }
  std::fprintf(to,
               "       tvsfx help [COMMAND]\n"
               "\n"
               "  info FILE     where the executable image ends, the payload marker, the ZIP end\n"
               "                records, the archive comment and the settings it carries\n"
               "  list FILE     one line per entry: size, compressed size, ratio, time,\n"
               "                attributes, method, encryption, name; a header and totals\n"
               "  extract FILE  every entry, or those PATTERN names, under DIR (default: the\n"
               "                current folder); an existing file is replaced unless\n"
               "                -n (--no-overwrite) keeps it; without -p an encrypted entry\n"
               "                asks for the password on a terminal\n"
               "  test FILE     every entry, or those PATTERN names, decoded and checked;\n"
               "                nothing is written\n"
               "  make INPUT... a self-extractor OUT.exe of the files and folders named\n"
               "  help COMMAND  the options of COMMAND (also: tvsfx COMMAND --help);\n"
               "                tvsfx help --man: the manual page, tvsfx(1)\n"
               "\n"
               "FILE is a .zip, one file of a split set, or a self-extractor .exe.\n"
               "tvsfx --version shows the version.\n"
               "Exit status: 0 done, 1 some entry failed, 2 FILE could not be opened or the\n"
               "command line is wrong, 130 stopped by Ctrl-C (143 SIGTERM, 129 SIGHUP)\n"
               "(make: 0 written, 1 failed, 2 bad command line).\n");
}

// A null topic means the general usage text. An unknown topic is an error with status 2, the same
// status as a bad command line.
int Help(const char16_t* topic) {
  if (!topic) {
    Usage(stdout);
    return 0;
  }
  if (const ToolCommand* c = FindCommand(topic)) {
    PrintToolHelp(*c, stdout);
    return 0;
  }
  Err("tvsfx: help: unknown command '%s'\n(tvsfx help shows the commands)\n", ToUtf8(topic).c_str());
  return 2;
}

}  // namespace

int ZemConsoleMain(int argc, char16_t** argv) {
  zos::PrepareConsoleOutput();
  if (argc < 2) {
    Usage(stderr);
    return 2;
  }
  const char16_t* name = argv[1];
  if (const ToolCommand* c = FindCommand(name)) {
    ToolArgs args;
    std::string message;
    if (!ParseToolArgs(*c, argc - 2, argv + 2, &args, &message)) return ToolUsageError(*c, message);
    if (args.help) {
      PrintToolHelp(*c, stdout);
      return 0;
    }
    if (args.version) {
      PrintToolVersion(stdout);
      return 0;
    }
    return c->run(*c, args);
  }
  if (ZemWcsCmp(name, u"help") == 0) {
    // The manual page, as the build installs it.
    if (argc == 3 && ZemWcsCmp(argv[2], u"--man") == 0) {
      PrintToolManual(kCommands, sizeof(kCommands) / sizeof(kCommands[0]), stdout);
      return 0;
    }
    if (argc > 3) {
      Err("tvsfx: help: unexpected argument '%s'\n", ToUtf8(argv[3]).c_str());
      return 2;
    }
    return Help(argc == 3 ? argv[2] : nullptr);
  }
  if (ZemWcsCmp(name, u"--help") == 0 || ZemWcsCmp(name, u"-h") == 0) return Help(nullptr);
  if (ZemWcsCmp(name, u"--version") == 0) {
    PrintToolVersion(stdout);
    return 0;
  }
  if (name[0] == u'-')
    Err("tvsfx: unknown option %s\n", ToUtf8(name).c_str());
  else
    Err("tvsfx: unknown command '%s'\n", ToUtf8(name).c_str());
  Err("(tvsfx help shows the commands)\n");
  return 2;
}
