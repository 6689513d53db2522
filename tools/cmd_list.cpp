// cmd_list.cpp - tvsfx list: one line per entry
#include <cinttypes>

#include "engine/result_codes.h"
#include "tools/commands.h"
#include "tools/messages.h"
#include "tools/open_archive.h"
#include "tools/text_out.h"

namespace {

// Prints one line per archive entry, in the order of the entry table. List opens the archive with
// OpenArchiveForTool, which either makes the table in zip usable or gives back the two codes that
// ReportOpenFailure turns into a message. An archive without entries prints nothing and still ends
// with 0.
int List(const ToolCommand&, const ToolArgs& args) {
  const char16_t* file = args.operands[0].c_str();
  ZemStreamOptions options;
  CZemUnZip zip(&options);
  uint32_t code = 0, sys = 0;
  if (!OpenArchiveForTool(&zip, &options, file, nullptr, &code, &sys)) {
    ReportOpenFailure(file, code, sys);
    return 2;
  }
  // size, modification time, attributes, method, encryption, name
  ZemEntryTable* table = zip.GetEntryTable();
  for (size_t i = 0; i < table->Count(); ++i) {
    const ZemEntry* e = table->GetEntry(static_cast<int64_t>(i));
    // Five attribute letters and the terminating zero make up the 6 bytes.
    char attrs[6], when[32];
    AttributeLetters(e->attributes, attrs);
    FormatTime(e->modificationTime, when);
    // The fixed widths keep the columns aligned; the name comes last because its length varies.
    Out("%12" PRIu64 "  %s  %s  %-7s  %-9s  %s\n", e->uncompressedSize, when, attrs, MethodName(e->method),
        EncryptionName(e->encryptionType), DisplayName(e->name).c_str());
  }
  return 0;
}

}  // namespace

// Exactly one operand is required, so List can read operands[0] unchecked.
const ToolCommand kListCommand = {
    "list",
    "FILE",
    "One line per entry: size, modification time, attributes (D folder,\n"
    "R read-only, H hidden, S system, A archive), method, encryption, name.",
    nullptr,
    0,
    1,
    1,
    "FILE is a .zip, one file of a split set, or a self-extractor .exe.\n"
    "Exit status: 0 listed; 2 FILE could not be opened or the command line is wrong.",
    List,
};
