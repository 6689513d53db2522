// pe_resources_system_win32.cpp - a branded image read back by Windows' own version and icon functions
#include <gtest/gtest.h>
#include <windows.h>

#include "tests/builder/pe_resources_test.h"

namespace tvx_test {

// Writes the image to disk and lets Windows read it, which checks the resource layout apart from
// the project's own parser. The fixed version numbers and strings are compared with the branding,
// then the icons are loaded from the file mapped as data. With an empty branding the loop has
// nothing to compare, so a version block and loadable icons are enough.
void CheckWithTheSystem(const Bytes& image, const ZemBranding& branding, const TempDir& dir) {
  const fs::path path = dir / "branded.exe";
  WriteFile(path, image);
  const std::wstring file = path.wstring();
  DWORD unused = 0;
  const DWORD size = GetFileVersionInfoSizeW(file.c_str(), &unused);
  ASSERT_GT(size, 0u) << "error " << GetLastError();
  std::vector<uint8_t> block(size);
  ASSERT_TRUE(GetFileVersionInfoW(file.c_str(), 0, size, block.data()));
  void* value = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", &value, &length));
  ASSERT_GE(length, sizeof(VS_FIXEDFILEINFO));
  const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
  for (const auto& kv : branding.version) {
    uint32_t high = 0, low = 0;
    if (kv.first == u"FileVersion" && ZemParseVersionNumber(kv.second, &high, &low)) {
      EXPECT_EQ(fixed->dwFileVersionMS, high);
      EXPECT_EQ(fixed->dwFileVersionLS, low);
    }
    if (kv.first == u"ProductVersion" && ZemParseVersionNumber(kv.second, &high, &low)) {
      EXPECT_EQ(fixed->dwProductVersionMS, high);
      EXPECT_EQ(fixed->dwProductVersionLS, low);
    }
    const std::wstring query =
        L"\\StringFileInfo\\040904B0\\" + std::wstring(kv.first.begin(), kv.first.end());
    ASSERT_TRUE(VerQueryValueW(block.data(), query.c_str(), &value, &length)) << Narrow(kv.first);
    EXPECT_EQ(std::u16string(static_cast<const char16_t*>(value)), kv.second);
  }
  // The window's big and small icons, as the self-extractor loads them.
  HMODULE module = LoadLibraryExW(file.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(module, nullptr) << "error " << GetLastError();
  for (int id : {107, 130}) {
    // LoadImageW scales the nearest image of a group when the exact size is absent, so this proves
    // that the group loads, not that it holds both sizes.
    for (int px : {16, 32}) {
      HANDLE icon = LoadImageW(module, MAKEINTRESOURCEW(id), IMAGE_ICON, px, px, 0);
      EXPECT_NE(icon, nullptr) << "icon " << id << " at " << px << " px";
      if (icon) DestroyIcon(static_cast<HICON>(icon));
    }
  }
  FreeLibrary(module);
}

}  // namespace tvx_test
