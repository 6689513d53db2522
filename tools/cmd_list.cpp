// cmd_list.cpp - tvsfx list: one line per entry
#include <cinttypes>

#include "engine/result_codes.h"
#include "tools/commands.h"
#include "tools/open_archive.h"
#include "tools/text_out.h"

int RunList(int argc, char16_t** argv) {
  if (argc != 1) {
    Err("usage: tvsfx list FILE\n");
    return 2;
  }
  ZemStreamOptions options;
  CZemUnZip zip(&options);
  uint32_t code = 0, sys = 0;
  if (!OpenArchiveForTool(&zip, &options, argv[0], nullptr, &code, &sys)) {
    char why[48], sysText[48];
    if (sys)
      Err("tvsfx: %s: %s (%s)\n", ToUtf8(argv[0]).c_str(), ZemDescribeCode(code, why, sizeof(why)),
          ZemDescribeCode(sys, sysText, sizeof(sysText)));
    else
      Err("tvsfx: %s: %s\n", ToUtf8(argv[0]).c_str(), ZemDescribeCode(code, why, sizeof(why)));
    return 2;
  }
  // size, modification time, attributes, method, encryption, name
  ZemEntryTable* table = zip.GetEntryTable();
  for (size_t i = 0; i < table->Count(); ++i) {
    const ZemEntry* e = table->GetEntry(static_cast<int64_t>(i));
    char attrs[6], when[32];
    AttributeLetters(e->attributes, attrs);
    FormatTime(e->modificationTime, when);
    Out("%12" PRIu64 "  %s  %s  %-7s  %-9s  %s\n", e->uncompressedSize, when, attrs, MethodName(e->method),
        EncryptionName(e->encryptionType), DisplayName(e->name).c_str());
  }
  return 0;
}
