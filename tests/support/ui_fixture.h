// ui_fixture.h - a fresh window-layer double for each test of the front end
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "engine/settings.h"
#include "msgbox/msgbox.h"
#include "msgbox/richtext.h"
#include "platform/testing/ui_double.h"

namespace zui {
inline bool operator==(const Rect& a, const Rect& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
inline std::ostream& operator<<(std::ostream& o, const Rect& r) {
  return o << "(" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << ")";
}
}  // namespace zui

namespace tvx_test {

// Every test starts with a fresh double, the built-in message box captions,
// no rich-edit library and an empty settings store, and fails when the double
// noticed misuse (an exhausted script, a leaked selection ...).
class UiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ui_ = &zui::testing::ResetUi();
    FreeRichEditLibrary();
    ResetMsgBoxCaptions();
    ClearSettings();
    ui_->ClearCalls();
  }
  void TearDown() override {
    ReportFailures();
    FreeRichEditLibrary();
    ClearSettings();
  }
  // For a table of cases: reports what the double noticed so far and starts afresh.
  void Restart() {
    ReportFailures();
    SetUp();
  }
  void ReportFailures() {
    for (const std::string& f : ui_->Failures()) ADD_FAILURE() << "window layer: " << f;
    ui_->ClearFailures();
  }
  zui::testing::UiDouble& ui() { return *ui_; }

 private:
  zui::testing::UiDouble* ui_ = nullptr;
};

// A visible top-level window to own dialogs and boxes.
inline zui::WindowHandle MakeOwner(const zui::Rect& r, const char16_t* title = u"Owner") {
  return zui::CreateWindowEx(0, u"Static", title, zui::kWsPopup | zui::kWsVisible | zui::kWsCaption, r.left,
                             r.top, r.right - r.left, r.bottom - r.top, nullptr, 0, nullptr);
}

}  // namespace tvx_test
