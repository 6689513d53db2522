// placement_test.cpp - centring in the work area and the folder picker's flow
#include "app/placement.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/ui_fixture.h"

namespace {

using namespace zui;
using tvx_test::MakeOwner;
using zui::testing::MonitorSpec;
using zui::testing::PickerSelection;

// Checks where CenterInWorkArea puts a window and what BrowseForFolder passes to and takes from
// the folder picker. The placement tests set up monitors, an owner and a window, make one call,
// then compare the window's position and the recorded moves. The picker tests script the
// selections and the final choice beforehand, because the picker runs to its end inside the call,
// and afterwards read what it received from LastPicker.
class PlacementTest : public tvx_test::UiTest {
 protected:
  WindowHandle MakeWindow(const Rect& r, WindowHandle owner) {
    return CreateWindowEx(0, u"Static", u"Dialog", kWsPopup | kWsVisible, r.left, r.top, r.right - r.left,
                          r.bottom - r.top, owner, 0, nullptr);
  }
};

// The first rectangle is the whole monitor, the second its work area, 40 shorter at the bottom.
// Centring uses the second: a height of 300 gives a top of (1040 - 300) / 2 = 370.
const MonitorSpec kPrimary{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}};
const MonitorSpec kRight{{1920, 0, 3200, 1024}, {1920, 0, 3200, 984}};
const MonitorSpec kLeft{{-1280, 0, 0, 1024}, {-1280, 0, 0, 984}};

TEST_F(PlacementTest, CenterInWorkAreaRules) {
  enum Owner { kNone, kVisible, kHidden, kMinimised };
  // The position is kept inside the work area after centring. An owner from 1800 to 2200 has its
  // centre at 2000, so a window 200 wide would start at 1900 and is pulled back to 1920 - 200 =
  // 1720. If the window does not fit, the left or top edge wins: a height of 1200 would give 1040
  // - 1200 = -160, but 0 is expected.
  const struct {
    const char* what;
    std::vector<MonitorSpec> monitors;
    Rect window;
    Owner owner;
    Rect ownerRect;
    Point expected;
  } cases[] = {
      {"no owner: the work area", {kPrimary}, {0, 0, 400, 300}, kNone, {}, {760, 370}},
      {"visible owner: the owner", {kPrimary}, {0, 0, 200, 100}, kVisible, {100, 100, 700, 500}, {300, 250}},
      {"hidden owner: the work area",
       {kPrimary},
       {0, 0, 200, 100},
       kHidden,
       {100, 100, 700, 500},
       {860, 470}},
      {"minimised owner: the work area",
       {kPrimary},
       {0, 0, 200, 100},
       kMinimised,
       {100, 100, 700, 500},
       {860, 470}},
      {"owner past the right edge",
       {kPrimary},
       {0, 0, 200, 100},
       kVisible,
       {1800, 100, 2200, 500},
       {1720, 250}},
      {"owner past the top left", {kPrimary}, {0, 0, 200, 100}, kVisible, {-400, -300, 0, 0}, {0, 0}},
      {"taller than the work area: top edge", {kPrimary}, {0, 0, 300, 1200}, kNone, {}, {810, 0}},
      {"wider than the work area: left edge", {kPrimary}, {0, 0, 2000, 100}, kNone, {}, {0, 470}},
      {"on the second monitor", {kPrimary, kRight}, {2000, 100, 2400, 400}, kNone, {}, {2360, 342}},
      {"hidden owner elsewhere: the window's own monitor",
       {kPrimary, kRight},
       {2000, 100, 2400, 400},
       kHidden,
       {100, 100, 700, 500},
       {2360, 342}},
      // (-1001 + -400) / 2 is -700 truncated toward zero, 101 / 2 is 50.
      {"negative coordinates divide toward zero",
       {kPrimary, kLeft},
       {-1000, 200, -899, 300},
       kVisible,
       {-1001, 100, -400, 500},
       {-750, 250}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Restart();
    ui().SetMonitors(c.monitors);
    WindowHandle owner = nullptr;
    if (c.owner != kNone) {
      owner = MakeOwner(c.ownerRect);
      if (c.owner == kHidden) ShowWindow(owner, kSwHide);
      // Only the style bit is added, without hiding the owner, so this case depends on the
      // minimised state and not on visibility.
      if (c.owner == kMinimised)
        SetWindowLong(owner, kGwlStyle, GetWindowLong(owner, kGwlStyle) | kWsMinimize);
    }
    WindowHandle w = MakeWindow(c.window, owner);
    // Drops the calls made during setup, so the single SetWindowPos counted below comes from
    // CenterInWorkArea.
    ui().ClearCalls();
    EXPECT_TRUE(CenterInWorkArea(w));
    const Rect r = ui().ScreenRect(w);
    EXPECT_EQ(r.left, c.expected.x);
    EXPECT_EQ(r.top, c.expected.y);
    EXPECT_EQ(r.right - r.left, c.window.right - c.window.left);
    const auto moves = ui().CallsOf("SetWindowPos");
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(moves[0].numbers.back(), kSwpNoSize | kSwpNoZOrder | kSwpNoActivate);
  }
}

TEST_F(PlacementTest, NoMonitorInformationLeavesTheWindowAlone) {
  WindowHandle w = MakeWindow({10, 20, 210, 120}, nullptr);
  // With no work area to centre in, the call must report failure and make no move, not even to the
  // same place.
  ui().SetMonitorInfoFails(true);
  EXPECT_FALSE(CenterInWorkArea(w));
  EXPECT_EQ(ui().ScreenRect(w), (Rect{10, 20, 210, 120}));
  EXPECT_EQ(ui().CountOf("SetWindowPos"), 0u);
}

TEST_F(PlacementTest, PickerOpensOnTheTypedFolderAndShowsSelectedPaths) {
  WindowHandle owner = MakeOwner({100, 100, 700, 500});
  ui().ScriptFolderPicker({{true, u"C:\\Data"}, {false, u""}, {true, u"D:\\Out"}}, true);
  EXPECT_EQ(BrowseForFolder(u"Torvanix SFX", u"C:\\Start", owner), u"D:\\Out");
  const auto& p = ui().LastPicker();
  EXPECT_EQ(p.owner, owner);
  EXPECT_EQ(p.title, u"Torvanix SFX");
  EXPECT_EQ(p.flags, 0x45u);
  EXPECT_FALSE(p.rootGiven);
  EXPECT_FALSE(p.displayNameGiven);
  EXPECT_TRUE(p.selectionSent);
  EXPECT_TRUE(p.selectionIsPath);
  EXPECT_EQ(p.selection, u"C:\\Start");
  // A selection without a file-system path leaves the status text as it was.
  EXPECT_EQ(p.statusTexts, (std::vector<std::u16string>{u"C:\\Data", u"D:\\Out"}));
  // Item lists have to be freed after use; zero shows that none is left over.
  EXPECT_EQ(ui().LiveItemLists(), 0);
}

TEST_F(PlacementTest, PickerOutcomes) {
  // Has 3 + 300 = 303 characters, of which the picker gets 259: the prefix and 256 times x. It
  // must outlive the table, which stores only a pointer to its text.
  const std::u16string longFolder = u"C:\\" + std::u16string(300, u'x');
  const struct {
    const char* what;
    const char16_t* initial;
    std::vector<PickerSelection> selections;
    bool choose;
    // Empty after a cancel and also after OK on a folder without a path, so a caller cannot tell
    // the two apart.
    std::u16string result;
    std::u16string selection;
  } cases[] = {
      {"cancelled", u"C:\\Start", {{true, u"C:\\Data"}}, false, u"", u"C:\\Start"},
      {"a folder without a path", u"C:\\Start", {{false, u""}}, true, u"", u"C:\\Start"},
      {"OK at once: the typed folder", u"C:\\Start", {}, true, u"C:\\Start", u"C:\\Start"},
      {"no typed folder", nullptr, {{true, u"E:\\"}}, true, u"E:\\", u""},
      {"a typed folder is cut to 259 characters",
       longFolder.c_str(),
       {{true, u"E:\\"}},
       true,
       u"E:\\",
       longFolder.substr(0, 259)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Restart();
    ui().ScriptFolderPicker(c.selections, c.choose);
    EXPECT_EQ(BrowseForFolder(u"Title", c.initial, nullptr), c.result);
    EXPECT_EQ(ui().LastPicker().selection, c.selection);
    EXPECT_EQ(ui().LiveItemLists(), 0);
  }
}

}  // namespace
