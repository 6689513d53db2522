// extract_target.cpp - the default extract-target callback
#include "engine/extract_target.h"

#include <new>

#include "io/buf_out_file_stream.h"
#include "io/in_file_stream.h"
#include "io/out_file_stream.h"
#include "io/out_path.h"
#include "platform/result_codes.h"

void ApplyEntryTimes(const ZemEntry* entry, zos::FileHandle h) {
  if (const ZemFileTimes* times = entry->Times()) {
    ApplyFileTimes(*times, h);
  } else if (entry->modificationTime != 0) {
    const zos::FileTime t = UnixToFileTime(entry->modificationTime);
    zos::SetFileTime(h, nullptr, nullptr, &t);
  }
}

namespace {
// Whether an existing name stands where the file goes: a file, or a link of
// any kind, even one that points nowhere (looked at once, the link itself).
bool NameTaken(const char16_t* path) {
  uint32_t a = zos::GetNameAttributes(path);
  if (a == zos::kInvalidAttributes && zos::GetLastError() == zos::kErrPathNotFound) {
    const ZemWideString longForm = MakeLongPath(path);
    if (longForm.OwnsMemory()) a = zos::GetNameAttributes(longForm.c_str());
  }
  return a != zos::kInvalidAttributes && ((a & zos::kAttrReparsePoint) || !(a & zos::kAttrDirectory));
}
}  // namespace

IZemOutStream* DefaultExtractTarget(const ZemStreamOptions* options, ZemEntry* entry,
                                    const char16_t* outputPath, uint32_t context, int32_t folder,
                                    uint32_t* code, IZemEvent* sink) {
  uint32_t ignored = 0;
  if (!code) code = &ignored;
  if (!outputPath) return nullptr;
  const uint64_t size = entry ? entry->uncompressedSize : kZemUnknownSize;
  const uint32_t attributes = entry ? entry->attributes : 0;
  CZemOutFileBase* file = nullptr;
  if (size > kZemBufferedStreamThreshold && !(context & kZemTargetThroughWriter))
    file = new (std::nothrow) CZemBufOutFileStream(options);
  else
    file = new (std::nothrow) CZemOutFileStream(options);
  ZemRef<IZemOutStream> stream(file);
  if (!stream) {
    *code = ZEM_ERR_NO_MEMORY;
    return nullptr;
  }
  uint16_t bits = 0;
  if (entry && ZemFilePermissionBits(entry, &bits)) file->SetPermissionBits(bits);

  if (!folder) {
    // The question and the creation look at the same name: the one the file
    // will really get. Where nothing stands there yet, creating it is the
    // look (one call); only a taken name is looked at and asked about.
    const char16_t* target = outputPath;
    ZemWideString newPath;
    if (sink && entry) {
      const uint32_t given = *code;
      file->CreateOnlyNew();
      if (stream->Open(target, code, nullptr, 0)) return stream.Detach();
      const bool taken =
          *code == zos::kErrFileExists || *code == zos::kErrAlreadyExists || *code == zos::kErrAccessDenied;
      if (!taken) return nullptr;
      *code = given;
    }
    // A link at the file's own name, even one that points nowhere, is an
    // existing name: it is replaced or left alone, never followed.
    if (sink && entry && NameTaken(outputPath)) {
      int32_t answer = kZemOverwrite;
      CSetStr setter(&newPath);
      sink->OnAskOverwrite(entry, outputPath, &answer, &setter);
      if (answer == kZemKeepExisting) {
        *code = ZEM_ERR_SKIPPED;
        return nullptr;
      }
      if (answer == kZemCancelAll) {
        *code = ZEM_ERR_CANCELLED;
        return nullptr;
      }
      if (answer == kZemWriteToNewPath) {
        if (newPath.Empty()) {
          *code = ZEM_ERR_CREATE_FILE;
          return nullptr;
        }
        target = newPath.c_str();
      }
    }
    if (!stream->Open(target, code, nullptr, 0)) return nullptr;
    return stream.Detach();
  }

  const char16_t* target = outputPath;
  if (!entry || !entry->name) return stream.Detach();
  if (attributes & zos::kAttrReparsePoint) {
    stream->OpenReparsePoint(target, 0, 0, attributes, code);
    return nullptr;
  }
  if (!CreateFolderEntry(target, attributes, (options ? options->longPaths : 0), code)) return nullptr;
  if (entry->modificationTime != 0) {
    zos::FileHandle h = zos::CreateFile(target, zos::kFileWriteAttributes, zos::kShareNone,
                                        zos::kOpenExisting, zos::kFlagBackupSemantics);
    if (h != zos::kInvalidFile) {
      ApplyEntryTimes(entry, h);
      zos::CloseFile(h);
    }
  }
  return stream.Detach();
}
