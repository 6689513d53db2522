// oom_probe_win32.cpp - the stub's runtime when the 32-bit address space runs out (end-to-end test helper)
//
// Built as the stub is built - without exceptions, with app/sfx_runtime.cpp
// in place of the C++ library's allocation functions - this program takes
// memory until none is left, through a plain new and through a growing
// container, as the stub would in a directory too large for it. The
// runtime must then hand over to SfxOutOfMemory, with its reserve given
// back, rather than end the process without a word; this SfxOutOfMemory
// shows that it ran and that memory could still be had for a message, and
// ends with the stub's status for it (2).
//
//   tvx_oom_probe.exe new|vector
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "app/sfx_runtime.h"

void SfxOutOfMemory() {
  char* message = new char[64 * 1024];  // what showing a message box might take
  std::strcpy(message, "out of memory: handed over");
  std::printf("%s\n", message);
  std::fflush(stdout);
  ExitProcess(2);
}

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) return 1;
  if (lstrcmpW(argv[1], L"new") == 0) {
    for (;;) {
      volatile char* block = new char[16u << 20];
      block[0] = 1;  // kept: an allocation nothing uses may be left out
    }
  }
  if (lstrcmpW(argv[1], L"vector") == 0) {
    std::vector<std::vector<char>> pieces;
    for (;;) pieces.emplace_back(8u << 20, '\1');
  }
  return 1;
}
