// test_main.cpp - GoogleTest entry for both builds (arguments arrive as UTF-16)
#include <gtest/gtest.h>

#include "platform/os.h"
#include "platform/testing/ui_double.h"
#include "resources/program_dialogs.h"
#include "tests/support/test_util.h"

int ZemConsoleMain(int argc, char16_t** argv) {
  tvx_test::InitGoogleTestFromWide(argc, argv);
  // The window-layer double makes the program's own dialogs from its layouts.
  zui::testing::UseDialogLayouts(ProgramDialogLayouts());
  return RUN_ALL_TESTS();
}
