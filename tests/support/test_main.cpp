// test_main.cpp - GoogleTest entry for both builds (arguments arrive as UTF-16)
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/os.h"
#include "platform/testing/ui_double.h"
#include "resources/dialog_layout.h"

int ZemConsoleMain(int argc, char16_t** argv) {
  std::vector<std::string> args;
  for (int i = 0; i < argc; ++i) {
    std::string s;
    for (const char16_t* p = argv[i]; *p; ++p) s.push_back(static_cast<char>(*p < 0x80 ? *p : '?'));
    args.push_back(s);
  }
  std::vector<char*> ptrs;
  for (auto& a : args) ptrs.push_back(&a[0]);
  ptrs.push_back(nullptr);
  int n = argc;
  testing::InitGoogleTest(&n, ptrs.data());
  // The window-layer double makes the program's own dialogs from its layouts.
  zui::testing::UseDialogLayouts(ProgramDialogLayouts());
  return RUN_ALL_TESTS();
}
