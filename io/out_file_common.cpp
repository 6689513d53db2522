// out_file_common.cpp - steps shared by the two output file streams
#include "io/out_file_common.h"

#include <cstring>

#include "io/out_path.h"

// Carries an output file from creation to removal in functions that keep no state of their own.
// Creation tries the file first, so folders are looked at only after a failure. Stored times go
// into the caller's record, and removal reports nothing back.
uint32_t ZemLongPathFlag(const ZemStreamOptions* options) { return options ? options->longPaths : 0; }

zos::FileHandle ZemCreateOutputFile(const char16_t* path, uint32_t* code, uint32_t longPaths) {
  uint32_t fileCode = 0;
  zos::FileHandle h = CreateForWrite(path, &fileCode, longPaths);
  if (h != zos::kInvalidFile) return h;
  uint32_t folderCode = 0;
  // The second try below overwrites fileCode, so once the folders exist the caller gets the later
  // reason.
  if (!MakeDirs(&folderCode, path, longPaths)) {
    *code = folderCode != 0 ? folderCode : fileCode;
    return zos::kInvalidFile;
  }
  h = CreateForWrite(path, &fileCode, longPaths);
  if (h == zos::kInvalidFile) *code = fileCode;
  return h;
}

void ZemCopyUsedPath(const char16_t* path, char16_t* buffer, uint32_t size) {
  if (!buffer || size == 0) return;
  size_t n = ZemWcsLen(path);
  if (n > size - 1) n = size - 1;
  std::memcpy(buffer, path, n * sizeof(char16_t));
  buffer[n] = 0;
}

uint32_t ZemDriveTypeOf(const char16_t* path) {
  if (ZemWcsLen(path) <= 3 || path[1] != u':' || path[2] != u'\\') return 0;
  const char16_t root[4] = {path[0], path[1], path[2], 0};
  return zos::GetDriveType(root);
}

void ZemStoreFileTimes(ZemFileTimes* stored, int64_t unixTime, const ZemFileTimes* times) {
  *stored = ZemFileTimes{};
  if (times)
    *stored = *times;
  else
    stored->lastWrite = UnixToFileTime(unixTime);
}

void ZemDeleteOutputFile(const char16_t* path) {
  if (zos::DeleteFile(path)) return;
  // Only a denied delete can stem from the attributes, so other errors end here.
  if (zos::GetLastError() != zos::kErrAccessDenied) return;
  zos::SetFileAttributes(path, zos::kAttrNormal);
  zos::DeleteFile(path);
}
