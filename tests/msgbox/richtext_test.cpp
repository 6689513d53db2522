// richtext_test.cpp - the rich-edit library, the message view and its links
#include "msgbox/richtext.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "resources/resource.h"
#include "tests/support/ui_fixture.h"

namespace {

using namespace zui;
using tvx_test::MakeOwner;

// Checks three things against a simulated UI: where the rich-edit library is loaded from, how a
// message view creates and fills its control, and what a click on a link does. The UI records each
// call and message, and the tests compare those records with exact expected values. A view can
// only be created once LoadRichEditLibrary has succeeded, so the tests that need a control assert
// that first. The last part runs a real modal dialog and steers it from idle callbacks.
class RichTextTest : public tvx_test::UiTest {};

TEST_F(RichTextTest, LibraryIsLoadedOnceFromTheSystemDirectory) {
  const std::u16string dir = u"C:\\windows\\system32";
  // 3 + 257 = 260 characters. RichEd20.dll is listed as loadable in this directory, so the empty
  // list of attempts shows that the length alone stops the load.
  const std::u16string longDir = u"C:\\" + std::u16string(257, u'd');  // 260 characters
  const struct {
    const char* what;
    std::vector<std::u16string> loadable;
    // Null makes the query for the system directory fail; no load may then be attempted, not even
    // by bare file name.
    const std::u16string* systemDir;
    std::vector<std::u16string> tried;
    bool loaded;
  } cases[] = {
      {"RichEd32.dll first",
       {dir + u"\\RichEd32.dll", dir + u"\\RichEd20.dll"},
       &dir,
       {dir + u"\\RichEd32.dll"},
       true},
      {"then RichEd20.dll",
       {dir + u"\\RichEd20.dll"},
       &dir,
       {dir + u"\\RichEd32.dll", dir + u"\\RichEd20.dll"},
       true},
      {"neither", {}, &dir, {dir + u"\\RichEd32.dll", dir + u"\\RichEd20.dll"}, false},
      {"no system directory", {dir + u"\\RichEd20.dll"}, nullptr, {}, false},
      {"a system directory of 260 characters", {longDir + u"\\RichEd20.dll"}, &longDir, {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The attempts are compared with all LoadLibrary calls on record, so those of an earlier case
    // must be gone.
    Restart();
    ui().SetLoadableLibraries(c.loadable);
    ui().SetSystemDirectory(c.systemDir ? c.systemDir->c_str() : nullptr);
    EXPECT_EQ(LoadRichEditLibrary(), c.loaded);
    // Collected before the second call, so the list holds the attempts of the first one alone, in
    // order.
    std::vector<std::u16string> tried;
    for (const auto& call : ui().CallsOf("LoadLibrary")) tried.push_back(call.texts[0]);
    EXPECT_EQ(tried, c.tried);
    // A second call loads nothing more.
    LoadRichEditLibrary();
    EXPECT_EQ(ui().LiveLibraries(), c.loaded ? 1 : 0);
  }
  FreeRichEditLibrary();
  EXPECT_EQ(ui().LiveLibraries(), 0);
}

TEST_F(RichTextTest, CreateFailsWithoutTheLibrary) {
  WindowHandle parent = MakeOwner({0, 0, 400, 300});
  CRichMessageView view;
  // The library was not loaded here. Create must fail without leaving a window or a font behind.
  EXPECT_FALSE(view.Create(GetModuleInstance(), parent));
  EXPECT_EQ(view.Window(), nullptr);
  EXPECT_EQ(ui().LiveGdiObjects(), 0);
}

TEST_F(RichTextTest, CreateMakesAReadOnlyControlWithTheIconTitleFont) {
  ASSERT_TRUE(LoadRichEditLibrary());
  WindowHandle parent = MakeOwner({0, 0, 400, 300});
  {
    // The inner block ends the view's life before the last count of GDI objects: 1 while the view
    // exists, 0 after it.
    CRichMessageView view;
    // Set before Create, which formats the new control: the first recorded format must already
    // carry this colour.
    view.SetTextColour(Rgb(10, 20, 30));
    ASSERT_TRUE(view.Create(GetModuleInstance(), parent));
    WindowHandle w = view.Window();
    EXPECT_EQ(ui().ClassName(w), u"richedit20w");
    EXPECT_EQ(ui().Style(w), 0x50210904u);
    EXPECT_EQ(ui().ExStyle(w), kWsExClientEdge);
    EXPECT_EQ(ui().Id(w), 1);
    EXPECT_EQ(ui().Children(parent), (std::vector<WindowHandle>{w}));
    // Create is given no rectangle, so the control starts as a single pixel in the parent's
    // corner.
    EXPECT_EQ(ui().LocalRect(w), (Rect{0, 0, 1, 1}));
    const LogFont lf = ui().FontInfo(ui().Font(w));
    EXPECT_EQ(lf.height, -12);
    EXPECT_EQ(std::u16string(lf.faceName), u"Segoe UI");
    // Colour first, then not bold, both for the selection, in 92-byte records.
    const std::vector<CharFormat> formats = ui().CharFormats(w);
    ASSERT_EQ(formats.size(), 2u);
    EXPECT_EQ(formats[0].size, 92u);
    EXPECT_EQ(formats[0].mask, kCfmColor);
    EXPECT_EQ(formats[0].textColor, Rgb(10, 20, 30));
    EXPECT_EQ(formats[1].mask, kCfmBold);
    // All bits but bit 0, the bold one, are set. The mask names only bold, so the other bits have
    // no effect.
    EXPECT_EQ(formats[1].effects, 0xFFFFFFFEu);
    for (const auto& call : ui().Messages("SendMessage", kEmSetCharFormat))
      EXPECT_EQ(call.wParam, kScfSelection);
    // Typing changes nothing; the text can still be selected.
    view.AppendText(u"fixed");
    // Read-only blocks typed input, while AppendText still gets its text in.
    ui().Type(w, u"typed");
    EXPECT_EQ(ui().Text(w), u"fixed");
    view.SetSel(1, 3);
    // The end position is exclusive: 1 to 3 of "fixed" is "ix".
    EXPECT_EQ(view.GetSelText(), u"ix");
    EXPECT_EQ(ui().LiveGdiObjects(), 1);
  }
  EXPECT_EQ(ui().LiveGdiObjects(), 0);  // the view's font goes with the view
}

TEST_F(RichTextTest, WithoutTheIconTitleFontTheDefaultGuiFontIsTaken) {
  ASSERT_TRUE(LoadRichEditLibrary());
  // Must come before Create, which chooses the font; the failure changes the font but must not
  // make Create fail.
  ui().SetIconTitleFontFails(true);
  WindowHandle parent = MakeOwner({0, 0, 400, 300});
  CRichMessageView view;
  ASSERT_TRUE(view.Create(GetModuleInstance(), parent));
  const LogFont lf = ui().FontInfo(ui().Font(view.Window()));
  EXPECT_EQ(lf.height, -11);
  EXPECT_EQ(std::u16string(lf.faceName), u"MS Shell Dlg");
}

TEST_F(RichTextTest, AppendTextAndSelections) {
  ASSERT_TRUE(LoadRichEditLibrary());
  CRichMessageView view;
  ASSERT_TRUE(view.Create(GetModuleInstance(), MakeOwner({0, 0, 400, 300})));
  view.AppendText(u"Hello");
  view.AppendText(u" world");
  WindowHandle w = view.Window();
  EXPECT_EQ(ui().Text(w), u"Hello world");
  EXPECT_FALSE(ui().SelectionHidden(w));
  const auto hide = ui().Messages("SendMessage", kEmHideSelection);
  // One message for each of the two appends; a wParam of 0 shows the selection.
  ASSERT_EQ(hide.size(), 2u);
  EXPECT_EQ(hide[1].wParam, 0u);
  EXPECT_EQ(hide[1].lParam, 1);
  // After an append the selection is empty, at the end.
  EXPECT_EQ(view.GetSel().cpMin, 11);
  EXPECT_EQ(view.GetSel().cpMax, 11);
  EXPECT_EQ(view.GetSelText(), u"");
  view.SetSel(6, 11);
  EXPECT_EQ(view.GetSelText(), u"world");
  // Every selection repaints the whole control without erasing it.
  const auto paints = ui().CallsOf("InvalidateRect");
  ASSERT_FALSE(paints.empty());
  EXPECT_EQ(paints.back().numbers, (std::vector<int64_t>{0, 0}));
}

TEST_F(RichTextTest, LineEscapes) {
  // The inputs hold a backslash and a letter as two characters, doubled here for C++. Only the
  // pairs for n and r are replaced; other pairs and a lone backslash at the end stay.
  const struct {
    std::u16string in, out;
  } cases[] = {
      {u"one\\ntwo", u"one\ntwo"},
      {u"one\\r\\ntwo", u"one\r\ntwo"},
      {u"\\n\\n", u"\n\n"},
      {u"C:\\\\new", u"C:\\\new"},  // the second backslash and the n make the break
      {u"a\\tb\\", u"a\\tb\\"},
      {u"", u""},
  };
  for (const auto& c : cases) EXPECT_EQ(ExpandLineEscapes(c.in), c.out);
}

TEST_F(RichTextTest, ShowMessageSwitchesLinksOnAndShowsTheText) {
  ASSERT_TRUE(LoadRichEditLibrary());
  CRichMessageView view;
  ASSERT_TRUE(view.Create(GetModuleInstance(), MakeOwner({0, 0, 400, 300})));
  WindowHandle w = view.Window();
  // Bits in both halves of the mask, so that the check below can tell the kept half from the
  // dropped one.
  SendMessage(w, kEmSetEventMask, 0, 0x12345678);
  view.ShowMessage(u"Welcome.\\nSee https://example.com/x for more.");
  EXPECT_EQ(ui().Text(w), u"Welcome.\nSee https://example.com/x for more.");
  // Only the low 16 bits of the mask the control had are kept.
  EXPECT_EQ(ui().EventMask(w), 0x5678u | kEnmLink);
  EXPECT_TRUE(ui().AutoUrlDetect(w));
  // Unlike AppendText, which leaves the selection at the end, ShowMessage leaves it empty at the
  // start of the text.
  EXPECT_EQ(view.GetSel().cpMin, 0);
  EXPECT_EQ(view.GetSel().cpMax, 0);
}

// A dialog that shows a message and hands link notifications to its view, as
// the main dialog does.
class CLinkHost final : public Dialog {
 public:
  CLinkHost() : Dialog(IDD_MAIN) {}
  LResult HandleMessage(uint32_t message, WParam wParam, LParam lParam) override {
    if (message == kWmInitDialog) {
      if (view.Create(GetModuleInstance(), window_))
        view.ShowMessage(u"Visit www.example.com or https://example.org/a?b=1 now");
      return 1;
    }
    // The code is read through the common header first; only a kEnLink notification may be read as
    // the larger LinkNotify.
    if (message == kWmNotify && reinterpret_cast<const NotifyHeader*>(lParam)->code == kEnLink) {
      // Counts only the notifications that OnLink answers with true, so a test can compare them
      // with the total.
      opened += view.OnLink(*reinterpret_cast<const LinkNotify*>(lParam)) ? 1 : 0;
      ++notifications;
      return 0;
    }
    if (message == kWmCommand && LowWord(wParam) == kIdCancel) {
      EndDialog(window_, kIdCancel);
      return 1;
    }
    return 0;
  }
  CRichMessageView view;
  int notifications = 0;
  int opened = 0;
};

TEST_F(RichTextTest, ClickOnALinkOpensItOnceOnTheButtonRelease) {
  ASSERT_TRUE(LoadRichEditLibrary());
  CLinkHost host;
  // Filled by the first idle callback and read by the second. Both capture locals by reference,
  // which works because they run inside DoModal, before this function returns.
  CharRange link{};
  ui().OnIdle([&] {
    const std::vector<CharRange> links = ui().Links(host.view.Window());
    ASSERT_EQ(links.size(), 2u);
    link = links[1];
    // Three characters into the link, not at its start: the link begins at 25, so the click lands
    // on 28. The selection expected later is 25, which tells the link's start from the clicked
    // position.
    ui().ClickLink(host.view.Window(), link.cpMin + 3);
  });
  // A separate callback, so that the click's messages have reached the dialog before the counts
  // are checked.
  ui().OnIdle([&] {
    EXPECT_EQ(host.notifications, 3);  // mouse move, button down, button up
    EXPECT_EQ(host.opened, 1);
    EXPECT_EQ(ui().Selection(host.view.Window()).cpMin, link.cpMin);
    EXPECT_EQ(ui().Selection(host.view.Window()).cpMax, link.cpMin);
    // Closing arrives as the Cancel command, which ends the dialog; without it DoModal would not
    // return.
    ui().Close(host.window());
  });
  EXPECT_EQ(host.DoModal(nullptr), kIdCancel);
  const auto opens = ui().CallsOf("ShellExecute");
  // Three notifications but one launch: moving over the link and pressing the button must open
  // nothing.
  ASSERT_EQ(opens.size(), 1u);
  EXPECT_EQ(opens[0].window, nullptr);
  EXPECT_EQ(opens[0].texts[0], u"open");
  EXPECT_EQ(opens[0].texts[1], u"https://example.org/a?b=1");
  // no parameters, no folder, shown
  EXPECT_EQ(opens[0].numbers, (std::vector<int64_t>{1, 1, 0, 0, kSwShow}));
}

}  // namespace
