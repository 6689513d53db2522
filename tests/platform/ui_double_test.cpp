// ui_double_test.cpp - the test double's queue, clock and modal loops behave as the front end's tests assume
#include "platform/testing/ui_double.h"

#include <gtest/gtest.h>

#include <vector>

#include "resources/resource.h"
#include "tests/support/ui_fixture.h"

namespace {

using namespace zui;
using tvx_test::MakeOwner;

class UiDoubleTest : public tvx_test::UiTest {};

TEST_F(UiDoubleTest, PostedMessagesComeFirstThenDueTimersOnTheVirtualClock) {
  WindowHandle w = MakeOwner({0, 0, 100, 100});
  SetTimer(w, 7, 300);
  SetTimer(w, 8, 100);
  PostMessage(w, kWmUser + 1, 0, 0);
  const uint32_t start = GetTickCount();
  Message m{};
  std::vector<uint32_t> seen;
  std::vector<uint32_t> at;
  for (int i = 0; i < 5; ++i) {
    do {
      ASSERT_EQ(GetMessage(&m, nullptr, 0, 0), 1);
    } while (m.message == kWmPaint);
    seen.push_back(m.message == kWmTimer ? static_cast<uint32_t>(m.wParam) : m.message);
    at.push_back(m.time - start);
  }
  // With no script left, waiting moves the clock to the next timer.
  EXPECT_EQ(seen, (std::vector<uint32_t>{kWmUser + 1, 8, 8, 7, 8}));
  EXPECT_EQ(at, (std::vector<uint32_t>{0, 100, 200, 300, 300}));
  // A peek never moves the clock.
  EXPECT_FALSE(PeekMessage(&m, nullptr, 0, 0, kPmRemove));
  EXPECT_EQ(GetTickCount() - start, 300u);
}

TEST_F(UiDoubleTest, AnExhaustedScriptEndsTheWaitWithQuit) {
  ui().SetIdleBudget(1000);
  WindowHandle w = MakeOwner({0, 0, 100, 100});
  SetTimer(w, 1, 400);
  Message m{};
  int timers = 0;
  while (GetMessage(&m, nullptr, 0, 0) > 0) timers += m.message == kWmTimer ? 1 : 0;
  EXPECT_EQ(timers, 2);  // 400 and 800 ms fit the budget, 1200 does not
  ASSERT_EQ(ui().Failures().size(), 1u);
  ui().ClearFailures();
}

// A dialog that any command ends with 40 + the command; OK first runs another one.
class CTwoLevels final : public Dialog {
 public:
  CTwoLevels() : Dialog(IDD_PASSWORD) {}
  LResult HandleMessage(uint32_t message, WParam wParam, LParam) override {
    if (message == kWmCommand) {
      if (LowWord(wParam) == kIdOk && inner) {
        CTwoLevels nested;
        innerResult = nested.DoModal(window_);
      }
      EndDialog(window_, 40 + LowWord(wParam));
      return 1;
    }
    return 0;
  }
  bool inner = false;
  intptr_t innerResult = 0;
};

TEST_F(UiDoubleTest, ModalDialogsNestAndDisableTheirOwners) {
  CTwoLevels outer;
  outer.inner = true;
  ui().OnIdle([&] { ui().Click(GetDlgItem(outer.window(), kIdOk)); });
  ui().OnIdle([&] {
    const auto windows = ui().TopLevelWindows();
    ASSERT_EQ(windows.size(), 2u);
    EXPECT_FALSE(ui().Enabled(windows[0]));
    EXPECT_EQ(ui().Owner(windows[1]), windows[0]);
    // A click on the disabled outer dialog does nothing, and says so.
    ui().Click(GetDlgItem(windows[0], kIdCancel));
    EXPECT_EQ(ui().Failures().size(), 1u);
    ui().ClearFailures();
    ui().PressKey(kVkEscape);
  });
  EXPECT_EQ(outer.DoModal(nullptr), 41);
  EXPECT_EQ(outer.innerResult, 42);  // Escape in the inner one: IDCANCEL
  EXPECT_EQ(outer.window(), nullptr);
}

}  // namespace
