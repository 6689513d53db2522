// run_probe_win32.cpp - a stand-in for a product's setup program (end-to-end test helper)
//
// A self-extractor's RUN starts tvx_run_probe.exe (packed as setup.exe) to
// see what the self-extractor does around it. Its arguments, in order:
//   sleep=MS     waits MS milliseconds (so that a caller that does not wait
//                has ended by then)
//   write=NAME   writes a small file NAME into the current folder (the
//                destination: what a setup program leaves there)
//   exit=N       the exit code (default 0)
#include <windows.h>

#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
  int code = 0;
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    if (std::strncmp(a, "sleep=", 6) == 0) {
      Sleep(static_cast<DWORD>(std::atoi(a + 6)));
    } else if (std::strncmp(a, "write=", 6) == 0) {
      HANDLE h = CreateFileA(a + 6, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
      if (h == INVALID_HANDLE_VALUE) return 100;
      DWORD written = 0;
      WriteFile(h, "written by the setup program\r\n", 30, &written, nullptr);
      CloseHandle(h);
    } else if (std::strncmp(a, "exit=", 5) == 0) {
      code = std::atoi(a + 5);
    }
  }
  return code;
}
