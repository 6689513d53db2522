// gui_main_win32.cpp - wWinMain() of the window programs on Windows (-municode)
#include <windows.h>

#include <initializer_list>

#include "platform/os.h"
#include "platform/ui.h"

namespace {

// Libraries that the window system loads by name on first use (visual styles
// for the common controls, alpha blending), none of them a KnownDLL: loaded
// here from the system folder, so a later load by name finds them in memory
// rather than searching for a file of that name.
void PreloadWindowSystemLibraries() {
  wchar_t path[MAX_PATH];
  const UINT n = GetSystemDirectoryW(path, MAX_PATH);
  if (n == 0 || n + 14 >= MAX_PATH) return;
  for (const wchar_t* name : {L"\\uxtheme.dll", L"\\msimg32.dll", L"\\version.dll"}) {
    path[n] = 0;
    lstrcatW(path, name);
    LoadLibraryW(path);
  }
}

}  // namespace

// The DLL search is restricted before anything else can load a library.
int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  zos::RestrictLibrarySearch();
  PreloadWindowSystemLibraries();
  return ZemGuiMain();
}
