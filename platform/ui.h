// ui.h - the window layer the front end is written against
//
// Dialogs and controls, messages, timers, message boxes, GDI text and bitmaps,
// monitors, the rich-edit control's messages, the shell's folder picker and
// execution, process start, the taskbar list and COM. Every operation is shaped
// after the Win32 call it stands for and takes the same message numbers, flag
// values and structure layouts, so code above reads like the behaviour it
// implements. Two implementations exist, chosen at link time:
//   platform/win32/ui_win32.cpp      thin forwarding to Win32 (library tvx_ui_win32)
//   platform/testing/ui_double*.cpp  a scripted test double (library tvx_ui_double)
//
// Conventions:
//  - Handles are opaque pointers; null means "none". Text is NUL-terminated
//    UTF-16 (char16_t).
//  - Structures passed through a message's lParam (CharRange, CharFormat,
//    LinkNotify ...) have the layout of the Win32 structure they are named
//    after; the Win32 implementation checks this at compile time.
//  - Everything runs on the one user-interface thread. Nothing here throws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace zui {

// ---- handles ------------------------------------------------------------------------------
struct WindowObject;
struct GdiObject;  // fonts and bitmaps
struct DcObject;
struct MonitorObject;
struct ModuleObject;  // the program's instance and loaded libraries
struct IconObject;
struct MemoryObject;    // movable global memory
struct ItemListObject;  // a shell item identifier list
struct KernelObject;    // process and thread handles

using WindowHandle = WindowObject*;
using GdiHandle = GdiObject*;
using DcHandle = DcObject*;
using MonitorHandle = MonitorObject*;
using ModuleHandle = ModuleObject*;
using IconHandle = IconObject*;
using MemoryHandle = MemoryObject*;
using ItemList = ItemListObject*;
using KernelHandle = KernelObject*;

using WParam = uintptr_t;
using LParam = intptr_t;
using LResult = intptr_t;

struct Point {
  int32_t x, y;
};
struct Rect {
  int32_t left, top, right, bottom;
};
struct Size {
  int32_t cx, cy;
};

struct Message {  // MSG
  WindowHandle window;
  uint32_t message;
  WParam wParam;
  LParam lParam;
  uint32_t time;
  Point pt;
};

inline uint16_t LowWord(uintptr_t v) { return static_cast<uint16_t>(v & 0xFFFF); }
inline uint16_t HighWord(uintptr_t v) { return static_cast<uint16_t>((v >> 16) & 0xFFFF); }
inline WParam MakeWParam(uint16_t low, uint16_t high) {
  return static_cast<WParam>(low) | (static_cast<WParam>(high) << 16);
}
// RGB(r, g, b) as a COLORREF: 0x00BBGGRR.
inline uint32_t Rgb(uint8_t r, uint8_t g, uint8_t b) {
  return r | (g << 8) | (static_cast<uint32_t>(b) << 16);
}

// ---- messages (values of the Win32 constants) ----------------------------------------------
enum : uint32_t {
  kWmNull = 0x0000,
  kWmDestroy = 0x0002,
  kWmSetFocus = 0x0007,
  kWmKillFocus = 0x0008,
  kWmSetText = 0x000C,
  kWmGetText = 0x000D,
  kWmGetTextLength = 0x000E,
  kWmPaint = 0x000F,
  kWmClose = 0x0010,
  kWmQuit = 0x0012,
  kWmCancelMode = 0x001F,
  kWmSetFont = 0x0030,
  kWmGetFont = 0x0031,
  kWmNotify = 0x004E,
  kWmSetIcon = 0x0080,
  kWmNcDestroy = 0x0082,
  kWmNcHitTest = 0x0084,
  kWmKeyDown = 0x0100,
  kWmKeyUp = 0x0101,
  kWmChar = 0x0102,
  kWmInitDialog = 0x0110,
  kWmCommand = 0x0111,
  kWmSysCommand = 0x0112,
  kWmTimer = 0x0113,
  kWmMouseMove = 0x0200,
  kWmLButtonDown = 0x0201,
  kWmLButtonUp = 0x0202,
  kWmUser = 0x0400,
};
enum : uint32_t {  // dialog manager
  kDmGetDefId = kWmUser + 0,
  kDmSetDefId = kWmUser + 1,
  kDcHasDefId = 0x534B,  // high word of a DM_GETDEFID result that names a default button
};
enum : uint32_t {  // buttons
  kBmGetCheck = 0x00F0,
  kBmSetCheck = 0x00F1,
  kBmClick = 0x00F5,
  kBstUnchecked = 0,
  kBstChecked = 1,
  kBnClicked = 0,
};
enum : uint32_t {  // edit and rich-edit controls
  kEmGetSel = 0x00B0,
  kEmSetSel = 0x00B1,
  kEmReplaceSel = 0x00C2,
  kEmSetPasswordChar = 0x00CC,
  kEmSetReadOnly = 0x00CF,
  kEmGetPasswordChar = 0x00D2,
  kEmExGetSel = kWmUser + 52,
  kEmExSetSel = kWmUser + 55,
  kEmGetEventMask = kWmUser + 59,
  kEmGetSelText = kWmUser + 62,
  kEmHideSelection = kWmUser + 63,
  kEmSetCharFormat = kWmUser + 68,
  kEmSetEventMask = kWmUser + 69,
  kEmAutoUrlDetect = kWmUser + 91,
  kEnChange = 0x0300,  // WM_COMMAND from an edit whose text changed
  kEnLink = 0x070B,
  kEnmLink = 0x04000000,
  kScfSelection = 0x0001,
  kCfmBold = 0x00000001,
  kCfmColor = 0x40000000,
};
enum : uint32_t {  // progress bar
  kPbmSetPos = kWmUser + 2,
  kPbmSetRange32 = kWmUser + 6,
  kPbmGetPos = kWmUser + 8,
  kPbmSetBarColor = kWmUser + 9,
  kPbmSetBkColor = 0x2001,  // CCM_SETBKCOLOR
  kPbsSmooth = 0x01,
};
enum : uint32_t {  // folder picker messages and callback notifications
  kBffmInitialized = 1,
  kBffmSelChanged = 2,
  kBffmSetSelection = kWmUser + 103,   // BFFM_SETSELECTIONW
  kBffmSetStatusText = kWmUser + 104,  // BFFM_SETSTATUSTEXTW
  kBifReturnOnlyFsDirs = 0x0001,
  kBifStatusText = 0x0004,
  kBifNewDialogStyle = 0x0040,
};
enum : uint32_t {  // WM_SETICON
  kIconSmall = 0,
  kIconBig = 1,
};
enum : LResult {  // WM_NCHITTEST results
  kHtClient = 1,
  kHtCaption = 2,
};

// ---- window styles -------------------------------------------------------------------------
enum : uint32_t {
  kWsPopup = 0x80000000u,
  kWsChild = 0x40000000u,
  kWsMinimize = 0x20000000u,
  kWsVisible = 0x10000000u,
  kWsDisabled = 0x08000000u,
  kWsCaption = 0x00C00000u,
  kWsBorder = 0x00800000u,
  kWsDlgFrame = 0x00400000u,
  kWsVScroll = 0x00200000u,
  kWsSysMenu = 0x00080000u,
  kWsThickFrame = 0x00040000u,
  kWsGroup = 0x00020000u,
  kWsTabStop = 0x00010000u,
  kDsFixedSys = 0x0008,
  kDsSetFont = 0x0040,
  kDsModalFrame = 0x0080,
  kEsMultiline = 0x0004,
  kEsPassword = 0x0020,
  kEsAutoHScroll = 0x0080,
  kEsNoHideSel = 0x0100,
  kEsReadOnly = 0x0800,
  kBsPushButton = 0x0000,
  kBsDefPushButton = 0x0001,
  kBsAutoCheckBox = 0x0003,
  kBsGroupBox = 0x0007,
  kBsTypeMask = 0x000F,
  kSsEtchedHorz = 0x0010,
  kSsCenterImage = 0x0200,
  kSsWordEllipsis = 0xC000,
  kWsExNoParentNotify = 0x0004,
  kWsExClientEdge = 0x0200,
  kWsExStaticEdge = 0x00020000,
};
enum : int {  // GetWindowLong indexes
  kGwlStyle = -16,
  kGwlExStyle = -20,
};
enum : uint32_t {  // GetWindow
  kGwOwner = 4,
};
enum : int {  // ShowWindow
  kSwHide = 0,
  kSwShow = 5,
};
enum : uint32_t {  // SetWindowPos
  kSwpNoSize = 0x0001,
  kSwpNoMove = 0x0002,
  kSwpNoZOrder = 0x0004,
  kSwpNoRedraw = 0x0008,
  kSwpNoActivate = 0x0010,
  kSwpShowWindow = 0x0040,
};

// ---- command identifiers, message box types and results --------------------------------------
enum : int {
  kIdOk = 1,
  kIdCancel = 2,
  kIdAbort = 3,
  kIdRetry = 4,
  kIdIgnore = 5,
  kIdYes = 6,
  kIdNo = 7,
  kIdContinue = 11,
};
enum : uint32_t {
  kMbOk = 0x00,
  kMbOkCancel = 0x01,
  kMbYesNo = 0x04,
  kMbIconWarning = 0x30,
  kMbIconInformation = 0x40,
  kMbTypeMask = 0x0F,
  kMbDefMask = 0xF00,
};

// ---- virtual keys ---------------------------------------------------------------------------
enum : uint32_t {
  kVkTab = 0x09,
  kVkReturn = 0x0D,
  kVkShift = 0x10,
  kVkEscape = 0x1B,
  kVkSpace = 0x20,
  kVkLeft = 0x25,
  kVkUp = 0x26,
  kVkRight = 0x27,
  kVkDown = 0x28,
  // Letters are their upper-case ASCII codes: 'A' = 0x41 ... 'Z' = 0x5A.
};

// ---- messages and the queue -------------------------------------------------------------------
// SendMessageW: the window's answer (for a dialog, the value its procedure
// stored with SetDialogResult, or its own result for WM_INITDIALOG).
LResult SendMessage(WindowHandle window, uint32_t message, WParam wParam, LParam lParam);
// PostMessageW: false when the message could not be queued.
bool PostMessage(WindowHandle window, uint32_t message, WParam wParam, LParam lParam);
void PostQuitMessage(int exitCode);
enum : uint32_t { kPmNoRemove = 0, kPmRemove = 1 };
// GetMessageW: waits; > 0 for a message, 0 for WM_QUIT, -1 on failure.
int GetMessage(Message* msg, WindowHandle filter, uint32_t first, uint32_t last);
// PeekMessageW: false when no message is waiting.
bool PeekMessage(Message* msg, WindowHandle filter, uint32_t first, uint32_t last, uint32_t remove);
bool TranslateMessage(const Message* msg);
LResult DispatchMessage(const Message* msg);
// IsDialogMessageW: true when the dialog's keyboard interface took the message.
bool IsDialogMessage(WindowHandle dialog, Message* msg);
// RegisterWindowMessageW: a message number unique to the name, 0 on failure.
uint32_t RegisterWindowMessage(const char16_t* name);

// ---- timers ----------------------------------------------------------------------------------------
// SetTimer without a timer procedure: WM_TIMER with wParam id reaches the
// window through the queue. 0 on failure.
uintptr_t SetTimer(WindowHandle window, uintptr_t id, uint32_t ms);
bool KillTimer(WindowHandle window, uintptr_t id);
// GetTickCount: milliseconds since the system started, wrapping at 2^32.
uint32_t GetTickCount();

// ---- windows and controls ----------------------------------------------------------------------------
// CreateWindowExW: id is the control identifier of a child window. Null on failure.
WindowHandle CreateWindowEx(uint32_t exStyle, const char16_t* className, const char16_t* name, uint32_t style,
                            int x, int y, int width, int height, WindowHandle parent, intptr_t id,
                            ModuleHandle instance);
bool DestroyWindow(WindowHandle window);
bool IsWindow(WindowHandle window);
WindowHandle GetDlgItem(WindowHandle dialog, int id);
bool SetDlgItemText(WindowHandle dialog, int id, const char16_t* text);
bool SetWindowText(WindowHandle window, const char16_t* text);
// GetWindowTextW: copies at most capacity - 1 characters and a NUL; returns the
// number copied.
int GetWindowText(WindowHandle window, char16_t* buffer, int capacity);
int GetWindowTextLength(WindowHandle window);
// SetWindowTheme with names of no theme class: the control draws without
// visual styles, in the colours it is given.
void RemoveWindowTheme(WindowHandle window);
// EnableWindowW: true when the window was disabled before.
bool EnableWindow(WindowHandle window, bool enable);
bool IsWindowEnabled(WindowHandle window);
// ShowWindow: true when the window was visible before.
bool ShowWindow(WindowHandle window, int command);
bool IsWindowVisible(WindowHandle window);
bool IsIconic(WindowHandle window);
uint32_t GetWindowLong(WindowHandle window, int index);
// SetWindowLongW: the previous value.
uint32_t SetWindowLong(WindowHandle window, int index, uint32_t value);
// The window's rectangle in screen coordinates.
bool GetWindowRect(WindowHandle window, Rect* rect);
// The client area: left and top are 0.
bool GetClientRect(WindowHandle window, Rect* rect);
bool ScreenToClient(WindowHandle window, Point* pt);
// MoveWindow: a child's position is in its parent's client coordinates.
bool MoveWindow(WindowHandle window, int x, int y, int width, int height, bool repaint);
bool SetWindowPos(WindowHandle window, WindowHandle insertAfter, int x, int y, int cx, int cy,
                  uint32_t flags);
WindowHandle GetWindow(WindowHandle window, uint32_t command);
// SetFocus: the window that had the focus.
WindowHandle SetFocus(WindowHandle window);
WindowHandle GetFocus();
WindowHandle GetActiveWindow();
WindowHandle GetCapture();
// InvalidateRect: a null rectangle means the whole client area.
bool InvalidateRect(WindowHandle window, const Rect* rect, bool erase);

// ---- dialogs -----------------------------------------------------------------------------------------
// The dialog base: one object per dialog window, bound to the window when
// WM_INITDIALOG arrives and unbound after WM_NCDESTROY. The window system calls
// DialogProc, which by default hands every message to HandleMessage.
//
// HandleMessage gives nonzero when it handled the message and 0 to leave it to
// default dialog processing; a message whose answer is a value of its own
// (WM_NCHITTEST ...) stores that value with SetDialogResult. For WM_INITDIALOG,
// nonzero lets the system give the focus to the first tab stop.
class Dialog {
 public:
  explicit Dialog(int templateId = 0) : templateId_(templateId) {}
  Dialog(const Dialog&) = delete;
  Dialog& operator=(const Dialog&) = delete;

  // Virtual operations, in this slot order.
  virtual LResult HandleMessage(uint32_t message, WParam wParam, LParam lParam) = 0;
  virtual ~Dialog() = default;
  virtual LResult DialogProc(uint32_t message, WParam wParam, LParam lParam) {
    return HandleMessage(message, wParam, lParam);
  }
  // Called once after the window's last message (WM_NCDESTROY); does nothing.
  virtual void OnFinalMessage() {}

  // DialogBoxParamW(program instance, template, owner): runs the dialog modally
  // and gives the value passed to EndDialog, or -1 when the dialog could not be
  // created.
  intptr_t DoModal(WindowHandle owner);
  // CreateDialogIndirectParamW(program instance, in-memory DLGTEMPLATE, owner):
  // a modeless dialog; its window, or null when it could not be created. The
  // caller runs the messages and destroys the window.
  WindowHandle CreateIndirect(const void* dialogTemplate, WindowHandle owner);

  WindowHandle window() const { return window_; }
  int templateId() const { return templateId_; }

 protected:
  WindowHandle window_ = nullptr;

 private:
  friend struct DialogAccess;  // the implementation binds window_
  int templateId_;
};
bool EndDialog(WindowHandle dialog, intptr_t result);
// SetWindowLongPtrW(dialog, DWLP_MSGRESULT, value).
void SetDialogResult(WindowHandle dialog, LResult value);

// MessageBoxW, the system's own box: the button's result value, 0 on failure.
int MessageBox(WindowHandle owner, const char16_t* text, const char16_t* caption, uint32_t type);

// ---- program, instance and resources -------------------------------------------------------------------
// GetModuleHandleW(null).
ModuleHandle GetModuleInstance();
// The bytes of the program's own resource of this type and number
// (FindResourceW, LoadResource, LockResource, SizeofResource): valid as
// long as the program runs; null (and *size 0) when it has none.
const void* LoadOwnResource(uint16_t type, uint16_t name, uint32_t* size);
// LoadIconW(instance, MAKEINTRESOURCE(id)); null when there is no such icon.
IconHandle LoadIcon(ModuleHandle instance, int id);
// LoadImageW(instance, MAKEINTRESOURCE(id), IMAGE_ICON, SM_CXSMICON,
// SM_CYSMICON, LR_SHARED): the icon at the system's small-icon size, which
// grows with the DPI; null when there is no such icon.
IconHandle LoadSmallIcon(ModuleHandle instance, int id);
// GetModuleFileNameW(null, ...): characters copied; capacity when the buffer
// was too small (the text is cut, NUL-terminated); 0 on failure.
uint32_t GetModuleFileName(char16_t* buffer, uint32_t capacity);
uint16_t GetUserDefaultLangID();
// GetVersion: the major version in bits 0-7, the minor version in bits 8-15.
uint32_t GetVersion();
// The process's argument vector (CommandLineToArgvW of the command line);
// index 0 is the program. Null past the end.
int GetArgumentCount();
const char16_t* GetArgument(int index);
bool SetCurrentDirectory(const char16_t* path);
// GetFullPathNameW: the absolute form of `path` (relative to the current
// folder); the length copied (without the NUL), the capacity needed (NUL
// included) when the buffer is too small, 0 on failure.
uint32_t GetFullPathName(const char16_t* path, char16_t* buffer, uint32_t capacity);

// ---- monitors and system parameters ----------------------------------------------------------------------
enum : uint32_t { kMonitorDefaultToNull = 0, kMonitorDefaultToNearest = 2 };
struct MonitorInfo {
  Rect monitor;
  Rect work;
  uint32_t flags;
};
MonitorHandle MonitorFromRect(const Rect& rect, uint32_t flags);
MonitorHandle MonitorFromWindow(WindowHandle window, uint32_t flags);
bool GetMonitorInfo(MonitorHandle monitor, MonitorInfo* info);
// SystemParametersInfoW(SPI_GETWORKAREA): the primary monitor's work area.
bool GetWorkArea(Rect* area);
enum : int {
  kSmCyCaption = 4,
  kSmCxSizeFrame = 32,
  kSmCySizeFrame = 33,
};
int GetSystemMetrics(int index);

// ---- GDI: fonts, text, bitmaps, painting ------------------------------------------------------------------
struct LogFont {  // LOGFONTW
  int32_t height, width, escapement, orientation, weight;
  uint8_t italic, underline, strikeOut, charSet, outPrecision, clipPrecision, quality, pitchAndFamily;
  char16_t faceName[32];
};
static_assert(sizeof(LogFont) == 92, "LOGFONTW is 92 bytes");
struct TextMetrics {  // the TEXTMETRICW fields the front end reads
  int32_t height;
  int32_t ascent;
  int32_t descent;
  int32_t internalLeading;
  int32_t externalLeading;
  int32_t aveCharWidth;
};
struct BitmapInfoHeader {  // BITMAPINFOHEADER
  uint32_t size;
  int32_t width;
  int32_t height;  // negative: top-down rows
  uint16_t planes;
  uint16_t bitCount;
  uint32_t compression;
  uint32_t sizeImage;
  int32_t xPelsPerMeter;
  int32_t yPelsPerMeter;
  uint32_t clrUsed;
  uint32_t clrImportant;
};
static_assert(sizeof(BitmapInfoHeader) == 40, "BITMAPINFOHEADER is 40 bytes");
// BeginPaint's record; the platform keeps its own data in the rest.
struct PaintInfo {
  DcHandle dc;
  Rect paint;
  alignas(8) unsigned char platform[80];
};

enum : int {
  kLogPixelsX = 88,      // GetDeviceCaps: horizontal dots per inch
  kDefaultGuiFont = 17,  // GetStockObject
  kColorWindow = 5,      // GetSysColor
  kColorWindowText = 8,
  kBkTransparent = 1,  // SetBkMode
};
enum : uint32_t {
  kBiRgb = 0,
  kSrcCopy = 0x00CC0020,
  kDtVCenter = 0x0004,
  kDtExternalLeading = 0x0200,
  kDtNoPrefix = 0x0800,
  kDtEndEllipsis = 0x8000,
};

// GetDC: null window for the screen. Released with ReleaseDC.
DcHandle GetDC(WindowHandle window);
int ReleaseDC(WindowHandle window, DcHandle dc);
// CreateCompatibleDC: null dc for one compatible with the screen. Deleted with DeleteDC.
DcHandle CreateCompatibleDC(DcHandle dc);
bool DeleteDC(DcHandle dc);
int GetDeviceCaps(DcHandle dc, int index);
// SystemParametersInfoW(SPI_GETICONTITLELOGFONT).
bool GetIconTitleLogFont(LogFont* font);
GdiHandle CreateFontIndirect(const LogFont& font);
GdiHandle GetStockObject(int index);
// GetObjectW on a font.
bool GetFontLogFont(GdiHandle font, LogFont* out);
// SelectObject: the object selected before, null on failure.
GdiHandle SelectObject(DcHandle dc, GdiHandle object);
bool DeleteObject(GdiHandle object);
bool GetTextExtentPoint32(DcHandle dc, const char16_t* text, int length, Size* size);
bool GetTextMetrics(DcHandle dc, TextMetrics* metrics);
uint32_t SetTextColor(DcHandle dc, uint32_t colour);
int SetBkMode(DcHandle dc, int mode);
// DrawTextW: length -1 for a NUL-terminated text; the height of the text drawn.
int DrawText(DcHandle dc, const char16_t* text, int length, Rect* rect, uint32_t format);
uint32_t GetSysColor(int index);
// CreateDIBSection(dc, header, DIB_RGB_COLORS, bits): *bits receives the pixel
// memory, owned by the bitmap. Null on failure.
GdiHandle CreateDibSection(DcHandle dc, const BitmapInfoHeader& header, void** bits);
// GdiFlush: drawing queued by GDI reaches bitmap memory before it is touched.
bool GdiFlush();
bool BitBlt(DcHandle dst, int x, int y, int width, int height, DcHandle src, int srcX, int srcY,
            uint32_t rop);
DcHandle BeginPaint(WindowHandle window, PaintInfo* info);
bool EndPaint(WindowHandle window, const PaintInfo* info);

// ---- global memory
// ------------------------------------------------------------------------------------------
enum : uint32_t { kGmemZeroInit = 0x0040 };
MemoryHandle GlobalAlloc(uint32_t flags, size_t bytes);
void* GlobalLock(MemoryHandle memory);
bool GlobalUnlock(MemoryHandle memory);
// GlobalFree: null on success.
MemoryHandle GlobalFree(MemoryHandle memory);

// ---- libraries
// ---------------------------------------------------------------------------------------------
// GetSystemDirectoryW: the length copied (without the NUL); the capacity needed
// when the buffer is too small; 0 on failure.
uint32_t GetSystemDirectory(char16_t* buffer, uint32_t capacity);
// GetWindowsDirectoryW: the same contract.
uint32_t GetWindowsDirectory(char16_t* buffer, uint32_t capacity);
ModuleHandle LoadLibrary(const char16_t* path);
bool FreeLibrary(ModuleHandle module);

// ---- rich-edit structures
// ------------------------------------------------------------------------------------
struct CharRange {  // CHARRANGE
  int32_t cpMin;
  int32_t cpMax;
};
struct CharFormat {  // CHARFORMATW
  uint32_t size;
  uint32_t mask;
  uint32_t effects;
  int32_t height;
  int32_t offset;
  uint32_t textColor;
  uint8_t charSet;
  uint8_t pitchAndFamily;
  char16_t faceName[32];
};
static_assert(sizeof(CharFormat) == 92, "CHARFORMATW is 92 bytes");
struct NotifyHeader {  // NMHDR
  WindowHandle from;
  uintptr_t id;
  uint32_t code;
};
struct LinkNotify {  // ENLINK
  NotifyHeader header;
  uint32_t msg;
  WParam wParam;
  LParam lParam;
  CharRange range;
};

// ---- shell
// ----------------------------------------------------------------------------------------------------- The
// folder picker's callback (BFFCALLBACK): picker window, notification (kBffmInitialized, kBffmSelChanged with
// the selected item list in lParam), the caller's data. Gives 0.
using BrowseCallback = int (*)(WindowHandle picker, uint32_t message, LParam lParam, LParam data);
struct BrowseInfo {  // BROWSEINFOW
  WindowHandle owner;
  ItemList root;
  char16_t* displayName;
  const char16_t* title;
  uint32_t flags;
  BrowseCallback callback;
  LParam data;
};
// SHBrowseForFolderW: the chosen item, freed with ShellFreeIdList; null when cancelled.
ItemList ShellBrowseForFolder(const BrowseInfo& info);
// SHGetPathFromIDListW into a buffer of kMaxPath characters; false when the
// item has no file-system path.
constexpr int kMaxPath = 260;
bool ShellGetPathFromIdList(ItemList item, char16_t* buffer);
// CoTaskMemFree of an item list.
void ShellFreeIdList(ItemList item);
// ShellExecuteW: a value above 32 on success.
intptr_t ShellExecute(WindowHandle window, const char16_t* verb, const char16_t* file,
                      const char16_t* parameters, const char16_t* directory, int show);

// ---- processes
// --------------------------------------------------------------------------------------------------
struct ProcessInformation {  // PROCESS_INFORMATION
  KernelHandle process;
  KernelHandle thread;
  uint32_t processId;
  uint32_t threadId;
};
// CreateProcessW with no process or thread attributes, no environment block
// and a STARTUPINFOW whose fields are all 0 but its size. commandLine must be
// writable. False on failure (the error is in zos::GetLastError()).
bool CreateProcess(const char16_t* application, char16_t* commandLine, bool inheritHandles, uint32_t flags,
                   const char16_t* currentDirectory, ProcessInformation* info);
bool CloseHandle(KernelHandle handle);
// WaitForSingleObject(process, INFINITE), then GetExitCodeProcess: false
// when either fails.
bool WaitForProcess(KernelHandle process, uint32_t* exitCode);

// ---- COM and the taskbar list
// -------------------------------------------------------------------------------------- HRESULT values:
// negative means failure.
using ComResult = int32_t;
// CoInitialize(null) and CoUninitialize.
ComResult ComInitialize();
void ComUninitialize();

enum : uint32_t {  // TBPFLAG
  kTbpfNoProgress = 0,
  kTbpfIndeterminate = 0x1,
  kTbpfNormal = 0x2,
  kTbpfError = 0x4,
  kTbpfPaused = 0x8,
};
// The shell's ITaskbarList3, as far as the front end uses it. Released with
// Release(), which ends the object.
class TaskbarList {
 public:
  virtual ComResult SetProgressState(WindowHandle window, uint32_t flags) = 0;
  virtual ComResult SetProgressValue(WindowHandle window, uint64_t completed, uint64_t total) = 0;
  virtual void Release() = 0;

 protected:
  virtual ~TaskbarList() = default;
};
// CoCreateInstance(CLSID_TaskbarList, no outer object, classContext,
// IID_ITaskbarList3): *out is the list on success and null on failure.
ComResult CreateTaskbarList(uint32_t classContext, TaskbarList** out);

}  // namespace zui

// Entry point of a window program: the platform's wWinMain calls this and
// gives its result as the exit code.
int ZemGuiMain();
