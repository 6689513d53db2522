// ui_double.cpp - the window layer in memory, scripted by tests: the facade's messages, windows and dialogs
#include "platform/testing/ui_double_internal.h"

namespace zui {

// ---- the facade -------------------------------------------------------------------------------

using testing::Call;
using testing::Deliver;
using testing::Fail;
using testing::Live;
using testing::Rec;
using testing::S;
using testing::Str;

// Plays the window system in memory: most calls log themselves through Rec, test the handle with
// Live, then read or change window objects and the shared state behind S(). SendMessage and
// DispatchMessage hand messages straight to Deliver, while PostMessage queues them for
// NextMessage, which feeds GetMessage, PeekMessage and the modal loop. Dialog::DoModal builds a
// dialog from a layout and runs that loop until EndDialog marks it finished. Time, message box
// answers, resources and the module path also come from the shared state, so a test decides them
// beforehand.
LResult SendMessage(WindowHandle window, uint32_t message, WParam wParam, LParam lParam) {
  Call& c = Rec("SendMessage", window, message, wParam, lParam);
  // For these messages lParam is a pointer. What it points to is copied into the log before
  // delivery, so the record keeps the content as it was sent.
  switch (message) {
    case kWmSetText:
    case kEmReplaceSel:
    case kBffmSetStatusText:
      c.texts = {Str(reinterpret_cast<const char16_t*>(lParam))};
      break;
    case kBffmSetSelection:
      // Only with a non-zero wParam is lParam a path string; otherwise it is an item id list and
      // must not be read as text.
      if (wParam) c.texts = {Str(reinterpret_cast<const char16_t*>(lParam))};
      break;
    // The range is read before the window is tested, so lParam must point to a CharRange even when
    // the window is gone.
    case kEmExSetSel: {
      const CharRange* r = reinterpret_cast<const CharRange*>(lParam);
      c.numbers = {r->cpMin, r->cpMax};
      break;
    }
    default:
      break;
  }
  // The call is already logged at this point. A dead target is reported through Fail here, whereas
  // PostMessage and DispatchMessage merely return.
  if (!Live(window)) {
    Fail("SendMessage to a window that does not exist");
    return 0;
  }
  return Deliver(window, message, wParam, lParam);
}

bool PostMessage(WindowHandle window, uint32_t message, WParam wParam, LParam lParam) {
  Rec("PostMessage", window, message, wParam, lParam);
  // A null window is let through and queued as a message without a window; only a non-null dead
  // handle is refused.
  if (window && !Live(window)) return false;
  testing::Post(window, message, wParam, lParam);
  return true;
}

// Queues nothing: it sets a flag and a code. DoModal sets the same two fields again to pass a quit
// on to the loop outside it.
void PostQuitMessage(int exitCode) {
  Rec("PostQuitMessage").numbers = {exitCode};
  S().quitPosted = true;
  S().quitCode = exitCode;
}

int GetMessage(Message* msg, WindowHandle filter, uint32_t first, uint32_t last) {
  Rec("GetMessage", filter, first, last);
  // The result is not looked at, so NextMessage has to fill msg in every case. PeekMessage passes
  // false as the fifth argument and reports an empty queue instead.
  testing::NextMessage(msg, filter, first, last, true, true);
  return msg->message == kWmQuit ? 0 : 1;
}

bool PeekMessage(Message* msg, WindowHandle filter, uint32_t first, uint32_t last, uint32_t remove) {
  Rec("PeekMessage", filter, first, last, remove);
  return testing::NextMessage(msg, filter, first, last, false, (remove & kPmRemove) != 0);
}

bool TranslateMessage(const Message* msg) {
  Rec("TranslateMessage", msg->window, msg->message, msg->wParam, msg->lParam);
  return msg->message == kWmKeyDown;
}

LResult DispatchMessage(const Message* msg) {
  Rec("DispatchMessage", msg->window, msg->message, msg->wParam, msg->lParam);
  // The window may have been destroyed between fetching the message and dispatching it; that ends
  // quietly with 0.
  if (!Live(msg->window)) return 0;
  return Deliver(msg->window, msg->message, msg->wParam, msg->lParam);
}

// True means the message has been dealt with, delivery included, so the caller must not dispatch
// it again. Messages for windows other than the dialog and its descendants give false and are left
// to the caller.
bool IsDialogMessage(WindowHandle dialog, Message* msg) {
  Rec("IsDialogMessage", dialog, msg->message, msg->wParam, msg->lParam);
  if (!Live(dialog) || !Live(msg->window)) return false;
  if (msg->window != dialog && !testing::IsAncestor(dialog, msg->window)) return false;
  if (msg->message == kWmKeyDown) {
    switch (msg->wParam) {
      case kVkTab:
        // The key message carries no shift state, so the direction comes from the shared state.
        testing::MoveDialogFocus(dialog, S().currentShift);
        return true;
      case kVkReturn: {
        WindowObject* f = S().focus;
        int id;
        // A focused push button takes Return for itself; the dialog's default button counts only
        // when the focus is elsewhere.
        if (Live(f) && testing::IsAncestor(dialog, f) && testing::IsPushButton(f)) {
          id = f->id;
        } else {
          // The dialog is asked for its default id. The answer counts only if its high word is
          // kDcHasDefId: then a low word of 5 means control 5, while an answer of 0 falls back to
          // kIdOk.
          const LResult def = Deliver(dialog, kDmGetDefId, 0, 0);
          id = HighWord(static_cast<uintptr_t>(def)) == kDcHasDefId
                   ? static_cast<int>(LowWord(static_cast<uintptr_t>(def)))
                   : static_cast<int>(kIdOk);
        }
        WindowObject* ctl = testing::ChildById(dialog, id);
        // Only an existing, disabled control blocks the command. If the dialog has no control with
        // this id, the command still goes out with a null control handle. The key is used up in
        // both cases.
        if (!ctl || !(ctl->style & kWsDisabled)) {
          Deliver(dialog, kWmCommand, MakeWParam(static_cast<uint16_t>(id), kBnClicked),
                  reinterpret_cast<LParam>(ctl));
        }
        return true;
      }
      // Unlike Return, this does not check whether the cancel button is disabled or exists at all.
      case kVkEscape:
        Deliver(dialog, kWmCommand, MakeWParam(kIdCancel, kBnClicked),
                reinterpret_cast<LParam>(testing::ChildById(dialog, kIdCancel)));
        return true;
      default:
        break;
    }
  }
  Deliver(msg->window, msg->message, msg->wParam, msg->lParam);
  return true;
}

uint32_t RegisterWindowMessage(const char16_t* name) {
  auto& reg = testing::Registered();
  const std::u16string key = testing::Lower(Str(name));
  auto it = reg.find(key);
  // The size is read before the new name is inserted, so the first name gets 0xC100 and the second
  // 0xC101. A name seen before keeps its id, in whatever case it is written.
  const uint32_t id = it != reg.end() ? it->second : static_cast<uint32_t>(0xC100 + reg.size());
  reg[key] = id;
  // Registration may come before any test has set the double up; the log
  // starts with the first test.
  if (testing::StatePtr()) Rec("RegisterWindowMessage").texts = {Str(name)};
  return id;
}

uintptr_t SetTimer(WindowHandle window, uintptr_t id, uint32_t ms) {
  Rec("SetTimer", window).numbers = {static_cast<int64_t>(id), ms};
  if (!Live(window)) return 0;
  auto& timers = S().timers;
  // Setting an existing timer again restarts it instead of adding a second one. Due times count on
  // the simulated clock: 250 ms set at 1000 is due at 1250, and setting it again at 1100 moves
  // that to 1350.
  for (testing::Timer& t : timers) {
    if (t.window == window && t.id == id) {
      t.period = ms;
      t.due = S().now + ms;
      return id;
    }
  }
  timers.push_back({window, id, ms, S().now + ms});
  return id;
}

// Does not require a live window, so a timer left over from a destroyed one can still be removed.
// The change in size tells whether there was one.
bool KillTimer(WindowHandle window, uintptr_t id) {
  Rec("KillTimer", window).numbers = {static_cast<int64_t>(id)};
  auto& timers = S().timers;
  const size_t before = timers.size();
  timers.erase(std::remove_if(timers.begin(), timers.end(),
                              [&](const testing::Timer& t) { return t.window == window && t.id == id; }),
               timers.end());
  return timers.size() != before;
}

// Reads the simulated clock that timers are due by, not the system's.
uint32_t GetTickCount() {
  Rec("GetTickCount");
  return S().now;
}

WindowHandle CreateWindowEx(uint32_t exStyle, const char16_t* className, const char16_t* name, uint32_t style,
                            int x, int y, int width, int height, WindowHandle parent, intptr_t id,
                            ModuleHandle instance) {
  Call& c = Rec("CreateWindowEx", parent, style);
  c.numbers = {exStyle, x, y, width, height, id, instance ? 1 : 0};
  c.texts = {Str(className), Str(name)};
  const std::u16string cls = testing::Lower(Str(className));
  bool known = cls == u"button" || cls == u"edit" || cls == u"static" || cls == u"msctls_progress32";
  // The rich edit class exists only while a live module whose path ends in riched20.dll or
  // riched32.dll is loaded, so code that forgets to load the library gets no window. The length
  // test comes first because size() - 12 would wrap on a shorter path.
  if (cls == u"richedit20w") {
    for (auto& m : S().modules) {
      const std::u16string p = testing::Lower(m->path);
      if (m->alive && (p.size() >= 12 && (p.compare(p.size() - 12, 12, u"riched20.dll") == 0 ||
                                          p.compare(p.size() - 12, 12, u"riched32.dll") == 0))) {
        known = true;
      }
    }
  }
  if (!known) return nullptr;
  if ((style & kWsChild) && !Live(parent)) return nullptr;
  // One parent argument serves two roles: for a child it becomes the parent, otherwise the owner,
  // which GetWindow later returns.
  WindowObject* w =
      testing::NewWindow(Str(className), Str(name), style, exStyle, (style & kWsChild) ? parent : nullptr,
                         (style & kWsChild) ? nullptr : parent, static_cast<int>(id));
  w->rect = {x, y, x + width, y + height};
  return w;
}

bool DestroyWindow(WindowHandle window) {
  Rec("DestroyWindow", window);
  if (!Live(window)) return false;
  testing::Destroy(window);
  return true;
}

// Not logged, unlike most calls here; the same holds for IsWindowEnabled.
bool IsWindow(WindowHandle window) { return Live(window); }

WindowHandle GetDlgItem(WindowHandle dialog, int id) {
  Rec("GetDlgItem", dialog).numbers = {id};
  return testing::ChildById(dialog, id);
}

bool SetDlgItemText(WindowHandle dialog, int id, const char16_t* text) {
  Call& c = Rec("SetDlgItemText", dialog);
  c.numbers = {id};
  c.texts = {Str(text)};
  WindowObject* w = testing::ChildById(dialog, id);
  if (!w) return false;
  // The text is set directly, without delivering kWmSetText, so a window procedure does not see
  // the change. SetWindowText works the same way.
  w->text = Str(text);
  return true;
}

bool SetWindowText(WindowHandle window, const char16_t* text) {
  Rec("SetWindowText", window).texts = {Str(text)};
  if (!Live(window)) return false;
  window->text = Str(text);
  return true;
}

int GetWindowText(WindowHandle window, char16_t* buffer, int capacity) {
  Rec("GetWindowText", window).numbers = {capacity};
  if (capacity <= 0) return 0;
  // Terminated before the window is tested, so a caller with a dead handle reads an empty string.
  // The text itself is fetched with kWmGetText through Deliver, while GetWindowTextLength reads
  // the stored text.
  buffer[0] = 0;
  if (!Live(window)) return 0;
  return static_cast<int>(
      Deliver(window, kWmGetText, static_cast<WParam>(capacity), reinterpret_cast<LParam>(buffer)));
}

int GetWindowTextLength(WindowHandle window) {
  Rec("GetWindowTextLength", window);
  return Live(window) ? static_cast<int>(window->text.size()) : 0;
}

// Logged as "SetWindowTheme", the name a test has to look for.
void RemoveWindowTheme(WindowHandle window) { Rec("SetWindowTheme", window); }

// Returns whether the window was disabled before, not whether the call worked; a dead window gives
// false too.
bool EnableWindow(WindowHandle window, bool enable) {
  Rec("EnableWindow", window).numbers = {enable ? 1 : 0};
  if (!Live(window)) return false;
  const bool wasDisabled = (window->style & kWsDisabled) != 0;
  if (enable) {
    window->style &= ~static_cast<uint32_t>(kWsDisabled);
  } else {
    window->style |= kWsDisabled;
  }
  return wasDisabled;
}

bool IsWindowEnabled(WindowHandle window) { return Live(window) && !(window->style & kWsDisabled); }

bool ShowWindow(WindowHandle window, int command) {
  Rec("ShowWindow", window).numbers = {command};
  if (!Live(window)) return false;
  const bool was = (window->style & kWsVisible) != 0;
  // Every command except kSwHide shows the window. The result is the earlier visibility, taken
  // from the window's own style bit.
  if (command == kSwHide) {
    window->style &= ~static_cast<uint32_t>(kWsVisible);
  } else {
    testing::Show(window, true);
  }
  return was;
}

bool IsWindowVisible(WindowHandle window) {
  Rec("IsWindowVisible", window);
  return Live(window) && testing::VisibleChain(window);
}

bool IsIconic(WindowHandle window) {
  Rec("IsIconic", window);
  return Live(window) && (window->style & kWsMinimize);
}

uint32_t GetWindowLong(WindowHandle window, int index) {
  Rec("GetWindowLong", window).numbers = {index};
  if (!Live(window)) return 0;
  if (index == kGwlStyle) return window->style;
  if (index == kGwlExStyle) return window->exStyle;
  return 0;
}

// Writes the bits raw: setting the visible or disabled bit here does not go through Show or
// EnableWindow. A result of 0 can mean a dead window, an unknown index or an old value of 0.
uint32_t SetWindowLong(WindowHandle window, int index, uint32_t value) {
  Rec("SetWindowLong", window).numbers = {index, value};
  if (!Live(window)) return 0;
  uint32_t* field = index == kGwlStyle ? &window->style : index == kGwlExStyle ? &window->exStyle : nullptr;
  if (!field) return 0;
  const uint32_t old = *field;
  *field = value;
  return old;
}

bool GetWindowRect(WindowHandle window, Rect* rect) {
  Rec("GetWindowRect", window);
  if (!Live(window)) return false;
  *rect = testing::Screen(window);
  return true;
}

bool GetClientRect(WindowHandle window, Rect* rect) {
  Rec("GetClientRect", window);
  if (!Live(window)) return false;
  *rect = testing::Client(window);
  return true;
}

bool ScreenToClient(WindowHandle window, Point* pt) {
  Rec("ScreenToClient", window).numbers = {pt->x, pt->y};
  if (!Live(window)) return false;
  // With the client origin at (100, 50), the screen point (130, 90) becomes (30, 40). The log
  // keeps the point as it was before.
  const Point o = testing::ClientOrigin(window);
  pt->x -= o.x;
  pt->y -= o.y;
  return true;
}

bool MoveWindow(WindowHandle window, int x, int y, int width, int height, bool repaint) {
  Rec("MoveWindow", window).numbers = {x, y, width, height, repaint ? 1 : 0};
  if (!Live(window)) return false;
  window->rect = {x, y, x + width, y + height};
  if (repaint) window->dirty = true;
  return true;
}

bool SetWindowPos(WindowHandle window, WindowHandle insertAfter, int x, int y, int cx, int cy,
                  uint32_t flags) {
  Rec("SetWindowPos", window, 0, reinterpret_cast<WParam>(insertAfter)).numbers = {x, y, cx, cy, flags};
  if (!Live(window)) return false;
  Rect& r = window->rect;
  if (!(flags & kSwpNoMove)) {
    // Width and height are taken before the rectangle is overwritten. Moving (10, 10, 110, 60) to
    // (0, 0) gives (0, 0, 100, 50). The resize below comes second because it measures from the new
    // corner.
    const int w = r.right - r.left, h = r.bottom - r.top;
    r = {x, y, x + w, y + h};
  }
  if (!(flags & kSwpNoSize)) {
    r.right = r.left + cx;
    r.bottom = r.top + cy;
  }
  if (flags & kSwpShowWindow) testing::Show(window, !(flags & kSwpNoActivate));
  if (!(flags & kSwpNoRedraw)) window->dirty = true;
  return true;
}

WindowHandle GetWindow(WindowHandle window, uint32_t command) {
  Rec("GetWindow", window).numbers = {command};
  // Only the owner query is answered, and an owner that has since been destroyed counts as none.
  if (!Live(window) || command != kGwOwner) return nullptr;
  return Live(window->owner) ? window->owner : nullptr;
}

WindowHandle SetFocus(WindowHandle window) {
  Rec("SetFocus", window);
  // Read before SetFocusTo replaces it, since the previous focus is the return value. A null
  // window is allowed and passed on.
  WindowObject* old = S().focus;
  if (window && !Live(window)) return nullptr;
  testing::SetFocusTo(window);
  return old;
}

WindowHandle GetFocus() {
  Rec("GetFocus");
  return Live(S().focus) ? S().focus : nullptr;
}

WindowHandle GetActiveWindow() {
  Rec("GetActiveWindow");
  return Live(S().active) ? S().active : nullptr;
}

WindowHandle GetCapture() {
  Rec("GetCapture");
  return Live(S().capture) ? S().capture : nullptr;
}

bool InvalidateRect(WindowHandle window, const Rect* rect, bool erase) {
  Call& c = Rec("InvalidateRect", window);
  c.numbers = {rect ? 1 : 0, erase ? 1 : 0};
  if (!Live(window)) return false;
  // The whole window is marked; of the rectangle, only whether one was given is logged.
  window->dirty = true;
  return true;
}

// Returns the value given to EndDialog. It is -1 when the template is unknown, creation is set to
// fail or the message script runs out, and 0 when the window goes away or a quit arrives without
// EndDialog. The controls are built before InitDialog so that initialisation code can find them.
intptr_t Dialog::DoModal(WindowHandle owner) {
  Rec("DialogBoxParam", owner).numbers = {templateId_};
  const DialogLayout* t = FindDialogLayout(testing::Layouts(), templateId_);
  if (!t) {
    Fail("DialogBoxParam with a template the double does not know");
    return -1;
  }
  if (S().dialogCreationFails) return -1;
  WindowObject* w = testing::NewDialogWindow(t->style, 0, u"", (t->style & kDsSetFont) != 0, t->x, t->y,
                                             t->cx, t->cy, Live(owner) ? owner : nullptr);
  LogFont lf{};
  // A negative height asks for character height in pixels: 9 points at 96 dpi give 9 * 96 / 72 =
  // 12, stored as -12.
  lf.height = -testing::MulDivRound(t->fontPoints, S().dpi, 72);
  for (size_t i = 0; i < 31 && t->fontName[i]; ++i) lf.faceName[i] = t->fontName[i];
  GdiObject* font = testing::NewFont(lf);
  w->font = font;
  // Layouts are in dialog units, a quarter of the base width and an eighth of the base height.
  // With unscaled bases 6 and 13, x = 40 becomes 60 pixels and y = 16 becomes 26.
  const int bx = testing::Scale(6), by = testing::Scale(13);
  for (size_t i = 0; i < t->controlCount; ++i) {
    const DialogControlLayout& c = t->controls[i];
    WindowObject* ctl =
        testing::NewWindow(c.className, c.text, kWsChild | kWsVisible | c.style, c.exStyle, w, nullptr, c.id);
    const int x = testing::MulDivRound(c.x, bx, 4), y = testing::MulDivRound(c.y, by, 8);
    ctl->rect = {x, y, x + testing::MulDivRound(c.cx, bx, 4), y + testing::MulDivRound(c.cy, by, 8)};
    ctl->font = font;
    // The default button's id is kept on the dialog; with several such buttons the last one
    // counts.
    if (ctl->className == u"button" && (c.style & kBsTypeMask) == kBsDefPushButton) w->defId = c.id;
  }
  testing::InitDialog(w, this);
  bool disabledOwner = false;
  // Remembered so that an owner which was already disabled, for instance by another dialog, stays
  // disabled afterwards.
  if (Live(owner) && !(owner->style & kWsDisabled)) {
    owner->style |= kWsDisabled;
    disabledOwner = true;
  }
  // Initialisation may already have ended or destroyed the dialog. Then it is not shown and the
  // loop does not run, but a result from EndDialog is still picked up below.
  if (Live(w) && !w->dialogEnded) testing::Show(w, true);
  intptr_t result = 0;
  while (Live(w) && !w->dialogEnded) {
    Message m;
    testing::NextMessage(&m, nullptr, 0, 0, true, true);
    if (m.message == kWmQuit) {
      // An exhausted script also arrives as a quit message and must not be passed on as a real
      // one; a genuine quit is posted again so that the outer loop sees it too.
      if (S().exhausted) {
        result = -1;
      } else {
        S().quitPosted = true;
        S().quitCode = static_cast<int>(m.wParam);
      }
      break;
    }
    if (!IsDialogMessage(w, &m)) {
      TranslateMessage(&m);
      DispatchMessage(&m);
    }
  }
  // A result set by EndDialog wins over the 0 or -1 from the loop.
  if (Live(w) && w->dialogEnded) result = w->dialogResult;
  // The owner is enabled and made active before the dialog is destroyed, so activation has a
  // usable window to return to.
  if (disabledOwner && Live(owner)) owner->style &= ~static_cast<uint32_t>(kWsDisabled);
  if (Live(owner)) S().active = owner;
  testing::Destroy(w);
  font->alive = false;  // the dialog manager's own font goes with the dialog
  return result;
}

// Creates a modeless dialog: there is no loop, the owner stays enabled, and the window is shown
// only if its style says so. No size is passed in, so the template must be complete.
WindowHandle Dialog::CreateIndirect(const void* dialogTemplate, WindowHandle owner) {
  Rec("CreateDialogIndirectParam", owner);
  if (S().dialogCreationFails || !dialogTemplate) return nullptr;
  // DLGTEMPLATE: style, extended style, item count, x, y, cx, cy; then the
  // menu, the class and the title, each a word 0, a word 0xFFFF with an
  // ordinal, or a NUL-terminated string; then, with DS_SETFONT, the point size
  // and the face name.
  const uint8_t* p = static_cast<const uint8_t*>(dialogTemplate);
  // Values are put together from single bytes, low byte first, so the template needs no alignment.
  auto u16 = [&](size_t at) { return static_cast<uint16_t>(p[at] | (p[at + 1] << 8)); };
  auto u32 = [&](size_t at) {
    return static_cast<uint32_t>(u16(at) | (static_cast<uint32_t>(u16(at + 2)) << 16));
  };
  const uint32_t style = u32(0), exStyle = u32(4);
  const uint16_t items = u16(8);
  // Coordinates are signed 16-bit values; without the cast 0xFFFF would be read as 65535 instead
  // of -1.
  const int x = static_cast<int16_t>(u16(10)), y = static_cast<int16_t>(u16(12));
  const int cx = static_cast<int16_t>(u16(14)), cy = static_cast<int16_t>(u16(16));
  // The fixed part is two 4-byte styles, the item count and four 2-byte coordinates: 8 + 2 + 8 =
  // 18 bytes.
  size_t at = 18;
  // Reads one variable field and moves past it. An ordinal takes 4 bytes and gives an empty
  // string, a lone 0 word takes 2, and the text "OK" takes 6 with its terminator. The fields must
  // be read in order, since each one's start depends on the one before.
  auto skip = [&]() -> std::u16string {
    const uint16_t first = u16(at);
    if (first == 0xFFFF) {
      at += 4;
      return {};
    }
    std::u16string s;
    while (u16(at)) {
      s.push_back(static_cast<char16_t>(u16(at)));
      at += 2;
    }
    at += 2;
    return s;
  };
  skip();  // menu
  skip();  // class
  const std::u16string title = skip();
  if (items != 0) Fail("the double does not build the items of an in-memory template");
  WindowObject* w = testing::NewDialogWindow(style, exStyle, title, (style & kDsSetFont) != 0, x, y, cx, cy,
                                             Live(owner) ? owner : nullptr);
  testing::InitDialog(w, this);
  if (Live(w) && (style & kWsVisible)) testing::Show(w, true);
  // InitDialog may have destroyed the window, so the handle is tested once more before it is
  // handed out.
  return Live(w) ? w : nullptr;
}

bool EndDialog(WindowHandle dialog, intptr_t result) {
  Rec("EndDialog", dialog).numbers = {result};
  if (!Live(dialog) || !dialog->isDialog) return false;
  // Only marks the dialog; the window lives on until DoModal's loop sees the flag, so the handler
  // that called this can still use it.
  dialog->dialogEnded = true;
  dialog->dialogResult = result;
  return true;
}

void SetDialogResult(WindowHandle dialog, LResult value) {
  Rec("SetDialogResult", dialog).numbers = {value};
  if (Live(dialog)) dialog->msgResult = value;
}

int MessageBox(WindowHandle owner, const char16_t* text, const char16_t* caption, uint32_t type) {
  Call& c = Rec("MessageBox", owner, type);
  c.texts = {Str(text), Str(caption)};
  // Answers are used up in the order the test queued them; once none are left, each box is
  // answered with kIdOk.
  if (S().messageBoxAnswers.empty()) return kIdOk;
  const int r = S().messageBoxAnswers.front();
  S().messageBoxAnswers.pop_front();
  return r;
}

ModuleHandle GetModuleInstance() { return &S().instance; }

const void* LoadOwnResource(uint16_t type, uint16_t name, uint32_t* size) {
  Rec("LoadOwnResource").numbers = {type, name};
  // Type and name share one key: type 10 and name 3 give 0xA0003. The cast keeps the shift
  // unsigned for types from 0x8000 up.
  const auto it = S().ownResources.find((static_cast<uint32_t>(type) << 16) | name);
  *size = it == S().ownResources.end() ? 0 : static_cast<uint32_t>(it->second.size());
  // An empty resource looks the same as a missing one: null with size 0. The data belongs to the
  // shared state, not to the caller.
  return *size ? it->second.data() : nullptr;
}

IconHandle LoadIcon(ModuleHandle instance, int id) {
  Rec("LoadIcon").numbers = {instance ? 1 : 0, id};
  // Each call makes a new icon object, even for the same id. The state owns it, and holding it by
  // pointer keeps earlier handles valid as the list grows.
  S().icons.push_back(std::make_unique<IconObject>(IconObject{id}));
  return S().icons.back().get();
}

IconHandle LoadSmallIcon(ModuleHandle instance, int id) {
  Rec("LoadSmallIcon").numbers = {instance ? 1 : 0, id};
  S().icons.push_back(std::make_unique<IconObject>(IconObject{id}));
  return S().icons.back().get();
}

uint32_t GetModuleFileName(char16_t* buffer, uint32_t capacity) {
  Rec("GetModuleFileName").numbers = {capacity};
  const std::u16string& p = S().moduleFileName;
  if (capacity == 0) return 0;
  // A path as long as the buffer leaves no room for the terminator: 20 characters with capacity 20
  // are cut to 19, and the result 20, equal to the capacity, signals the cut.
  if (p.size() >= capacity) {
    std::copy(p.begin(), p.begin() + (capacity - 1), buffer);
    buffer[capacity - 1] = 0;
    zos::SetLastError(zos::kErrInsufficientBuffer);
    return capacity;
  }
  std::copy(p.begin(), p.end(), buffer);
  buffer[p.size()] = 0;
  return static_cast<uint32_t>(p.size());
}

uint16_t GetUserDefaultLangID() {
  Rec("GetUserDefaultLangID");
  return S().langId;
}

uint32_t GetVersion() {
  Rec("GetVersion");
  return S().version;
}

int GetArgumentCount() { return static_cast<int>(S().args.size()); }

const char16_t* GetArgument(int index) {
  if (index < 0 || static_cast<size_t>(index) >= S().args.size()) return nullptr;
  return S().args[static_cast<size_t>(index)].c_str();
}

bool SetCurrentDirectory(const char16_t* path) {
  Rec("SetCurrentDirectory").texts = {Str(path)};
  S().currentDirectory = Str(path);
  return true;
}

// Relative to the current folder SetCurrentDirectory last set (a relative
// path joined to it, no component resolved); an absolute one as it is.
uint32_t GetFullPathName(const char16_t* path, char16_t* buffer, uint32_t capacity) {
  Rec("GetFullPathName").texts = {Str(path)};
  const std::u16string p = Str(path);
  if (p.empty()) return 0;
  // A leading separator is enough, with or without a drive. "C:x" has no separator after the colon
  // and is joined to the current folder like any relative path.
  const bool absolute =
      p[0] == u'\\' || p[0] == u'/' || (p.size() >= 3 && p[1] == u':' && (p[2] == u'\\' || p[2] == u'/'));
  std::u16string full = p;
  if (!absolute) {
    full = S().currentDirectory;
    if (!full.empty() && full.back() != u'\\' && full.back() != u'/') full += u'\\';
    full += p;
  }
  // When the buffer is too small the result counts the terminator, on success it does not: a
  // 10-character path returns 11 for capacity 10 and 10 for capacity 11. The buffer is not touched
  // in the first case, so capacity 0 can be used to ask for the size.
  if (full.size() >= capacity) return static_cast<uint32_t>(full.size() + 1);
  std::copy(full.begin(), full.end(), buffer);
  buffer[full.size()] = 0;
  return static_cast<uint32_t>(full.size());
}

}  // namespace zui
