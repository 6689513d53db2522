// ui_win32.cpp - the window layer on Windows: thin forwarding to Win32
//
// Handles are the Win32 handles themselves and structures passed through
// messages have the Win32 layouts (checked below), so most operations are one
// call. The dialog procedure and the folder picker's callback are trampolines
// from the system's calling convention to the portable objects.
#include "platform/ui.h"

// <windows.h> comes before the other system headers, which rely on it.
// clang-format off
#include <windows.h>
#include <commctrl.h>
#include <objbase.h>
#include <richedit.h>
#include <shellapi.h>
#include <shlobj.h>
#include <shobjidl.h>
// clang-format on

#include <cstddef>
#include <cstring>
#include <new>

// The A/W name macros of <windows.h> would rename this layer's own functions.
#undef SendMessage
#undef PostMessage
#undef GetMessage
#undef PeekMessage
#undef DispatchMessage
#undef IsDialogMessage
#undef RegisterWindowMessage
#undef CreateWindowEx
#undef SetDlgItemText
#undef SetWindowText
#undef GetWindowText
#undef GetWindowTextLength
#undef GetWindowLong
#undef SetWindowLong
#undef MessageBox
#undef LoadIcon
#undef GetModuleFileName
#undef SetCurrentDirectory
#undef GetFullPathName
#undef GetMonitorInfo
#undef CreateFontIndirect
#undef GetTextExtentPoint32
#undef GetTextMetrics
#undef DrawText
#undef GetSystemDirectory
#undef GetWindowsDirectory
#undef LoadLibrary
#undef ShellExecute
#undef CreateProcess

namespace zui {

// These checks let later functions pass a Rect, Point or Size pointer straight to Win32 by cast
// instead of copying fields. Rect is four 4-byte values, so its size is 16 and bottom sits at
// offset 12; a change to either side stops the build instead of corrupting memory at run time.
static_assert(sizeof(Rect) == sizeof(RECT) && offsetof(Rect, bottom) == offsetof(RECT, bottom), "RECT");
static_assert(sizeof(Point) == sizeof(POINT), "POINT");
static_assert(sizeof(Size) == sizeof(SIZE), "SIZE");
// GetIconTitleLogFont lets the system write directly into a LogFont, and the font functions copy
// it bytewise. The face name follows five 4-byte and eight 1-byte fields, offset 28, so matching
// that offset also catches a field added or widened before it.
static_assert(sizeof(LogFont) == sizeof(LOGFONTW) &&
                  offsetof(LogFont, faceName) == offsetof(LOGFONTW, lfFaceName),
              "LOGFONTW");
static_assert(sizeof(BitmapInfoHeader) == sizeof(BITMAPINFOHEADER), "BITMAPINFOHEADER");
static_assert(sizeof(CharRange) == sizeof(CHARRANGE), "CHARRANGE");
// SendMessage passes lParam on untouched, so a rich edit control reads this structure exactly as
// the caller filled it.
static_assert(sizeof(CharFormat) == sizeof(CHARFORMATW) &&
                  offsetof(CharFormat, textColor) == offsetof(CHARFORMATW, crTextColor) &&
                  offsetof(CharFormat, faceName) == offsetof(CHARFORMATW, szFaceName),
              "CHARFORMATW");
static_assert(sizeof(NotifyHeader) == sizeof(NMHDR) && offsetof(NotifyHeader, code) == offsetof(NMHDR, code),
              "NMHDR");
// These offsets depend on pointer width and on the packing in richedit.h, which is why several
// fields are checked and not just the total size.
static_assert(sizeof(LinkNotify) == sizeof(ENLINK) && offsetof(LinkNotify, msg) == offsetof(ENLINK, msg) &&
                  offsetof(LinkNotify, lParam) == offsetof(ENLINK, lParam) &&
                  offsetof(LinkNotify, range) == offsetof(ENLINK, chrg),
              "ENLINK");
// Here the layout does not have to match: BeginPaint constructs a PAINTSTRUCT inside this buffer
// and EndPaint reads it back, so it only has to be large enough.
static_assert(sizeof(PAINTSTRUCT) <= sizeof(PaintInfo::platform), "PAINTSTRUCT fits");
// Message numbers are forwarded without translation, so the portable constants must equal the
// system's. The two folder picker messages are the wide variants, because text in this layer is
// UTF-16.
static_assert(kEmExSetSel == EM_EXSETSEL && kEmGetSelText == EM_GETSELTEXT &&
                  kEmAutoUrlDetect == EM_AUTOURLDETECT && kEnLink == EN_LINK && kEnmLink == ENM_LINK &&
                  kPbmSetRange32 == PBM_SETRANGE32 && kBffmSetSelection == BFFM_SETSELECTIONW &&
                  kBffmSetStatusText == BFFM_SETSTATUSTEXTW,
              "message numbers");

namespace {

// On Windows char16_t and wchar_t are both 16 bits wide but distinct types, so a cast is enough
// and no text is converted. Null stays null, which matters for the optional strings of calls such
// as ShellExecute.
inline const wchar_t* W(const char16_t* s) { return reinterpret_cast<const wchar_t*>(s); }
inline wchar_t* W(char16_t* s) { return reinterpret_cast<wchar_t*>(s); }
// The handle casts keep the value unchanged, so null and special values such as HWND_TOPMOST reach
// Win32 with their usual meaning.
inline HWND H(WindowHandle w) { return reinterpret_cast<HWND>(w); }
inline WindowHandle Z(HWND h) { return reinterpret_cast<WindowHandle>(h); }
inline HDC D(DcHandle d) { return reinterpret_cast<HDC>(d); }
inline HGDIOBJ G(GdiHandle g) { return reinterpret_cast<HGDIOBJ>(g); }

// Message has no layout check above, so it is converted field by field and must not be cast to
// MSG. A field added to one direction usually belongs in FromMsg too.
void ToMsg(const Message& m, MSG* out) {
  out->hwnd = H(m.window);
  out->message = m.message;
  out->wParam = m.wParam;
  out->lParam = m.lParam;
  out->time = m.time;
  out->pt.x = m.pt.x;
  out->pt.y = m.pt.y;
}

void FromMsg(const MSG& m, Message* out) {
  out->window = Z(m.hwnd);
  out->message = m.message;
  out->wParam = m.wParam;
  out->lParam = m.lParam;
  out->time = m.time;
  out->pt = {m.pt.x, m.pt.y};
}

// The progress bar's window class lives in the common controls library. It
// is loaded here, not imported: it is no KnownDLL, and a static import is
// resolved before the program can restrict the DLL search (the library and
// what it loads at start would then be searched for in the program's own
// folder). By name, so the manifest's activation context gives version 6;
// otherwise the restricted search finds the system folder's.
void InitCommonControlsOnce() {
  // Set at the end of the first call whatever its outcome, so a failed load is not tried again for
  // later dialogs.
  static bool done = false;
  if (done) return;
  using InitFn = BOOL(WINAPI*)(const INITCOMMONCONTROLSEX*);
  // The handle is deliberately kept: unloading the library would take away the code behind the
  // window classes it registered.
  HMODULE library = LoadLibraryW(L"comctl32.dll");
  // A library that cannot be loaded and a function that cannot be found both end as null here, and
  // the call below is then skipped. Dialogs without controls from this library can still open.
  FARPROC found = library ? GetProcAddress(library, "InitCommonControlsEx") : nullptr;
  // Through the generic function type, which GCC lets cast to any other.
  auto init = reinterpret_cast<InitFn>(reinterpret_cast<void (*)()>(found));
  // The size field tells the library which structure layout it is given; the flags limit
  // registration to the standard controls and the progress bar.
  INITCOMMONCONTROLSEX icc{sizeof(icc), ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS};
  if (init) init(&icc);
  done = true;
}

}  // namespace

// Ties a Dialog object to its window. DoModal and CreateIndirect pass the object as the creation
// parameter, WM_INITDIALOG delivers it to Proc, and the window's DWLP_USER slot holds it from then
// on, so no global table of windows is needed.
struct DialogAccess {
  static void Bind(Dialog* d, WindowHandle w) { d->window_ = w; }

  // Binds the object to its window on WM_INITDIALOG (whose lParam is the
  // object) and hands every later message to it.
  static INT_PTR CALLBACK Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    Dialog* d;
    // Storing and binding come before the DialogProc call below, so the object can already use its
    // window while handling WM_INITDIALOG itself.
    if (message == WM_INITDIALOG) {
      d = reinterpret_cast<Dialog*>(lParam);
      SetWindowLongPtrW(hwnd, DWLP_USER, lParam);
      Bind(d, Z(hwnd));
    } else {
      d = reinterpret_cast<Dialog*>(GetWindowLongPtrW(hwnd, DWLP_USER));
    }
    // A dialog receives some messages, WM_SETFONT for example, before WM_INITDIALOG. The slot is
    // still zero then, and FALSE leaves them to the default handling.
    if (!d) return FALSE;
    // The result is kept in a local because it is returned after OnFinalMessage, when the object
    // may no longer exist.
    const INT_PTR r = d->DialogProc(message, wParam, lParam);
    // WM_NCDESTROY is the last message a window gets. The object handles it first, while still
    // bound; then both links are cut, and only then does OnFinalMessage run. Nothing touches d
    // afterwards, so an override may delete the object.
    if (message == WM_NCDESTROY) {
      SetWindowLongPtrW(hwnd, DWLP_USER, 0);
      Bind(d, nullptr);
      d->OnFinalMessage();
    }
    return r;
  }
};

// ---- messages ----
LResult SendMessage(WindowHandle window, uint32_t message, WParam wParam, LParam lParam) {
  return SendMessageW(H(window), message, wParam, lParam);
}
// Returns before the message is handled, so anything lParam points to must outlive this call.
// SendMessage, in contrast, waits for the receiver.
bool PostMessage(WindowHandle window, uint32_t message, WParam wParam, LParam lParam) {
  return PostMessageW(H(window), message, wParam, lParam) != FALSE;
}
void PostQuitMessage(int exitCode) { ::PostQuitMessage(exitCode); }
int GetMessage(Message* msg, WindowHandle filter, uint32_t first, uint32_t last) {
  MSG m{};
  // The result has three cases: positive for a message, 0 for WM_QUIT and -1 for an error. It is
  // therefore returned as a number, and a loop has to test for greater than 0, since -1 would
  // count as true.
  const BOOL r = GetMessageW(&m, H(filter), first, last);
  FromMsg(m, msg);
  return r;
}
bool PeekMessage(Message* msg, WindowHandle filter, uint32_t first, uint32_t last, uint32_t remove) {
  MSG m{};
  const BOOL r = PeekMessageW(&m, H(filter), first, last, remove);
  // With no message waiting the caller's structure stays as it was, unlike in GetMessage, which
  // fills it on every return.
  if (r) FromMsg(m, msg);
  return r != FALSE;
}
bool TranslateMessage(const Message* msg) {
  MSG m{};
  ToMsg(*msg, &m);
  return ::TranslateMessage(&m) != FALSE;
}
LResult DispatchMessage(const Message* msg) {
  MSG m{};
  ToMsg(*msg, &m);
  return DispatchMessageW(&m);
}
// True means the message was already processed as dialog keyboard input, and the loop must not
// translate or dispatch it again. The system works on a local copy, so nothing is written back to
// msg.
bool IsDialogMessage(WindowHandle dialog, Message* msg) {
  MSG m{};
  ToMsg(*msg, &m);
  return IsDialogMessageW(H(dialog), &m) != FALSE;
}
uint32_t RegisterWindowMessage(const char16_t* name) { return RegisterWindowMessageW(W(name)); }

// ---- timers ----
uintptr_t SetTimer(WindowHandle window, uintptr_t id, uint32_t ms) {
  // Without a timer procedure the timer arrives as WM_TIMER in the message loop. For a null window
  // the system ignores id and chooses its own, so the returned value is the one to give KillTimer.
  return ::SetTimer(H(window), id, ms, nullptr);
}
bool KillTimer(WindowHandle window, uintptr_t id) { return ::KillTimer(H(window), id) != FALSE; }
// The counter wraps to 0 after about 49.7 days. Unsigned subtraction still gives the elapsed time:
// from 0xFFFFFFF0 to 0x00000010 the difference is 0x20, or 32 ms. Comparing two readings directly
// would fail there.
uint32_t GetTickCount() { return ::GetTickCount(); }

// ---- windows and controls ----
WindowHandle CreateWindowEx(uint32_t exStyle, const char16_t* className, const char16_t* name, uint32_t style,
                            int x, int y, int width, int height, WindowHandle parent, intptr_t id,
                            ModuleHandle instance) {
  return Z(CreateWindowExW(exStyle, W(className), W(name), style, x, y, width, height, H(parent),
                           reinterpret_cast<HMENU>(id), reinterpret_cast<HINSTANCE>(instance), nullptr));
}
bool DestroyWindow(WindowHandle window) { return ::DestroyWindow(H(window)) != FALSE; }
bool IsWindow(WindowHandle window) { return ::IsWindow(H(window)) != FALSE; }
WindowHandle GetDlgItem(WindowHandle dialog, int id) { return Z(::GetDlgItem(H(dialog), id)); }
bool SetDlgItemText(WindowHandle dialog, int id, const char16_t* text) {
  return SetDlgItemTextW(H(dialog), id, W(text)) != FALSE;
}
bool SetWindowText(WindowHandle window, const char16_t* text) {
  return SetWindowTextW(H(window), W(text)) != FALSE;
}
int GetWindowText(WindowHandle window, char16_t* buffer, int capacity) {
  return GetWindowTextW(H(window), W(buffer), capacity);
}
int GetWindowTextLength(WindowHandle window) { return GetWindowTextLengthW(H(window)); }
// Loaded, not imported, for the reason InitCommonControlsOnce gives: the
// restricted search finds the system folder's library.
void RemoveWindowTheme(WindowHandle window) {
  using SetThemeFn = HRESULT(WINAPI*)(HWND, LPCWSTR, LPCWSTR);
  HMODULE library = LoadLibraryW(L"uxtheme.dll");
  FARPROC found = library ? GetProcAddress(library, "SetWindowTheme") : nullptr;
  auto setTheme = reinterpret_cast<SetThemeFn>(reinterpret_cast<void (*)()>(found));
  if (setTheme) setTheme(H(window), L" ", L" ");
}
bool EnableWindow(WindowHandle window, bool enable) { return ::EnableWindow(H(window), enable) != FALSE; }
bool IsWindowEnabled(WindowHandle window) { return ::IsWindowEnabled(H(window)) != FALSE; }
bool ShowWindow(WindowHandle window, int command) { return ::ShowWindow(H(window), command) != FALSE; }
bool IsWindowVisible(WindowHandle window) { return ::IsWindowVisible(H(window)) != FALSE; }
bool IsIconic(WindowHandle window) { return ::IsIconic(H(window)) != FALSE; }
uint32_t GetWindowLong(WindowHandle window, int index) {
  return static_cast<uint32_t>(GetWindowLongW(H(window), index));
}
uint32_t SetWindowLong(WindowHandle window, int index, uint32_t value) {
  return static_cast<uint32_t>(SetWindowLongW(H(window), index, static_cast<LONG>(value)));
}
bool GetWindowRect(WindowHandle window, Rect* rect) {
  return ::GetWindowRect(H(window), reinterpret_cast<RECT*>(rect)) != FALSE;
}
bool GetClientRect(WindowHandle window, Rect* rect) {
  return ::GetClientRect(H(window), reinterpret_cast<RECT*>(rect)) != FALSE;
}
bool ScreenToClient(WindowHandle window, Point* pt) {
  return ::ScreenToClient(H(window), reinterpret_cast<POINT*>(pt)) != FALSE;
}
bool MoveWindow(WindowHandle window, int x, int y, int width, int height, bool repaint) {
  return ::MoveWindow(H(window), x, y, width, height, repaint) != FALSE;
}
bool SetWindowPos(WindowHandle window, WindowHandle insertAfter, int x, int y, int cx, int cy,
                  uint32_t flags) {
  return ::SetWindowPos(H(window), H(insertAfter), x, y, cx, cy, flags) != FALSE;
}
WindowHandle GetWindow(WindowHandle window, uint32_t command) { return Z(::GetWindow(H(window), command)); }
WindowHandle SetFocus(WindowHandle window) { return Z(::SetFocus(H(window))); }
WindowHandle GetFocus() { return Z(::GetFocus()); }
WindowHandle GetActiveWindow() { return Z(::GetActiveWindow()); }
WindowHandle GetCapture() { return Z(::GetCapture()); }
bool InvalidateRect(WindowHandle window, const Rect* rect, bool erase) {
  return ::InvalidateRect(H(window), reinterpret_cast<const RECT*>(rect), erase) != FALSE;
}

// ---- dialogs ----
intptr_t Dialog::DoModal(WindowHandle owner) {
  // Must precede creation: a dialog fails to open if its template names a window class that is not
  // yet registered.
  InitCommonControlsOnce();
  // Runs its own message loop and returns only when the dialog has ended, so a Dialog on the
  // caller's stack lives long enough. The result is the value given to EndDialog, or -1 if the
  // dialog could not be created.
  return DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(templateId_), H(owner),
                         &DialogAccess::Proc, reinterpret_cast<LPARAM>(this));
}
// Unlike DoModal this returns while the window is still open. The object must stay alive until
// OnFinalMessage, and the caller's message loop has to serve the dialog, with IsDialogMessage for
// keyboard navigation.
WindowHandle Dialog::CreateIndirect(const void* dialogTemplate, WindowHandle owner) {
  InitCommonControlsOnce();
  return Z(CreateDialogIndirectParamW(GetModuleHandleW(nullptr),
                                      static_cast<const DLGTEMPLATE*>(dialogTemplate), H(owner),
                                      &DialogAccess::Proc, reinterpret_cast<LPARAM>(this)));
}
// Only for dialogs started by DoModal. The window is not gone on return: the system closes it once
// the dialog procedure has returned, so code after this call still runs with a live window.
bool EndDialog(WindowHandle dialog, intptr_t result) { return ::EndDialog(H(dialog), result) != FALSE; }
void SetDialogResult(WindowHandle dialog, LResult value) {
  // The system uses this value only if the dialog procedure then returns TRUE, so it should be set
  // just before returning. Sending other messages in between could overwrite it.
  SetWindowLongPtrW(H(dialog), DWLP_MSGRESULT, value);
}
int MessageBox(WindowHandle owner, const char16_t* text, const char16_t* caption, uint32_t type) {
  return MessageBoxW(H(owner), W(text), W(caption), type);
}

// ---- program ----
ModuleHandle GetModuleInstance() { return reinterpret_cast<ModuleHandle>(GetModuleHandleW(nullptr)); }
const void* LoadOwnResource(uint16_t type, uint16_t name, uint32_t* size) {
  HRSRC found = FindResourceW(nullptr, MAKEINTRESOURCEW(name), MAKEINTRESOURCEW(type));
  HGLOBAL loaded = found ? LoadResource(nullptr, found) : nullptr;
  const void* data = loaded ? LockResource(loaded) : nullptr;
  *size = data ? SizeofResource(nullptr, found) : 0;
  return data;
}

IconHandle LoadIcon(ModuleHandle instance, int id) {
  return reinterpret_cast<IconHandle>(LoadIconW(reinterpret_cast<HINSTANCE>(instance), MAKEINTRESOURCEW(id)));
}
IconHandle LoadSmallIcon(ModuleHandle instance, int id) {
  return reinterpret_cast<IconHandle>(LoadImageW(reinterpret_cast<HINSTANCE>(instance), MAKEINTRESOURCEW(id),
                                                 IMAGE_ICON, ::GetSystemMetrics(SM_CXSMICON),
                                                 ::GetSystemMetrics(SM_CYSMICON), LR_SHARED));
}
uint32_t GetModuleFileName(char16_t* buffer, uint32_t capacity) {
  return GetModuleFileNameW(nullptr, W(buffer), capacity);
}
uint16_t GetUserDefaultLangID() { return ::GetUserDefaultLangID(); }
uint32_t GetVersion() { return ::GetVersion(); }

namespace {
// Owns the split command line. The pointer array and its strings are one block from
// CommandLineToArgvW, so a single LocalFree releases everything; after a failed split the pointer
// is null, which LocalFree accepts.
struct Arguments {
  LPWSTR* argv = nullptr;
  int argc = 0;
  Arguments() { argv = CommandLineToArgvW(GetCommandLineW(), &argc); }
  ~Arguments() { LocalFree(argv); }
};
const Arguments& Args() {
  // Built on first use and kept until the program exits, so strings returned by GetArgument stay
  // valid and need no copy.
  static Arguments a;
  return a;
}
}  // namespace

int GetArgumentCount() { return Args().argv ? Args().argc : 0; }
const char16_t* GetArgument(int index) {
  // With three arguments, indexes 0 to 2 are valid and 3 gives null, as does any index after a
  // failed split. Index 0 is normally the program itself.
  if (!Args().argv || index < 0 || index >= Args().argc) return nullptr;
  return reinterpret_cast<const char16_t*>(Args().argv[index]);
}
bool SetCurrentDirectory(const char16_t* path) { return SetCurrentDirectoryW(W(path)) != FALSE; }

uint32_t GetFullPathName(const char16_t* path, char16_t* buffer, uint32_t capacity) {
  return GetFullPathNameW(W(path), capacity, W(buffer), nullptr);
}

// ---- monitors and system parameters ----
MonitorHandle MonitorFromRect(const Rect& rect, uint32_t flags) {
  return reinterpret_cast<MonitorHandle>(::MonitorFromRect(reinterpret_cast<const RECT*>(&rect), flags));
}
MonitorHandle MonitorFromWindow(WindowHandle window, uint32_t flags) {
  return reinterpret_cast<MonitorHandle>(::MonitorFromWindow(H(window), flags));
}
bool GetMonitorInfo(MonitorHandle monitor, MonitorInfo* info) {
  MONITORINFO mi{};
  // The system rejects the call unless the structure states its size.
  mi.cbSize = sizeof(mi);
  // On failure the caller's structure is left unchanged.
  if (!GetMonitorInfoW(reinterpret_cast<HMONITOR>(monitor), &mi)) return false;
  std::memcpy(&info->monitor, &mi.rcMonitor, sizeof(Rect));
  std::memcpy(&info->work, &mi.rcWork, sizeof(Rect));
  info->flags = mi.dwFlags;
  return true;
}
// Covers the primary monitor only; for the work area of another monitor use GetMonitorInfo.
bool GetWorkArea(Rect* area) { return SystemParametersInfoW(SPI_GETWORKAREA, 0, area, 0) != FALSE; }
int GetSystemMetrics(int index) { return ::GetSystemMetrics(index); }

// ---- GDI ----
DcHandle GetDC(WindowHandle window) { return reinterpret_cast<DcHandle>(::GetDC(H(window))); }
// Pairs with GetDC and needs the same window. A context from CreateCompatibleDC goes to DeleteDC
// instead.
int ReleaseDC(WindowHandle window, DcHandle dc) { return ::ReleaseDC(H(window), D(dc)); }
DcHandle CreateCompatibleDC(DcHandle dc) { return reinterpret_cast<DcHandle>(::CreateCompatibleDC(D(dc))); }
bool DeleteDC(DcHandle dc) { return ::DeleteDC(D(dc)) != FALSE; }
int GetDeviceCaps(DcHandle dc, int index) { return ::GetDeviceCaps(D(dc), index); }
bool GetIconTitleLogFont(LogFont* font) {
  return SystemParametersInfoW(SPI_GETICONTITLELOGFONT, sizeof(LOGFONTW), font, 0) != FALSE;
}
GdiHandle CreateFontIndirect(const LogFont& font) {
  LOGFONTW lf;
  std::memcpy(&lf, &font, sizeof(lf));
  return reinterpret_cast<GdiHandle>(CreateFontIndirectW(&lf));
}
GdiHandle GetStockObject(int index) { return reinterpret_cast<GdiHandle>(::GetStockObject(index)); }
bool GetFontLogFont(GdiHandle font, LogFont* out) {
  LOGFONTW lf;
  // GetObjectW returns the number of bytes stored. A font fills the whole 92-byte LOGFONTW, while
  // another kind of object such as a bitmap gives a different size and is refused before out is
  // written.
  if (GetObjectW(G(font), sizeof(lf), &lf) != sizeof(lf)) return false;
  std::memcpy(out, &lf, sizeof(lf));
  return true;
}
// Returns the object that was selected before. Callers should select it back before deleting their
// own, since a font or bitmap should not be deleted while a context still uses it.
GdiHandle SelectObject(DcHandle dc, GdiHandle object) {
  return reinterpret_cast<GdiHandle>(::SelectObject(D(dc), G(object)));
}
bool DeleteObject(GdiHandle object) { return ::DeleteObject(G(object)) != FALSE; }
bool GetTextExtentPoint32(DcHandle dc, const char16_t* text, int length, Size* size) {
  return GetTextExtentPoint32W(D(dc), W(text), length, reinterpret_cast<SIZE*>(size)) != FALSE;
}
bool GetTextMetrics(DcHandle dc, TextMetrics* metrics) {
  // The values below are assigned by position, so their order must follow the field order of
  // TextMetrics.
  TEXTMETRICW tm;
  if (!GetTextMetricsW(D(dc), &tm)) return false;
  *metrics = TextMetrics{tm.tmHeight,          tm.tmAscent,          tm.tmDescent,
                         tm.tmInternalLeading, tm.tmExternalLeading, tm.tmAveCharWidth};
  return true;
}
uint32_t SetTextColor(DcHandle dc, uint32_t colour) { return ::SetTextColor(D(dc), colour); }
int SetBkMode(DcHandle dc, int mode) { return ::SetBkMode(D(dc), mode); }
// With DT_CALCRECT in format nothing is drawn and the rectangle is resized to fit the text, which
// is why rect is not const.
int DrawText(DcHandle dc, const char16_t* text, int length, Rect* rect, uint32_t format) {
  return DrawTextW(D(dc), W(text), length, reinterpret_cast<RECT*>(rect), format);
}
uint32_t GetSysColor(int index) { return ::GetSysColor(index); }
GdiHandle CreateDibSection(DcHandle dc, const BitmapInfoHeader& header, void** bits) {
  // Has room for the header and one colour entry, which stays zero, so this suits bitmap formats
  // without a palette. The pixel memory returned through bits belongs to the bitmap and disappears
  // with DeleteObject.
  BITMAPINFO bmi{};
  std::memcpy(&bmi.bmiHeader, &header, sizeof(bmi.bmiHeader));
  return reinterpret_cast<GdiHandle>(CreateDIBSection(D(dc), &bmi, DIB_RGB_COLORS, bits, nullptr, 0));
}
// GDI may queue drawing calls. Before reading or writing the pixels of a DIB section directly,
// this must run, or earlier drawing may not have reached the memory yet.
bool GdiFlush() { return ::GdiFlush() != FALSE; }
bool BitBlt(DcHandle dst, int x, int y, int width, int height, DcHandle src, int srcX, int srcY,
            uint32_t rop) {
  return ::BitBlt(D(dst), x, y, width, height, D(src), srcX, srcY, rop) != FALSE;
}
DcHandle BeginPaint(WindowHandle window, PaintInfo* info) {
  // Constructs the Win32 structure in the caller's own buffer, so there is no allocation to free.
  // The same PaintInfo must later go to EndPaint, which needs the state the system stored here.
  PAINTSTRUCT* ps = new (info->platform) PAINTSTRUCT;
  HDC dc = ::BeginPaint(H(window), ps);
  info->dc = reinterpret_cast<DcHandle>(dc);
  std::memcpy(&info->paint, &ps->rcPaint, sizeof(Rect));
  return info->dc;
}
bool EndPaint(WindowHandle window, const PaintInfo* info) {
  return ::EndPaint(H(window), reinterpret_cast<const PAINTSTRUCT*>(info->platform)) != FALSE;
}

// ---- global memory ----
MemoryHandle GlobalAlloc(uint32_t flags, size_t bytes) {
  return reinterpret_cast<MemoryHandle>(::GlobalAlloc(flags, bytes));
}
void* GlobalLock(MemoryHandle memory) { return ::GlobalLock(reinterpret_cast<HGLOBAL>(memory)); }
bool GlobalUnlock(MemoryHandle memory) {
  // GlobalUnlock gives FALSE both when the lock count reached 0 and on failure.
  ::SetLastError(NO_ERROR);
  // The last unlock therefore counts as success: going from two locks to one returns TRUE
  // directly, while going from one to none returns FALSE with the error still NO_ERROR. A real
  // failure sets another code and gives false.
  return ::GlobalUnlock(reinterpret_cast<HGLOBAL>(memory)) || ::GetLastError() == NO_ERROR;
}
MemoryHandle GlobalFree(MemoryHandle memory) {
  // The result is reversed compared with most calls here: null means the memory was freed, and the
  // original handle comes back on failure.
  return reinterpret_cast<MemoryHandle>(::GlobalFree(reinterpret_cast<HGLOBAL>(memory)));
}

// ---- libraries ----
uint32_t GetSystemDirectory(char16_t* buffer, uint32_t capacity) {
  // If the buffer is too small, the result is the size needed including the terminator, so a value
  // of capacity or more means no usable path. This differs from GetModuleFileName, which cuts the
  // path. GetWindowsDirectory behaves in the same way.
  return GetSystemDirectoryW(W(buffer), capacity);
}
uint32_t GetWindowsDirectory(char16_t* buffer, uint32_t capacity) {
  return GetWindowsDirectoryW(W(buffer), capacity);
}
ModuleHandle LoadLibrary(const char16_t* path) {
  return reinterpret_cast<ModuleHandle>(LoadLibraryW(W(path)));
}
bool FreeLibrary(ModuleHandle module) { return ::FreeLibrary(reinterpret_cast<HMODULE>(module)) != FALSE; }

// ---- shell ----
namespace {
// Carries the portable callback and its data through the single pointer that the folder picker
// hands back to BrowseProc.
struct BrowseThunk {
  BrowseCallback callback;
  LParam data;
};
int CALLBACK BrowseProc(HWND hwnd, UINT message, LPARAM lParam, LPARAM data) {
  const BrowseThunk* t = reinterpret_cast<const BrowseThunk*>(data);
  return t->callback ? t->callback(Z(hwnd), message, lParam, t->data) : 0;
}
}  // namespace

ItemList ShellBrowseForFolder(const BrowseInfo& info) {
  // May live on the stack because SHBrowseForFolderW returns only after the picker has closed, so
  // BrowseProc does not run later than this function.
  BrowseThunk thunk{info.callback, info.data};
  BROWSEINFOW bi{};
  bi.hwndOwner = H(info.owner);
  bi.pidlRoot = reinterpret_cast<PCIDLIST_ABSOLUTE>(info.root);
  // The system writes the chosen name here without being told a size, so the buffer must hold at
  // least MAX_PATH characters.
  bi.pszDisplayName = W(info.displayName);
  bi.lpszTitle = W(info.title);
  bi.ulFlags = info.flags;
  bi.lpfn = info.callback ? &BrowseProc : nullptr;
  bi.lParam = reinterpret_cast<LPARAM>(&thunk);
  // Null means the user cancelled. Any other result belongs to the caller, who passes it to
  // ShellGetPathFromIdList and then to ShellFreeIdList.
  return reinterpret_cast<ItemList>(SHBrowseForFolderW(&bi));
}
bool ShellGetPathFromIdList(ItemList item, char16_t* buffer) {
  // No size is passed, so buffer needs at least MAX_PATH characters. The call fails for items that
  // are not part of the file system, such as some virtual folders.
  return SHGetPathFromIDListW(reinterpret_cast<PCIDLIST_ABSOLUTE>(item), W(buffer)) != FALSE;
}
void ShellFreeIdList(ItemList item) { CoTaskMemFree(item); }
intptr_t ShellExecute(WindowHandle window, const char16_t* verb, const char16_t* file,
                      const char16_t* parameters, const char16_t* directory, int show) {
  // The value is a status and not a real handle: above 32 means success, and lower values are
  // error codes.
  return reinterpret_cast<intptr_t>(
      ShellExecuteW(H(window), W(verb), W(file), W(parameters), W(directory), show));
}

// ---- processes ----
bool CreateProcess(const char16_t* application, char16_t* commandLine, bool inheritHandles, uint32_t flags,
                   const char16_t* currentDirectory, ProcessInformation* info) {
  STARTUPINFOW si{};
  si.cb = sizeof(si);  // 68 bytes in a 32-bit process
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(W(application), W(commandLine), nullptr, nullptr, inheritHandles, flags, nullptr,
                      W(currentDirectory), &si, &pi)) {
    return false;
  }
  info->process = reinterpret_cast<KernelHandle>(pi.hProcess);
  info->thread = reinterpret_cast<KernelHandle>(pi.hThread);
  info->processId = pi.dwProcessId;
  info->threadId = pi.dwThreadId;
  return true;
}
bool CloseHandle(KernelHandle handle) { return ::CloseHandle(reinterpret_cast<HANDLE>(handle)) != FALSE; }
bool WaitForProcess(KernelHandle process, uint32_t* exitCode) {
  HANDLE h = reinterpret_cast<HANDLE>(process);
  DWORD code = 0;
  if (WaitForSingleObject(h, INFINITE) != WAIT_OBJECT_0 || !GetExitCodeProcess(h, &code)) return false;
  *exitCode = code;
  return true;
}

// ---- COM and the taskbar list ----
ComResult ComInitialize() { return CoInitialize(nullptr); }
// Balances a successful ComInitialize on the same thread, including one that reported S_FALSE
// because COM was already initialised. Taskbar lists have to be released before this.
void ComUninitialize() { CoUninitialize(); }

namespace {
// {56FDF344-FD6D-11D0-958A-006097C9A090}
const CLSID kClsidTaskbarList = {
    0x56FDF344, 0xFD6D, 0x11D0, {0x95, 0x8A, 0x00, 0x60, 0x97, 0xC9, 0xA0, 0x90}};
// {EA1AFB91-9E28-4B86-90E9-9E9F8A5EEFAF}
const IID kIidTaskbarList3 = {0xEA1AFB91, 0x9E28, 0x4B86, {0x90, 0xE9, 0x9E, 0x9F, 0x8A, 0x5E, 0xEF, 0xAF}};

// Puts the portable interface in front of the system's taskbar object and holds exactly one
// reference to it.
class ShellTaskbarList final : public TaskbarList {
 public:
  // Takes over the caller's reference without adding one, so after construction the creator must
  // not release the list itself.
  explicit ShellTaskbarList(ITaskbarList3* list) : list_(list) {}
  ComResult SetProgressState(WindowHandle window, uint32_t flags) override {
    return list_->SetProgressState(H(window), static_cast<TBPFLAG>(flags));
  }
  ComResult SetProgressValue(WindowHandle window, uint64_t completed, uint64_t total) override {
    return list_->SetProgressValue(H(window), completed, total);
  }
  // Drops the COM reference and then the wrapper. There is no count on the wrapper, so a single
  // call ends it and the pointer is invalid afterwards.
  void Release() override {
    list_->Release();
    delete this;
  }

 private:
  // Private, so that code outside cannot delete the wrapper directly and leave the COM reference
  // behind.
  ~ShellTaskbarList() override = default;
  ITaskbarList3* list_;
};
}  // namespace

// Returns a wrapper the caller ends with Release. Each failure path leaves the output null and
// gives back any reference already obtained. COM must be initialised on the calling thread first.
ComResult CreateTaskbarList(uint32_t classContext, TaskbarList** out) {
  *out = nullptr;
  ITaskbarList3* list = nullptr;
  HRESULT hr = CoCreateInstance(kClsidTaskbarList, nullptr, classContext, kIidTaskbarList3,
                                reinterpret_cast<void**>(&list));
  if (FAILED(hr)) return hr;
  // The taskbar list wants HrInit before its first use.
  hr = list->HrInit();
  if (FAILED(hr)) {
    list->Release();
    return hr;
  }
  *out = new (std::nothrow) ShellTaskbarList(list);
  // The wrapper did not come into being, so nobody has taken over the reference and it is released
  // here.
  if (!*out) {
    list->Release();
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

}  // namespace zui
