// tvsfx.cpp - the command-line tool: info, list, extract, test, make
#include <cstdio>

#include "io/convert.h"
#include "platform/os.h"
#include "tools/commands.h"
#include "tools/text_out.h"

namespace {

const ToolCommand* const kCommands[] = {&kInfoCommand, &kListCommand, &kExtractCommand, &kTestCommand};

const ToolCommand* FindCommand(const char16_t* name) {
  for (const ToolCommand* c : kCommands)
    if (ToUtf8(name) == c->name) return c;
  return nullptr;
}

bool IsMake(const char16_t* name) { return ZemWcsCmp(name, u"make") == 0; }

void Usage(FILE* to) {
  std::fprintf(to,
               "usage: tvsfx COMMAND [options] ...\n"
               "\n"
               "  info FILE                   where the executable image ends, the payload\n"
               "                              marker, the ZIP end records, the archive\n"
               "                              comment and the settings it carries\n"
               "  list FILE                   one line per entry: size, time, attributes,\n"
               "                              method, encryption, name\n"
               "  extract FILE [PATTERN...]   every entry, or those PATTERN names, under\n"
               "                              DIR (-o DIR; default: the current folder)\n"
               "  test FILE [PATTERN...]      every entry decoded and checked, nothing written\n"
               "  make -o OUT.exe INPUT...    a self-extractor of the files and folders named\n"
               "  help [COMMAND]              this text, or the options of COMMAND\n"
               "\n"
               "tvsfx COMMAND --help lists the options of COMMAND; tvsfx --version shows\n"
               "the version. FILE is a .zip, one file of a split set, or a self-extractor\n"
               ".exe. Exit status: 0 done, 1 some entry failed, 2 FILE could not be opened\n"
               "or the command line is wrong (make: 0 written, 1 failed, 2 bad command line).\n");
}

int Help(const char16_t* topic) {
  if (!topic) {
    Usage(stdout);
    return 0;
  }
  if (IsMake(topic)) {
    char16_t help[] = u"--help";
    char16_t* argv[] = {help};
    return RunMake(1, argv);
  }
  if (const ToolCommand* c = FindCommand(topic)) {
    PrintToolHelp(*c, stdout);
    return 0;
  }
  Err("tvsfx: help: unknown command '%s'\n(tvsfx help lists the commands)\n", ToUtf8(topic).c_str());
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
  if (IsMake(name)) return RunMake(argc - 2, argv + 2);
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
    Err("tvsfx: unknown option '%s'\n", ToUtf8(name).c_str());
  else
    Err("tvsfx: unknown command '%s'\n", ToUtf8(name).c_str());
  Err("(tvsfx help lists the commands)\n");
  return 2;
}
