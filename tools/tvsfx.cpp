// tvsfx.cpp - the command-line tool: info, list, extract, make
#include <cstdio>

#include "io/convert.h"
#include "platform/os.h"
#include "tools/commands.h"
#include "tools/text_out.h"

namespace {
void Usage(FILE* to) {
  std::fprintf(to,
               "usage: tvsfx info FILE\n"
               "       tvsfx list FILE\n"
               "       tvsfx extract [-o DIR] [-p PASSWORD] [--no-overwrite] FILE\n"
               "       tvsfx make -o OUT.exe [options] INPUT...\n"
               "\n"
               "  info FILE     where the executable image ends, the payload marker, the ZIP end\n"
               "                records, the archive comment and the settings it carries\n"
               "  list FILE     one line per entry: size, time, attributes, method, encryption, name\n"
               "  extract FILE  every entry under DIR (default: the current folder); an existing\n"
               "                file is replaced unless --no-overwrite keeps it; without -p an\n"
               "                encrypted entry asks for the password on a terminal\n"
               "  make INPUT... a self-extractor OUT.exe of the files and folders named\n"
               "                (tvsfx make --help shows its options)\n"
               "\n"
               "FILE is a .zip, one file of a split set, or a self-extractor .exe.\n"
               "Exit status: 0 done, 1 some entry failed, 2 FILE could not be opened\n"
               "(make: 0 written, 1 failed, 2 bad command line).\n");
}
}  // namespace

int ZemConsoleMain(int argc, char16_t** argv) {
  zos::PrepareConsoleOutput();
  if (argc < 2) {
    Usage(stderr);
    return 2;
  }
  const char16_t* cmd = argv[1];
  if (ZemWcsCmp(cmd, u"info") == 0) return RunInfo(argc - 2, argv + 2);
  if (ZemWcsCmp(cmd, u"list") == 0) return RunList(argc - 2, argv + 2);
  if (ZemWcsCmp(cmd, u"extract") == 0) return RunExtract(argc - 2, argv + 2);
  if (ZemWcsCmp(cmd, u"make") == 0) return RunMake(argc - 2, argv + 2);
  if (ZemWcsCmp(cmd, u"--help") == 0 || ZemWcsCmp(cmd, u"-h") == 0 || ZemWcsCmp(cmd, u"help") == 0) {
    Usage(stdout);
    return 0;
  }
  Err("tvsfx: unknown command '%s'\n", ToUtf8(cmd).c_str());
  Usage(stderr);
  return 2;
}
