// console_main_win32.cpp - wmain() of the console programs on Windows (-municode)
#include "platform/os.h"

// The DLL search is restricted before anything else can load a library.
int wmain(int argc, wchar_t** argv) {
  zos::RestrictLibrarySearch();
  return ZemConsoleMain(argc, reinterpret_cast<char16_t**>(argv));
}
