// cmd_info.cpp - tvsfx info: what a file holds, from the image to the settings
#include <cinttypes>
#include <cstring>

#include "engine/payload.h"
#include "engine/settings.h"
#include "engine/unzip.h"
#include "io/in_file_stream.h"
#include "platform/result_codes.h"
#include "tools/commands.h"
#include "tools/messages.h"
#include "tools/open_archive.h"
#include "tools/text_out.h"

namespace {

// Prints what a file holds, from the executable image through the ZIP end records to the settings
// in the archive comment. Info first examines the plain file, then opens the archive as the other
// commands see it and lets CZemUnZip find the end record in it. Lines are printed as facts become
// known, so a later failure with status 2 leaves the earlier ones standing. PrintSettings comes
// last; it parses the comment into the shared settings store and clears that store before and
// after, so that nothing is mixed in or left behind.
void PrintSettings(const char16_t* comment) {
  ClearSettings();
  ParseSettings(comment, ZemWcsLen(comment));
  // Entries are counted, not sections: a section without entries prints nothing and must still
  // lead to "settings: none".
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
  // Any file of a split set may be named; from here on path is the first one, and the messages
  // name that file rather than the operand.
  const std::u16string path = FirstFileOfSet(args.operands[0].c_str());
  const std::string name = ToUtf8(path);
  ZemStreamOptions options;
  // The raw pointer is kept for calls made on the file class itself, while stream holds the
  // reference that keeps the object alive. It must not be deleted by hand.
  CZemInFileStream* file = new CZemInFileStream(&options);
  ZemRef<IZemInStream> stream(file);
  if (!file->Open(path.c_str())) {
    ReportOpenFailure(path.c_str(), ZEM_ERR_OPEN_FILE, file->GetErrorCode());
    return 2;
  }
  const int64_t size = file->GetSize();
  Out("file: %s\n", name.c_str());
  Out("size: %" PRId64 "\n", size);

  ZemPayloadLayout layout;
  FindPayloadBase(file, &layout);
  // Below 0 the file is no PE image, 0 is an image without section data, and a positive value is
  // the offset where the image ends. Only in the last case does base move away from 0.
  const int64_t imageEnd = layout.imageEnd;
  int64_t base = 0;
  if (imageEnd < 0) {
    Out("image: not a PE image\n");
  } else if (imageEnd == 0) {
    Out("image: PE image without section data\n");
  } else {
    Out("image end: %" PRId64 "\n", imageEnd);
    if (layout.marker)
      Out("marker: present at %" PRId64 "\n", imageEnd);
    else
      Out("marker: absent\n");
    // Where the self-extractor looks, marker or not; the image itself is no
    // archive data, even when the bytes of an end record occur in its code.
    base = layout.base;
  }
  if (layout.certOffset >= 0) {
    Out("certificate table: %" PRId64 " bytes at %" PRId64 "\n", layout.certSize, layout.certOffset);
    // A table of 1,000 bytes at 8,500 in a file of 10,000 leaves 10,000 - 9,500 = 500 bytes behind
    // it. The sum is not reported for a refused layout, whose numbers do not add up.
    const int64_t behind = size - (layout.certOffset + layout.certSize);
    if (!layout.refused && behind > 0)
      Out("warning: %" PRId64 " bytes follow the certificate table; they are not archive data\n", behind);
    int64_t at = -1;
    // The search is given the start of the table, and a hit is only reported: at is not used as an
    // archive position later.
    if (!layout.refused && FindEndRecord(file, &at, layout.certOffset))
      Out("warning: an end record lies inside or behind the certificate table at %" PRId64
          "; it is not archive data\n",
          at);
  } else if (imageEnd > 0) {
    Out("certificate table: none\n");
  }
  // Checked after the lines above are out, so the user sees the offsets of the layout that is
  // being refused.
  if (layout.refused) {
    Err("tvsfx: %s: the certificate table or the volume record does not add up; refused "
        "(ZEM_ERR_STRUCTURE)\n",
        name.c_str());
    return 2;
  }
  if (layout.volumeRecordOffset >= 0)
    // Counted as tvsfx make counts them: OUT.exe and the continuation volumes.
    Out("volume record: at %" PRId64
        ", %u volumes (this file and %u continuation volumes with their "
        "SHA-256)\n",
        layout.volumeRecordOffset, static_cast<unsigned>(layout.volumes.size() + 1),
        static_cast<unsigned>(layout.volumes.size()));
  Out("archive base: %" PRId64 "\n", base);

  // The archive as list and extract see it: a self-extractor's signed data,
  // followed into its volumes when its own archive is incomplete; any other
  // signed image's bytes in front of its certificate table.
  ZemRef<IZemInStream> archive(file);
  // A plain .zip, or an image with neither marker nor certificate table, is read straight from the
  // file opened above.
  if (imageEnd > 0 && (layout.marker || layout.certOffset >= 0)) {
    uint32_t code = 0, systemError = 0;
    // Filled by the call but not used: LocateArchive below takes the base from the layout.
    int64_t ignored = 0;
    // Attach takes over the returned reference and gives up the one on the plain file, which
    // stream still keeps open.
    archive.Attach(OpenToolStream(&options, path.c_str(), nullptr, &ignored, &code, &systemError));
    if (!archive) {
      char why[48];
      Err("tvsfx: %s: cannot open the archive: %s\n", name.c_str(), ZemDescribeCode(code, why, sizeof(why)));
      return 2;
    }
    void* multi = nullptr;
    // Only a stream joined from several volumes answers to this interface. A successful query
    // hands out a reference of its own, hence the Release after printing.
    if (archive->QueryInterface(IID_IZemMultiInStream, &multi) == kZemOk) {
      auto* m = static_cast<IZemMultiInStream*>(multi);
      Out("volumes: %u, %" PRId64 " bytes joined\n", m->GetVolumeCount(), m->GetSize());
      m->Release();
    } else {
      Out("volumes: none (the file holds the whole archive)\n");
    }
  }

  CZemUnZip zip(&options);
  zip.SetCodePages(0, zos::kCpOem, zos::kCpAnsi, zos::kCpAnsi);
  // The result is kept and not acted on at once, because the end record may have been found even
  // though reading went wrong later; its fields are then still printed before the failure is
  // reported.
  const bool ok = zip.LocateArchive(archive.get(), base);
  const ZemEndRecordInfo& e = zip.GetEndRecordInfo();
  // Asked first, so that a set with a missing file is reported as that and not as "not a zip
  // archive". When it has written its message, no second one follows.
  if ((e.offset < 0 || !ok) && ReportMissingPiece(path.c_str(), ok ? ZEM_ERR_NOT_ZIP : zip.GetLastError()))
    return 2;
  if (e.offset < 0) {
    // A code without a name gives null, and the parentheses are then left out as well.
    const char* code = ZemErrorName(zip.GetLastError());
    Err("tvsfx: %s: not a zip archive: no ZIP end record in the last 65,535 bytes behind the archive "
        "base%s%s%s\n",
        name.c_str(), code ? " (" : "", code ? code : "", code ? ")" : "");
    return 2;
  }
  // These are the fields as stored. In a Zip64 archive they may hold 65535 or 4294967295, the sign
  // that the real value stands in the Zip64 record printed further down.
  Out("end record: at %" PRId64
      ", disk %u, central directory disk %u, entries %u of %u, "
      "central directory %" PRIu32 " bytes at %" PRIu32 ", comment %u bytes\n",
      e.offset, e.thisDisk, e.centralDisk, e.entriesOnDisk, e.totalEntries, e.centralSize, e.centralOffset32,
      e.commentLength);
  if (e.hasLocator)
    Out("zip64 locator: at %" PRId64 ", record disk %" PRIu32 ", record at %" PRIu64 "\n", e.locatorOffset,
        e.zip64RecordDisk, e.zip64RecordOffset);
  else
    Out("zip64 locator: none\n");
  // A locator without a record gets a line of its own; with neither, the "zip64 locator: none"
  // above has said enough.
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
  // A null comment has two causes, and the raw bytes tell them apart: present but not decodable,
  // or not there at all. Neither is a failure, so the status is 0.
  if (!comment) {
    Out(zip.GetArchiveCommentRaw() ? "comment: not decodable\n" : "comment: none\n");
    Out("settings: none\n");
    return 0;
  }
  Out("comment:\n%s\n", ToUtf8(comment).c_str());
  // A comment can run over many lines, so this line marks where it stops and the settings begin.
  Out("comment end\n");
  PrintSettings(comment);
  return 0;
}
}  // namespace

// No option table, and exactly one operand as both least and most, so a second file name is
// refused by the parser before Info runs.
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
