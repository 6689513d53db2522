// msgbox_test.cpp - the message box's layout, keys, captions, placement and failures
#include "msgbox/msgbox.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/support/ui_fixture.h"

namespace {

using namespace zui;
using tvx_test::MakeOwner;
using zui::testing::Call;

const char16_t kCaption[] = u"Box";

class MsgBoxTest : public tvx_test::UiTest {
 protected:
  // Shows a box; once it waits for input, look() sees it (and ends it).
  int Show(const char16_t* text, uint32_t type, const std::function<void(WindowHandle)>& look,
           WindowHandle owner = nullptr) {
    ui().OnIdle([this, look] {
      WindowHandle box = ui().FindTopLevel(kCaption);
      ASSERT_NE(box, nullptr) << "the box is not shown";
      look(box);
    });
    return MsgBox(owner, text, kCaption, type);
  }
  std::vector<WindowHandle> Buttons(WindowHandle box) {
    std::vector<WindowHandle> buttons;
    for (WindowHandle w : ui().Children(box))
      if (ui().ClassName(w) == u"button") buttons.push_back(w);
    return buttons;
  }
  void Keys(const std::vector<uint32_t>& keys) {
    for (uint32_t k : keys) ui().PressKey(k);
  }
};

// ---- layout ----

struct LayoutCase {
  int dpi;
  int fontHeight;
  Rect client;
  Rect window;  // on the screen, centred in the work area (0, 0, 1920, 1040)
  Rect yes;
  Rect no;
};

TEST_F(MsgBoxTest, LayoutScalesWithTheScreenDpi) {
  // "Overwrite?" is 10 characters: 70 pixels in the 96-DPI font, narrower
  // than the panel's minimum width of U(300); both buttons have the minimum
  // width U(70). At 144 DPI U(n) is 1.5 n rounded: U(5) = 8, U(25) = 38.
  const LayoutCase cases[] = {
      {96, -13, {0, 0, 300, 107}, {806, 451, 1114, 589}, {150, 74, 220, 102}, {225, 74, 295, 102}},
      {144, -19, {0, 0, 450, 163}, {729, 415, 1191, 625}, {224, 113, 329, 155}, {337, 113, 442, 155}},
  };
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(c.dpi);
    Restart();
    ui().SetDpi(c.dpi);
    const int r = Show(u"Overwrite?", kMbYesNo, [&](WindowHandle box) {
      EXPECT_EQ(ui().ClientRect(box), c.client);
      EXPECT_EQ(ui().ScreenRect(box), c.window);
      const std::vector<WindowHandle> b = Buttons(box);
      ASSERT_EQ(b.size(), 3u);
      EXPECT_EQ(ui().LocalRect(b[0]), c.yes);
      EXPECT_EQ(ui().LocalRect(b[1]), c.no);
      EXPECT_TRUE(ui().Visible(b[0]) && ui().Visible(b[1]));
      EXPECT_FALSE(ui().Visible(b[2]));
      EXPECT_EQ(ui().FontInfo(ui().Font(b[0])).height, c.fontHeight);
      ui().PressKey(kVkEscape);
    });
    EXPECT_EQ(r, kIdNo);
  }
}

TEST_F(MsgBoxTest, TextIsMeasuredLineByLineUpToTheCarriageReturn) {
  // Two lines of 14 pixels each (13 + 1 external leading); a carriage return
  // before the line feed ends the measured part and adds no line.
  Show(u"abc\r\ndefgh", kMbOk, [&](WindowHandle box) {
    EXPECT_EQ(ui().ClientRect(box), (Rect{0, 0, 300, 28 + 50 + 43}));
    ui().PressKey(kVkReturn);
  });
  std::vector<std::u16string> measured;
  for (const auto& c : ui().CallsOf("GetTextExtentPoint32")) measured.push_back(c.texts[0]);
  ASSERT_GE(measured.size(), 2u);
  EXPECT_EQ(measured[0], u"abc");
  EXPECT_EQ(measured[1], u"defgh");
}

TEST_F(MsgBoxTest, PanelIsPaintedOnceAndCopiedOnPaint) {
  ui().SetSysColor(kColorWindow, Rgb(250, 240, 230));
  ui().SetSysColor(kColorWindowText, Rgb(1, 2, 3));
  Show(u"Overwrite?", kMbOk, [&](WindowHandle) {
    const auto blits = ui().CallsOf("BitBlt");
    ASSERT_EQ(blits.size(), 1u);
    EXPECT_EQ(blits[0].message, kSrcCopy);
    EXPECT_EQ(blits[0].numbers, (std::vector<int64_t>{0, 0, 300, 64, 0, 0}));
    GdiHandle panel = reinterpret_cast<GdiHandle>(blits[0].lParam);
    EXPECT_EQ(ui().BitmapSize(panel).cx, 300);
    EXPECT_EQ(ui().BitmapSize(panel).cy, 64);
    EXPECT_EQ(ui().Pixel(panel, 0, 0), Rgb(250, 240, 230));
    EXPECT_EQ(ui().Pixel(panel, 299, 62), Rgb(250, 240, 230));
    EXPECT_EQ(ui().Pixel(panel, 0, 63), Rgb(223, 223, 223));
    EXPECT_EQ(ui().Pixel(panel, 299, 63), Rgb(223, 223, 223));
    ui().PressKey(kVkReturn);
  });
  const auto draws = ui().CallsOf("DrawText");
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_EQ(draws[0].texts[0], u"Overwrite?");
  EXPECT_EQ(draws[0].message, 0x8A04u);
  // rectangle, text colour, background mode (transparent), font height
  EXPECT_EQ(draws[0].numbers, (std::vector<int64_t>{25, 25, 275, 39, Rgb(1, 2, 3), kBkTransparent, 13}));
  const auto dib = ui().CallsOf("CreateDIBSection");
  ASSERT_EQ(dib.size(), 1u);
  // 40-byte header, 300 x 64 top-down, one plane, 24 bits, BI_RGB, 900-byte rows
  EXPECT_EQ(dib[0].numbers, (std::vector<int64_t>{40, 300, -64, 1, 24, 0, 900 * 64}));
}

TEST_F(MsgBoxTest, LongAndTallTextsAreLimitedByTheWorkArea) {
  // A 400-character line would be 2800 pixels: the panel is the work area
  // width minus U(30) and the text ends in an ellipsis.
  Show(std::u16string(400, u'x').c_str(), kMbOk, [&](WindowHandle box) {
    EXPECT_EQ(ui().ClientRect(box).right, 1920 - 30);
    ui().PressKey(kVkReturn);
  });
  auto draws = ui().CallsOf("DrawText");
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_EQ(draws[0].numbers[2], 1890 - 25);
  EXPECT_TRUE(draws[0].message & kDtEndEllipsis);

  // 100 lines would be 1400 pixels: the panel keeps to the height limit,
  // 1040 - 2 x 4 (frames) - 3 x 5 - 28 - 23 (caption) - 30 = 936.
  std::u16string tall;
  for (int i = 0; i < 100; ++i) tall += u"line\n";
  tall += u"end";
  ui().ClearCalls();
  Show(tall.c_str(), kMbOk, [&](WindowHandle box) {
    EXPECT_EQ(ui().ClientRect(box).bottom, 936 + 43);
    ui().PressKey(kVkReturn);
  });
}

TEST_F(MsgBoxTest, WideCaptionsWidenButtonsAndThePanel) {
  // A caption wider than U(70) - 4 U(5) widens its button to its width + 4 U(5).
  SetMsgBoxCaptions(u"Overwrite all files", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  Show(u"Go?", kMbOkCancel, [&](WindowHandle box) {
    const auto b = Buttons(box);
    const Rect ok = ui().LocalRect(b[0]);
    EXPECT_EQ(ok.right - ok.left, 19 * 7 + 20);
    EXPECT_EQ(ui().ClientRect(box).right, 300);
    ui().PressKey(kVkEscape);
  });
  // Three buttons of 300 pixels do not fit a 300-pixel panel: the second
  // layout makes the panel as wide as the row, 5 + 3 x 305, plus its margins.
  const std::u16string wide(40, u'w');
  SetMsgBoxCaptions(nullptr, wide.c_str(), nullptr, nullptr, nullptr, wide.c_str(), wide.c_str(), nullptr);
  Show(u"Go?", 3, [&](WindowHandle box) {
    EXPECT_EQ(ui().ClientRect(box).right, 920 + 50);
    const auto b = Buttons(box);
    EXPECT_EQ(ui().LocalRect(b[0]).left, 55);
    EXPECT_EQ(ui().LocalRect(b[2]).right, 965);
    ui().PressKey(kVkEscape);
  });
}

TEST_F(MsgBoxTest, FiveButtonsStandInOneRowInsideTheBox) {
  // Five buttons of at least 70 pixels are wider than the narrowest panel:
  // the second layout pass widens it.
  for (int dpi : {96, 192}) {
    SCOPED_TRACE(dpi);
    Restart();
    ui().SetDpi(dpi);
    Show(u"Replace?", kMbYesAllNoAllCancel, [&](WindowHandle box) {
      const auto b = Buttons(box);
      ASSERT_EQ(b.size(), 5u);
      const Rect client = ui().ClientRect(box);
      int left = 0;
      for (WindowHandle button : b) {
        const Rect r = ui().LocalRect(button);
        EXPECT_TRUE(ui().Visible(button));
        EXPECT_GE(r.left, left);  // left to right, no overlap
        EXPECT_LE(r.right, client.right);
        left = r.right;
      }
      EXPECT_GE(ui().LocalRect(b[0]).left, 0);
      ui().PressKey(kVkEscape);
    });
  }
}

TEST_F(MsgBoxTest, WithoutAScreenDcTheLayoutIsFor96Dpi) {
  ui().SetDpi(144);
  ui().SetScreenDcAvailable(false);
  Show(u"Overwrite?", kMbYesNo, [&](WindowHandle box) {
    const Rect yes = ui().LocalRect(Buttons(box)[0]);
    EXPECT_EQ(yes.bottom - yes.top, 28);
    ui().PressKey(kVkEscape);
  });
}

// ---- the box's window ----

TEST_F(MsgBoxTest, BoxWindowButtonsTimerAndHitTest) {
  Show(u"Overwrite?\r\n - a.txt", kMbYesNo, [&](WindowHandle box) {
    EXPECT_EQ(ui().Text(box), kCaption);
    // The text is drawn by the panel and held, hidden, by a static control.
    std::vector<WindowHandle> statics;
    for (WindowHandle w : ui().Children(box))
      if (ui().ClassName(w) == u"static") statics.push_back(w);
    ASSERT_EQ(statics.size(), 1u);
    EXPECT_EQ(ui().Text(statics[0]), u"Overwrite?\r\n - a.txt");
    EXPECT_EQ(ui().Id(statics[0]), 100);
    EXPECT_FALSE(ui().Visible(statics[0]));
    EXPECT_EQ(ui().Style(box) & ~kWsVisible, 0x80CC0080u);
    EXPECT_EQ(ui().Timers(box), (std::vector<uintptr_t>{1}));
    EXPECT_EQ(SendMessage(box, kWmNcHitTest, 0, 0), kHtCaption);
    const auto b = Buttons(box);
    const char16_t* const texts[] = {u"예", u"아니요", u""};
    for (int i = 0; i < 3; ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(ui().ClassName(b[i]), u"button");
      EXPECT_EQ(ui().Id(b[i]), 101 + i);
      EXPECT_EQ(ui().Style(b[i]) & ~kWsVisible, kWsChild | kWsGroup | kWsTabStop);
      EXPECT_EQ(ui().ExStyle(b[i]), kWsExNoParentNotify);
      EXPECT_EQ(ui().Text(b[i]), texts[i]);
    }
    ui().PressKey(kVkEscape);
  });
  const auto timer = ui().CallsOf("SetTimer");
  ASSERT_EQ(timer.size(), 1u);
  EXPECT_EQ(timer[0].numbers, (std::vector<int64_t>{1, 100}));
  const auto alloc = ui().CallsOf("GlobalAlloc");
  ASSERT_EQ(alloc.size(), 1u);
  EXPECT_EQ(alloc[0].numbers, (std::vector<int64_t>{kGmemZeroInit, 1024}));
  // Everything the box made is gone again.
  EXPECT_EQ(ui().LiveGdiObjects(), 0);
  EXPECT_EQ(ui().LiveDcs(), 0);
  EXPECT_EQ(ui().LiveGlobalMemory(), 0);
  EXPECT_TRUE(ui().TopLevelWindows().empty());
}

TEST_F(MsgBoxTest, NullCaptionIsEmpty) {
  ui().OnIdle([&] {
    ASSERT_EQ(ui().TopLevelWindows().size(), 1u);
    EXPECT_EQ(ui().Text(ui().TopLevelWindows()[0]), u"");
    ui().PressKey(kVkReturn);
  });
  EXPECT_EQ(MsgBox(nullptr, u"x", nullptr, kMbOk), kIdOk);
}

// ---- keys ----

struct KeyCase {
  uint32_t type;
  std::vector<uint32_t> keys;
  int result;
};

TEST_F(MsgBoxTest, KeysGiveTheResultsOfTheButtonSets) {
  const KeyCase cases[] = {
      // set 0: OK; every command gives 1
      {0, {kVkEscape}, kIdOk},
      {0, {'O'}, kIdOk},
      {0, {kVkReturn}, kIdOk},
      // set 1: OK, Cancel
      {1, {'C'}, kIdCancel},
      {1, {'O'}, kIdOk},
      {1, {kVkEscape}, kIdCancel},
      // set 2: no buttons; the command itself
      {2, {kVkEscape}, kIdCancel},
      // set 3: Yes, No, Cancel
      {3, {'Y'}, kIdYes},
      {3, {'N'}, kIdNo},
      {3, {'C'}, kIdCancel},
      {3, {kVkEscape}, kIdCancel},
      // set 4: Yes, No
      {4, {kVkEscape}, kIdNo},
      {4, {'Y'}, kIdYes},
      {4, {'N'}, kIdNo},
      {4, {kVkReturn}, kIdYes},
      {4 | 0x100, {kVkReturn}, kIdNo},
      // set 5: Retry, Cancel
      {5, {'R'}, kIdRetry},
      {5, {'C'}, kIdCancel},
      // set 6: Cancel, Retry, Continue; Escape is "any other command"
      {6, {'C'}, kIdCancel},
      {6, {'R'}, kIdRetry},
      {6, {'O'}, kIdContinue},
      {6, {kVkEscape}, kIdContinue},
      // set 7: Yes, Yes to all, No, No to all, Cancel; Escape cancels
      {7, {'Y'}, kIdYes},
      {7, {'A'}, kIdYesAll},
      {7, {'N'}, kIdNo},
      {7, {'L'}, kIdNoAll},
      {7, {'C'}, kIdCancel},
      {7, {kVkEscape}, kIdCancel},
      {7, {kVkReturn}, kIdYes},
      {7, {kVkLeft, kVkReturn}, kIdCancel},
      {7, {kVkLeft, kVkLeft, kVkReturn}, kIdNoAll},
      {7, {kVkRight, kVkReturn}, kIdYesAll},
      // letters of other sets do nothing
      {4, {'O', 'C', 'N'}, kIdNo},
      // arrows: with three buttons Left and Up go backwards, cyclically
      {3, {kVkLeft, kVkReturn}, kIdCancel},
      {3, {kVkLeft, kVkUp, kVkReturn}, kIdNo},
      {3, {kVkLeft, kVkLeft, kVkLeft, kVkReturn}, kIdYes},
      // Right and Down move on as Tab does
      {3, {kVkRight, kVkReturn}, kIdNo},
      {3, {kVkDown, kVkDown, kVkDown, kVkReturn}, kIdYes},
      // with fewer than three buttons Left and Up move on as well
      {4, {kVkLeft, kVkReturn}, kIdNo},
      {4, {kVkUp, kVkUp, kVkReturn}, kIdYes},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "type " << c.type << ", " << c.keys.size() << " keys, first " << c.keys[0]);
    Restart();
    EXPECT_EQ(Show(u"Question?", c.type, [&](WindowHandle) { Keys(c.keys); }), c.result);
  }
}

TEST_F(MsgBoxTest, LeftArrowMovesFocusAndDefaultWithThreeButtons) {
  Show(u"Question?", 3, [&](WindowHandle box) {
    const auto b = Buttons(box);
    EXPECT_EQ(ui().Focus(), b[0]);
    ui().PressKey(kVkLeft);
    ui().OnIdle([&, box, b] {
      EXPECT_EQ(ui().Focus(), b[2]);
      EXPECT_EQ(ui().DefaultId(box), 103);
      // The arrow was consumed: the dialog manager never saw it.
      EXPECT_TRUE(ui().Messages("IsDialogMessage", kWmKeyDown).empty());
      ui().PressKey('N');
    });
  });
  // A letter still reaches the dialog manager after it posted its command.
  const auto seen = ui().Messages("IsDialogMessage", kWmKeyDown);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].wParam, static_cast<WParam>('N'));
}

TEST_F(MsgBoxTest, LeftArrowWithoutAFocusedButtonDoesNothing) {
  // Bits 8-11 of 3 name no default button, so nothing has the focus.
  Show(u"Question?", 3 | 0x300, [&](WindowHandle) {
    EXPECT_EQ(ui().Focus(), nullptr);
    ui().PressKey(kVkLeft);
    ui().OnIdle([&] {
      EXPECT_EQ(ui().Focus(), nullptr);
      EXPECT_TRUE(ui().Messages("PostMessage", kDmSetDefId).empty());
      ui().PressKey(kVkEscape);
    });
  });
}

TEST_F(MsgBoxTest, DefaultButtonBeyondTheShownOnesIsNotFocused) {
  // Set 0 shows one button; the third, hidden, cannot be the default.
  const int r = Show(u"Done.", 0x200, [&](WindowHandle box) {
    EXPECT_EQ(ui().Focus(), nullptr);
    EXPECT_EQ(ui().DefaultId(box), 0);
    ui().PressKey(kVkReturn);
  });
  EXPECT_EQ(r, kIdOk);
  EXPECT_TRUE(ui().Messages("PostMessage", kDmSetDefId).empty());
}

TEST_F(MsgBoxTest, ClosingTheWindowCountsAsCancel) {
  EXPECT_EQ(Show(u"Question?", kMbYesNo, [&](WindowHandle box) { ui().Close(box); }), kIdNo);
}

// ---- captions ----

TEST_F(MsgBoxTest, BuiltInCaptionsAreKorean) {
  const struct {
    uint32_t type;
    std::vector<std::u16string> texts;
  } cases[] = {
      {0, {u"확인", u"", u""}},
      {1, {u"확인", u"취소", u""}},
      {3, {u"예", u"아니요", u"취소"}},
      {5, {u"재시도", u"취소", u""}},
      {6, {u"취소", u"재시도", u"계속"}},
      {2, {u"", u"", u""}},
      {7, {u"예", u"모두 예", u"아니요", u"모두 아니요", u"취소"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    Show(u"x", c.type, [&](WindowHandle box) {
      const auto b = Buttons(box);
      for (size_t i = 0; i < c.texts.size(); ++i) EXPECT_EQ(ui().Text(b[i]), c.texts[i]);
      ui().PressKey(kVkEscape);
    });
  }
  EXPECT_EQ(std::u16string(GetMsgBoxCaption(kMsgBoxAbort)), u"중지");
  EXPECT_EQ(std::u16string(GetMsgBoxCaption(kMsgBoxIgnore)), u"무시");
}

TEST_F(MsgBoxTest, SettingsReplaceOnlyTheCaptionsTheyGive) {
  // As the main dialog does: English for a non-Korean user, then the
  // settings' MB_OK, MB_YES and MB_NO with empty strings for the others.
  SetMsgBoxCaptions(u"OK", u"Cancel", u"Abort", u"Retry", u"Ignore", u"Yes", u"No", u"Continue");
  SetMsgBoxCaptions(u"Okay", u"", u"", u"", u"", u"Ja", u"Nein", u"");
  const char16_t* const expected[kMsgBoxRoleCount] = {u"Okay",    u"Cancel",     u"Abort", u"Retry",
                                                      u"Ignore",  u"Ja",         u"Nein",  u"Continue",
                                                      u"모두 예", u"모두 아니요"};
  for (int role = 0; role < kMsgBoxRoleCount; ++role) {
    EXPECT_EQ(std::u16string(GetMsgBoxCaption(role)), expected[role]) << role;
  }
  EXPECT_EQ(std::u16string(GetMsgBoxCaption(kMsgBoxRoleCount)), u"");
  EXPECT_EQ(std::u16string(GetMsgBoxCaption(-1)), u"");
  Show(u"x", 3, [&](WindowHandle box) {
    const auto b = Buttons(box);
    EXPECT_EQ(ui().Text(b[0]), u"Ja");
    EXPECT_EQ(ui().Text(b[1]), u"Nein");
    EXPECT_EQ(ui().Text(b[2]), u"Cancel");
    // The keys stay those of the roles, whatever the captions say.
    ui().PressKey('Y');
  });
  ResetMsgBoxCaptions();
  EXPECT_EQ(std::u16string(GetMsgBoxCaption(kMsgBoxYes)), u"예");
}

// ---- placement and the owner ----

TEST_F(MsgBoxTest, CentredOnAVisibleOwnerAndModalToIt) {
  WindowHandle owner = MakeOwner({100, 100, 700, 500});
  const int r = Show(
      u"Overwrite?", kMbYesNo,
      [&](WindowHandle box) {
        EXPECT_EQ(ui().ScreenRect(box), (Rect{400 - 154, 300 - 69, 400 + 154, 300 + 69}));
        EXPECT_FALSE(ui().Enabled(owner));
        ui().PressKey('Y');
      },
      owner);
  EXPECT_EQ(r, kIdYes);
  EXPECT_TRUE(ui().Enabled(owner));
  // The owner is enabled before the box is hidden and destroyed.
  int enabledAt = -1, endedAt = -1;
  const auto& calls = ui().Calls();
  for (size_t i = 0; i < calls.size(); ++i) {
    const Call& c = calls[i];
    if (enabledAt < 0 && c.op == "EnableWindow" && c.window == owner && c.numbers[0] == 1) enabledAt = int(i);
    if (endedAt < 0 && c.op == "EndDialog") endedAt = int(i);
  }
  EXPECT_GE(enabledAt, 0);
  EXPECT_LT(enabledAt, endedAt);
}

TEST_F(MsgBoxTest, PlacementRules) {
  const Rect centred{806, 451, 1114, 589};
  const struct {
    const char* what;
    Rect owner;
    uint32_t extraStyle;  // WS_MINIMIZE, or clearing WS_VISIBLE
    bool hidden;
    Rect box;
  } cases[] = {
      {"minimised owner: the work area", {100, 100, 700, 500}, kWsMinimize, false, centred},
      {"hidden owner: the work area", {100, 100, 700, 500}, 0, true, centred},
      {"owner at the right edge: moved left", {1700, 100, 2100, 500}, 0, false, {1612, 231, 1920, 369}},
      {"owner above the top left: moved in", {-500, -400, 100, 100}, 0, false, {0, 0, 308, 138}},
      {"owner below the bottom: moved up", {800, 900, 1200, 1300}, 0, false, {846, 902, 1154, 1040}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Restart();
    WindowHandle owner = MakeOwner(c.owner);
    if (c.extraStyle) SetWindowLong(owner, kGwlStyle, GetWindowLong(owner, kGwlStyle) | c.extraStyle);
    if (c.hidden) ShowWindow(owner, kSwHide);
    Show(
        u"Overwrite?", kMbYesNo,
        [&](WindowHandle box) {
          EXPECT_EQ(ui().ScreenRect(box), c.box);
          ui().PressKey(kVkEscape);
        },
        owner);
  }
}

// ---- failures ----

TEST_F(MsgBoxTest, NoTemplateMemoryShowsNothing) {
  WindowHandle owner = MakeOwner({100, 100, 700, 500});
  ui().SetGlobalAllocFails(true);
  EXPECT_EQ(MsgBox(owner, u"x", kCaption, kMbOk), 0);
  EXPECT_EQ(ui().CountOf("CreateDialogIndirectParam"), 0u);
  EXPECT_EQ(ui().CountOf("EnableWindow"), 0u);
  EXPECT_TRUE(ui().Enabled(owner));
}

TEST_F(MsgBoxTest, NoWindowGivesZeroAndLeavesTheOwnerEnabled) {
  WindowHandle owner = MakeOwner({100, 100, 700, 500});
  ui().SetDialogCreationFails(true);
  EXPECT_EQ(MsgBox(owner, u"x", kCaption, kMbOk), 0);
  EXPECT_TRUE(ui().Enabled(owner));
  EXPECT_EQ(ui().LiveGlobalMemory(), 0);
  EXPECT_EQ(ui().CountOf("GetMessage"), 0u);
}

TEST_F(MsgBoxTest, QuitEndsTheBoxWithZeroAndIsNotPostedAgain) {
  WindowHandle owner = MakeOwner({100, 100, 700, 500});
  const int r = Show(
      u"x", kMbYesNo, [&](WindowHandle) { PostQuitMessage(3); }, owner);
  EXPECT_EQ(r, 0);
  EXPECT_TRUE(ui().Enabled(owner));
  EXPECT_EQ(ui().TopLevelWindows().size(), 1u);  // the owner only
  Message m{};
  EXPECT_FALSE(PeekMessage(&m, nullptr, 0, 0, kPmRemove));
}

TEST_F(MsgBoxTest, MouseCaptureIsCancelled) {
  WindowHandle other = MakeOwner({0, 0, 50, 50}, u"Other");
  ui().SetCapture(other);
  Show(u"x", kMbOk, [&](WindowHandle) {
    EXPECT_EQ(GetCapture(), nullptr);
    ui().PressKey(kVkReturn);
  });
  const auto cancel = ui().Messages("SendMessage", kWmCancelMode);
  ASSERT_EQ(cancel.size(), 1u);
  EXPECT_EQ(cancel[0].window, other);
}

}  // namespace
