// ui_double.h - a scripted stand-in for the window layer, for native tests
//
// Linked instead of platform/win32/ui_win32.cpp (library tvx_ui_double), it
// implements every operation of platform/ui.h in memory: windows with their
// texts, styles, check, enabled and visible states and rectangles; dialogs
// made from the dialog layouts the test program hands over (UseDialogLayouts) or from
// in-memory templates; the standard controls (button, edit, static, progress
// bar, rich edit) with the messages the front end sends them; a message queue
// with timers on a virtual clock; fonts, device contexts and DIB sections whose
// pixels can be read; monitors and their work areas. Whatever a person or the
// shell would answer (message boxes, the folder picker, ShellExecute,
// CreateProcess, COM) comes from a script the test sets up. Every call made
// through the facade is appended to a call log.
//
// Waiting. When GetMessage finds the queue empty it takes, in this order: a
// pending WM_PAINT, a due timer, the next OnIdle action. With no action left
// it moves the virtual clock to the next timer, up to an idle budget (60 s by
// default) counted since the last action; past that the script is exhausted:
// a failure is recorded and GetMessage gives WM_QUIT, so no test hangs.
// PeekMessage never advances the clock; with the queue empty it runs the next
// OnPeekIdle action, if any.
//
// Metrics. At d dots per inch (SetDpi, default 96):
//  - a font of height h (|lfHeight|; 16 for 0) has tmHeight h,
//    tmExternalLeading h / 8, and every UTF-16 unit is (h + 1) / 2 pixels wide;
//  - the icon-title font is "Segoe UI" of height -MulDiv(9, d, 72); the stock
//    DEFAULT_GUI_FONT is "MS Shell Dlg" of height -11;
//  - SM_CYCAPTION is MulDiv(23, d, 96), SM_CXSIZEFRAME and SM_CYSIZEFRAME
//    MulDiv(4, d, 96);
//  - a top-level window's frame is SM_CXSIZEFRAME wide with WS_THICKFRAME,
//    MulDiv(3, d, 96) with WS_CAPTION, DS_MODALFRAME or WS_DLGFRAME, 1 with
//    WS_BORDER; WS_CAPTION adds SM_CYCAPTION above the client area. A child
//    window's edge is 2 with WS_EX_CLIENTEDGE, 1 with WS_BORDER;
//  - dialog units: a dialog with DS_SETFONT has base units MulDiv(6, d, 96) by
//    MulDiv(13, d, 96) pixels, one without MulDiv(8, d, 96) by
//    MulDiv(16, d, 96); x pixels = MulDiv(x, base x, 4), y = MulDiv(y, base y, 8).
//  - one monitor of 1920 x 1080 with the work area (0, 0, 1920, 1040).
//
// Mouse messages that the double's rich-edit control receives carry a
// character position in lParam; ClickLink uses that to point at a link.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/dialog_layout.h"
#include "platform/ui.h"

namespace zui::testing {

// One call through the facade. The operation is named after the Win32 call;
// window, message, wParam and lParam are its arguments where it has them,
// numbers and texts the rest in argument order (see ui_double.cpp and
// ui_double_system.cpp for each).
struct Call {
  std::string op;
  WindowHandle window = nullptr;
  uint32_t message = 0;
  WParam wParam = 0;
  LParam lParam = 0;
  std::vector<int64_t> numbers;
  std::vector<std::u16string> texts;
};

struct MonitorSpec {
  Rect monitor;
  Rect work;
};

// A selection the user makes in the folder picker: an item with a file-system
// path, or one without (a virtual folder such as "This PC").
struct PickerSelection {
  bool hasPath;
  std::u16string path;
};

// What the last folder picker was asked and told.
struct PickerRecord {
  bool shown = false;
  WindowHandle owner = nullptr;
  std::u16string title;
  uint32_t flags = 0;
  bool rootGiven = false;
  bool displayNameGiven = false;
  bool selectionSent = false;               // BFFM_SETSELECTIONW arrived
  bool selectionIsPath = false;             // its wParam was TRUE
  std::u16string selection;                 // the path it carried
  std::vector<std::u16string> statusTexts;  // every BFFM_SETSTATUSTEXTW, in order
};

class UiDouble {
 public:
  // ---- the machine ----
  void SetDpi(int dpi);
  void SetMonitors(const std::vector<MonitorSpec>& monitors);
  void SetMonitorInfoFails(bool fails);
  // SPI_GETWORKAREA's answer; fails when null.
  void SetWorkArea(const Rect* area);
  void SetIconTitleFontFails(bool fails);
  void SetScreenDcAvailable(bool available);
  void SetSysColor(int index, uint32_t colour);
  void SetGlobalAllocFails(bool fails);
  void SetDialogCreationFails(bool fails);
  void SetUserDefaultLangID(uint16_t id);
  void SetVersion(int major, int minor);
  void SetModuleFileName(const std::u16string& path);
  // A resource of the program's own image (LoadOwnResource); none by default.
  void SetOwnResource(uint16_t type, uint16_t name, const std::vector<uint8_t>& bytes);
  void SetArguments(const std::vector<std::u16string>& args);
  void SetComInitializeResult(ComResult result);
  // GetSystemDirectory's answer; fails when null.
  void SetSystemDirectory(const char16_t* path);
  // GetWindowsDirectory's answer (C:\windows by default); fails when null.
  void SetWindowsDirectory(const char16_t* path);
  // The libraries LoadLibrary finds (full paths, compared without regard to
  // case). By default the system directory's RichEd20.dll and RichEd32.dll.
  void SetLoadableLibraries(const std::vector<std::u16string>& paths);
  void SetTaskbarCreateResult(ComResult result);
  // The window that holds the mouse capture (GetCapture); WM_CANCELMODE releases it.
  void SetCapture(WindowHandle window);

  // ---- the clock ----
  uint32_t Now() const;
  void SetClock(uint32_t ms);
  void Advance(uint32_t ms);
  void SetIdleBudget(uint32_t ms);

  // ---- scripts ----
  void OnIdle(std::function<void()> action);
  // The same, ahead of the actions waiting.
  void OnIdleFirst(std::function<void()> action);
  void OnPeekIdle(std::function<void()> action);
  // Answers of MessageBox, in order; an unscripted box answers IDOK.
  void AnswerMessageBox(int result);
  // The next folder picker: the selections the user makes, then OK (choose)
  // or Cancel. OK without selections takes the folder the picker opened on.
  void ScriptFolderPicker(const std::vector<PickerSelection>& selections, bool choose);
  // Results of ShellExecute, in order; unscripted calls give 42.
  void ScriptShellExecute(intptr_t result);
  // Outcomes of CreateProcess, in order; unscripted calls succeed.
  void ScriptCreateProcess(bool starts, uint32_t error = 2);
  // The exit code WaitForProcess gives for the next process waited for, and
  // what that process does meanwhile (may be empty); 0 without a script.
  void ScriptProcessExit(uint32_t code, std::function<void()> meanwhile = nullptr);

  // ---- what a person does (delivered through the queue, as the system does) ----
  // A mouse click on a button (or any control): nothing when the control, or
  // the window it is in, is disabled or hidden.
  void Click(WindowHandle control);
  // A key press (WM_KEYDOWN, WM_KEYUP) for the window with the focus, else
  // the active window.
  void PressKey(uint32_t vk, bool shift = false);
  // Typing into an edit control: its text becomes text; a read-only control
  // keeps its text.
  void Type(WindowHandle edit, const std::u16string& text);
  // The window's close command (close box, Alt+F4): WM_CLOSE, unless disabled.
  void Close(WindowHandle window);
  // Mouse move, button down and button up over the detected link of a
  // rich-edit control that contains position.
  void ClickLink(WindowHandle richEdit, int32_t position);

  // ---- what is there ----
  std::vector<WindowHandle> TopLevelWindows() const;
  // The alive top-level window with this title, null when none.
  WindowHandle FindTopLevel(const std::u16string& title) const;
  std::vector<WindowHandle> Children(WindowHandle parent) const;
  bool Alive(WindowHandle window) const;
  std::u16string Text(WindowHandle window) const;
  // An edit control's text as shown: every character masked while it has a
  // password character.
  std::u16string Displayed(WindowHandle edit) const;
  std::u16string ClassName(WindowHandle window) const;
  uint32_t Style(WindowHandle window) const;
  uint32_t ExStyle(WindowHandle window) const;
  int Id(WindowHandle window) const;
  WindowHandle Owner(WindowHandle window) const;
  bool Enabled(WindowHandle window) const;
  bool Visible(WindowHandle window) const;
  int Check(WindowHandle button) const;
  Rect ScreenRect(WindowHandle window) const;
  // A child's rectangle in its parent's client coordinates (a top-level
  // window's in screen coordinates).
  Rect LocalRect(WindowHandle window) const;
  Rect ClientRect(WindowHandle window) const;
  WindowHandle Focus() const;
  WindowHandle Active() const;
  int DefaultId(WindowHandle dialog) const;
  char16_t PasswordChar(WindowHandle edit) const;
  GdiHandle Font(WindowHandle window) const;
  IconHandle Icon(WindowHandle window, int which) const;
  int IconId(IconHandle icon) const;
  int ProgressPos(WindowHandle bar) const;
  int ProgressMax(WindowHandle bar) const;
  CharRange Selection(WindowHandle richEdit) const;
  bool SelectionHidden(WindowHandle richEdit) const;
  uint32_t EventMask(WindowHandle richEdit) const;
  bool AutoUrlDetect(WindowHandle richEdit) const;
  std::vector<CharFormat> CharFormats(WindowHandle richEdit) const;
  // The detected links of a rich-edit control (http://, https://, www. up to a space).
  std::vector<CharRange> Links(WindowHandle richEdit) const;
  std::vector<uintptr_t> Timers(WindowHandle window) const;

  LogFont FontInfo(GdiHandle font) const;
  Size BitmapSize(GdiHandle bitmap) const;
  // The pixel at (x, y) of a 24-bit DIB section as a COLORREF.
  uint32_t Pixel(GdiHandle bitmap, int x, int y) const;
  // Objects made through the facade and not yet released.
  int LiveGdiObjects() const;
  int LiveDcs() const;
  int LiveGlobalMemory() const;
  int LiveItemLists() const;
  int LiveKernelHandles() const;
  int LiveTaskbarLists() const;
  int LiveLibraries() const;

  const PickerRecord& LastPicker() const;
  std::u16string CurrentDirectory() const;
  bool ComInitialized() const;

  // ---- the call log and failures ----
  const std::vector<Call>& Calls() const;
  std::vector<Call> CallsOf(const std::string& op) const;
  size_t CountOf(const std::string& op) const;
  // The calls of op (all calls when op is empty) with this message.
  std::vector<Call> Messages(const std::string& op, uint32_t message) const;
  void ClearCalls();
  // Misuse the double noticed (exhausted script, deleting a selected object,
  // a click on a disabled window ...), in order.
  const std::vector<std::string>& Failures() const;
  void ClearFailures();
};

// A fresh double: every window, object, script and log gone, the defaults
// back. Message numbers registered before stay registered.
UiDouble& ResetUi();
// The double as it is.
UiDouble& Ui();

// The layouts DialogBoxParam builds its dialogs from (the test program hands
// over its own table once, before any test). They outlive ResetUi.
void UseDialogLayouts(const DialogLayoutTable& table);

}  // namespace zui::testing
