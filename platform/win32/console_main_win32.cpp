// console_main_win32.cpp - wmain() of the console programs on Windows (-municode)
#include "platform/os.h"

int wmain(int argc, wchar_t** argv) {
  return ZemConsoleMain(argc, reinterpret_cast<char16_t**>(argv));
}
