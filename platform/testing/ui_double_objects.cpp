// ui_double_objects.cpp - the double's object model: state, geometry, windows, fonts, dialog windows
#include "platform/testing/ui_double_internal.h"

namespace zui::testing {

// Keeps the double's shared State and builds its window and font objects. S() makes the State on
// first use, and the rest reaches it from there. Coordinates are resolved up the parent chain,
// with Screen and ClientOrigin calling each other until a window has no parent. NewDialogWindow
// builds on NewWindow, InitDialog then ties a Dialog to the result, and Destroy undoes both. A
// destroyed window is marked as gone while its object stays in the list, so Live has to be asked
// before a handle is acted on.
int MulDivRound(int n, int num, int den) {
  const int64_t p = static_cast<int64_t>(n) * num;
  const int64_t half = den / 2;
  // Rounds halves away from zero on both sides: 23 * 144 / 96 = 34.5 gives 35, and -3 * 1 / 2
  // gives -2. den must be positive.
  return static_cast<int>(p >= 0 ? (p + half) / den : -((-p + half) / den));
}

// Folds ASCII letters only; other characters pass through unchanged.
std::u16string Lower(const std::u16string& s) {
  std::u16string r = s;
  for (char16_t& c : r) {
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
  }
  return r;
}

std::u16string Str(const char16_t* s) { return s ? std::u16string(s) : std::u16string(); }

// Registered message numbers outlive resets, as they outlive nothing in a
// real session: the taskbar's is registered during static initialisation.
std::map<std::u16string, uint32_t>& Registered() {
  static auto* m = new std::map<std::u16string, uint32_t>;
  return *m;
}

// The dialog layouts outlive resets too: the test program hands them over once.
DialogLayoutTable& Layouts() {
  static DialogLayoutTable t;
  return t;
}

// Returns the pointer itself by reference, so that S() can fill it and ResetUi can empty it.
State*& StatePtr() {
  static State* s = nullptr;
  return s;
}

void InitState(State& s) {
  s.monitors.clear();
  s.monitors.push_back(
      std::make_unique<MonitorObject>(MonitorObject{{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}}}));
  s.guiFont.stock = true;
  s.guiFont.font.height = -11;
  // 13 is the 12 letters plus the terminator.
  std::memcpy(s.guiFont.font.faceName, u"MS Shell Dlg", 13 * sizeof(char16_t));
  s.systemFont.stock = true;
  s.systemFont.font.height = -16;
  std::memcpy(s.systemFont.font.faceName, u"System", 7 * sizeof(char16_t));
}

State& S() {
  State*& s = StatePtr();
  if (!s) {
    s = new State;
    InitState(*s);
  }
  return *s;
}

// The reference points into the growing call log, so fill in the extra fields before anything else
// records a call.
Call& Rec(const char* op, WindowHandle w, uint32_t m, WParam wp, LParam lp) {
  Call c;
  c.op = op;
  c.window = w;
  c.message = m;
  c.wParam = wp;
  c.lParam = lp;
  S().calls.push_back(std::move(c));
  return S().calls.back();
}

void Fail(const std::string& what) { S().failures.push_back(what); }

bool Live(const WindowObject* w) { return w && w->alive; }

int Scale(int n) { return MulDivRound(n, S().dpi, 96); }

// ---- geometry ----

Insets InsetsOf(const WindowObject* w) {
  if (w->picker) return {0, 0, 0, 0};
  // Child borders are fixed pixel widths, while the top-level frames below grow with the DPI.
  if (w->style & kWsChild) {
    const int e = (w->exStyle & kWsExClientEdge) ? 2 : (w->style & kWsBorder) ? 1 : 0;
    return {e, e, e, e};
  }
  int b = 0;
  // kWsCaption has more than one bit, hence the comparison with the whole mask. A captioned window
  // without a thick frame gets 3 on the sides and 3 + 23 = 26 on top at 96 DPI.
  if (w->style & kWsThickFrame) {
    b = Scale(4);
  } else if ((w->style & kWsCaption) == kWsCaption || (w->style & (kDsModalFrame | kWsDlgFrame))) {
    b = Scale(3);
  } else if (w->style & kWsBorder) {
    b = 1;
  }
  const int caption = ((w->style & kWsCaption) == kWsCaption) ? Scale(23) : 0;
  return {b, b + caption, b, b};
}

// A child's rect is relative to its parent's client origin. With a parent at (100, 100) and insets
// of 3 and 26, a child at (10, 10) lands at (113, 136).
Rect Screen(const WindowObject* w) {
  if (!w->parent) return w->rect;
  const Point o = ClientOrigin(w->parent);
  return {w->rect.left + o.x, w->rect.top + o.y, w->rect.right + o.x, w->rect.bottom + o.y};
}

Point ClientOrigin(const WindowObject* w) {
  const Rect r = Screen(w);
  const Insets in = InsetsOf(w);
  return {r.left + in.left, r.top + in.top};
}

Rect Client(const WindowObject* w) {
  const Insets in = InsetsOf(w);
  const int cw = std::max(0, w->rect.right - w->rect.left - in.left - in.right);
  const int ch = std::max(0, w->rect.bottom - w->rect.top - in.top - in.bottom);
  return {0, 0, cw, ch};
}

// Strict: a window is not its own ancestor, and a null w gives false.
bool IsAncestor(const WindowObject* a, const WindowObject* w) {
  for (const WindowObject* p = w ? w->parent : nullptr; p; p = p->parent) {
    if (p == a) return true;
  }
  return false;
}

bool VisibleChain(const WindowObject* w) {
  for (; w; w = w->parent) {
    if (!(w->style & kWsVisible)) return false;
  }
  return true;
}

// ---- windows ----
WindowObject* NewWindow(const std::u16string& cls, const std::u16string& text, uint32_t style,
                        uint32_t exStyle, WindowObject* parent, WindowObject* owner, int id) {
  auto w = std::make_unique<WindowObject>();
  // Stored in lower case, so class comparisons elsewhere must use lower-case literals.
  w->className = Lower(cls);
  w->text = text;
  w->style = style;
  w->exStyle = exStyle;
  w->parent = parent;
  w->owner = owner;
  w->id = id;
  if (style & kWsVisible) w->dirty = true;
  if (w->className == u"edit" && (style & kEsPassword)) w->passwordChar = 0x25CF;  // BLACK CIRCLE
  WindowObject* p = w.get();
  if (parent) parent->children.push_back(p);
  // The State owns the window; the parent's child list and the returned pointer merely refer to
  // it.
  S().windows.push_back(std::move(w));
  return p;
}

void Destroy(WindowObject* w) {
  if (!Live(w)) return;
  State& s = S();
  // Owned top-level windows go first, then kWmDestroy reaches this window before its children, and
  // kWmNcDestroy after them. alive stays true throughout, so handlers can still use the handle.
  for (auto& o : s.windows) {
    if (o->alive && o->owner == w && !o->parent) Destroy(o.get());
  }
  Deliver(w, kWmDestroy, 0, 0);
  for (WindowObject* c : w->children) Destroy(c);
  Deliver(w, kWmNcDestroy, 0, 0);
  if (w->dialog) {
    Dialog* d = w->dialog;
    // The link is cut on both sides before OnFinalMessage, so the dialog no longer refers to the
    // window by then.
    w->dialog = nullptr;
    DialogAccess::Bind(d, nullptr);
    d->OnFinalMessage();
  }
  w->alive = false;
  // Done after the messages, so a timer that a handler set on this window meanwhile goes as well.
  s.timers.erase(
      std::remove_if(s.timers.begin(), s.timers.end(), [w](const Timer& t) { return t.window == w; }),
      s.timers.end());
  if (s.focus == w || IsAncestor(w, s.focus)) s.focus = nullptr;
  if (s.capture == w) s.capture = nullptr;
  if (s.active == w) s.active = Live(w->owner) ? w->owner : nullptr;
}

void Show(WindowObject* w, bool activate) {
  w->style |= kWsVisible;
  w->dirty = true;
  if (activate && !w->parent) S().active = w;
}

GdiObject* NewFont(const LogFont& lf) {
  auto f = std::make_unique<GdiObject>();
  f->kind = GdiObject::kFont;
  f->font = lf;
  GdiObject* p = f.get();
  S().gdi.push_back(std::move(f));
  return p;
}

// The sign is dropped, so -11 measures 11; a null font or a zero height counts as 16.
int FontHeight(const GdiObject* f) {
  const int h = std::abs(f ? f->font.height : 16);
  return h ? h : 16;
}

// Makes a dialog window: client size from dialog units, frame around it.
WindowObject* NewDialogWindow(uint32_t style, uint32_t exStyle, const std::u16string& title, bool setFont,
                              int x, int y, int cx, int cy, WindowObject* owner) {
  // Four horizontal or eight vertical dialog units make one base unit. With a font at 96 DPI, 200
  // x 100 units become 300 x 163 pixels of client area, before the frame is added.
  const int bx = setFont ? Scale(6) : Scale(8);
  const int by = setFont ? Scale(13) : Scale(16);
  WindowObject* w =
      NewWindow(u"#32770", title, style & ~static_cast<uint32_t>(kWsVisible), exStyle, nullptr, owner, 0);
  w->isDialog = true;
  w->setFontTemplate = setFont;
  const Insets in = InsetsOf(w);
  Point origin{MulDivRound(x, bx, 4), MulDivRound(y, by, 8)};
  // With a live owner the position counts from its client origin, otherwise from the screen's.
  if (Live(owner)) {
    const Point o = ClientOrigin(owner);
    origin.x += o.x;
    origin.y += o.y;
  }
  const int width = MulDivRound(cx, bx, 4) + in.left + in.right;
  const int height = MulDivRound(cy, by, 8) + in.top + in.bottom;
  w->rect = {origin.x, origin.y, origin.x + width, origin.y + height};
  return w;
}

// WM_INITDIALOG and the initial focus.
void InitDialog(WindowObject* w, Dialog* d) {
  w->dialog = d;
  DialogAccess::Bind(d, w);
  const LResult r = Deliver(w, kWmInitDialog, 0, reinterpret_cast<LParam>(d));
  // A zero result means the handler has placed the focus itself. The handler may also have
  // destroyed the window or ended the dialog, and then the focus is left alone.
  if (r && Live(w) && !w->dialogEnded) {
    std::vector<WindowObject*> stops = TabStops(w);
    if (!stops.empty()) SetFocusTo(stops.front());
  }
}

bool SameText(const std::u16string& a, const std::u16string& b) { return Lower(a) == Lower(b); }

}  // namespace zui::testing
