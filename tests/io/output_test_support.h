// output_test_support.h - what the output tests need to know of the platform
#pragma once

#include <filesystem>
#include <string>

#include "platform/os.h"
#include "tests/support/test_util.h"

namespace tvx_output_test {

// The Windows test binary (also under wine) uses '\' as its separator.
inline bool OnWindows() { return std::filesystem::path::preferred_separator == '\\'; }

// Whether the platform keeps the read-only attribute on a folder. Windows
// does; wine does not (a read-only Unix folder would refuse new files), nor
// does the Linux layer, for the same reason.
inline bool KeepsReadOnlyFolders(const tvx_test::TempDir& dir) {
  std::u16string probe = tvx_test::Wide(dir / "read-only-folder-probe");
  if (!zos::CreateDirectory(probe.c_str())) return false;
  zos::SetFileAttributes(probe.c_str(), zos::kAttrDirectory | zos::kAttrReadOnly);
  const uint32_t a = zos::GetFileAttributes(probe.c_str());
  zos::SetFileAttributes(probe.c_str(), zos::kAttrDirectory);
  zos::RemoveDirectory(probe.c_str());
  return a != zos::kInvalidAttributes && (a & zos::kAttrReadOnly);
}

// Whether a read-only file refuses to be opened for writing, as on Windows
// and in the Linux layer. Wine run as root lets the owner write anyway, so
// there the read-only fallbacks are never needed.
inline bool ReadOnlyRefusesWriting(const tvx_test::TempDir& dir) {
  std::u16string probe = tvx_test::Wide(dir / "read-only-file-probe");
  tvx_test::WriteFile(dir / "read-only-file-probe", std::string("x"));
  zos::SetFileAttributes(probe.c_str(), zos::kAttrReadOnly);
  zos::FileHandle h =
      zos::CreateFile(probe.c_str(), zos::kGenericWrite, zos::kShareRead, zos::kOpenExisting, 0);
  const bool refused = h == zos::kInvalidFile;
  if (!refused) zos::CloseFile(h);
  zos::SetFileAttributes(probe.c_str(), zos::kAttrNormal);
  zos::DeleteFile(probe.c_str());
  return refused;
}

}  // namespace tvx_output_test
