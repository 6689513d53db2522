// ui_double_script.cpp - UiDouble: what a test sets up, does and reads back
#include "platform/testing/ui_double_internal.h"

namespace zui::testing {

// ---- UiDouble ----------------------------------------------------------------------------------

UiDouble& ResetUi() {
  // A reference to the shared pointer, null when no state has been made yet; then there is nothing
  // to retire.
  State*& s = StatePtr();
  if (s) {
    // Loops over a copy because Release erases the object from s->taskbars. It has to run while s
    // is still the current state, since Release finds the list through S().
    for (DoubleTaskbar* t : std::vector<DoubleTaskbar*>(s->taskbars)) t->Release();
    // Handles a test (or a process-wide holder such as the rich-edit library)
    // still has keep pointing at objects that are marked gone, so a late call
    // with one fails instead of touching freed memory.
    for (auto& o : s->windows) o->alive = false;
    for (auto& o : s->gdi) {
      o->alive = false;
      // Swapping with an empty vector gives the memory back, where clear() would keep the
      // capacity. The object itself is never freed, so its pixels would otherwise pile up with
      // every reset.
      std::vector<uint8_t>().swap(o->bits);
    }
    for (auto& o : s->dcs) o->alive = false;
    for (auto& o : s->modules) o->alive = false;
    for (auto& o : s->memory) {
      o->alive = false;
      std::vector<uint8_t>().swap(o->data);
    }
    for (auto& o : s->itemLists) o->alive = false;
    for (auto& o : s->kernel) o->alive = false;
    // Allocated and never deleted, so the retired states outlive even static objects that still
    // hold a handle when the program exits.
    static auto* graveyard = new std::vector<State*>;
    graveyard->push_back(s);
    // Clears the shared pointer, not a local copy, so the S() below has to build a new state.
    s = nullptr;
  }
  S();
  return Ui();
}

void UseDialogLayouts(const DialogLayoutTable& table) { Layouts() = table; }

// The object has no data of its own; its methods go to S() each time. A reference taken once
// therefore stays good across ResetUi and then shows the new state.
UiDouble& Ui() {
  static UiDouble d;
  return d;
}

// Changes the number only. Rectangles already stored in windows are not scaled again, so set it
// before the windows under test are made.
void UiDouble::SetDpi(int dpi) { S().dpi = dpi; }
void UiDouble::SetMonitors(const std::vector<MonitorSpec>& monitors) {
  // Frees the old monitor objects, so a monitor handle has to be fetched again after this call.
  S().monitors.clear();
  for (const MonitorSpec& m : monitors)
    S().monitors.push_back(std::make_unique<MonitorObject>(MonitorObject{m}));
  // The first monitor gives the system work area. An empty list leaves the area as it was, and an
  // earlier SetWorkArea(nullptr) stays in force, since workAreaKnown is not touched here.
  if (!monitors.empty()) S().workArea = monitors.front().work;
}
void UiDouble::SetMonitorInfoFails(bool fails) { S().monitorInfoFails = fails; }
// Null only marks the area unknown; the old rectangle is kept behind the flag.
void UiDouble::SetWorkArea(const Rect* area) {
  S().workAreaKnown = area != nullptr;
  if (area) S().workArea = *area;
}
void UiDouble::SetIconTitleFontFails(bool fails) { S().iconTitleFontFails = fails; }
void UiDouble::SetScreenDcAvailable(bool available) { S().screenDc = available; }
void UiDouble::SetSysColor(int index, uint32_t colour) { S().sysColors[index] = colour; }
void UiDouble::SetGlobalAllocFails(bool fails) { S().globalAllocFails = fails; }
void UiDouble::SetDialogCreationFails(bool fails) { S().dialogCreationFails = fails; }
void UiDouble::SetUserDefaultLangID(uint16_t id) { S().langId = id; }
void UiDouble::SetVersion(int major, int minor) {
  // Major version in the low byte, minor in the next, as GetVersion packs them: 6.1 becomes
  // 0x0106. Both are cut to 8 bits.
  S().version = static_cast<uint32_t>(major & 0xFF) | (static_cast<uint32_t>(minor & 0xFF) << 8);
}
void UiDouble::SetModuleFileName(const std::u16string& path) { S().moduleFileName = path; }
void UiDouble::SetOwnResource(uint16_t type, uint16_t name, const std::vector<uint8_t>& bytes) {
  // Type 10 with name 1 gets the key 0x000A0001. Setting the same pair again replaces the bytes.
  S().ownResources[(static_cast<uint32_t>(type) << 16) | name] = bytes;
}
void UiDouble::SetArguments(const std::vector<std::u16string>& args) { S().args = args; }
void UiDouble::SetComInitializeResult(ComResult result) { S().comInitResult = result; }
void UiDouble::SetSystemDirectory(const char16_t* path) {
  // The flag carries the failure, not the text, so an empty path remains an answer different from
  // null.
  S().systemDirKnown = path != nullptr;
  S().systemDir = Str(path);
}
void UiDouble::SetWindowsDirectory(const char16_t* path) {
  S().windowsDirKnown = path != nullptr;
  S().windowsDir = Str(path);
}
// Replaces the whole list, so the two default rich-edit libraries are gone unless paths names
// them.
void UiDouble::SetLoadableLibraries(const std::vector<std::u16string>& paths) { S().loadable = paths; }
void UiDouble::SetTaskbarCreateResult(ComResult result) { S().taskbarResult = result; }
void UiDouble::SetCapture(WindowHandle window) { S().capture = window; }

uint32_t UiDouble::Now() const { return S().now; }
void UiDouble::SetClock(uint32_t ms) { S().now = ms; }
// Moves the clock and nothing else. A timer that becomes due is delivered when the program next
// asks for a message. The sum wraps at 32 bits, like the system tick count.
void UiDouble::Advance(uint32_t ms) { S().now += ms; }
void UiDouble::SetIdleBudget(uint32_t ms) { S().idleBudget = ms; }

void UiDouble::OnIdle(std::function<void()> action) { S().idle.push_back(std::move(action)); }
void UiDouble::OnIdleFirst(std::function<void()> action) { S().idle.push_front(std::move(action)); }
void UiDouble::OnPeekIdle(std::function<void()> action) { S().peekIdle.push_back(std::move(action)); }
void UiDouble::AnswerMessageBox(int result) { S().messageBoxAnswers.push_back(result); }
void UiDouble::ScriptFolderPicker(const std::vector<PickerSelection>& selections, bool choose) {
  S().pickers.push_back({selections, choose});
}
void UiDouble::ScriptShellExecute(intptr_t result) { S().shellResults.push_back(result); }
void UiDouble::ScriptCreateProcess(bool starts, uint32_t error) {
  S().processResults.push_back({starts, error});
}

void UiDouble::ScriptProcessExit(uint32_t code, std::function<void()> meanwhile) {
  S().processExits.push_back({code, std::move(meanwhile)});
}

// Checks the control now but only queues the messages; the button acts when the program's message
// loop takes them. State that changes in between is not checked again here.
void UiDouble::Click(WindowHandle control) {
  if (!Live(control)) {
    Fail("click on a window that does not exist");
    return;
  }
  // Walks up to the top-level window because a disabled dialog does not mark its children. An
  // enabled button in a dialog that is blocked by a modal one is refused through its parent's
  // style.
  for (const WindowObject* w = control; w; w = w->parent) {
    if (w->style & kWsDisabled) {
      Fail("click on a disabled window");
      return;
    }
  }
  // Comes after the disabled check, so a control that is both disabled and hidden records just the
  // first failure.
  if (!VisibleChain(control)) {
    Fail("click on a hidden window");
    return;
  }
  // wParam 1 is MK_LBUTTON, the button held down; on release it is 0.
  Post(control, kWmLButtonDown, 1, 0);
  Post(control, kWmLButtonUp, 0, 0);
}

void UiDouble::PressKey(uint32_t vk, bool shift) {
  // Both pointers can outlive their window, so each is tested with Live and not just for null.
  WindowObject* target = Live(S().focus) ? S().focus : (Live(S().active) ? S().active : nullptr);
  if (!target) {
    Fail("key press with no window to take it");
    return;
  }
  // An lParam of 1 is a repeat count of one.
  Post(target, kWmKeyDown, vk, 1, shift);
  // The same count with bits 30 and 31 set: the key was down before and is now being released, as
  // Windows reports it. No WM_CHAR is posted; text goes through Type.
  Post(target, kWmKeyUp, vk, static_cast<LParam>(0xC0000001u), shift);
}

// Works at once and not through the queue: the parent's EN_CHANGE handler has run by the time this
// returns. It sends one notification for the whole text, not one per character.
void UiDouble::Type(WindowHandle edit, const std::u16string& text) {
  if (!Live(edit)) {
    Fail("typing into a window that does not exist");
    return;
  }
  // Returns without recording a failure, unlike a click on a disabled window, so a test can type
  // here and check that the text stayed.
  if (edit->style & (kEsReadOnly | kWsDisabled)) return;
  // Set before the parent is told, so a handler that reads the control back sees the new text.
  edit->text = text;
  // Leaves an empty selection behind the last character, as typing does: "abc" gives {3, 3}.
  if (edit->className == u"richedit20w")
    edit->sel = {static_cast<int32_t>(text.size()), static_cast<int32_t>(text.size())};
  // As a user's typing does, the change is told to the parent.
  if (Live(edit->parent))
    Deliver(edit->parent, kWmCommand, MakeWParam(static_cast<uint16_t>(edit->id), kEnChange),
            reinterpret_cast<LParam>(edit));
}

void UiDouble::Close(WindowHandle window) {
  if (!Live(window)) {
    Fail("close of a window that does not exist");
    return;
  }
  // Ignored without a failure, so a test may try to close a window that a modal dialog has
  // disabled.
  if (window->style & kWsDisabled) return;
  // Only queued: the window still exists on return and decides for itself when it handles
  // WM_CLOSE.
  Post(window, kWmClose, 0, 0);
}

void UiDouble::ClickLink(WindowHandle richEdit, int32_t position) {
  if (!Live(richEdit)) {
    Fail("link click on a window that does not exist");
    return;
  }
  // lParam carries the character position where Windows would have mouse coordinates. The position
  // is not compared with the detected links here; take it from a range that Links returns.
  Post(richEdit, kWmMouseMove, 0, position);
  Post(richEdit, kWmLButtonDown, 1, position);
  Post(richEdit, kWmLButtonUp, 0, position);
}

std::vector<WindowHandle> UiDouble::TopLevelWindows() const {
  std::vector<WindowHandle> r;
  for (auto& w : S().windows) {
    if (w->alive && !w->parent) r.push_back(w.get());
  }
  return r;
}
WindowHandle UiDouble::FindTopLevel(const std::u16string& title) const {
  for (auto& w : S().windows) {
    // The title must match exactly, and with two windows of the same title the earlier one in the
    // list is returned.
    if (w->alive && !w->parent && w->text == title) return w.get();
  }
  return nullptr;
}
std::vector<WindowHandle> UiDouble::Children(WindowHandle parent) const {
  std::vector<WindowHandle> r;
  if (!parent) return r;
  // Direct children only; call it again on a child to go deeper.
  for (WindowObject* c : parent->children) {
    if (c->alive) r.push_back(c);
  }
  return r;
}
bool UiDouble::Alive(WindowHandle window) const { return Live(window); }
// Like most readers below, it turns away only null. A destroyed window keeps its object, so the
// answer is whatever was left in it; ask Alive to tell the two apart.
std::u16string UiDouble::Text(WindowHandle window) const { return window ? window->text : std::u16string(); }
std::u16string UiDouble::Displayed(WindowHandle edit) const {
  if (!edit) return {};
  // Needs both the style and a character: "abc" with '*' shows as "***", and with the character
  // set to 0 it shows as plain text again.
  if ((edit->style & kEsPassword) && edit->passwordChar)
    return std::u16string(edit->text.size(), edit->passwordChar);
  return edit->text;
}
std::u16string UiDouble::ClassName(WindowHandle window) const {
  return window ? window->className : std::u16string();
}
uint32_t UiDouble::Style(WindowHandle window) const { return window ? window->style : 0; }
uint32_t UiDouble::ExStyle(WindowHandle window) const { return window ? window->exStyle : 0; }
int UiDouble::Id(WindowHandle window) const { return window ? window->id : 0; }
WindowHandle UiDouble::Owner(WindowHandle window) const { return window ? window->owner : nullptr; }
// Looks at the window's own bit only, while Visible and Click take the parents into account. A
// button in a disabled dialog can be Enabled here and still refuse a click.
bool UiDouble::Enabled(WindowHandle window) const { return window && !(window->style & kWsDisabled); }
bool UiDouble::Visible(WindowHandle window) const { return window && VisibleChain(window); }
int UiDouble::Check(WindowHandle button) const { return button ? button->check : 0; }
Rect UiDouble::ScreenRect(WindowHandle window) const { return window ? Screen(window) : Rect{}; }
Rect UiDouble::LocalRect(WindowHandle window) const { return window ? window->rect : Rect{}; }
Rect UiDouble::ClientRect(WindowHandle window) const { return window ? Client(window) : Rect{}; }
WindowHandle UiDouble::Focus() const { return S().focus; }
WindowHandle UiDouble::Active() const { return S().active; }
int UiDouble::DefaultId(WindowHandle dialog) const { return dialog ? dialog->defId : 0; }
char16_t UiDouble::PasswordChar(WindowHandle edit) const { return edit ? edit->passwordChar : 0; }
GdiHandle UiDouble::Font(WindowHandle window) const { return window ? window->font : nullptr; }
IconHandle UiDouble::Icon(WindowHandle window, int which) const {
  return window ? window->icons[which == kIconBig ? 1 : 0] : nullptr;
}
int UiDouble::IconId(IconHandle icon) const { return icon ? icon->id : 0; }
int UiDouble::ProgressPos(WindowHandle bar) const { return bar ? bar->pos : 0; }
int UiDouble::ProgressMax(WindowHandle bar) const { return bar ? bar->rangeMax : 0; }
CharRange UiDouble::Selection(WindowHandle richEdit) const { return richEdit ? richEdit->sel : CharRange{}; }
bool UiDouble::SelectionHidden(WindowHandle richEdit) const { return richEdit && richEdit->hideSelection; }
uint32_t UiDouble::EventMask(WindowHandle richEdit) const { return richEdit ? richEdit->eventMask : 0; }
bool UiDouble::AutoUrlDetect(WindowHandle richEdit) const { return richEdit && richEdit->autoUrl; }
std::vector<CharFormat> UiDouble::CharFormats(WindowHandle richEdit) const {
  return richEdit ? richEdit->formats : std::vector<CharFormat>();
}
std::vector<CharRange> UiDouble::Links(WindowHandle richEdit) const {
  // Worked out from the current text on each call, whether or not automatic detection is on; ask
  // AutoUrlDetect for that.
  return richEdit ? FindLinks(richEdit->text) : std::vector<CharRange>();
}
std::vector<uintptr_t> UiDouble::Timers(WindowHandle window) const {
  std::vector<uintptr_t> r;
  for (const Timer& t : S().timers) {
    if (t.window == window) r.push_back(t.id);
  }
  return r;
}
LogFont UiDouble::FontInfo(GdiHandle font) const { return font ? font->font : LogFont{}; }
Size UiDouble::BitmapSize(GdiHandle bitmap) const {
  return bitmap ? Size{bitmap->width, bitmap->height} : Size{0, 0};
}
uint32_t UiDouble::Pixel(GdiHandle bitmap, int x, int y) const {
  if (!bitmap || bitmap->kind != GdiObject::kBitmap || x < 0 || y < 0 || x >= bitmap->width ||
      y >= bitmap->height) {
    // Cannot be mistaken for a colour, because a COLORREF has a zero top byte: white is
    // 0x00FFFFFF.
    return 0xFFFFFFFFu;
  }
  // Steps by stride and not by width * 3, because rows may end in padding. Widening y to size_t
  // first keeps the product from overflowing an int.
  const uint8_t* p =
      bitmap->bits.data() + static_cast<size_t>(y) * bitmap->stride + static_cast<size_t>(x) * 3;
  // Bytes lie as blue, green, red, and Rgb takes red first, hence the reversed order. The bytes FF
  // 00 00 are pure blue, 0x00FF0000.
  return Rgb(p[2], p[1], p[0]);
}
int UiDouble::LiveGdiObjects() const { return CountAlive(S().gdi); }
int UiDouble::LiveDcs() const { return CountAlive(S().dcs); }
int UiDouble::LiveGlobalMemory() const { return CountAlive(S().memory); }
int UiDouble::LiveItemLists() const { return CountAlive(S().itemLists); }
int UiDouble::LiveKernelHandles() const { return CountAlive(S().kernel); }
// Released taskbar objects leave their list, so here the size is the count.
int UiDouble::LiveTaskbarLists() const { return static_cast<int>(S().taskbars.size()); }
int UiDouble::LiveLibraries() const { return CountAlive(S().modules); }
const PickerRecord& UiDouble::LastPicker() const { return S().lastPicker; }
std::u16string UiDouble::CurrentDirectory() const { return S().currentDirectory; }
bool UiDouble::ComInitialized() const { return S().comInitialized; }

// Refers to the log itself, which grows with later calls and is emptied by ClearCalls; after
// ResetUi it still shows the retired log. CallsOf and Messages return copies that stay as they
// are.
const std::vector<Call>& UiDouble::Calls() const { return S().calls; }
std::vector<Call> UiDouble::CallsOf(const std::string& op) const {
  std::vector<Call> r;
  for (const Call& c : S().calls) {
    if (c.op == op) r.push_back(c);
  }
  return r;
}
size_t UiDouble::CountOf(const std::string& op) const { return CallsOf(op).size(); }
std::vector<Call> UiDouble::Messages(const std::string& op, uint32_t message) const {
  std::vector<Call> r;
  for (const Call& c : S().calls) {
    // Calls without a message are recorded with 0, so asking for message 0 finds those as well.
    if ((op.empty() || c.op == op) && c.message == message) r.push_back(c);
  }
  return r;
}
// Empties the log only. Windows, scripts and recorded failures stay, so a test can look at a
// single step on its own.
void UiDouble::ClearCalls() { S().calls.clear(); }
const std::vector<std::string>& UiDouble::Failures() const { return S().failures; }
void UiDouble::ClearFailures() { S().failures.clear(); }

}  // namespace zui::testing
