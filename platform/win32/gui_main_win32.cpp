// gui_main_win32.cpp - wWinMain() of the window programs on Windows (-municode)
#include <windows.h>

#include "platform/os.h"
#include "platform/ui.h"

// The DLL search is restricted before anything else can load a library.
int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  zos::RestrictLibrarySearch();
  return ZemGuiMain();
}
