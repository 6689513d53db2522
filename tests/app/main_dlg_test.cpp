// main_dlg_test.cpp - the self-extractor's decisions, on real archives and a scripted window layer
#include "app/main_dlg.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "builder/settings_text.h"
#include "builder/sfx_builder.h"
#include "engine/payload.h"
#include "platform/os.h"
#include "platform/result_codes.h"
#include "resources/resource.h"
#include "tests/builder/build_report.h"
#include "tests/support/test_util.h"
#include "tests/support/ui_fixture.h"
#include "tests/support/zip_builder.h"

namespace {

namespace fs = tvx_test::fs;
using namespace zui;
using tvx_test::Bytes;
using tvx_test::Stored;
using tvx_test::ZipEntrySpec;
using tvx_test::ZipLayout;

const char kLang[] =
    "[LANG]\n"
    "STATIC_TARGET_PATH=Destination\n"
    "BTN_SELECT_FOLDER=Browse\n"
    "BTN_EXTRACT=Extract\n"
    "BTN_CLOSE=Close\n"
    "BTN_CANCEL=Cancel\n"
    "BTN_OPEN_FOLDER=Open\n"
    "CHK_OVERWRITE=Overwrite\n"
    "ERR_INVALID_PASSWORD=Wrong password\n"
    "ERR_ERROR_OCCURRED=Something failed\n"
    "ASK_OVERWRITE=Replace it?\n"
    "MSG_COMPLETED=All done\n"
    "IDD_PASSWORD=Password\n"
    "IDC_STATIC_PASSWORD_MSG=Enter it\n"
    "IDC_CHECK_HIDE_PASSWORD=Hide\n"
    "MB_OK=Okay\n"
    "MB_YES=Yes\n"
    "MB_NO=No\n"
    "MB_CANCEL=Give up\n";

const char16_t kEnglishFailure[] =
    u"The compressed data can not be opened. The compressed files are corrupted or splitted files are "
    u"missing.";

class MainDlgTest : public tvx_test::UiTest {
 protected:
  // A self-extractor on disk: a PE image, the marker and the archive, with
  // absolute offsets and the settings text as the comment.
  void MakeSfx(const std::string& config, const std::vector<ZipEntrySpec>& entries, bool withComment = true) {
    ZipLayout layout;
    layout.prefix = tvx_test::MakePeImage({{".text", 0x400, 0x600}});
    layout.prefix.insert(layout.prefix.end(), kZemPayloadMarker, kZemPayloadMarker + 12);
    if (withComment) layout.comment = "\xEF\xBB\xBF" + config + kLang;
    WriteSfx(tvx_test::BuildZip(entries, layout));
  }
  void WriteSfx(const Bytes& bytes) {
    tvx_test::WriteFile(sfx_, bytes);
    ui().SetModuleFileName(WindowsStyle(sfx_));
  }
  // The program's path as Windows gives it, with backslashes (the Linux OS
  // layer turns them back at the system call).
  static std::u16string WindowsStyle(const fs::path& p) {
    std::u16string s = tvx_test::Wide(p);
    for (char16_t& c : s)
      if (c == u'/') c = u'\\';
    return s;
  }
  std::string TargetLine() { return "TARGET=" + out_.u8string() + "\n"; }
  // Runs the dialog; the actions run one by one whenever it waits for input.
  // A completion or error box that is up when an action comes is answered
  // first (its text kept for MessageTexts), and the action waits for the
  // next turn.
  intptr_t Run(const std::vector<std::function<void()>>& actions) {
    messages_.clear();
    for (const auto& a : actions) ui().OnIdle([this, a] { AfterMessages(a); });
    CMainDlg dlg;
    dlg_ = &dlg;
    const intptr_t r = dlg.DoModal(nullptr);
    errorReported_ = dlg.ErrorReported();
    exitStatus_ = dlg.ExitStatus();
    workers_ = dlg.LastWorkers();
    dlg_ = nullptr;
    return r;
  }
  WindowHandle Main() { return ui().FindTopLevel(title_); }
  // Closes the dialog once no extraction runs any more (a box that was just
  // answered ends its loop at its next message, so time may have to pass).
  void CloseWhenIdle() {
    if (AnswerMessage()) {
      ui().OnIdleFirst([this] { CloseWhenIdle(); });
      return;
    }
    if (dlg_ && dlg_->Extracting()) {
      ui().Advance(100);
      ui().OnIdle([this] { CloseWhenIdle(); });
      return;
    }
    ui().Close(Main());
  }
  WindowHandle Item(int id) { return GetDlgItem(Main(), id); }
  // The program's own message box (type MsgBox) that is up now.
  WindowHandle Box() {
    auto windows = ui().TopLevelWindows();
    return windows.empty() ? nullptr : windows.back();
  }
  // The program's box with one button shown while the extraction ends (the
  // completion, an error, RUN's failure): its text is that of its hidden
  // static control. Answered with Return; false when no such box is up.
  bool AnswerMessage() {
    if (!dlg_ || !dlg_->Extracting()) return false;
    for (WindowHandle box : ui().TopLevelWindows()) {
      if (box == Main() || !ui().Visible(box)) continue;
      std::u16string text;
      int buttons = 0;
      for (WindowHandle c : ui().Children(box)) {
        if (ui().ClassName(c) == u"static") text = ui().Text(c);
        if (ui().ClassName(c) == u"button" && ui().Visible(c)) ++buttons;
      }
      if (buttons != 1) continue;
      messages_.push_back(text);
      ui().PressKey(kVkReturn);
      return true;
    }
    return false;
  }
  void AfterMessages(const std::function<void()>& action) {
    if (AnswerMessage())
      ui().OnIdleFirst([this, action] { AfterMessages(action); });
    else
      action();
  }
  // Waits (the virtual clock running) for such a box and answers it; for a
  // run that ends by itself after its message.
  void AnswerWhenShown(int turns = 600) {
    if (AnswerMessage() || turns == 0) return;
    ui().Advance(100);
    ui().OnIdleFirst([this, turns] { AnswerWhenShown(turns - 1); });
  }
  // The texts of the boxes AnswerMessage answered, in order.
  const std::vector<std::u16string>& MessageTexts() const { return messages_; }

  tvx_test::TempDir dir_;
  fs::path sfx_ = dir_ / "setup.exe";
  fs::path out_ = dir_ / "out";
  std::u16string title_ = u"Torvanix SFX";
  CMainDlg* dlg_ = nullptr;
  bool errorReported_ = false;
  int exitStatus_ = -1;
  uint32_t workers_ = 0;  // of the last extraction
  std::vector<std::u16string> messages_;
};

TEST_F(MainDlgTest, StartupFailuresShowTheFixedTextAndClose) {
  struct Case {
    const char* what;
    std::function<void()> make;
  };
  const Case cases[] = {
      {"own file missing", [this] { ui().SetModuleFileName(tvx_test::Wide(dir_ / "gone.exe")); }},
      {"no PE image", [this] { WriteSfx(tvx_test::Pattern(5000)); }},
      {"nothing behind the image",
       [this] {
         WriteSfx(tvx_test::MakePeImage({{".text", 0x400, 0x600}}));
       }},
      {"no comment", [this] { MakeSfx("", {Stored("a.txt", "a")}, false); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Restart();
    c.make();
    std::u16string boxText;
    WindowHandle box = nullptr;
    const intptr_t r = Run({[&] {
      // The box is the program's own: its text is among the calls of DrawText.
      for (const auto& call : ui().CallsOf("DrawText"))
        if (!call.texts.empty() && call.texts[0] == kEnglishFailure) boxText = call.texts[0];
      box = Box();
      EXPECT_EQ(ui().Text(box), u"Torvanix SFX");
      ui().PressKey(kVkReturn);
    }});
    EXPECT_EQ(r, kIdCancel);
    EXPECT_EQ(boxText, kEnglishFailure);
    // The start-up timer never started: the only timer is the box's own.
    for (const auto& t : ui().CallsOf("SetTimer")) EXPECT_EQ(t.window, box) << "timer " << t.numbers[0];
  }
}

// A volume set's OUT.exe renamed (as a signing tool's -out does) looks for
// volumes of its new name: the failure names the one it did not find.
TEST_F(MainDlgTest, AMissingVolumeIsNamed) {
  const fs::path in = dir_ / "in";
  fs::create_directories(in);
  tvx_test::WriteFile(in / "data.bin", tvx_test::Pattern(300000, 5));
  tvx_test::WriteFile(dir_ / "stub.exe", tvx_test::MakePeImage({{".text", 0x400, 0x600}}));
  ZemBuildOptions o;
  o.output = tvx_test::Wide(dir_ / "set.exe");
  o.stub = tvx_test::Wide(dir_ / "stub.exe");
  o.inputs = {tvx_test::Wide(in)};
  o.method = kZemMethodStore;
  o.volumeSize = 131072;
  ZemSettingsRequest request;
  request.config = {{u"TARGET", tvx_test::Wide(out_)}};
  tvx_test::BuildReport report;
  std::string error;
  ASSERT_TRUE(BuildSettingsComment(request, &report, &o.comment, &error)) << error;
  ZemBuildSummary summary;
  ASSERT_TRUE(BuildSelfExtractor(o, &report, &summary, &error)) << error;
  ASSERT_TRUE(fs::exists(dir_ / "set.e01"));
  fs::rename(dir_ / "set.exe", dir_ / "set-signed.exe");
  ui().SetModuleFileName(WindowsStyle(dir_ / "set-signed.exe"));
  std::u16string boxText;
  Run({[&] {
    for (const auto& call : ui().CallsOf("DrawText"))
      if (!call.texts.empty() && call.texts[0].rfind(kEnglishFailure, 0) == 0) boxText = call.texts[0];
    ui().PressKey(kVkReturn);
  }});
  EXPECT_EQ(boxText,
            std::u16string(kEnglishFailure) + u"\r\n\r\n - " + WindowsStyle(dir_ / "set-signed.e01"));
  EXPECT_EQ(exitStatus_, kSfxExitNoArchive);

  // With the texts a volume set's first file carries (tvsfx make puts them
  // in a real stub's resources): its TITLE, MB_OK and MSG_MISSING_VOLUME.
  Restart();
  ui().SetModuleFileName(WindowsStyle(dir_ / "set-signed.exe"));
  Bytes texts;
  for (char16_t c : std::u16string(u"Acme Setup\0Gut\0Ein Teil fehlt.\0", 31)) {
    texts.push_back(static_cast<uint8_t>(c));
    texts.push_back(static_cast<uint8_t>(c >> 8));
  }
  ui().SetOwnResource(kZemRtRcData, kZemVolumeTextsResource, texts);
  std::u16string title, button;
  boxText.clear();
  Run({[&] {
    boxText = ui().Text(GetDlgItem(Box(), 100));
    title = ui().Text(Box());
    for (WindowHandle b : ui().Children(Box()))
      if (ui().ClassName(b) == u"button" && ui().Visible(b)) button = ui().Text(b);
    ui().PressKey(kVkReturn);
  }});
  EXPECT_EQ(boxText, u"Ein Teil fehlt.\r\n\r\n - " + WindowsStyle(dir_ / "set-signed.e01"));
  EXPECT_EQ(title, u"Acme Setup");
  EXPECT_EQ(button, u"Gut");
  EXPECT_EQ(exitStatus_, kSfxExitNoArchive);
}

TEST_F(MainDlgTest, KoreanUserGetsTheKoreanTitleAndFailureText) {
  ui().SetUserDefaultLangID(0x0412);
  WriteSfx(tvx_test::Pattern(100));
  bool sawKorean = false;
  Run({[&] {
    EXPECT_EQ(ui().Text(Box()), u"토르바닉스 SFX");
    for (const auto& call : ui().CallsOf("DrawText"))
      if (!call.texts.empty() && call.texts[0].rfind(u"압축데이타를 열 수 없습니다.", 0) == 0)
        sawKorean = true;
    ui().PressKey(kVkReturn);
  }});
  EXPECT_TRUE(sawKorean);
}

TEST_F(MainDlgTest, SettingsAreApplied) {
  zos::SetEnvironmentVariable(u"TVX_MAIN_TEST", tvx_test::Wide(dir_.path()).c_str());
  MakeSfx(
      "[CONFIG]\nTITLE=My Setup "
      "%TVX_MAIN_TEST%\nTARGET=%TVX_MAIN_TEST%/dest\nRUN=%TVX_MAIN_TEST%/go.exe\nAUTOCLOSE=007\n",
      {Stored("a.txt", "a")});
  title_ = u"My Setup %TVX_MAIN_TEST%";  // TITLE is not expanded
  Run({[&] {
    ASSERT_NE(Main(), nullptr);
    EXPECT_EQ(ui().Text(Item(IDC_EDIT_TARGET)), tvx_test::Wide(dir_.path()) + u"/dest");
    EXPECT_EQ(ui().Text(Item(IDC_STATIC_TARGET)), u"Destination");
    EXPECT_EQ(ui().Text(Item(IDC_BTN_EXTRACT)), u"Extract");
    EXPECT_EQ(ui().Text(Item(kIdCancel)), u"Close");
    EXPECT_EQ(ui().Text(Item(IDC_CHK_OVERWRITE)), u"Overwrite");
    EXPECT_EQ(ui().Check(Item(IDC_CHK_OVERWRITE)), 1);
    EXPECT_EQ(ui().ProgressMax(Item(IDC_PROGRESS)), 100);
    EXPECT_EQ(std::u16string(GetMsgBoxCaption(kMsgBoxOk)), u"Okay");
    EXPECT_EQ(ui().IconId(ui().Icon(Main(), kIconBig)), IDI_APP_BIG);
    EXPECT_EQ(ui().IconId(ui().Icon(Main(), kIconSmall)), IDI_APP_SMALL);
    ui().Close(Main());
  }});
  zos::SetEnvironmentVariable(u"TVX_MAIN_TEST", nullptr);
}

TEST_F(MainDlgTest, DefaultsWithoutConfig) {
  MakeSfx("", {Stored("a.txt", "a")});
  Run({[&] {
    ASSERT_NE(Main(), nullptr);  // the product title
    // The program's folder with its trailing backslash.
    EXPECT_EQ(ui().Text(Item(IDC_EDIT_TARGET)), WindowsStyle(dir_.path()) + u"\\");
    ui().Close(Main());
  }});
}

TEST_F(MainDlgTest, MessagePanelGrowsTheDialogAndExpandsEscapes) {
  MakeSfx("[CONFIG]\nMESSAGE=\"Line one\\nLine two https://example.com/x\"\n", {Stored("a.txt", "a")});
  Run({[&] {
         ASSERT_NE(Main(), nullptr);
         WindowHandle view = nullptr;
         for (WindowHandle c : ui().Children(Main()))
           if (ui().ClassName(c) == u"richedit20w") view = c;
         ASSERT_NE(view, nullptr);
         EXPECT_EQ(ui().Text(view), u"Line one\nLine two https://example.com/x");
         EXPECT_EQ(ui().LocalRect(view).top, 8);
         EXPECT_EQ(ui().LocalRect(view).bottom - ui().LocalRect(view).top, 192);
         // Every control moved down by 200 pixels; the template puts the target box at 24 dialog units.
         EXPECT_GE(ui().LocalRect(Item(IDC_EDIT_TARGET)).top, 200);
         EXPECT_TRUE(ui().AutoUrlDetect(view));
         ASSERT_EQ(ui().Links(view).size(), 1u);
         ui().ClickLink(view, ui().Links(view)[0].cpMin + 2);
       },
       [&] { ui().Close(Main()); }});
  const auto opened = ui().CallsOf("ShellExecute");
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].texts[1], u"https://example.com/x");
}

TEST_F(MainDlgTest, MessagePanelScalesWithTheDpi) {
  // The dialog's controls scale through dialog units; the panel in pixels
  // scales with them, so at 192 DPI it takes twice the pixels of 96 DPI.
  ui().SetDpi(192);
  MakeSfx("[CONFIG]\nMESSAGE=Hello\n", {Stored("a.txt", "a")});
  Run({[&] {
    WindowHandle view = nullptr;
    for (WindowHandle c : ui().Children(Main()))
      if (ui().ClassName(c) == u"richedit20w") view = c;
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(ui().LocalRect(view).top, 16);
    EXPECT_EQ(ui().LocalRect(view).bottom - ui().LocalRect(view).top, 384);
    EXPECT_GE(ui().LocalRect(Item(IDC_EDIT_TARGET)).top, 400);
    ui().Close(Main());
  }});
}

TEST_F(MainDlgTest, ExtractWritesTheFilesAndShowsCompletion) {
  MakeSfx("[CONFIG]\n" + TargetLine(), {Stored("docs/a.txt", "aaa"), Stored("b.txt", "bbb")});
  Run({[&] { ui().Click(Item(IDC_BTN_EXTRACT)); }, [&] { ui().Close(Main()); }});
  EXPECT_EQ(tvx_test::ReadFile(out_ / "docs" / "a.txt"), tvx_test::BytesOf("aaa"));
  EXPECT_EQ(tvx_test::ReadFile(out_ / "b.txt"), tvx_test::BytesOf("bbb"));
  EXPECT_EQ(MessageTexts(), std::vector<std::u16string>{u"All done"});
}

TEST_F(MainDlgTest, AutoSwitchInAnyCaseAndPosition) {
  struct Case {
    std::vector<std::u16string> args;
    bool extracts;
  };
  const Case cases[] = {{{u"setup.exe", u"/auto"}, true},
                        {{u"setup.exe", u"/AUTO"}, true},
                        {{u"setup.exe", u"/p=x", u"-auto"}, true},
                        {{u"setup.exe", u"/autostart"}, false},
                        {{u"setup.exe"}, false}};
  for (const auto& c : cases) {
    Restart();
    fs::remove_all(out_);
    MakeSfx("[CONFIG]\nAUTOCLOSE=1\n" + TargetLine(), {Stored("a.txt", "a")});
    ui().SetArguments(c.args);
    // Without /auto the dialog waits: close it after the start-up timer had its chance.
    Run({[&] { ui().Advance(400); },
         [&] {
           if (Main()) ui().Close(Main());
         }});
    EXPECT_EQ(fs::exists(out_ / "a.txt"), c.extracts)
        << (c.args.size() > 1 ? std::string(c.args[1].begin(), c.args[1].end()) : "");
    EXPECT_TRUE(MessageTexts().empty());  // AUTOCLOSE: no completion message
  }
}

TEST_F(MainDlgTest, PasswordDialogGivesThePassword) {
  // An AES-256 archive by 7zz appended behind an image unchanged: its offsets
  // are relative to its own start and open through the second probe.
  const Bytes zip = tvx_test::ReadFile(tvx_test::FixtureDir() / "crypto" / "aes256.zip");
  ASSERT_FALSE(zip.empty()) << "no crypto/aes256.zip among the fixtures";
  Bytes file = tvx_test::MakePeImage({{".text", 0x400, 0x600}});
  file.insert(file.end(), kZemPayloadMarker, kZemPayloadMarker + 12);
  file.insert(file.end(), zip.begin(), zip.end() - 2);  // the archive without its empty comment length
  const std::string comment = "\xEF\xBB\xBF[CONFIG]\n" + TargetLine() + kLang;
  file.push_back(static_cast<uint8_t>(comment.size()));
  file.push_back(static_cast<uint8_t>(comment.size() >> 8));
  file.insert(file.end(), comment.begin(), comment.end());
  WriteSfx(file);
  // First attempt: the password dialog is cancelled; nothing happens.
  // Second: a wrong password; third: the right one.
  auto typeAndOk = [&](const std::u16string& text) {
    return [this, text] {
      WindowHandle box = ui().FindTopLevel(u"Password");
      ASSERT_NE(box, nullptr);
      ui().Type(GetDlgItem(box, IDC_EDIT_PASSWORD), text);
      ui().Click(GetDlgItem(box, kIdOk));
    };
  };
  Run({[&] { ui().Click(Item(IDC_BTN_EXTRACT)); },
       [&] { ui().Click(GetDlgItem(ui().FindTopLevel(u"Password"), kIdCancel)); },
       [&] { ui().Click(Item(IDC_BTN_EXTRACT)); }, typeAndOk(u""), [&] { ui().Click(Item(IDC_BTN_EXTRACT)); },
       typeAndOk(u"wrong"), [&] { ui().Click(Item(IDC_BTN_EXTRACT)); }, typeAndOk(u"Tvx secret-42"),
       [&] { ui().Close(Main()); }});
  EXPECT_EQ(MessageTexts(), (std::vector<std::u16string>{u"Wrong password", u"All done"}));
  EXPECT_TRUE(fs::exists(out_));
}

TEST_F(MainDlgTest, OverwriteQuestionAnswers) {
  MakeSfx("[CONFIG]\nTITLE=Setup\n" + TargetLine(),
          {Stored("keep.txt", "new"), Stored("replace.txt", "new")});
  title_ = u"Setup";
  fs::create_directories(out_);
  tvx_test::WriteFile(out_ / "keep.txt", "old");
  tvx_test::WriteFile(out_ / "replace.txt", "old");
  std::vector<std::u16string> questions;
  // Answers the next question once it is drawn. A box that was answered ends
  // its loop at its next message: until a new question is up, time passes.
  std::function<void(uint32_t)> answer = [&](uint32_t key) {
    std::vector<std::u16string> drawn;
    for (const auto& call : ui().CallsOf("DrawText"))
      if (!call.texts.empty() && call.texts[0].rfind(u"Replace it?", 0) == 0) drawn.push_back(call.texts[0]);
    // One box per question (a box may draw its text twice while it lays itself out).
    if (ui().CountOf("CreateDialogIndirectParam") <= questions.size()) {
      ui().Advance(100);
      ui().OnIdle([&answer, key] { answer(key); });
      return;
    }
    questions.push_back(drawn.back());
    ui().PressKey(key);
  };
  Run({[&] {
         SendMessage(Item(IDC_CHK_OVERWRITE), kBmSetCheck, kBstUnchecked, 0);
         ui().Click(Item(IDC_BTN_EXTRACT));
       },
       [&] { answer('N'); }, [&] { answer('Y'); }, [&] { CloseWhenIdle(); }});
  EXPECT_EQ(tvx_test::ReadFile(out_ / "keep.txt"), tvx_test::BytesOf("old"));
  EXPECT_EQ(tvx_test::ReadFile(out_ / "replace.txt"), tvx_test::BytesOf("new"));
  ASSERT_FALSE(questions.empty());
  EXPECT_EQ(questions.front(), u"Replace it? \r\n\r\n - keep.txt");
  // A declined overwrite alone is no error: the completion message shows, and
  // says how many files were kept.
  EXPECT_EQ(MessageTexts(),
            std::vector<std::u16string>{u"All done\r\n\r\n1 existing file was not replaced."});
}

TEST_F(MainDlgTest, CancelDuringExtractionIsSilentAndRestoresClose) {
  // One thread stops before after.txt; on workers after.txt may be written
  // already, but the large entry is never left behind half written.
  for (const char16_t* jobs : {u"/j=1", u"/j=4"}) {
    SCOPED_TRACE(tvx_test::Narrow(std::u16string(jobs)));
    Restart();
    fs::remove_all(out_);
    ZipEntrySpec big = Stored("big.bin", "");
    big.data = tvx_test::Pattern(30000000);
    MakeSfx("[CONFIG]\n" + TargetLine(), {big, Stored("after.txt", "x")});
    fs::create_directories(out_);  // Open Folder has a folder to open, and keeps it while extracting
    ui().SetArguments({u"setup.exe", jobs});
    bool sawCancelCaption = false, disabled = false;
    ui().OnPeekIdle([&] {
      sawCancelCaption = ui().Text(Item(kIdCancel)) == u"Cancel";
      disabled = !ui().Enabled(Item(IDC_BTN_EXTRACT)) && ui().Enabled(Item(IDC_BTN_OPEN_FOLDER));
      ui().Click(Item(kIdCancel));
    });
    Run({[&] { ui().Click(Item(IDC_BTN_EXTRACT)); },
         [&] {
           EXPECT_EQ(ui().Text(Item(kIdCancel)), u"Close");
           EXPECT_TRUE(ui().Enabled(Item(IDC_BTN_EXTRACT)));
           ui().Click(Item(kIdCancel));  // idle again: this press closes
         }});
    EXPECT_TRUE(sawCancelCaption);
    EXPECT_TRUE(disabled);
    if (jobs[3] == u'1')
      EXPECT_FALSE(fs::exists(out_ / "after.txt"));
    else
      EXPECT_EQ(workers_, 2u);  // one for each entry
    EXPECT_FALSE(fs::exists(out_ / "big.bin"));
    EXPECT_EQ(exitStatus_, kSfxExitCancelled);
    EXPECT_TRUE(MessageTexts().empty());
  }
}

TEST_F(MainDlgTest, ErrorReportedShowsTheErrorMessage) {
  Bytes bad;
  {
    ZipLayout layout;
    layout.prefix = tvx_test::MakePeImage({{".text", 0x400, 0x600}});
    layout.prefix.insert(layout.prefix.end(), kZemPayloadMarker, kZemPayloadMarker + 12);
    layout.comment = "\xEF\xBB\xBF[CONFIG]\n" + TargetLine() + kLang;
    bad = tvx_test::BuildZip({Stored("bad.txt", "hello"), Stored("good.txt", "ok")}, layout);
    bad[layout.prefix.size() + 30 + 7 + 1] ^= 1;  // damage bad.txt's data
  }
  WriteSfx(bad);
  int bar = -1;
  Run({[&] { ui().Click(Item(IDC_BTN_EXTRACT)); },
       [&] {
         bar = ui().ProgressPos(Item(IDC_PROGRESS));
         ui().Close(Main());
       }});
  EXPECT_TRUE(errorReported_);
  // The entry and the reason in words; the [LANG] text leaves out
  // ERR_DAMAGED_DATA, so it is English.
  EXPECT_EQ(MessageTexts(),
            std::vector<std::u16string>{u"Something failed\r\n\r\n - bad.txt\r\nThe data are damaged."});
  EXPECT_TRUE(fs::exists(out_ / "good.txt"));
  // Two of the seven bytes were extracted: the bar stands there, not at 100.
  EXPECT_EQ(bar, 28);
}

TEST_F(MainDlgTest, FailureReasonsInWordsFromTheSettings) {
  MakeSfx("[CONFIG]\n" + TargetLine() + "[LANG]\nERR_DISK_FULL=Plus de place\nERR_DAMAGED_DATA=\n",
          {Stored("a.txt", "a")});
  ui().SetArguments({u"setup.exe"});
  Run({[&] {
    // The settings are read: the keys they give count, the others fall
    // back to English.
    EXPECT_EQ(FailureReason(ZEM_ERR_DISK_FULL), u"Plus de place");
    EXPECT_EQ(FailureReason(zos::kErrDiskFull), u"Plus de place");
    EXPECT_EQ(FailureReason(zos::kErrAccessDenied), u"Access is denied.");
    EXPECT_EQ(FailureReason(ZEM_ERR_CHECK), u"The data are damaged.");
    EXPECT_EQ(FailureReason(ZEM_ERR_WRONG_PASSWORD), u"Wrong password");
    EXPECT_EQ(FailureReason(ZEM_ERR_METHOD), u"The compression or encryption method is not supported.");
    EXPECT_EQ(FailureReason(ZEM_ERR_LZMA_HEADER), u"The data are damaged.");
    // A system error without a text of ours: the system's own words.
    char words[512];
    zos::SystemErrorText(zos::kErrFileNotFound, words, sizeof words);
    EXPECT_EQ(tvx_test::Narrow(FailureReason(zos::kErrFileNotFound)), words);
    ui().Close(Main());
  }});
}

TEST_F(MainDlgTest, RunStartsAProcessThenFallsBackToTheShell) {
  MakeSfx("[CONFIG]\nRUN=readme.txt\n" + TargetLine(), {Stored("readme.txt", "r")});
  ui().ScriptCreateProcess(false);
  Run({[&] { ui().Click(Item(IDC_BTN_EXTRACT)); }, [&] { ui().Close(Main()); }});
  ASSERT_EQ(ui().CountOf("CreateProcess"), 1u);
  EXPECT_EQ(ui().CallsOf("CreateProcess")[0].texts[1], u"readme.txt");
  // The application name is the extracted file; not being a program, it is
  // opened as a document from the destination.
  EXPECT_EQ(ui().CallsOf("CreateProcess")[0].texts[0], tvx_test::Wide(out_) + u"\\readme.txt");
  const auto shell = ui().CallsOf("ShellExecute");
  ASSERT_EQ(shell.size(), 1u);
  EXPECT_EQ(shell[0].texts[0], u"open");
  EXPECT_EQ(shell[0].texts[1], tvx_test::Wide(out_) + u"\\readme.txt");
  EXPECT_EQ(ui().CurrentDirectory(), tvx_test::Wide(out_));

  Restart();
  MakeSfx("[CONFIG]\nRUN=tool.exe --flag\nAUTOCLOSE=1\n" + TargetLine(), {Stored("tool.exe", "t")});
  Run({[&] { ui().Click(Item(IDC_BTN_EXTRACT)); }});  // AUTOCLOSE ends the dialog by itself
  EXPECT_EQ(ui().CountOf("CreateProcess"), 1u);
  EXPECT_EQ(ui().CountOf("ShellExecute"), 0u);
  EXPECT_EQ(ui().LiveKernelHandles(), 0);  // both handles closed at once
  EXPECT_TRUE(MessageTexts().empty());

  // A RUN naming nothing that exists is reported with its name and why, in
  // one box: no completion message for an installation that did not start.
  Restart();
  MakeSfx("[CONFIG]\nRUN=missing-tool --flag\n" + TargetLine(), {Stored("a.txt", "a")});
  Run({[&] { ui().Click(Item(IDC_BTN_EXTRACT)); }, [&] { ui().Close(Main()); }});
  EXPECT_EQ(ui().CountOf("CreateProcess"), 0u);
  EXPECT_EQ(ui().CountOf("ShellExecute"), 0u);
  const std::vector<std::u16string> boxes = MessageTexts();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0],
            u"The program to run after extracting could not be started.\r\n\r\n - missing-tool\r\n" +
                FailureReason(zos::kErrFileNotFound));
  EXPECT_EQ(exitStatus_, kSfxExitRunFailed);
}

// Without TARGET the files go beside the self-extractor, with RUN into a
// new folder named after it; a relative TARGET or /D= is made absolute
// against the current folder before anything else, so RUN starts from it.
TEST_F(MainDlgTest, TheDestinationOfferedAndARelativeOneMadeAbsolute) {
  struct Case {
    const char* what;
    std::string config;
    std::vector<std::u16string> args;
    std::u16string shown;  // the destination box
  };
  const std::u16string own = WindowsStyle(dir_.path()) + u"\\";
  const Case cases[] = {
      {"no TARGET, no RUN", "", {}, own},
      {"no TARGET, RUN", "RUN=tool.exe\n", {}, own + u"setup\\"},
      {"/D= replaces the new folder", "RUN=tool.exe\n", {u"/D=" + own + u"given"}, own + u"given"},
      {"relative TARGET", "TARGET=App\nRUN=tool.exe\n", {}, own + u"App"},
      {"relative /D=", "RUN=tool.exe\n", {u"/D=Rel\\Dir"}, own + u"Rel\\Dir"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Restart();
    fs::remove_all(dir_ / "setup");
    MakeSfx("[CONFIG]\n" + c.config + "AUTOCLOSE=1\n", {Stored("tool.exe", "t")});
    // The current folder, as Windows would give it to GetFullPathName.
    zui::SetCurrentDirectory(own.c_str());
    std::vector<std::u16string> args{u"setup.exe"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    ui().SetArguments(args);
    std::u16string shown;
    Run({[&] {
      shown = ui().Text(Item(IDC_EDIT_TARGET));
      ui().Click(Item(IDC_BTN_EXTRACT));
    }});
    EXPECT_EQ(shown, c.shown);
    if (c.config.find("RUN=") == std::string::npos) continue;
    // RUN started the file just extracted there, from that folder.
    const auto calls = ui().CallsOf("CreateProcess");
    ASSERT_EQ(calls.size(), 1u);
    std::u16string folder = c.shown;
    if (folder.back() != u'\\') folder += u'\\';
    EXPECT_EQ(calls[0].texts[0], folder + u"tool.exe");
    EXPECT_TRUE(fs::exists(dir_ / "setup.exe"));
  }
}

// RUN never starts a file this extraction did not write: not one kept by
// the overwrite question, not one that was in the destination before.
TEST_F(MainDlgTest, RunStartsOnlyWhatTheExtractionWrote) {
  MakeSfx("[CONFIG]\nRUN=tool.exe\n" + TargetLine(), {Stored("tool.exe", "new"), Stored("a.txt", "a")});
  fs::create_directories(out_);
  tvx_test::WriteFile(out_ / "tool.exe", "old");
  Run({[&] {
         SendMessage(Item(IDC_CHK_OVERWRITE), kBmSetCheck, kBstUnchecked, 0);
         ui().Click(Item(IDC_BTN_EXTRACT));
       },
       [&] { ui().PressKey('N'); }, [&] { CloseWhenIdle(); }});
  EXPECT_EQ(tvx_test::ReadFile(out_ / "tool.exe"), tvx_test::BytesOf("old"));
  EXPECT_EQ(ui().CountOf("CreateProcess"), 0u);
  EXPECT_EQ(ui().CountOf("ShellExecute"), 0u);
  EXPECT_EQ(exitStatus_, kSfxExitRunFailed);
  ASSERT_FALSE(MessageTexts().empty());
  EXPECT_EQ(MessageTexts()[0],
            u"The program to run after extracting could not be started.\r\n\r\n - tool.exe\r\n" +
                FailureReason(zos::kErrFileNotFound));

  // A program that lay in the destination before and is no entry.
  Restart();
  MakeSfx("[CONFIG]\nRUN=planted.exe\nAUTOCLOSE=1\n" + TargetLine(), {Stored("a.txt", "a")});
  tvx_test::WriteFile(out_ / "planted.exe", "p");
  Run({[&] { ui().Click(Item(IDC_BTN_EXTRACT)); }, [&] { CloseWhenIdle(); }});
  EXPECT_EQ(ui().CountOf("CreateProcess"), 0u);
  EXPECT_EQ(exitStatus_, kSfxExitRunFailed);
}

TEST_F(MainDlgTest, ProgressIsThrottledAndTheQueueStillPumped) {
  ZipEntrySpec big = Stored("big.bin", "");
  big.data = tvx_test::Pattern(45 * 65536);  // three Store blocks
  MakeSfx("[CONFIG]\n" + TargetLine(), {big});
  int peeks = 0;
  ui().OnPeekIdle([&] { ++peeks; });
  for (int i = 0; i < 100; ++i) ui().OnPeekIdle([&] { ++peeks; });
  int finalPos = -1;
  Run({[&] {
         ui().SetClock(10000);
         ui().Click(Item(IDC_BTN_EXTRACT));
       },
       [&] {
         finalPos = ui().ProgressPos(Item(IDC_PROGRESS));
         ui().Close(Main());
       }});
  // The clock stands still: the bar moves once during the entry, then at its end.
  size_t setPos = 0;
  for (const auto& c : ui().Messages("SendMessage", kPbmSetPos)) setPos += c.window != nullptr;
  EXPECT_EQ(setPos, 2u);
  EXPECT_GE(peeks, 40);  // the queue was served during the entry
  EXPECT_EQ(finalPos, 100);
}

// The run reports every block and every entry, thousands of times a second;
// the dialog must spend next to nothing on each call and still hear a Cancel
// within 100 ms.
TEST_F(MainDlgTest, ABurstOfProgressCallsIsThrottledAndCancelIsSeenPromptly) {
  ZipEntrySpec big = Stored("big.bin", "");
  big.data = tvx_test::Pattern(3 * 65536);
  MakeSfx("[CONFIG]\n" + TargetLine(), {big, Stored("after.txt", "x")});
  // One thread: the Cancel comes before after.txt is started.
  ui().SetArguments({u"setup.exe", u"/j=1"});
  constexpr int kCalls = 10000;
  constexpr uint32_t kCallsPerMs = 5;  // the burst spans 2,000 ms of the tick count
  size_t barUpdates = 0, peeks = 0;
  uint32_t clickedAt = 0, seenAt = 0;
  bool burstRan = false;
  // Run at the extraction's first look at the queue, so the dialog is
  // extracting and its Cancel button sets the request.
  ui().OnPeekIdle([&] {
    burstRan = true;
    ui().ClearCalls();
    ZemRunProgress progress;
    progress.total = kCalls;
    for (int i = 0; i < kCalls; ++i) {
      if (i % kCallsPerMs == 0) ui().Advance(1);
      progress.done = static_cast<uint64_t>(i);
      if (i == kCalls / 2) {
        ui().Click(Item(kIdCancel));
        clickedAt = ui().Now();
      }
      dlg_->OnProgress(progress);
      if (dlg_->Cancelling() && seenAt == 0) seenAt = ui().Now();
    }
    barUpdates = ui().Messages("SendMessage", kPbmSetPos).size();
    peeks = ui().CountOf("PeekMessage");
  });
  Run({[&] { ui().Click(Item(IDC_BTN_EXTRACT)); }, [&] { CloseWhenIdle(); }});
  ASSERT_TRUE(burstRan);
  // One update per 200 ms at most, and the bar still moves.
  EXPECT_LE(barUpdates, 2000u / 200 + 1);
  EXPECT_GE(barUpdates, 5u);
  // The queue is looked at every 40 ms, not on every call: one empty look
  // each time, and one more for each of the click's two mouse messages.
  EXPECT_LE(peeks, 2000u / 40 + 1 + 2);
  ASSERT_NE(seenAt, 0u);
  EXPECT_LE(seenAt - clickedAt, 100u);
  // The Cancel stopped the extraction itself, silently.
  EXPECT_FALSE(fs::exists(out_ / "after.txt"));
  EXPECT_TRUE(MessageTexts().empty());
  EXPECT_TRUE(ui().Failures().empty());
}

TEST_F(MainDlgTest, TaskbarProgressFollowsTheBar) {
  ZipEntrySpec big = Stored("big.bin", "");
  big.data = tvx_test::Pattern(2 * (1 << 20) + 1000);  // three Store blocks
  MakeSfx("[CONFIG]\n" + TargetLine(), {big});
  ASSERT_GE(ComInitialize(), 0);
  for (int i = 0; i < 20; ++i) ui().OnPeekIdle([&] { ui().Advance(250); });  // time passes between blocks
  Run({[&] { PostMessage(Main(), TaskbarButtonCreatedMessage(), 0, 0); },
       [&] { ui().Click(Item(IDC_BTN_EXTRACT)); }, [&] { ui().Close(Main()); }});
  EXPECT_EQ(ui().CountOf("SetProgressState"), 1u);  // indeterminate first, then values
  EXPECT_GE(ui().CountOf("SetProgressValue"), 1u);
  EXPECT_EQ(ui().LiveTaskbarLists(), 0);  // released with the dialog
  ComUninitialize();
}

TEST_F(MainDlgTest, BrowseAndOpenFolder) {
  MakeSfx("[CONFIG]\n" + TargetLine(), {Stored("a.txt", "a")});
  const std::u16string chosen = WindowsStyle(dir_ / "chosen");
  fs::create_directories(dir_ / "chosen");
  ui().ScriptFolderPicker({{true, chosen}}, true);
  ui().ScriptFolderPicker({}, false);
  bool enabledBefore = true;
  Run({[&] {
         // TARGET does not exist yet: there is nothing to open.
         enabledBefore = ui().Enabled(Item(IDC_BTN_OPEN_FOLDER));
         ui().Click(Item(IDC_BTN_SELECT_FOLDER));
       },
       [&] {
         EXPECT_EQ(ui().Text(Item(IDC_EDIT_TARGET)), chosen);
         EXPECT_TRUE(ui().Enabled(Item(IDC_BTN_OPEN_FOLDER)));
         ui().Click(Item(IDC_BTN_SELECT_FOLDER));
       },
       [&] {
         EXPECT_EQ(ui().Text(Item(IDC_EDIT_TARGET)), chosen);  // cancelled: unchanged
         ui().Click(Item(IDC_BTN_OPEN_FOLDER));
       },
       [&] {
         // Typed: follows the text.
         ui().Type(Item(IDC_EDIT_TARGET), WindowsStyle(dir_ / "not there"));
         EXPECT_FALSE(ui().Enabled(Item(IDC_BTN_OPEN_FOLDER)));
         ui().Type(Item(IDC_EDIT_TARGET), tvx_test::Wide(out_));
         EXPECT_FALSE(ui().Enabled(Item(IDC_BTN_OPEN_FOLDER)));
         ui().Click(Item(IDC_BTN_EXTRACT));
       },
       [&] { ui().PressKey(kVkReturn); },  // the completion message
       [&] {
         // The extraction made it.
         EXPECT_TRUE(ui().Enabled(Item(IDC_BTN_OPEN_FOLDER)));
         ui().Close(Main());
       }});
  EXPECT_FALSE(enabledBefore);
  const auto shell = ui().CallsOf("ShellExecute");
  ASSERT_EQ(shell.size(), 1u);
  EXPECT_EQ(shell[0].texts[0], u"Open");
  EXPECT_EQ(shell[0].texts[1], chosen);
  EXPECT_EQ(ui().LastPicker().title, u"Torvanix SFX");
  EXPECT_TRUE(fs::exists(out_ / "a.txt"));
}

TEST_F(MainDlgTest, BrandedTitleOnThePicker) {
  MakeSfx("[CONFIG]\nTITLE=Acme Setup\n" + TargetLine(), {Stored("a.txt", "a")});
  title_ = u"Acme Setup";
  ui().ScriptFolderPicker({}, false);
  Run({[&] { ui().Click(Item(IDC_BTN_SELECT_FOLDER)); }, [&] { ui().Close(Main()); }});
  EXPECT_EQ(ui().LastPicker().title, u"Acme Setup");
}

// ---- the overwrite question's five answers ----

class OverwriteQuestionTest : public MainDlgTest {
 protected:
  // a, b and c exist with "old" content; the archive brings "new" ones and d.
  void Prepare(const std::string& extraLang = "") {
    MakeSfx("[CONFIG]\nTITLE=Setup\n" + TargetLine() + extraLang,
            {Stored("a.txt", "new"), Stored("b.txt", "new"), Stored("c.txt", "new"), Stored("d.txt", "new")});
    title_ = u"Setup";
    fs::create_directories(out_);
    for (const char* n : {"a.txt", "b.txt", "c.txt"}) tvx_test::WriteFile(out_ / n, "old");
  }
  // Runs with the box cleared and Extract pressed; each key answers the next
  // question once it is drawn. A box that was answered ends its loop at its
  // next message: until a new question is up, time passes.
  void RunAnswering(const std::vector<uint32_t>& keys) {
    questions_.clear();
    captions_.clear();
    std::vector<std::function<void()>> actions = {[&] {
      SendMessage(Item(IDC_CHK_OVERWRITE), kBmSetCheck, kBstUnchecked, 0);
      ui().Click(Item(IDC_BTN_EXTRACT));
    }};
    keys_ = keys;
    for (size_t i = 0; i < keys.size(); ++i) actions.push_back([this] { Answer(); });
    actions.push_back([this] { CloseWhenIdle(); });
    Run(actions);
  }
  // Every waiting Answer is alike: whichever runs once a new question is up
  // presses the next key.
  void Answer() {
    std::vector<std::u16string> drawn;
    for (const auto& call : ui().CallsOf("DrawText"))
      if (!call.texts.empty() && call.texts[0].rfind(u"Replace it?", 0) == 0) drawn.push_back(call.texts[0]);
    if (ui().CountOf("CreateDialogIndirectParam") <= questions_.size()) {
      ui().Advance(100);
      ui().OnIdle([this] { Answer(); });
      return;
    }
    const uint32_t key = keys_[questions_.size()];
    questions_.push_back(drawn.back());
    if (captions_.empty())
      for (WindowHandle b : ui().Children(Box()))
        if (ui().Visible(b)) captions_.push_back(ui().Text(b));
    ui().PressKey(key);
  }
  std::string Content(const char* name) {
    const Bytes b = tvx_test::ReadFile(out_ / name);
    return fs::exists(out_ / name) ? std::string(b.begin(), b.end()) : "-";
  }

  std::vector<uint32_t> keys_;
  std::vector<std::u16string> questions_;
  std::vector<std::u16string> captions_;
};

TEST_F(OverwriteQuestionTest, FiveAnswers) {
  struct Case {
    const char* what;
    std::vector<uint32_t> keys;  // one per question asked
    const char* contents;        // a, b, c, d: n new, o old, - missing
    int status;
    std::vector<std::u16string> boxes;
  };
  const Case cases[] = {
      {"Yes, No, Yes",
       {'Y', 'N', 'Y'},
       "nonn",
       kSfxExitDone,
       {u"All done\r\n\r\n1 existing file was not replaced."}},
      {"Yes to all", {'A'}, "nnnn", kSfxExitDone, {u"All done"}},
      {"No to all", {'L'}, "ooon", kSfxExitDone, {u"All done\r\n\r\n3 existing files were not replaced."}},
      {"No, then Yes to all",
       {'N', 'A'},
       "onnn",
       kSfxExitDone,
       {u"All done\r\n\r\n1 existing file was not replaced."}},
      {"Yes, then Cancel", {'Y', 'C'}, "noo-", kSfxExitCancelled, {}},
      {"Escape cancels", {kVkEscape}, "ooo-", kSfxExitCancelled, {}},
  };
  // One thread, and as many workers as the machine has: the existing files
  // are asked about in archive order while another worker writes d.txt, which
  // a Cancel may therefore find written already.
  for (const char16_t* jobs : {u"/j=1", u""}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (*jobs ? " at /j=1" : " on workers"));
      Restart();
      fs::remove_all(out_);
      Prepare();
      if (*jobs)
        ui().SetArguments({u"setup.exe", jobs});
      else
        ui().SetArguments({u"setup.exe"});
      RunAnswering(c.keys);
      std::string contents;
      for (const char* n : {"a.txt", "b.txt", "c.txt", "d.txt"}) contents += Content(n)[0];
      if (!*jobs && c.status == kSfxExitCancelled) contents.back() = '-';
      EXPECT_EQ(contents, c.contents);
      EXPECT_EQ(questions_.size(), c.keys.size());
      EXPECT_EQ(exitStatus_, c.status);
      EXPECT_EQ(MessageTexts(), c.boxes);
    }
  }
  ASSERT_FALSE(questions_.empty());
  EXPECT_EQ(questions_.front(), u"Replace it? \r\n\r\n - a.txt");
  // Cancel is the settings' MB_CANCEL too.
  EXPECT_EQ(captions_, (std::vector<std::u16string>{u"Yes", u"Yes to All", u"No", u"No to All", u"Give up"}));
}

TEST_F(OverwriteQuestionTest, CaptionsToAllComeFromTheSettings) {
  Prepare("[LANG]\nMB_YES_ALL=Every one\nMB_NO_ALL=None of them\nMSG_SKIPPED=%1 Dateien behalten.\n");
  RunAnswering({'L'});
  EXPECT_EQ(captions_,
            (std::vector<std::u16string>{u"Yes", u"Every one", u"No", u"None of them", u"Give up"}));
  // The count of kept files in the settings' words.
  EXPECT_EQ(MessageTexts(), std::vector<std::u16string>{u"All done\r\n\r\n3 Dateien behalten."});
}

// ---- exit statuses and unattended runs ----

TEST_F(MainDlgTest, ExitStatusOfEveryEnding) {
  struct Case {
    const char* what;
    std::vector<std::u16string> args;
    std::function<void()> make;
    std::vector<std::function<void()>> actions;  // what a person does; none: the run ends by itself
    int status;
    size_t messages;  // completion and error messages shown
  };
  auto plain = [this] { MakeSfx("[CONFIG]\nAUTOCLOSE=1\n" + TargetLine(), {Stored("a.txt", "a")}); };
  auto damaged = [this] {
    ZipLayout layout;
    layout.prefix = tvx_test::MakePeImage({{".text", 0x400, 0x600}});
    layout.prefix.insert(layout.prefix.end(), kZemPayloadMarker, kZemPayloadMarker + 12);
    layout.comment = "\xEF\xBB\xBF[CONFIG]\nAUTOCLOSE=1\n" + TargetLine() + kLang;
    Bytes bad = tvx_test::BuildZip({Stored("bad.txt", "hello"), Stored("good.txt", "ok")}, layout);
    bad[layout.prefix.size() + 30 + 7 + 1] ^= 1;
    WriteSfx(bad);
  };
  auto encrypted = [this] {
    ZipEntrySpec e = Stored("secret.txt", "not really encrypted");
    e.flags = 1;
    MakeSfx("[CONFIG]\n" + TargetLine(), {e});
  };
  auto runFails = [this] {
    MakeSfx("[CONFIG]\nRUN=missing.exe\nAUTOCLOSE=1\n" + TargetLine(), {Stored("a.txt", "a")});
    ui().ScriptCreateProcess(false);
    ui().ScriptShellExecute(2);  // ERROR_FILE_NOT_FOUND
  };
  auto noPayload = [this] { WriteSfx(tvx_test::MakePeImage({{".text", 0x400, 0x600}})); };
  auto pressReturn = [this] { ui().PressKey(kVkReturn); };
  auto answer = [this] { AnswerWhenShown(); };
  auto closeMain = [this] { ui().Close(Main()); };
  auto cancelPassword = [this] { ui().Click(GetDlgItem(ui().FindTopLevel(u"Password"), kIdCancel)); };
  auto startTimer = [this] { ui().Advance(400); };  // the dialog is up: time passes until /auto starts
  const Case cases[] = {
      {"closed without extracting", {}, plain, {closeMain}, kSfxExitDone, 0},
      {"/auto: done", {u"/auto"}, plain, {}, kSfxExitDone, 0},
      {"/auto: a damaged entry ends after its message", {u"/auto"}, damaged, {answer}, kSfxExitFailed, 1},
      {"/auto: RUN cannot start, said after the extraction",
       {u"/auto"},
       runFails,
       {answer},
       kSfxExitRunFailed,
       1},
      {"/auto: an unknown switch shows the usage",
       {u"/auto", u"/bogus"},
       plain,
       {pressReturn},
       kSfxExitNoArchive,
       0},
      {"a bare word is refused too", {u"now"}, plain, {pressReturn}, kSfxExitNoArchive, 0},
      {"/auto: no payload ends after the failure text",
       {u"/auto"},
       noPayload,
       {pressReturn},
       kSfxExitNoArchive,
       0},
      {"/auto: the password dialog dismissed",
       {u"/auto"},
       encrypted,
       {startTimer, cancelPassword},
       kSfxExitCancelled,
       0},
      {"interactive: password dismissed, then closed",
       {},
       encrypted,
       {[this] { ui().Click(Item(IDC_BTN_EXTRACT)); }, cancelPassword, closeMain},
       kSfxExitCancelled,
       0},
      {"/silent: done", {u"/silent"}, plain, {}, kSfxExitDone, 0},
      {"/silent: a damaged entry", {u"-SILENT"}, damaged, {}, kSfxExitFailed, 0},
      {"/silent: RUN cannot start", {u"/silent"}, runFails, {}, kSfxExitRunFailed, 0},
      {"/S: done", {u"/S"}, plain, {}, kSfxExitDone, 0},
      {"/VERYSILENT: a damaged entry", {u"/VERYSILENT"}, damaged, {}, kSfxExitFailed, 0},
      {"/silent: an unknown switch, no usage",
       {u"/silent", u"/SUPPRESSMSGBOXES"},
       plain,
       {},
       kSfxExitNoArchive,
       0},
      {"/silent: no payload", {u"/silent"}, noPayload, {}, kSfxExitNoArchive, 0},
      {"/silent: encrypted without /p=", {u"/silent"}, encrypted, {}, kSfxExitCancelled, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Restart();
    fs::remove_all(out_);
    c.make();
    std::vector<std::u16string> args = {u"setup.exe"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    ui().SetArguments(args);
    bool silent = false;
    for (const std::u16string& a : c.args)
      silent = silent || a == u"/silent" || a == u"-SILENT" || a == u"/S" || a == u"/VERYSILENT";
    bool shown = false;  // the main dialog seen on the screen while extracting
    if (silent) ui().OnPeekIdle([&] { shown = Main() && ui().Visible(Main()); });
    Run(c.actions);
    EXPECT_EQ(exitStatus_, c.status);
    EXPECT_EQ(MessageTexts().size(), c.messages);
    if (silent) {  // no window, not even the program's own box
      EXPECT_FALSE(shown);
      EXPECT_EQ(ui().CountOf("DrawText"), 0u);
      EXPECT_EQ(ui().CountOf("ShowWindow"), 0u);
    }
  }
}

// A program whose dialog cannot be created (no window station, resources
// used up) has extracted nothing: it must not end with the success status.
TEST_F(MainDlgTest, ADialogThatCannotBeCreatedIsAFailure) {
  MakeSfx("[CONFIG]\nAUTOCLOSE=1\n" + TargetLine(), {Stored("a.txt", "a")});
  for (const char16_t* mode : {u"/silent", u"/auto"}) {
    SCOPED_TRACE(tvx_test::Narrow(std::u16string(mode)));
    ui().SetArguments({u"setup.exe", mode});
    ui().SetDialogCreationFails(true);
    EXPECT_EQ(RunSelfExtractor(), kSfxExitFailed);
    ui().SetDialogCreationFails(false);
    EXPECT_FALSE(fs::exists(out_ / "a.txt"));
  }
}

TEST_F(MainDlgTest, SilentRunReplacesFilesAndTakesTheDestinationFromTheCommandLine) {
  MakeSfx("[CONFIG]\nTARGET=" + (dir_ / "unused").u8string() + "\n", {Stored("a.txt", "new")});
  const fs::path dest = dir_ / "Public Documents" / "My Demo";
  fs::create_directories(dest);
  tvx_test::WriteFile(dest / "a.txt", "old");
  // The blank inside the path splits it into two arguments, as an unquoted one arrives.
  const std::u16string d = tvx_test::Wide(dest);
  const size_t blank = d.rfind(u' ');
  ui().SetArguments({u"setup.exe", u"/silent", u"/D=" + d.substr(0, blank), d.substr(blank + 1)});
  Run({});
  EXPECT_EQ(exitStatus_, kSfxExitDone);
  EXPECT_EQ(tvx_test::ReadFile(dest / "a.txt"), tvx_test::BytesOf("new"));  // the box's default: overwrite
  EXPECT_FALSE(fs::exists(dir_ / "unused"));
}

TEST_F(MainDlgTest, UsageInTheProgramsOwnBox) {
  MakeSfx("[CONFIG]\nAUTOCLOSE=1\n" + TargetLine(), {Stored("a.txt", "a")});
  ui().SetArguments({u"setup.exe", u"/?", u"/auto"});
  std::u16string text;
  Run({[&] {
    for (const auto& call : ui().CallsOf("DrawText"))
      if (!call.texts.empty()) text = call.texts[0];
    EXPECT_EQ(ui().Text(Box()), u"Torvanix SFX");
    ui().PressKey(kVkReturn);
  }});
  EXPECT_EQ(text.rfind(u"Usage: setup.exe [", 0), 0u) << tvx_test::Narrow(text);
  EXPECT_NE(text.find(u"/silent"), std::u16string::npos);
  EXPECT_FALSE(fs::exists(out_));  // nothing extracted
  EXPECT_EQ(exitStatus_, kSfxExitDone);

  // A branded build: its TITLE on the box, its MSG_USAGE with the name the
  // program was given, its OK caption; a refused switch ends with status 2.
  Restart();
  sfx_ = dir_ / "Acme-1.2.exe";
  MakeSfx(
      "[CONFIG]\nTITLE=Acme Setup\n" + TargetLine() + "[LANG]\nMSG_USAGE=Aufruf: %1 [/S]\\nEnde\nMB_OK=Gut\n",
      {Stored("a.txt", "a")});
  ui().SetArguments({u"Acme-1.2.exe", u"/bogus"});
  std::u16string title, button;
  Run({[&] {
    for (const auto& call : ui().CallsOf("DrawText"))
      if (!call.texts.empty()) text = call.texts[0];
    title = ui().Text(Box());
    for (WindowHandle w : ui().Children(Box()))
      if (ui().ClassName(w) == u"button" && button.empty()) button = ui().Text(w);
    ui().PressKey(kVkReturn);
  }});
  EXPECT_EQ(text, u"Aufruf: Acme-1.2.exe [/S]\nEnde");
  EXPECT_EQ(title, u"Acme Setup");
  EXPECT_EQ(button, u"Gut");
  EXPECT_FALSE(fs::exists(out_));
  EXPECT_EQ(exitStatus_, kSfxExitNoArchive);
}

// WAIT: the run's status is RUN's. CLEANUP: once RUN has ended, what this
// run created goes, and nothing else: not what was there before (even when
// replaced), not what RUN wrote, not what lies behind a link RUN put in
// place of a created folder.
TEST_F(MainDlgTest, WaitGivesRunsStatusAndCleanupRemovesOnlyWhatThisRunMade) {
  const std::vector<ZipEntrySpec> entries = {Stored("setup.exe", "s"), Stored("lib/a.dll", "a"),
                                             Stored("lib/deep/b.dll", "b"), Stored("keep.txt", "new"),
                                             Stored("linked/c.dat", "c")};
  MakeSfx("[CONFIG]\nRUN=setup.exe /q\nWAIT=1\nCLEANUP=1\n" + TargetLine(), entries);
  fs::create_directories(out_ / "before");
  tvx_test::WriteFile(out_ / "before" / "x.txt", "x");
  tvx_test::WriteFile(out_ / "keep.txt", "old");
  const fs::path outside = dir_ / "outside";
  bool linked = false;
  fs::create_directories(outside);
  tvx_test::WriteFile(outside / "c.dat", "not ours");
  ui().ScriptProcessExit(7, [&] {
    // The setup program: its log in the destination and in a created
    // folder, and a link in place of another.
    EXPECT_TRUE(fs::exists(out_ / "lib" / "deep" / "b.dll")) << "RUN runs after the extraction";
    tvx_test::WriteFile(out_ / "setup.log", "log");
    tvx_test::WriteFile(out_ / "lib" / "setup-made.txt", "m");
    fs::remove_all(out_ / "linked");
    std::error_code ec;  // wine's file system makes no symbolic links: that part is then not looked at
    fs::create_directory_symlink(outside, out_ / "linked", ec);
    linked = !ec;
  });
  const fs::path log = dir_ / "run.log";
  ui().SetArguments({u"setup.exe", u"/silent", u"/log=" + WindowsStyle(log)});
  Run({});
  EXPECT_EQ(exitStatus_, 7);
  EXPECT_EQ(ui().CountOf("WaitForProcess"), 1u);
  EXPECT_EQ(ui().LiveKernelHandles(), 0);
  for (const char* gone : {"setup.exe", "lib/a.dll", "lib/deep/b.dll", "lib/deep"}) {
    SCOPED_TRACE(gone);
    EXPECT_FALSE(fs::exists(out_ / gone));
  }
  for (const char* kept : {"keep.txt", "before/x.txt", "setup.log", "lib/setup-made.txt"}) {
    SCOPED_TRACE(kept);
    EXPECT_TRUE(fs::exists(out_ / kept));
  }
  if (linked) {
    EXPECT_EQ(tvx_test::ReadFile(outside / "c.dat"), tvx_test::BytesOf("not ours"));
  }
  const Bytes logged = tvx_test::ReadFile(log);
  EXPECT_NE(std::string(logged.begin(), logged.end()).find("run: setup.exe: ended with status 7\r\n"),
            std::string::npos);

  // A destination this run made goes whole when RUN left nothing in it.
  Restart();
  fs::remove_all(out_);
  MakeSfx("[CONFIG]\nRUN=setup.exe\nWAIT=1\nCLEANUP=1\n" + TargetLine(), entries);
  ui().ScriptProcessExit(0);
  ui().SetArguments({u"setup.exe", u"/silent"});
  Run({});
  EXPECT_EQ(exitStatus_, 0);
  EXPECT_FALSE(fs::exists(out_));

  // WAIT alone keeps the files; the dialog ends after RUN, without the
  // completion message.
  Restart();
  MakeSfx("[CONFIG]\nRUN=setup.exe\nWAIT=1\n" + TargetLine(), entries);
  ui().ScriptProcessExit(3010);
  ui().SetArguments({u"setup.exe", u"/auto"});
  Run({[&] { ui().Advance(400); }});
  EXPECT_EQ(exitStatus_, 3010);
  EXPECT_TRUE(MessageTexts().empty());
  EXPECT_TRUE(fs::exists(out_ / "lib" / "deep" / "b.dll"));

  // CLEANUP without WAIT does nothing: there is no end of RUN to wait for.
  Restart();
  fs::remove_all(out_);
  MakeSfx("[CONFIG]\nRUN=setup.exe\nCLEANUP=1\n" + TargetLine(), entries);
  ui().SetArguments({u"setup.exe", u"/silent"});
  Run({});
  EXPECT_EQ(exitStatus_, 0);
  EXPECT_EQ(ui().CountOf("WaitForProcess"), 0u);
  EXPECT_TRUE(fs::exists(out_ / "setup.exe"));
}

TEST_F(MainDlgTest, LogTellsEveryEntryRunAndTheStatus) {
  ZipLayout layout;
  layout.prefix = tvx_test::MakePeImage({{".text", 0x400, 0x600}});
  layout.prefix.insert(layout.prefix.end(), kZemPayloadMarker, kZemPayloadMarker + 12);
  layout.comment = "\xEF\xBB\xBF[CONFIG]\nRUN=missing.exe\n" + TargetLine() + kLang;
  ZipEntrySpec korean = Stored(u8"\uD55C\uAE00.txt", "ok");
  korean.flags = 0x800;  // the name is UTF-8
  Bytes bad = tvx_test::BuildZip({Stored("bad.txt", "hello"), korean}, layout);
  bad[layout.prefix.size() + 30 + 7 + 1] ^= 1;
  WriteSfx(bad);
  const fs::path log = dir_ / "setup log.txt";
  ui().SetArguments({u"setup.exe", u"/silent", u"/p=Pa55-secret", u"/log=" + WindowsStyle(log)});
  Run({});
  EXPECT_EQ(exitStatus_, kSfxExitFailed);
  const Bytes got = tvx_test::ReadFile(log);
  const std::string text(got.begin(), got.end());
  EXPECT_EQ(text,
            "failed: bad.txt: The data are damaged.\r\n"
            "extracted: \xED\x95\x9C\xEA\xB8\x80.txt\r\n"
            "status: 1\r\n");
  EXPECT_EQ(text.find("Pa55-secret"), std::string::npos);

  // RUN that cannot start, and a refused switch.
  Restart();
  MakeSfx("[CONFIG]\nRUN=missing.exe\n" + TargetLine(), {Stored("a.txt", "a")});
  ui().SetArguments({u"setup.exe", u"/silent", u"/log=" + WindowsStyle(log)});
  Run({});
  const Bytes run = tvx_test::ReadFile(log);
  EXPECT_EQ(std::string(run.begin(), run.end()),
            "extracted: a.txt\r\nrun: missing.exe: could not be started: " +
                tvx_test::Narrow(FailureReason(zos::kErrFileNotFound)) + "\r\nstatus: 4\r\n");
  Restart();
  ui().SetArguments({u"setup.exe", u"/log=" + WindowsStyle(log), u"/silent", u"/bogus"});
  Run({});
  const Bytes refused = tvx_test::ReadFile(log);
  EXPECT_EQ(std::string(refused.begin(), refused.end()), "refused: /bogus\r\nstatus: 2\r\n");
}

}  // namespace
