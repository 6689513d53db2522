// console_main_posix.cpp - main() of the console programs on Linux
#include <string>
#include <vector>

#include "platform/os.h"

// Converts each UTF-8 argument to UTF-16 for ZemConsoleMain, with a null pointer closing the
// array.
int main(int argc, char** argv) {
  // Sized once, up front: ptrs points into these strings, so the vector must not reallocate.
  std::vector<std::u16string> args(static_cast<size_t>(argc));
  std::vector<char16_t*> ptrs;
  for (int i = 0; i < argc; ++i) {
    int n = zos::MultiByteToWideChar(zos::kCpUtf8, 0, argv[i], -1, nullptr, 0);
    args[i].assign(n > 0 ? static_cast<size_t>(n) : 1, u'\0');
    if (n > 0) zos::MultiByteToWideChar(zos::kCpUtf8, 0, argv[i], -1, &args[i][0], n);
    ptrs.push_back(&args[i][0]);
  }
  ptrs.push_back(nullptr);
  return ZemConsoleMain(argc, ptrs.data());
}
