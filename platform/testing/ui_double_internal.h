// ui_double_internal.h - the window-layer double's own pieces, shared by its files
//
// Not for tests: they use ui_double.h. The double is cut along its sections:
//   ui_double_objects.cpp   the object model: the state behind the handles,
//                           geometry, windows, fonts, dialog windows
//   ui_double_controls.cpp  the message machinery, the control procedures and
//                           waiting for the next message
//   ui_double_script.cpp    UiDouble, the scripting and inspection API
//   ui_double.cpp           the facade of platform/ui.h: messages, windows, dialogs
//   ui_double_system.cpp    monitors, GDI, global memory, libraries, shell, COM
#pragma once

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/os.h"
#include "platform/testing/ui_double.h"

// ---- the objects behind the handles ----------------------------------------------------------

struct zui::WindowObject {
  // Cleared instead of freeing the object, so a handle kept too long can still be tested with
  // Live.
  bool alive = true;
  // Compare it with lower-case literals only, as Type does with u"richedit20w".
  std::u16string className;  // lower case
  std::u16string text;
  // Disabled, read-only and password states are bits in here, not fields of their own. Code that
  // changes one must change the style.
  uint32_t style = 0;
  uint32_t exStyle = 0;
  int id = 0;
  // Null marks a top-level window; TopLevelWindows and FindTopLevel rely on that. An owned dialog
  // therefore keeps its owner in the separate field below and leaves this one null.
  WindowObject* parent = nullptr;
  WindowObject* owner = nullptr;
  Rect rect{};  // top-level: screen; child: the parent's client coordinates
  // Plain pointers that own nothing: State::windows holds the objects. An entry may be marked
  // gone, so readers such as Children skip those that are not alive.
  std::vector<WindowObject*> children;
  Dialog* dialog = nullptr;
  bool isDialog = false;
  bool dialogEnded = false;
  intptr_t dialogResult = 0;
  LResult msgResult = 0;
  int defId = 0;
  bool setFontTemplate = true;  // a dialog's base units follow its template font
  GdiObject* font = nullptr;
  // Index 1 is the kIconBig slot, index 0 serves every other value of which.
  IconObject* icons[2] = {nullptr, nullptr};
  bool dirty = false;
  int check = 0;
  // Masks the text only while the style also has kEsPassword; Displayed checks both.
  char16_t passwordChar = 0;
  int rangeMin = 0, rangeMax = 100, pos = 0;
  CharRange sel{0, 0};
  bool hideSelection = false;
  uint32_t eventMask = 0;
  bool autoUrl = false;
  std::vector<CharFormat> formats;
  bool picker = false;
};

// Fonts and bitmaps share this type because both travel as a GdiHandle. Check kind before using
// the size fields or bits, as Pixel does.
struct zui::GdiObject {
  enum Kind { kFont, kBitmap } kind = kFont;
  bool alive = true;
  bool stock = false;
  LogFont font{};
  // stride is the length of a row in bytes and can exceed width * 3 because rows are padded. With
  // a stride of 12, pixel (2, 1) starts at byte 12 + 6 = 18.
  int width = 0, height = 0, stride = 0;
  // Three bytes for each pixel in the order blue, green, red, with row 0 first, as Pixel reads
  // them.
  std::vector<uint8_t> bits;
};

struct zui::DcObject {
  bool alive = true;
  bool memory = false;
  WindowObject* window = nullptr;
  GdiObject* font = nullptr;
  GdiObject* bitmap = nullptr;
  uint32_t textColor = 0;
  int bkMode = 2;  // OPAQUE
};

struct zui::MonitorObject {
  zui::testing::MonitorSpec geometry;
};
struct zui::ModuleObject {
  std::u16string path;
  bool alive = true;
};
struct zui::IconObject {
  int id = 0;
};
struct zui::MemoryObject {
  std::vector<uint8_t> data;
  bool alive = true;
};
struct zui::ItemListObject {
  bool hasPath = false;
  std::u16string path;
  bool alive = true;
};
struct zui::KernelObject {
  bool alive = true;
};

namespace zui {

// Lets the double's free functions write a Dialog's window_ member, tying the C++ object to the
// window made for it.
struct DialogAccess {
  static void Bind(Dialog* d, WindowHandle w) { d->window_ = w; }
};

namespace testing {

class DoubleTaskbar;

// due is a moment on the virtual clock (State::now), not a time left, so moving the clock is
// enough to make a timer due.
struct Timer {
  WindowObject* window;
  uintptr_t id;
  uint32_t period;
  uint32_t due;
};

// The shift state travels with its message. A key pressed with shift and one pressed without can
// then wait in the queue together and each keep its own state.
struct Queued {
  Message msg;
  bool shift;
};

// Everything ResetUi throws away. A value that has to survive a reset must live outside it, as the
// registered messages and the dialog layouts do.
struct State {
  // the machine
  int dpi = 96;
  // Held by pointer, like the object lists further down, because an object's address is its handle
  // and a growing vector must not move it.
  std::vector<std::unique_ptr<MonitorObject>> monitors;
  bool monitorInfoFails = false;
  bool workAreaKnown = true;
  Rect workArea{0, 0, 1920, 1040};
  bool iconTitleFontFails = false;
  bool screenDc = true;
  std::map<int, uint32_t> sysColors{{kColorWindow, 0xFFFFFF}, {kColorWindowText, 0x000000}};
  bool globalAllocFails = false;
  bool dialogCreationFails = false;
  uint16_t langId = 0x0409;
  uint32_t version = 10;  // 10.0
  std::u16string moduleFileName = u"C:\\Program Files\\Torvanix\\setup.exe";
  std::map<uint32_t, std::vector<uint8_t>> ownResources;  // type << 16 | name
  std::vector<std::u16string> args{u"C:\\Program Files\\Torvanix\\setup.exe"};
  ComResult comInitResult = 0;
  bool comInitialized = false;
  bool systemDirKnown = true;
  std::u16string systemDir = u"C:\\windows\\system32";
  bool windowsDirKnown = true;
  std::u16string windowsDir = u"C:\\windows";
  std::vector<std::u16string> loadable{u"C:\\windows\\system32\\RichEd20.dll",
                                       u"C:\\windows\\system32\\RichEd32.dll"};
  ComResult taskbarResult = 0;
  WindowObject* capture = nullptr;
  std::u16string currentDirectory;

  // the clock and the queue
  uint32_t now = 10000;
  uint32_t idleBudget = 60000;
  uint32_t idleSpent = 0;
  bool exhausted = false;
  std::deque<Queued> queue;
  // Kept as a flag with its code, apart from the queue, so it is not an entry that TakeQueued
  // could find.
  bool quitPosted = false;
  int quitCode = 0;
  std::vector<Timer> timers;
  bool currentShift = false;

  // scripts
  std::deque<std::function<void()>> idle;
  std::deque<std::function<void()>> peekIdle;
  std::deque<int> messageBoxAnswers;
  struct PickerScript {
    std::vector<PickerSelection> selections;
    bool choose;
  };
  std::deque<PickerScript> pickers;
  std::deque<intptr_t> shellResults;
  // Whether the process starts, then the error code that goes with the outcome.
  std::deque<std::pair<bool, uint32_t>> processResults;
  // The exit code, then the action to run while the process is waited for, which may be empty.
  std::deque<std::pair<uint32_t, std::function<void()>>> processExits;
  PickerRecord lastPicker;

  // objects
  std::vector<std::unique_ptr<WindowObject>> windows;
  std::vector<std::unique_ptr<GdiObject>> gdi;
  std::vector<std::unique_ptr<DcObject>> dcs;
  std::vector<std::unique_ptr<ModuleObject>> modules;
  std::vector<std::unique_ptr<IconObject>> icons;
  std::vector<std::unique_ptr<MemoryObject>> memory;
  std::vector<std::unique_ptr<ItemListObject>> itemLists;
  std::vector<std::unique_ptr<KernelObject>> kernel;
  // Plain pointers: each object enters itself when constructed and leaves in Release, so this list
  // holds exactly the unreleased ones.
  std::vector<DoubleTaskbar*> taskbars;
  // A member of its own and not an entry of modules, so LiveLibraries does not count the program
  // itself.
  ModuleObject instance;
  // The two stock fonts stay out of the gdi list for the same reason: LiveGdiObjects should count
  // only what the program has to release.
  GdiObject guiFont;
  GdiObject systemFont;
  // May still point at a window that has been destroyed; check it with Live before use, as
  // PressKey does.
  WindowObject* focus = nullptr;
  WindowObject* active = nullptr;

  std::vector<Call> calls;
  std::vector<std::string> failures;
};

// Frame widths between a window's outer rectangle and its client area. By the metrics in
// ui_double.h, a captioned top-level window without a sizing frame has 3, 26, 3, 3 at 96 dpi, the
// top being 3 + 23.
struct Insets {
  int left, top, right, bottom;
};

// ---- the object model (ui_double_objects.cpp) ----
int MulDivRound(int n, int num, int den);
std::u16string Lower(const std::u16string& s);
std::u16string Str(const char16_t* s);
std::map<std::u16string, uint32_t>& Registered();
DialogLayoutTable& Layouts();
// Gives the pointer itself by reference, which lets ResetUi set it to null and have the next S()
// start afresh.
State*& StatePtr();
void InitState(State& s);
State& S();
// The caller fills in numbers and texts through the returned entry. Do that at once: calls is a
// vector, and its elements move when it grows.
Call& Rec(const char* op, WindowHandle w = nullptr, uint32_t m = 0, WParam wp = 0, LParam lp = 0);
void Fail(const std::string& what);
// Must accept null, since PressKey passes a focus, and Type a parent, that may not be there.
bool Live(const WindowObject* w);
int Scale(int n);
Insets InsetsOf(const WindowObject* w);
Rect Screen(const WindowObject* w);
Point ClientOrigin(const WindowObject* w);
Rect Client(const WindowObject* w);
bool IsAncestor(const WindowObject* a, const WindowObject* w);
bool VisibleChain(const WindowObject* w);
WindowObject* NewWindow(const std::u16string& cls, const std::u16string& text, uint32_t style,
                        uint32_t exStyle, WindowObject* parent, WindowObject* owner, int id);
void Destroy(WindowObject* w);
void Show(WindowObject* w, bool activate);
GdiObject* NewFont(const LogFont& lf);
int FontHeight(const GdiObject* f);
WindowObject* NewDialogWindow(uint32_t style, uint32_t exStyle, const std::u16string& title, bool setFont,
                              int x, int y, int cx, int cy, WindowObject* owner);
void InitDialog(WindowObject* w, Dialog* d);
bool SameText(const std::u16string& a, const std::u16string& b);

// ---- the message machinery and the control procedures (ui_double_controls.cpp) ----
void Post(WindowObject* w, uint32_t m, WParam wp, LParam lp, bool shift = false);
void SetFocusTo(WindowObject* w);
std::vector<WindowObject*> TabStops(WindowObject* dlg);
bool IsPushButton(const WindowObject* w);
void MoveDialogFocus(WindowObject* dlg, bool backwards);
WindowObject* ChildById(const WindowObject* parent, int id);
void ClickButton(WindowObject* b);
std::vector<CharRange> FindLinks(const std::u16string& t);
LResult CommonProc(WindowObject* w, uint32_t m, WParam wp, LParam lp);
LResult RichEditProc(WindowObject* w, uint32_t m, WParam wp, LParam lp);
LResult PickerProc(WindowObject* w, uint32_t m, WParam wp, LParam lp);
LResult ControlProc(WindowObject* w, uint32_t m, WParam wp, LParam lp);
LResult DefDialogProc(WindowObject* w, uint32_t m, WParam wp, LParam lp);
LResult Deliver(WindowObject* w, uint32_t m, WParam wp, LParam lp);
bool Matches(const Message& msg, WindowObject* filter, uint32_t first, uint32_t last);
bool TakeQueued(Message* out, WindowObject* filter, uint32_t first, uint32_t last, bool remove);
bool TakePaint(Message* out);
bool TakeTimer(Message* out);
void RunAction(std::deque<std::function<void()>>& q);
bool NextMessage(Message* out, WindowObject* filter, uint32_t first, uint32_t last, bool wait, bool remove);

template <typename T>
int CountAlive(const std::vector<std::unique_ptr<T>>& v) {
  int n = 0;
  // Released objects stay in their list with alive cleared, so the size of the list would count
  // too many.
  for (const auto& o : v) n += o->alive ? 1 : 0;
  return n;
}

// Lives like a COM object: made with new, ended only through Release. The constructor and Release
// keep State::taskbars in step, which LiveTaskbarLists and ResetUi depend on.
class DoubleTaskbar final : public TaskbarList {
 public:
  DoubleTaskbar() { S().taskbars.push_back(this); }
  ComResult SetProgressState(WindowHandle window, uint32_t flags) override {
    Rec("SetProgressState", window).numbers = {flags};
    return 0;
  }
  ComResult SetProgressValue(WindowHandle window, uint64_t completed, uint64_t total) override {
    Rec("SetProgressValue", window).numbers = {static_cast<int64_t>(completed), static_cast<int64_t>(total)};
    return 0;
  }
  void Release() override {
    Rec("ReleaseTaskbarList");
    auto& v = S().taskbars;
    // Leave the list before the delete, or ResetUi would later call Release on freed memory.
    v.erase(std::remove(v.begin(), v.end(), this), v.end());
    // There is no reference count, so the first Release ends the object; nothing may touch a
    // member after this.
    delete this;
  }

 private:
  // Private, so that no one can put the object on the stack or delete it past Release.
  ~DoubleTaskbar() override = default;
};

}  // namespace testing
}  // namespace zui
