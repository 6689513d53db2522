// cmd_info.cpp - tvsfx info: what a file holds, from the image to the settings
#include <cinttypes>
#include <cstring>

#include "app/settings.h"
#include "engine/payload.h"
#include "engine/result_codes.h"
#include "engine/unzip.h"
#include "io/in_file_stream.h"
#include "tools/commands.h"
#include "tools/messages.h"
#include "tools/text_out.h"

namespace {

void PrintSettings(const char16_t* comment) {
  ClearSettings();
  ParseSettings(comment, ZemWcsLen(comment));
  size_t count = 0;
  for (const auto& s : Settings().Sections()) {
    for (const auto& e : s->entries) {
      Out("setting: [%s] %s = %s\n", ToUtf8(s->name).c_str(), ToUtf8(e->key).c_str(),
          ToUtf8(e->value).c_str());
      ++count;
    }
  }
  if (count == 0) Out("settings: none\n");
  ClearSettings();
}

}  // namespace

namespace {
int Info(const ToolCommand&, const ToolArgs& args) {
  const char16_t* path = args.operands[0].c_str();
  const std::string name = ToUtf8(path);
  ZemStreamOptions options;
  CZemInFileStreamWin* file = new CZemInFileStreamWin(&options);
  ZemRef<IZemInStream> stream(file);
  if (!file->Open(path)) {
    ReportOpenFailure(path, ZEM_ERR_OPEN_FILE, file->GetErrorCode());
    return 2;
  }
  const int64_t size = file->GetSize();
  Out("file: %s\n", name.c_str());
  Out("size: %" PRId64 "\n", size);

  const int64_t imageEnd = FindImageEnd(file);
  int64_t base = 0;
  if (imageEnd < 0) {
    Out("image: not a PE image\n");
  } else if (imageEnd == 0) {
    Out("image: PE image without section data\n");
  } else {
    Out("image end: %" PRId64 "\n", imageEnd);
    char marker[kZemPayloadMarkerSize];
    bool present = file->Seek(imageEnd, zos::kSeekBegin) == imageEnd && file->Read(marker, sizeof(marker)) &&
                   std::memcmp(marker, kZemPayloadMarker, sizeof(marker)) == 0;
    if (present)
      Out("marker: present at %" PRId64 "\n", imageEnd);
    else
      Out("marker: absent\n");
    base = imageEnd + kZemPayloadMarkerSize;  // where the self-extractor looks, marker or not
    if (base > size) base = 0;
  }
  Out("archive base: %" PRId64 "\n", base);

  CZemUnZip zip(&options);
  zip.SetCodePages(0, zos::kCpOem, zos::kCpAnsi, zos::kCpAnsi);
  const bool ok = zip.LocateArchive(file, base);
  const ZemEndRecordInfo& e = zip.GetEndRecordInfo();
  if (e.offset < 0) {
    const char* code = ZemErrorName(zip.GetLastError());
    Err("tvsfx: %s: not a zip archive: no ZIP end record in the last 65,535 bytes%s%s%s\n", name.c_str(),
        code ? " (" : "", code ? code : "", code ? ")" : "");
    return 2;
  }
  Out("end record: at %" PRId64 ", disk %u, central directory disk %u, entries %u of %u, "
      "central directory %" PRIu32 " bytes at %" PRIu32 ", comment %u bytes\n",
      e.offset, e.thisDisk, e.centralDisk, e.entriesOnDisk, e.totalEntries, e.centralSize,
      e.centralOffset32, e.commentLength);
  if (e.hasLocator)
    Out("zip64 locator: at %" PRId64 ", record disk %" PRIu32 ", record at %" PRIu64 "\n", e.locatorOffset,
        e.zip64RecordDisk, e.zip64RecordOffset);
  else
    Out("zip64 locator: none\n");
  if (e.hasZip64Record)
    Out("zip64 end record: version needed %u, central directory disk %" PRIu32 ", entries %" PRIu64
        " of %" PRIu64 ", central directory %" PRIu64 " bytes at %" PRIu64 "%s\n",
        e.zip64VersionNeeded, e.zip64CentralDisk, e.zip64EntriesOnDisk, e.zip64TotalEntries,
        e.zip64CentralSize, e.zip64CentralOffset,
        zip.IsCentralDirectoryEncrypted() ? ", encrypted central directory" : "");
  else if (e.hasLocator)
    Out("zip64 end record: not found where the locator points\n");
  if (!ok) {
    Err("tvsfx: %s: cannot read the end record: %s\n", name.c_str(),
        DescribeResult(zip.GetLastError(), nullptr).c_str());
    return 2;
  }
  Out("central directory: at %" PRIu64 "\n", zip.GetCentralDirectoryOffset());
  const char16_t* comment = zip.GetArchiveComment();
  if (!comment) {
    Out(zip.GetArchiveCommentRaw() ? "comment: not decodable\n" : "comment: none\n");
    Out("settings: none\n");
    return 0;
  }
  Out("comment:\n%s\n", ToUtf8(comment).c_str());
  Out("comment end\n");
  PrintSettings(comment);
  return 0;
}
}  // namespace

const ToolCommand kInfoCommand = {
    "info",
    "FILE",
    "What FILE holds, from the executable image to the settings: where the\n"
    "image ends, the payload marker, the ZIP end records and Zip64 records,\n"
    "the archive comment and the settings parsed from it.",
    nullptr,
    0,
    1,
    1,
    "FILE is a .zip, one file of a split set, or a self-extractor .exe.\n"
    "Exit status: 0 shown; 2 FILE could not be opened, holds no end record, or\n"
    "the command line is wrong.",
    Info,
};
