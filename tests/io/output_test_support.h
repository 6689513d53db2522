// output_test_support.h - what the output tests need to know of the platform
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <ctime>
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

// The last-write time of a file as seconds since 1970, read through the C++
// library (independent of the OS layer under test). The file clock's epoch
// is the library's own, so the time is taken relative to now.
inline int64_t LastWriteUnix(const std::filesystem::path& p) {
  using namespace std::chrono;
  const auto fileAge = std::filesystem::last_write_time(p) - std::filesystem::file_time_type::clock::now();
  return static_cast<int64_t>(std::time(nullptr)) + duration_cast<seconds>(fileAge).count();
}

// Deterministic bytes with a period of 1,000,003 (a prime, so that no
// reordering of whole chunks or queue blocks can go unseen): the byte that
// belongs at offset p of a long stream is Source()[p % kPeriod].
constexpr size_t kPeriod = 1000003;
// Long enough that a write of up to 8 MiB from any offset reads one run.
inline const tvx_test::Bytes& Source() {
  static const tvx_test::Bytes bytes = [] {
    const tvx_test::Bytes period = tvx_test::Pattern(kPeriod, 7);
    tvx_test::Bytes b(kPeriod + (8u << 20) + 1);
    for (size_t i = 0; i < b.size(); ++i) b[i] = period[i % kPeriod];
    return b;
  }();
  return bytes;
}
inline const uint8_t* SourceAt(uint64_t offset) { return Source().data() + offset % kPeriod; }

// Compares a file with the first `size` bytes of the long stream above.
inline ::testing::AssertionResult FileMatchesSource(const std::filesystem::path& p, uint64_t size) {
  std::error_code ec;
  const uint64_t actual = std::filesystem::file_size(p, ec);
  if (ec) return ::testing::AssertionFailure() << "no file " << p.u8string();
  if (actual != size) return ::testing::AssertionFailure() << "size " << actual << ", expected " << size;
  std::u16string wide = tvx_test::Wide(p);
  // The file may still be open for writing by a stream.
  zos::FileHandle h =
      zos::CreateFile(wide.c_str(), zos::kGenericRead, zos::kShareRead | zos::kShareWrite | zos::kShareDelete,
                      zos::kOpenExisting, 0);
  if (h == zos::kInvalidFile) return ::testing::AssertionFailure() << "cannot open " << p.u8string();
  std::string block(1 << 20, '\0');
  uint64_t at = 0;
  while (at < size) {
    uint32_t got = 0;
    if (!zos::ReadFile(h, &block[0], static_cast<uint32_t>(block.size()), &got) || got == 0) break;
    if (std::memcmp(block.data(), SourceAt(at), got) != 0) {
      uint32_t i = 0;
      while (static_cast<uint8_t>(block[i]) == SourceAt(at)[i]) ++i;
      zos::CloseFile(h);
      return ::testing::AssertionFailure() << "first difference at offset " << at + i;
    }
    at += got;
  }
  zos::CloseFile(h);
  if (at != size) return ::testing::AssertionFailure() << "read only " << at << " bytes";
  return ::testing::AssertionSuccess();
}

}  // namespace tvx_output_test
