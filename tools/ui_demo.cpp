// ui_demo.cpp - a window program that shows the front end's building blocks on the real window layer
//
//   tvx_ui_demo                  the main dialog with the message view; Extract
//                                asks for a password and answers with a message box
//   tvx_ui_demo msgbox [TYPE]    one message box of that type (default 4, Yes and No);
//                                the exit code is its result
//   tvx_ui_demo password [FILE]  the password dialog; the exit code is its result,
//                                and after OK the password goes to FILE as UTF-8
//   tvx_ui_demo richtext         the main dialog with the message view; the exit
//                                code is the dialog's result
#include <cstdint>
#include <string>

#include "app/password_dlg.h"
#include "app/placement.h"
#include "app/taskbar.h"
#include "engine/settings.h"
#include "msgbox/msgbox.h"
#include "msgbox/richtext.h"
#include "platform/os.h"
#include "platform/ui.h"
#include "resources/resource.h"

using namespace zui;

namespace {

// Loads built-in captions as settings, then opens a message box, the password dialog or the main
// dialog, as the first argument asks, and turns the outcome into the exit code. The main dialog
// sets itself up on its init message: captions and sample values first, then the message view,
// then a taller window with the controls moved down to make room. From there notifications and
// button clicks drive it. COM, the rich edit library and the settings are ready before the first
// window opens, and the settings and COM are released after the last one closes.
const char16_t kTitle[] = u"Torvanix UI demo";

// Entries are separated by real newlines. The STATIC_, BTN_ and CHK_ keys are the ones Initialise
// looks up for its controls, so a key renamed here must be renamed there too.
const char16_t kSettings[] =
    u"[LANG]\n"
    u"IDD_PASSWORD=Torvanix UI demo - password\n"
    u"IDC_STATIC_PASSWORD_MSG=The archive is encrypted. Enter its password:\n"
    u"IDC_CHECK_HIDE_PASSWORD=Hide the password\n"
    u"MB_OK=OK\n"
    u"MB_CANCEL=Cancel\n"
    u"STATIC_TARGET_PATH=Destination folder\n"
    u"BTN_SELECT_FOLDER=Browse...\n"
    u"BTN_EXTRACT=Extract\n"
    u"BTN_CLOSE=Close\n"
    u"BTN_OPEN_FOLDER=Open\n"
    u"CHK_OVERWRITE=Overwrite\n";

// The doubled backslash keeps a literal backslash and n in the string, not a newline character.
const char16_t kMessage[] =
    u"Welcome to the Torvanix SFX window layer demo.\\n"
    u"The text comes from a settings value: backslash-n breaks lines.\\n"
    u"Links open through the shell: https://example.com/torvanix";

const char16_t kQuestion[] = u"Replace the existing file? \r\n\r\n - docs\\readme.txt";

// The window's message: the panel on top, 200 pixels above the controls.
class CDemoDlg final : public Dialog {
 public:
  CDemoDlg() : Dialog(IDD_MAIN) {}

  LResult HandleMessage(uint32_t message, WParam wParam, LParam lParam) override {
    if (message == kWmInitDialog) {
      Initialise();
      return 1;
    }
    if (message == kWmNotify) {
      const NotifyHeader* h = reinterpret_cast<const NotifyHeader*>(lParam);
      // The header's code has to be read first, because only a link notification may be cast to
      // the larger LinkNotify.
      if (h->code == kEnLink) view_.OnLink(*reinterpret_cast<const LinkNotify*>(lParam));
      return 0;
    }
    // Windows registers this message at run time, so its number is no compile-time constant and it
    // is compared here instead of in a switch.
    if (message == TaskbarButtonCreatedMessage()) {
      taskbar_.OnTaskbarButtonCreated(window_);
      return 1;
    }
    // For a command the high word is the notification code and the low word the control id. Other
    // notifications, such as edits in the target field, leave with 0.
    if (message != kWmCommand || HighWord(wParam) != kBnClicked) return 0;
    switch (LowWord(wParam)) {
      case kIdCancel:
        EndDialog(window_, kIdCancel);
        return 1;
      case IDC_BTN_SELECT_FOLDER: {
        char16_t current[kMaxPath] = {0};
        GetWindowText(GetDlgItem(window_, IDC_EDIT_TARGET), current, kMaxPath);
        const std::u16string folder = BrowseForFolder(kTitle, current, window_);
        // An empty result keeps the folder that is already in the field.
        if (!folder.empty()) SetDlgItemText(window_, IDC_EDIT_TARGET, folder.c_str());
        return 1;
      }
      case IDC_BTN_EXTRACT:
        Extract();
        return 1;
      default:
        return 1;
    }
  }

 private:
  // Runs once per dialog, before it is shown. The message view must exist before the layout
  // changes, since the added height is for it alone.
  void Initialise() {
    CenterInWorkArea(window_);
    SendMessage(window_, kWmSetIcon, kIconBig,
                reinterpret_cast<LParam>(LoadIcon(GetModuleInstance(), IDI_APP_BIG)));
    SendMessage(window_, kWmSetIcon, kIconSmall,
                reinterpret_cast<LParam>(LoadIcon(GetModuleInstance(), IDI_APP_SMALL)));
    SetWindowText(window_, u"Torvanix UI demo - message");
    static const struct {
      int id;
      const char16_t* key;
    } kCaptions[] = {
        {IDC_STATIC_TARGET, u"STATIC_TARGET_PATH"}, {IDC_BTN_SELECT_FOLDER, u"BTN_SELECT_FOLDER"},
        {IDC_BTN_EXTRACT, u"BTN_EXTRACT"},          {kIdCancel, u"BTN_CLOSE"},
        {IDC_BTN_OPEN_FOLDER, u"BTN_OPEN_FOLDER"},  {IDC_CHK_OVERWRITE, u"CHK_OVERWRITE"}};
    for (const auto& c : kCaptions) SetDlgItemText(window_, c.id, GetLangText(c.key));
    SetDlgItemText(window_, IDC_EDIT_TARGET, u"C:\\Torvanix demo\\");
    // With the range 0 to 100, the position 40 set next fills 40 percent of the bar.
    SendMessage(GetDlgItem(window_, IDC_PROGRESS), kPbmSetRange32, 0, 100);
    SendMessage(GetDlgItem(window_, IDC_PROGRESS), kPbmSetPos, 40, 0);
    SendMessage(GetDlgItem(window_, IDC_CHK_OVERWRITE), kBmSetCheck, kBstChecked, 0);
    // Without the view the dialog stays usable at its original size, with every control in its
    // place.
    if (!view_.Create(GetModuleInstance(), window_)) return;

    constexpr int kGrowth = 200;  // the message panel's height and margins
    Rect r{};
    GetWindowRect(window_, &r);
    // Keeps the top left corner and the width and adds the height at the bottom, which puts the
    // window off centre; hence the second centring.
    MoveWindow(window_, r.left, r.top, r.right - r.left, r.bottom - r.top + kGrowth, true);
    CenterInWorkArea(window_);
    static const int kMoved[] = {IDC_STATIC_TARGET, IDC_SEPARATOR,         IDC_EDIT_TARGET,
                                 IDC_PROGRESS,      IDC_BTN_SELECT_FOLDER, IDC_BTN_OPEN_FOLDER,
                                 IDC_CHK_OVERWRITE, IDC_BTN_EXTRACT,       kIdCancel};
    for (int id : kMoved) {
      WindowHandle c = GetDlgItem(window_, id);
      // An id the dialog template lacks is skipped.
      if (!c) continue;
      Rect cr{};
      GetWindowRect(c, &cr);
      // GetWindowRect gives screen coordinates, but MoveWindow places a child in its parent's
      // client coordinates, so both corners are converted. A control at client (10,20) to (90,44)
      // goes to (10,220) and keeps its size of 80 by 24.
      Point a{cr.left, cr.top}, b{cr.right, cr.bottom};
      ScreenToClient(window_, &a);
      ScreenToClient(window_, &b);
      MoveWindow(c, a.x, a.y + kGrowth, b.x - a.x, b.y - a.y, true);
    }
    Rect client{};
    GetClientRect(window_, &client);
    // The top margin of 8 plus the height of 192 is 200, exactly kGrowth, so the panel ends where
    // the moved area begins. Taking 16 off the width leaves 8 on either side.
    MoveWindow(view_.Window(), 8, 8, client.right - 16, 192, true);
    view_.ShowMessage(kMessage);
  }

  void Extract() {
    CPasswordDlg dlg;
    // Cancelling and confirming an empty password both end here, before any progress or question
    // appears.
    if (dlg.DoModal(GetActiveWindow()) != kIdOk || dlg.password().empty()) return;
    taskbar_.SetTaskbarProgress(50);
    taskbar_.SetTaskbarProgress(60);
    MsgBox(window_, kQuestion, kTitle, kMbYesNo);
  }

  CRichMessageView view_;
  TaskbarProgress taskbar_;
};

// A null argument matches nothing. The null test must stay first, because a std::u16string cannot
// be built from a null pointer.
bool Is(const char16_t* a, const char16_t* b) { return a && std::u16string(a) == b; }

// Reads decimal digits only: "36" goes through 3 to 3 * 10 + 6 = 36, while null, "", "-1" and "4x"
// all give the fallback.
int ToInt(const char16_t* s, int fallback) {
  if (!s || !*s) return fallback;
  int v = 0;
  for (; *s; ++s) {
    if (*s < u'0' || *s > u'9') return fallback;
    v = v * 10 + (*s - u'0');
  }
  return v;
}

// Writes text as UTF-8 to path; false on failure.
bool WriteUtf8(const char16_t* path, const std::u16string& text) {
  // The explicit length leaves the terminating null out of the count, so none reaches the file.
  // For empty text n is 0 and the file is created with no bytes.
  const int n =
      zos::WideCharToMultiByte(zos::kCpUtf8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0);
  std::string bytes(static_cast<size_t>(n > 0 ? n : 0), '\0');
  if (n > 0)
    zos::WideCharToMultiByte(zos::kCpUtf8, 0, text.c_str(), static_cast<int>(text.size()), &bytes[0], n);
  zos::FileHandle f = zos::CreateFile(path, zos::kGenericWrite, 0, zos::kCreateAlways, 0);
  if (f == zos::kInvalidFile) return false;
  uint32_t written = 0;
  // A write that reports success but stores fewer bytes counts as a failure; the handle is closed
  // either way.
  const bool ok = zos::WriteFile(f, bytes.data(), static_cast<uint32_t>(bytes.size()), &written) &&
                  written == bytes.size();
  zos::CloseFile(f);
  return ok;
}

}  // namespace

int ZemGuiMain() {
  // Only negative results are failures: COM reports a repeated initialisation with a positive
  // value, which still needs its ComUninitialize.
  if (ComInitialize() < 0) return 1;
  // The rich edit window class exists only once its library is loaded, so this precedes any dialog
  // that creates the view.
  LoadRichEditLibrary();
  // The subtracted 1 keeps the array's terminating null out of the parsed text.
  ParseSettings(kSettings, sizeof(kSettings) / sizeof(kSettings[0]) - 1);
  if (GetUserDefaultLangID() != 0x0412) {
    SetMsgBoxCaptions(u"OK", u"Cancel", u"Abort", u"Retry", u"Ignore", u"Yes", u"No", u"Continue");
  }
  const char16_t* mode = GetArgument(1);
  int code;
  if (Is(mode, u"msgbox")) {
    code = MsgBox(nullptr, kQuestion, kTitle, static_cast<uint32_t>(ToInt(GetArgument(2), kMbYesNo)));
  } else if (Is(mode, u"password")) {
    CPasswordDlg dlg;
    code = static_cast<int>(dlg.DoModal(nullptr));
    // The file is written only after OK and only when one was named; 100 then tells a failed write
    // from the dialog's own result.
    if (code == kIdOk && GetArgument(2) && !WriteUtf8(GetArgument(2), dlg.password())) code = 100;
  } else {
    CDemoDlg dlg;
    code = static_cast<int>(dlg.DoModal(nullptr));
  }
  ClearSettings();
  ComUninitialize();
  return code;
}
