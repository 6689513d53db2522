// password_dlg_test.cpp - the password dialog's texts, masking and results
#include "app/password_dlg.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "engine/settings.h"
#include "resources/resource.h"
#include "tests/support/ui_fixture.h"

namespace {

using namespace zui;
using tvx_test::MakeOwner;

// Opens the password dialog on a simulated window layer and checks its texts, its masking and what
// each way of closing it leaves behind. A test prepares a CPasswordDlg and calls Run, which queues
// a callback and then blocks in DoModal. The window is inspected inside the callback, while the
// result code and password() are checked after Run returns. A callback must therefore lead to an
// action that closes the dialog, or the test would hang.
const char16_t kLang[] =
    u"[LANG]\n"
    u"IDD_PASSWORD=Password\n"
    u"IDC_STATIC_PASSWORD_MSG=Enter the password:\n"
    u"IDC_CHECK_HIDE_PASSWORD=Hide password\n"
    u"MB_OK=OK\n"
    u"MB_CANCEL=Cancel\n";

class PasswordDlgTest : public tvx_test::UiTest {
 protected:
  // Runs the dialog; once it waits for input, act() sees it.
  intptr_t Run(CPasswordDlg& dlg, const std::function<void(WindowHandle)>& act,
               WindowHandle owner = nullptr) {
    // Queued before DoModal because that call returns only once the dialog is closed. With an
    // owner present the list holds more than the dialog, so the last window is taken, not the
    // first.
    ui().OnIdle([this, act] {
      const auto windows = ui().TopLevelWindows();
      ASSERT_FALSE(windows.empty());
      act(windows.back());
    });
    return dlg.DoModal(owner);
  }
  WindowHandle Item(WindowHandle dlg, int id) { return GetDlgItem(dlg, id); }
};

TEST_F(PasswordDlgTest, TextsComeFromTheSettingsAndTheFieldStartsMasked) {
  // The length counts characters and leaves out the terminating null that sizeof includes.
  ParseSettings(kLang, sizeof(kLang) / sizeof(kLang[0]) - 1);
  WindowHandle owner = MakeOwner({100, 100, 900, 700}, u"Main");
  CPasswordDlg dlg;
  dlg.set_password(u"abcd");
  const intptr_t r = Run(
      dlg,
      [&](WindowHandle w) {
        EXPECT_EQ(ui().Text(w), u"Password");
        EXPECT_EQ(ui().Text(Item(w, IDC_STATIC_PASSWORD_MSG)), u"Enter the password:");
        EXPECT_EQ(ui().Text(Item(w, IDC_CHECK_HIDE_PASSWORD)), u"Hide password");
        EXPECT_EQ(ui().Text(Item(w, kIdOk)), u"OK");
        EXPECT_EQ(ui().Text(Item(w, kIdCancel)), u"Cancel");
        EXPECT_EQ(ui().Text(Item(w, IDC_GROUP_PASSWORD)), u"");
        EXPECT_EQ(ui().Check(Item(w, IDC_CHECK_HIDE_PASSWORD)), 1);
        WindowHandle field = Item(w, IDC_EDIT_PASSWORD);
        EXPECT_EQ(ui().Text(field), u"abcd");
        EXPECT_EQ(ui().Displayed(field), u"\u25CF\u25CF\u25CF\u25CF");
        EXPECT_TRUE(ui().Style(field) & kEsPassword);
        EXPECT_EQ(ui().Focus(), field);
        // Centred on the owner.
        const Rect d = ui().ScreenRect(w);
        // The owner spans 100 to 900 across and 100 to 700 down, so its centre is (500, 400); the
        // tolerance of 1 allows for halving an odd size.
        EXPECT_NEAR((d.left + d.right) / 2, 500, 1);
        EXPECT_NEAR((d.top + d.bottom) / 2, 400, 1);
        EXPECT_FALSE(ui().Enabled(owner));
        ui().Click(Item(w, kIdCancel));
      },
      owner);
  EXPECT_EQ(r, kIdCancel);
  EXPECT_EQ(dlg.password(), u"abcd");  // Cancel reads nothing
  EXPECT_EQ(dlg.maskChar(), u'\u25CF');
  EXPECT_TRUE(ui().Enabled(owner));
}

// ParseSettings is not called here, so the labels have no source; the dialog must still open and
// react to Escape.
TEST_F(PasswordDlgTest, WithoutLangTextsEverythingIsEmpty) {
  CPasswordDlg dlg;
  Run(dlg, [&](WindowHandle w) {
    EXPECT_EQ(ui().Text(w), u"");
    for (int id : {IDC_STATIC_PASSWORD_MSG, IDC_CHECK_HIDE_PASSWORD, int(kIdOk), int(kIdCancel)}) {
      EXPECT_EQ(ui().Text(Item(w, id)), u"") << id;
    }
    ui().PressKey(kVkEscape);
  });
}

TEST_F(PasswordDlgTest, CheckBoxSwitchesBetweenMaskedAndPlain) {
  CPasswordDlg dlg;
  const intptr_t r = Run(dlg, [&](WindowHandle w) {
    WindowHandle field = Item(w, IDC_EDIT_PASSWORD);
    WindowHandle box = Item(w, IDC_CHECK_HIDE_PASSWORD);
    ui().Type(field, u"secret");
    EXPECT_EQ(ui().Displayed(field), std::u16string(6, u'\u25CF'));
    // Focus goes to the box first, so that finding it on the field later shows that the dialog
    // moved it back.
    SetFocus(box);
    ui().Click(box);
    // Waiting for the next idle moment lets the dialog handle the click before its effect is
    // checked. The handles are copied because they are locals of a callback that has returned by
    // then.
    ui().OnIdle([&, w, field, box] {
      EXPECT_EQ(ui().Check(box), 0);
      EXPECT_EQ(ui().Displayed(field), u"secret");
      EXPECT_FALSE(ui().Style(field) & kEsPassword);
      EXPECT_EQ(ui().Focus(), field);
      SetFocus(box);
      ui().Click(box);
      ui().OnIdle([&, w, field, box] {
        EXPECT_EQ(ui().Check(box), 1);
        EXPECT_EQ(ui().Displayed(field), std::u16string(6, u'\u25CF'));
        EXPECT_TRUE(ui().Style(field) & kEsPassword);
        EXPECT_EQ(ui().Focus(), field);
        ui().Click(Item(w, kIdOk));
      });
    });
  });
  EXPECT_EQ(r, kIdOk);
  EXPECT_EQ(dlg.password(), u"secret");
}

TEST_F(PasswordDlgTest, Results) {
  const struct {
    const char* what;
    // Replaces the preset "initial" in the field, so OK with nothing typed yields an empty
    // password and not the old one.
    std::u16string typed;
    int action;  // 0 OK button, 1 Enter, 2 Cancel button, 3 Escape, 4 close box
    intptr_t result;
    std::u16string password;
  } cases[] = {
      {"OK", u"pa55 word", 0, kIdOk, u"pa55 word"},
      {"Enter", u"\u00FCber\U0001F511", 1, kIdOk, u"\u00FCber\U0001F511"},
      {"OK with an empty field", u"", 0, kIdOk, u""},
      {"Cancel", u"typed", 2, kIdCancel, u"initial"},
      {"Escape", u"typed", 3, kIdCancel, u"initial"},
      {"close box", u"typed", 4, kIdCancel, u"initial"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Gives each case a fresh window layer, so nothing from the previous dialog is found by the
    // callback.
    Restart();
    CPasswordDlg dlg;
    dlg.set_password(u"initial");
    const intptr_t r = Run(dlg, [&](WindowHandle w) {
      ui().Type(Item(w, IDC_EDIT_PASSWORD), c.typed);
      switch (c.action) {
        case 0:
          ui().Click(Item(w, kIdOk));
          break;
        case 1:
          ui().PressKey(kVkReturn);
          break;
        case 2:
          ui().Click(Item(w, kIdCancel));
          break;
        case 3:
          ui().PressKey(kVkEscape);
          break;
        default:
          ui().Close(w);
          break;
      }
    });
    EXPECT_EQ(r, c.result);
    EXPECT_EQ(dlg.password(), c.password);
  }
}

}  // namespace
