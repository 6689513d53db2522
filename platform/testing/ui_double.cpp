// ui_double.cpp - the window layer in memory, scripted by tests
#include "platform/testing/ui_double.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>

#include "platform/os.h"
#include "resources/dialog_layout.h"

// ---- the objects behind the handles ----------------------------------------------------------

struct zui::WindowObject {
  bool alive = true;
  std::u16string className;  // lower case
  std::u16string text;
  uint32_t style = 0;
  uint32_t exStyle = 0;
  int id = 0;
  WindowObject* parent = nullptr;
  WindowObject* owner = nullptr;
  Rect rect{};  // top-level: screen; child: the parent's client coordinates
  std::vector<WindowObject*> children;
  Dialog* dialog = nullptr;
  bool isDialog = false;
  bool dialogEnded = false;
  intptr_t dialogResult = 0;
  LResult msgResult = 0;
  int defId = 0;
  bool setFontTemplate = true;  // a dialog's base units follow its template font
  GdiObject* font = nullptr;
  IconObject* icons[2] = {nullptr, nullptr};
  bool dirty = false;
  int check = 0;
  char16_t passwordChar = 0;
  int rangeMin = 0, rangeMax = 100, pos = 0;
  CharRange sel{0, 0};
  bool hideSelection = false;
  uint32_t eventMask = 0;
  bool autoUrl = false;
  std::vector<CharFormat> formats;
  bool picker = false;
};

struct zui::GdiObject {
  enum Kind { kFont, kBitmap } kind = kFont;
  bool alive = true;
  bool stock = false;
  LogFont font{};
  int width = 0, height = 0, stride = 0;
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

struct DialogAccess {
  static void Bind(Dialog* d, WindowHandle w) { d->window_ = w; }
};

namespace testing {
namespace {

int MulDivRound(int n, int num, int den) {
  const int64_t p = static_cast<int64_t>(n) * num;
  const int64_t half = den / 2;
  return static_cast<int>(p >= 0 ? (p + half) / den : -((-p + half) / den));
}

std::u16string Lower(const std::u16string& s) {
  std::u16string r = s;
  for (char16_t& c : r) {
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
  }
  return r;
}

std::u16string Str(const char16_t* s) { return s ? std::u16string(s) : std::u16string(); }

class DoubleTaskbar;

struct Timer {
  WindowObject* window;
  uintptr_t id;
  uint32_t period;
  uint32_t due;
};

struct Queued {
  Message msg;
  bool shift;
};

struct State {
  // the machine
  int dpi = 96;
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
  std::deque<std::pair<bool, uint32_t>> processResults;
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
  std::vector<DoubleTaskbar*> taskbars;
  ModuleObject instance;
  GdiObject guiFont;
  GdiObject systemFont;
  WindowObject* focus = nullptr;
  WindowObject* active = nullptr;

  std::vector<Call> calls;
  std::vector<std::string> failures;
};

// Registered message numbers outlive resets, as they outlive nothing in a
// real session: the taskbar's is registered during static initialisation.
std::map<std::u16string, uint32_t>& Registered() {
  static auto* m = new std::map<std::u16string, uint32_t>;
  return *m;
}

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

Call& Rec(const char* op, WindowHandle w = nullptr, uint32_t m = 0, WParam wp = 0, LParam lp = 0) {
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
struct Insets {
  int left, top, right, bottom;
};

Insets InsetsOf(const WindowObject* w) {
  if (w->picker) return {0, 0, 0, 0};
  if (w->style & kWsChild) {
    const int e = (w->exStyle & kWsExClientEdge) ? 2 : (w->style & kWsBorder) ? 1 : 0;
    return {e, e, e, e};
  }
  int b = 0;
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

Point ClientOrigin(const WindowObject* w);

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

// ---- the message machinery ----
LResult Deliver(WindowObject* w, uint32_t m, WParam wp, LParam lp);

void Post(WindowObject* w, uint32_t m, WParam wp, LParam lp, bool shift = false) {
  S().queue.push_back({{w, m, wp, lp, S().now, {0, 0}}, shift});
}

void SetFocusTo(WindowObject* w) { S().focus = w; }

// The tab stops of a dialog in creation order.
std::vector<WindowObject*> TabStops(WindowObject* dlg) {
  std::vector<WindowObject*> r;
  std::function<void(WindowObject*)> walk = [&](WindowObject* p) {
    for (WindowObject* c : p->children) {
      if (!c->alive) continue;
      if ((c->style & kWsTabStop) && (c->style & kWsVisible) && !(c->style & kWsDisabled)) r.push_back(c);
      walk(c);
    }
  };
  walk(dlg);
  return r;
}

bool IsPushButton(const WindowObject* w) {
  if (w->className != u"button") return false;
  const uint32_t t = w->style & kBsTypeMask;
  return t == kBsPushButton || t == kBsDefPushButton;
}

void MoveDialogFocus(WindowObject* dlg, bool backwards) {
  std::vector<WindowObject*> stops = TabStops(dlg);
  if (stops.empty()) return;
  auto it = std::find(stops.begin(), stops.end(), S().focus);
  size_t next;
  if (it == stops.end()) {
    next = backwards ? stops.size() - 1 : 0;
  } else {
    const size_t i = static_cast<size_t>(it - stops.begin());
    next = backwards ? (i + stops.size() - 1) % stops.size() : (i + 1) % stops.size();
  }
  SetFocusTo(stops[next]);
  // The dialog manager makes a push button that gets the focus the default one.
  if (IsPushButton(stops[next])) dlg->defId = stops[next]->id;
}

WindowObject* ChildById(const WindowObject* parent, int id) {
  if (!Live(parent)) return nullptr;
  for (WindowObject* c : parent->children) {
    if (c->alive && c->id == id) return c;
  }
  return nullptr;
}

void ClickButton(WindowObject* b) {
  if ((b->style & kBsTypeMask) == kBsGroupBox) return;
  if ((b->style & kBsTypeMask) == kBsAutoCheckBox) b->check = b->check ? 0 : 1;
  if (Live(b->parent)) {
    Deliver(b->parent, kWmCommand, MakeWParam(static_cast<uint16_t>(b->id), kBnClicked),
            reinterpret_cast<LParam>(b));
  }
}

std::vector<CharRange> FindLinks(const std::u16string& t) {
  std::vector<CharRange> r;
  size_t i = 0;
  auto starts = [&](size_t at, const char16_t* p) {
    const size_t n = std::char_traits<char16_t>::length(p);
    return Lower(t.substr(at, n)) == p;
  };
  while (i < t.size()) {
    const bool atWordStart = i == 0 || t[i - 1] == u' ' || t[i - 1] == u'\n' || t[i - 1] == u'\r' ||
                             t[i - 1] == u'\t' || t[i - 1] == u'(';
    if (atWordStart && (starts(i, u"http://") || starts(i, u"https://") || starts(i, u"www."))) {
      size_t e = i;
      while (e < t.size() && t[e] != u' ' && t[e] != u'\n' && t[e] != u'\r' && t[e] != u'\t' && t[e] != u')')
        ++e;
      r.push_back({static_cast<int32_t>(i), static_cast<int32_t>(e)});
      i = e;
    } else {
      ++i;
    }
  }
  return r;
}

LResult CommonProc(WindowObject* w, uint32_t m, WParam wp, LParam lp) {
  switch (m) {
    case kWmSetText:
      w->text = Str(reinterpret_cast<const char16_t*>(lp));
      return 1;
    case kWmGetText: {
      if (wp == 0) return 0;
      const size_t n = std::min(w->text.size(), static_cast<size_t>(wp) - 1);
      char16_t* out = reinterpret_cast<char16_t*>(lp);
      std::copy(w->text.begin(), w->text.begin() + static_cast<std::ptrdiff_t>(n), out);
      out[n] = 0;
      return static_cast<LResult>(n);
    }
    case kWmGetTextLength:
      return static_cast<LResult>(w->text.size());
    case kWmSetFont:
      w->font = reinterpret_cast<GdiObject*>(wp);
      return 0;
    case kWmGetFont:
      return reinterpret_cast<LResult>(w->font);
    case kWmSetIcon: {
      const int which = wp == kIconBig ? 1 : 0;
      IconObject* old = w->icons[which];
      w->icons[which] = reinterpret_cast<IconObject*>(lp);
      return reinterpret_cast<LResult>(old);
    }
    case kWmCancelMode:
      if (S().capture == w) S().capture = nullptr;
      return 0;
    case kWmNcHitTest:
      return kHtClient;
    default:
      return 0;
  }
}

LResult RichEditProc(WindowObject* w, uint32_t m, WParam wp, LParam lp) {
  const int32_t len = static_cast<int32_t>(w->text.size());
  switch (m) {
    case kEmExSetSel: {
      const CharRange* r = reinterpret_cast<const CharRange*>(lp);
      int32_t a = r->cpMin, b = r->cpMax;
      if (b < 0 || b > len) b = len;
      if (a < 0) a = b;
      if (a > len) a = len;
      w->sel = {std::min(a, b), std::max(a, b)};
      return w->sel.cpMax;
    }
    case kEmExGetSel:
      *reinterpret_cast<CharRange*>(lp) = w->sel;
      return 0;
    case kEmGetSelText: {
      char16_t* out = reinterpret_cast<char16_t*>(lp);
      const int32_t n = w->sel.cpMax - w->sel.cpMin;
      std::copy(w->text.begin() + w->sel.cpMin, w->text.begin() + w->sel.cpMax, out);
      out[n] = 0;
      return n;
    }
    case kEmReplaceSel: {
      const std::u16string ins = Str(reinterpret_cast<const char16_t*>(lp));
      w->text.replace(static_cast<size_t>(w->sel.cpMin), static_cast<size_t>(w->sel.cpMax - w->sel.cpMin),
                      ins);
      const int32_t at = w->sel.cpMin + static_cast<int32_t>(ins.size());
      w->sel = {at, at};
      return 0;
    }
    case kEmHideSelection:
      w->hideSelection = wp != 0;
      return 0;
    case kEmSetCharFormat:
      w->formats.push_back(*reinterpret_cast<const CharFormat*>(lp));
      return 1;
    case kEmGetEventMask:
      return static_cast<LResult>(w->eventMask);
    case kEmSetEventMask: {
      const uint32_t old = w->eventMask;
      w->eventMask = static_cast<uint32_t>(lp);
      return static_cast<LResult>(old);
    }
    case kEmAutoUrlDetect:
      w->autoUrl = wp != 0;
      return 0;
    case kWmMouseMove:
    case kWmLButtonDown:
    case kWmLButtonUp: {
      if (!(w->eventMask & kEnmLink) || !w->autoUrl || !Live(w->parent)) return 0;
      for (const CharRange& r : FindLinks(w->text)) {
        if (lp >= r.cpMin && lp < r.cpMax) {
          LinkNotify n{};
          n.header = {w, static_cast<uintptr_t>(w->id), kEnLink};
          n.msg = m;
          n.wParam = wp;
          n.lParam = lp;
          n.range = r;
          Deliver(w->parent, kWmNotify, static_cast<WParam>(w->id), reinterpret_cast<LParam>(&n));
          break;
        }
      }
      return 0;
    }
    default:
      return CommonProc(w, m, wp, lp);
  }
}

LResult PickerProc(WindowObject* w, uint32_t m, WParam wp, LParam lp) {
  PickerRecord& p = S().lastPicker;
  if (m == kBffmSetSelection) {
    p.selectionSent = true;
    p.selectionIsPath = wp != 0;
    if (wp) p.selection = Str(reinterpret_cast<const char16_t*>(lp));
    return 0;
  }
  if (m == kBffmSetStatusText) {
    p.statusTexts.push_back(Str(reinterpret_cast<const char16_t*>(lp)));
    return 0;
  }
  return CommonProc(w, m, wp, lp);
}

LResult ControlProc(WindowObject* w, uint32_t m, WParam wp, LParam lp) {
  if (w->picker) return PickerProc(w, m, wp, lp);
  const std::u16string& c = w->className;
  if (c == u"button") {
    switch (m) {
      case kBmGetCheck:
        return w->check;
      case kBmSetCheck:
        w->check = static_cast<int>(wp);
        return 0;
      case kBmClick:
      case kWmLButtonUp:
        ClickButton(w);
        return 0;
      case kWmKeyUp:
        if (wp == kVkSpace) ClickButton(w);
        return 0;
      default:
        break;
    }
  } else if (c == u"edit") {
    switch (m) {
      case kEmSetPasswordChar:
        w->passwordChar = static_cast<char16_t>(wp);
        if (wp) {
          w->style |= kEsPassword;
        } else {
          w->style &= ~static_cast<uint32_t>(kEsPassword);
        }
        return 0;
      case kEmGetPasswordChar:
        return w->passwordChar;
      case kEmSetReadOnly:
        if (wp) {
          w->style |= kEsReadOnly;
        } else {
          w->style &= ~static_cast<uint32_t>(kEsReadOnly);
        }
        return 1;
      default:
        break;
    }
  } else if (c == u"msctls_progress32") {
    switch (m) {
      case kPbmSetRange32: {
        const LResult old = (w->rangeMin & 0xFFFF) | (static_cast<LResult>(w->rangeMax & 0xFFFF) << 16);
        w->rangeMin = static_cast<int>(wp);
        w->rangeMax = static_cast<int>(lp);
        return old;
      }
      case kPbmSetPos: {
        const int old = w->pos;
        w->pos = std::clamp(static_cast<int>(wp), w->rangeMin, w->rangeMax);
        return old;
      }
      case kPbmGetPos:
        return w->pos;
      default:
        break;
    }
  } else if (c == u"richedit20w") {
    return RichEditProc(w, m, wp, lp);
  }
  return CommonProc(w, m, wp, lp);
}

LResult DefDialogProc(WindowObject* w, uint32_t m, WParam wp, LParam lp) {
  switch (m) {
    case kDmGetDefId:
      return w->defId ? static_cast<LResult>(MakeWParam(static_cast<uint16_t>(w->defId), kDcHasDefId)) : 0;
    case kDmSetDefId:
      w->defId = static_cast<int>(wp);
      return 1;
    case kWmClose: {
      WindowObject* cancel = ChildById(w, kIdCancel);
      if (!cancel || !(cancel->style & kWsDisabled)) {
        Post(w, kWmCommand, MakeWParam(kIdCancel, kBnClicked), reinterpret_cast<LParam>(cancel));
      }
      return 0;
    }
    default:
      return CommonProc(w, m, wp, lp);
  }
}

LResult Deliver(WindowObject* w, uint32_t m, WParam wp, LParam lp) {
  if (!Live(w)) return 0;
  if (w->dialog) {
    w->msgResult = 0;
    const LResult r = w->dialog->DialogProc(m, wp, lp);
    if (!Live(w)) return r;
    if (r == 0) return DefDialogProc(w, m, wp, lp);
    if (m == kWmInitDialog) return r;
    return w->msgResult;
  }
  if (w->isDialog) return DefDialogProc(w, m, wp, lp);
  return ControlProc(w, m, wp, lp);
}

// ---- waiting ----
bool Matches(const Message& msg, WindowObject* filter, uint32_t first, uint32_t last) {
  if (filter && msg.window != filter && !IsAncestor(filter, msg.window)) return false;
  if (first == 0 && last == 0) return true;
  return msg.message >= first && msg.message <= last;
}

bool TakeQueued(Message* out, WindowObject* filter, uint32_t first, uint32_t last, bool remove) {
  State& s = S();
  for (auto it = s.queue.begin(); it != s.queue.end(); ++it) {
    if (!Matches(it->msg, filter, first, last)) continue;
    *out = it->msg;
    s.currentShift = it->shift;
    if (remove) s.queue.erase(it);
    return true;
  }
  return false;
}

bool TakePaint(Message* out) {
  for (auto& w : S().windows) {
    if (w->alive && w->dirty && VisibleChain(w.get())) {
      w->dirty = false;
      *out = {w.get(), kWmPaint, 0, 0, S().now, {0, 0}};
      return true;
    }
  }
  return false;
}

bool TakeTimer(Message* out) {
  State& s = S();
  for (Timer& t : s.timers) {
    if (static_cast<int32_t>(s.now - t.due) >= 0) {
      t.due = s.now + t.period;
      *out = {t.window, kWmTimer, t.id, 0, s.now, {0, 0}};
      return true;
    }
  }
  return false;
}

void RunAction(std::deque<std::function<void()>>& q) {
  std::function<void()> a = std::move(q.front());
  q.pop_front();
  S().idleSpent = 0;
  S().exhausted = false;
  a();
}

// The next message for GetMessage (wait) or PeekMessage; false when a peek
// finds nothing. A quit (real or for an exhausted script) is a WM_QUIT message.
bool NextMessage(Message* out, WindowObject* filter, uint32_t first, uint32_t last, bool wait, bool remove) {
  State& s = S();
  for (;;) {
    if (TakeQueued(out, filter, first, last, remove)) return true;
    if (s.quitPosted) {
      if (remove) s.quitPosted = false;
      *out = {nullptr, kWmQuit, static_cast<WParam>(s.quitCode), 0, s.now, {0, 0}};
      return true;
    }
    s.currentShift = false;
    if (TakePaint(out) || TakeTimer(out)) return true;
    if (!wait) {
      if (s.peekIdle.empty()) return false;
      RunAction(s.peekIdle);
      continue;
    }
    if (!s.idle.empty()) {
      RunAction(s.idle);
      continue;
    }
    const Timer* next = nullptr;
    for (const Timer& t : s.timers) {
      if (!next || static_cast<int32_t>(t.due - next->due) < 0) next = &t;
    }
    if (next && s.idleSpent + (next->due - s.now) <= s.idleBudget) {
      s.idleSpent += next->due - s.now;
      s.now = next->due;
      continue;
    }
    if (!s.exhausted) Fail("script exhausted: GetMessage would wait for ever");
    s.exhausted = true;
    *out = {nullptr, kWmQuit, 0, 0, s.now, {0, 0}};
    return true;
  }
}

// ---- windows ----
WindowObject* NewWindow(const std::u16string& cls, const std::u16string& text, uint32_t style,
                        uint32_t exStyle, WindowObject* parent, WindowObject* owner, int id) {
  auto w = std::make_unique<WindowObject>();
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
  S().windows.push_back(std::move(w));
  return p;
}

void Destroy(WindowObject* w) {
  if (!Live(w)) return;
  State& s = S();
  for (auto& o : s.windows) {
    if (o->alive && o->owner == w && !o->parent) Destroy(o.get());
  }
  Deliver(w, kWmDestroy, 0, 0);
  for (WindowObject* c : w->children) Destroy(c);
  Deliver(w, kWmNcDestroy, 0, 0);
  if (w->dialog) {
    Dialog* d = w->dialog;
    w->dialog = nullptr;
    DialogAccess::Bind(d, nullptr);
    d->OnFinalMessage();
  }
  w->alive = false;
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

int FontHeight(const GdiObject* f) {
  const int h = std::abs(f ? f->font.height : 16);
  return h ? h : 16;
}

// Makes a dialog window: client size from dialog units, frame around it.
WindowObject* NewDialogWindow(uint32_t style, uint32_t exStyle, const std::u16string& title, bool setFont,
                              int x, int y, int cx, int cy, WindowObject* owner) {
  const int bx = setFont ? Scale(6) : Scale(8);
  const int by = setFont ? Scale(13) : Scale(16);
  WindowObject* w =
      NewWindow(u"#32770", title, style & ~static_cast<uint32_t>(kWsVisible), exStyle, nullptr, owner, 0);
  w->isDialog = true;
  w->setFontTemplate = setFont;
  const Insets in = InsetsOf(w);
  Point origin{MulDivRound(x, bx, 4), MulDivRound(y, by, 8)};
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
  if (r && Live(w) && !w->dialogEnded) {
    std::vector<WindowObject*> stops = TabStops(w);
    if (!stops.empty()) SetFocusTo(stops.front());
  }
}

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
    v.erase(std::remove(v.begin(), v.end(), this), v.end());
    delete this;
  }

 private:
  ~DoubleTaskbar() override = default;
};

template <typename T>
int CountAlive(const std::vector<std::unique_ptr<T>>& v) {
  int n = 0;
  for (const auto& o : v) n += o->alive ? 1 : 0;
  return n;
}

bool SameText(const std::u16string& a, const std::u16string& b) { return Lower(a) == Lower(b); }

}  // namespace

// ---- UiDouble ----------------------------------------------------------------------------------

UiDouble& ResetUi() {
  State*& s = StatePtr();
  if (s) {
    for (DoubleTaskbar* t : std::vector<DoubleTaskbar*>(s->taskbars)) t->Release();
    // Handles a test (or a process-wide holder such as the rich-edit library)
    // still has keep pointing at objects that are marked gone, so a late call
    // with one fails instead of touching freed memory.
    for (auto& o : s->windows) o->alive = false;
    for (auto& o : s->gdi) {
      o->alive = false;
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
    static auto* graveyard = new std::vector<State*>;
    graveyard->push_back(s);
    s = nullptr;
  }
  S();
  return Ui();
}

UiDouble& Ui() {
  static UiDouble d;
  return d;
}

void UiDouble::SetDpi(int dpi) { S().dpi = dpi; }
void UiDouble::SetMonitors(const std::vector<MonitorSpec>& monitors) {
  S().monitors.clear();
  for (const MonitorSpec& m : monitors)
    S().monitors.push_back(std::make_unique<MonitorObject>(MonitorObject{m}));
  if (!monitors.empty()) S().workArea = monitors.front().work;
}
void UiDouble::SetMonitorInfoFails(bool fails) { S().monitorInfoFails = fails; }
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
  S().version = static_cast<uint32_t>(major & 0xFF) | (static_cast<uint32_t>(minor & 0xFF) << 8);
}
void UiDouble::SetModuleFileName(const std::u16string& path) { S().moduleFileName = path; }
void UiDouble::SetArguments(const std::vector<std::u16string>& args) { S().args = args; }
void UiDouble::SetComInitializeResult(ComResult result) { S().comInitResult = result; }
void UiDouble::SetSystemDirectory(const char16_t* path) {
  S().systemDirKnown = path != nullptr;
  S().systemDir = Str(path);
}
void UiDouble::SetWindowsDirectory(const char16_t* path) {
  S().windowsDirKnown = path != nullptr;
  S().windowsDir = Str(path);
}
void UiDouble::SetLoadableLibraries(const std::vector<std::u16string>& paths) { S().loadable = paths; }
void UiDouble::SetTaskbarCreateResult(ComResult result) { S().taskbarResult = result; }
void UiDouble::SetCapture(WindowHandle window) { S().capture = window; }

uint32_t UiDouble::Now() const { return S().now; }
void UiDouble::SetClock(uint32_t ms) { S().now = ms; }
void UiDouble::Advance(uint32_t ms) { S().now += ms; }
void UiDouble::SetIdleBudget(uint32_t ms) { S().idleBudget = ms; }

void UiDouble::OnIdle(std::function<void()> action) { S().idle.push_back(std::move(action)); }
void UiDouble::OnPeekIdle(std::function<void()> action) { S().peekIdle.push_back(std::move(action)); }
void UiDouble::AnswerMessageBox(int result) { S().messageBoxAnswers.push_back(result); }
void UiDouble::ScriptFolderPicker(const std::vector<PickerSelection>& selections, bool choose) {
  S().pickers.push_back({selections, choose});
}
void UiDouble::ScriptShellExecute(intptr_t result) { S().shellResults.push_back(result); }
void UiDouble::ScriptCreateProcess(bool starts, uint32_t error) {
  S().processResults.push_back({starts, error});
}

void UiDouble::Click(WindowHandle control) {
  if (!Live(control)) {
    Fail("click on a window that does not exist");
    return;
  }
  for (const WindowObject* w = control; w; w = w->parent) {
    if (w->style & kWsDisabled) {
      Fail("click on a disabled window");
      return;
    }
  }
  if (!VisibleChain(control)) {
    Fail("click on a hidden window");
    return;
  }
  Post(control, kWmLButtonDown, 1, 0);
  Post(control, kWmLButtonUp, 0, 0);
}

void UiDouble::PressKey(uint32_t vk, bool shift) {
  WindowObject* target = Live(S().focus) ? S().focus : (Live(S().active) ? S().active : nullptr);
  if (!target) {
    Fail("key press with no window to take it");
    return;
  }
  Post(target, kWmKeyDown, vk, 1, shift);
  Post(target, kWmKeyUp, vk, static_cast<LParam>(0xC0000001u), shift);
}

void UiDouble::Type(WindowHandle edit, const std::u16string& text) {
  if (!Live(edit)) {
    Fail("typing into a window that does not exist");
    return;
  }
  if (edit->style & (kEsReadOnly | kWsDisabled)) return;
  edit->text = text;
  if (edit->className == u"richedit20w")
    edit->sel = {static_cast<int32_t>(text.size()), static_cast<int32_t>(text.size())};
}

void UiDouble::Close(WindowHandle window) {
  if (!Live(window)) {
    Fail("close of a window that does not exist");
    return;
  }
  if (window->style & kWsDisabled) return;
  Post(window, kWmClose, 0, 0);
}

void UiDouble::ClickLink(WindowHandle richEdit, int32_t position) {
  if (!Live(richEdit)) {
    Fail("link click on a window that does not exist");
    return;
  }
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
    if (w->alive && !w->parent && w->text == title) return w.get();
  }
  return nullptr;
}
std::vector<WindowHandle> UiDouble::Children(WindowHandle parent) const {
  std::vector<WindowHandle> r;
  if (!parent) return r;
  for (WindowObject* c : parent->children) {
    if (c->alive) r.push_back(c);
  }
  return r;
}
bool UiDouble::Alive(WindowHandle window) const { return Live(window); }
std::u16string UiDouble::Text(WindowHandle window) const { return window ? window->text : std::u16string(); }
std::u16string UiDouble::Displayed(WindowHandle edit) const {
  if (!edit) return {};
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
    return 0xFFFFFFFFu;
  }
  const uint8_t* p =
      bitmap->bits.data() + static_cast<size_t>(y) * bitmap->stride + static_cast<size_t>(x) * 3;
  return Rgb(p[2], p[1], p[0]);
}
int UiDouble::LiveGdiObjects() const { return CountAlive(S().gdi); }
int UiDouble::LiveDcs() const { return CountAlive(S().dcs); }
int UiDouble::LiveGlobalMemory() const { return CountAlive(S().memory); }
int UiDouble::LiveItemLists() const { return CountAlive(S().itemLists); }
int UiDouble::LiveKernelHandles() const { return CountAlive(S().kernel); }
int UiDouble::LiveTaskbarLists() const { return static_cast<int>(S().taskbars.size()); }
int UiDouble::LiveLibraries() const { return CountAlive(S().modules); }
const PickerRecord& UiDouble::LastPicker() const { return S().lastPicker; }
std::u16string UiDouble::CurrentDirectory() const { return S().currentDirectory; }
bool UiDouble::ComInitialized() const { return S().comInitialized; }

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
    if ((op.empty() || c.op == op) && c.message == message) r.push_back(c);
  }
  return r;
}
void UiDouble::ClearCalls() { S().calls.clear(); }
const std::vector<std::string>& UiDouble::Failures() const { return S().failures; }
void UiDouble::ClearFailures() { S().failures.clear(); }

}  // namespace testing

// ---- the facade -------------------------------------------------------------------------------

using testing::Call;
using testing::Deliver;
using testing::Fail;
using testing::Live;
using testing::Rec;
using testing::S;
using testing::Str;

LResult SendMessage(WindowHandle window, uint32_t message, WParam wParam, LParam lParam) {
  Call& c = Rec("SendMessage", window, message, wParam, lParam);
  switch (message) {
    case kWmSetText:
    case kEmReplaceSel:
    case kBffmSetStatusText:
      c.texts = {Str(reinterpret_cast<const char16_t*>(lParam))};
      break;
    case kBffmSetSelection:
      if (wParam) c.texts = {Str(reinterpret_cast<const char16_t*>(lParam))};
      break;
    case kEmExSetSel: {
      const CharRange* r = reinterpret_cast<const CharRange*>(lParam);
      c.numbers = {r->cpMin, r->cpMax};
      break;
    }
    default:
      break;
  }
  if (!Live(window)) {
    Fail("SendMessage to a window that does not exist");
    return 0;
  }
  return Deliver(window, message, wParam, lParam);
}

bool PostMessage(WindowHandle window, uint32_t message, WParam wParam, LParam lParam) {
  Rec("PostMessage", window, message, wParam, lParam);
  if (window && !Live(window)) return false;
  testing::Post(window, message, wParam, lParam);
  return true;
}

void PostQuitMessage(int exitCode) {
  Rec("PostQuitMessage").numbers = {exitCode};
  S().quitPosted = true;
  S().quitCode = exitCode;
}

int GetMessage(Message* msg, WindowHandle filter, uint32_t first, uint32_t last) {
  Rec("GetMessage", filter, first, last);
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
  if (!Live(msg->window)) return 0;
  return Deliver(msg->window, msg->message, msg->wParam, msg->lParam);
}

bool IsDialogMessage(WindowHandle dialog, Message* msg) {
  Rec("IsDialogMessage", dialog, msg->message, msg->wParam, msg->lParam);
  if (!Live(dialog) || !Live(msg->window)) return false;
  if (msg->window != dialog && !testing::IsAncestor(dialog, msg->window)) return false;
  if (msg->message == kWmKeyDown) {
    switch (msg->wParam) {
      case kVkTab:
        testing::MoveDialogFocus(dialog, S().currentShift);
        return true;
      case kVkReturn: {
        WindowObject* f = S().focus;
        int id;
        if (Live(f) && testing::IsAncestor(dialog, f) && testing::IsPushButton(f)) {
          id = f->id;
        } else {
          const LResult def = Deliver(dialog, kDmGetDefId, 0, 0);
          id = HighWord(static_cast<uintptr_t>(def)) == kDcHasDefId
                   ? static_cast<int>(LowWord(static_cast<uintptr_t>(def)))
                   : static_cast<int>(kIdOk);
        }
        WindowObject* ctl = testing::ChildById(dialog, id);
        if (!ctl || !(ctl->style & kWsDisabled)) {
          Deliver(dialog, kWmCommand, MakeWParam(static_cast<uint16_t>(id), kBnClicked),
                  reinterpret_cast<LParam>(ctl));
        }
        return true;
      }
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

bool KillTimer(WindowHandle window, uintptr_t id) {
  Rec("KillTimer", window).numbers = {static_cast<int64_t>(id)};
  auto& timers = S().timers;
  const size_t before = timers.size();
  timers.erase(std::remove_if(timers.begin(), timers.end(),
                              [&](const testing::Timer& t) { return t.window == window && t.id == id; }),
               timers.end());
  return timers.size() != before;
}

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
  buffer[0] = 0;
  if (!Live(window)) return 0;
  return static_cast<int>(
      Deliver(window, kWmGetText, static_cast<WParam>(capacity), reinterpret_cast<LParam>(buffer)));
}

int GetWindowTextLength(WindowHandle window) {
  Rec("GetWindowTextLength", window);
  return Live(window) ? static_cast<int>(window->text.size()) : 0;
}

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
  if (!Live(window) || command != kGwOwner) return nullptr;
  return Live(window->owner) ? window->owner : nullptr;
}

WindowHandle SetFocus(WindowHandle window) {
  Rec("SetFocus", window);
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
  window->dirty = true;
  return true;
}

intptr_t Dialog::DoModal(WindowHandle owner) {
  Rec("DialogBoxParam", owner).numbers = {templateId_};
  const DialogLayout* t = FindDialogLayout(templateId_);
  if (!t) {
    Fail("DialogBoxParam with a template the double does not know");
    return -1;
  }
  if (S().dialogCreationFails) return -1;
  WindowObject* w = testing::NewDialogWindow(t->style, 0, u"", (t->style & kDsSetFont) != 0, t->x, t->y,
                                             t->cx, t->cy, Live(owner) ? owner : nullptr);
  LogFont lf{};
  lf.height = -testing::MulDivRound(t->fontPoints, S().dpi, 72);
  for (size_t i = 0; i < 31 && t->fontName[i]; ++i) lf.faceName[i] = t->fontName[i];
  GdiObject* font = testing::NewFont(lf);
  w->font = font;
  const int bx = testing::Scale(6), by = testing::Scale(13);
  for (size_t i = 0; i < t->controlCount; ++i) {
    const DialogControlLayout& c = t->controls[i];
    WindowObject* ctl =
        testing::NewWindow(c.className, c.text, kWsChild | kWsVisible | c.style, 0, w, nullptr, c.id);
    const int x = testing::MulDivRound(c.x, bx, 4), y = testing::MulDivRound(c.y, by, 8);
    ctl->rect = {x, y, x + testing::MulDivRound(c.cx, bx, 4), y + testing::MulDivRound(c.cy, by, 8)};
    ctl->font = font;
    if (ctl->className == u"button" && (c.style & kBsTypeMask) == kBsDefPushButton) w->defId = c.id;
  }
  testing::InitDialog(w, this);
  bool disabledOwner = false;
  if (Live(owner) && !(owner->style & kWsDisabled)) {
    owner->style |= kWsDisabled;
    disabledOwner = true;
  }
  if (Live(w) && !w->dialogEnded) testing::Show(w, true);
  intptr_t result = 0;
  while (Live(w) && !w->dialogEnded) {
    Message m;
    testing::NextMessage(&m, nullptr, 0, 0, true, true);
    if (m.message == kWmQuit) {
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
  if (Live(w) && w->dialogEnded) result = w->dialogResult;
  if (disabledOwner && Live(owner)) owner->style &= ~static_cast<uint32_t>(kWsDisabled);
  if (Live(owner)) S().active = owner;
  testing::Destroy(w);
  font->alive = false;  // the dialog manager's own font goes with the dialog
  return result;
}

WindowHandle Dialog::CreateIndirect(const void* dialogTemplate, WindowHandle owner) {
  Rec("CreateDialogIndirectParam", owner);
  if (S().dialogCreationFails || !dialogTemplate) return nullptr;
  // DLGTEMPLATE: style, extended style, item count, x, y, cx, cy; then the
  // menu, the class and the title, each a word 0, a word 0xFFFF with an
  // ordinal, or a NUL-terminated string; then, with DS_SETFONT, the point size
  // and the face name.
  const uint8_t* p = static_cast<const uint8_t*>(dialogTemplate);
  auto u16 = [&](size_t at) { return static_cast<uint16_t>(p[at] | (p[at + 1] << 8)); };
  auto u32 = [&](size_t at) {
    return static_cast<uint32_t>(u16(at) | (static_cast<uint32_t>(u16(at + 2)) << 16));
  };
  const uint32_t style = u32(0), exStyle = u32(4);
  const uint16_t items = u16(8);
  const int x = static_cast<int16_t>(u16(10)), y = static_cast<int16_t>(u16(12));
  const int cx = static_cast<int16_t>(u16(14)), cy = static_cast<int16_t>(u16(16));
  size_t at = 18;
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
  return Live(w) ? w : nullptr;
}

bool EndDialog(WindowHandle dialog, intptr_t result) {
  Rec("EndDialog", dialog).numbers = {result};
  if (!Live(dialog) || !dialog->isDialog) return false;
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
  if (S().messageBoxAnswers.empty()) return kIdOk;
  const int r = S().messageBoxAnswers.front();
  S().messageBoxAnswers.pop_front();
  return r;
}

ModuleHandle GetModuleInstance() { return &S().instance; }

IconHandle LoadIcon(ModuleHandle instance, int id) {
  Rec("LoadIcon").numbers = {instance ? 1 : 0, id};
  S().icons.push_back(std::make_unique<IconObject>(IconObject{id}));
  return S().icons.back().get();
}

uint32_t GetModuleFileName(char16_t* buffer, uint32_t capacity) {
  Rec("GetModuleFileName").numbers = {capacity};
  const std::u16string& p = S().moduleFileName;
  if (capacity == 0) return 0;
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

// ---- monitors ----
namespace {
int64_t Overlap(const Rect& a, const Rect& b) {
  const int64_t w = std::min(a.right, b.right) - std::max(a.left, b.left);
  const int64_t h = std::min(a.bottom, b.bottom) - std::max(a.top, b.top);
  return (w > 0 && h > 0) ? w * h : 0;
}
int64_t Distance(const Rect& a, const Rect& b) {
  const int64_t dx = std::max<int64_t>({0, b.left - a.right, a.left - b.right});
  const int64_t dy = std::max<int64_t>({0, b.top - a.bottom, a.top - b.bottom});
  return dx * dx + dy * dy;
}
MonitorHandle NearestMonitor(const Rect& r, uint32_t flags) {
  MonitorObject* best = nullptr;
  int64_t bestOverlap = 0;
  for (auto& m : S().monitors) {
    const int64_t o = Overlap(r, m->geometry.monitor);
    if (o > bestOverlap) {
      bestOverlap = o;
      best = m.get();
    }
  }
  if (best || flags != kMonitorDefaultToNearest) return best;
  int64_t bestDistance = INT64_MAX;
  for (auto& m : S().monitors) {
    const int64_t d = Distance(r, m->geometry.monitor);
    if (d < bestDistance) {
      bestDistance = d;
      best = m.get();
    }
  }
  return best;
}
}  // namespace

MonitorHandle MonitorFromRect(const Rect& rect, uint32_t flags) {
  Rec("MonitorFromRect").numbers = {rect.left, rect.top, rect.right, rect.bottom, flags};
  return NearestMonitor(rect, flags);
}

MonitorHandle MonitorFromWindow(WindowHandle window, uint32_t flags) {
  Rec("MonitorFromWindow", window).numbers = {flags};
  if (!Live(window))
    return flags == kMonitorDefaultToNearest && !S().monitors.empty() ? S().monitors[0].get() : nullptr;
  return NearestMonitor(testing::Screen(window), flags);
}

bool GetMonitorInfo(MonitorHandle monitor, MonitorInfo* info) {
  Rec("GetMonitorInfo");
  if (!monitor || S().monitorInfoFails) return false;
  info->monitor = monitor->geometry.monitor;
  info->work = monitor->geometry.work;
  info->flags = monitor == S().monitors.front().get() ? 1 : 0;  // MONITORINFOF_PRIMARY
  return true;
}

bool GetWorkArea(Rect* area) {
  Rec("SystemParametersInfo(SPI_GETWORKAREA)");
  if (!S().workAreaKnown) return false;
  *area = S().workArea;
  return true;
}

int GetSystemMetrics(int index) {
  Rec("GetSystemMetrics").numbers = {index};
  switch (index) {
    case kSmCyCaption:
      return testing::Scale(23);
    case kSmCxSizeFrame:
    case kSmCySizeFrame:
      return testing::Scale(4);
    default:
      return 0;
  }
}

// ---- GDI ----
namespace {
DcObject* NewDc(WindowObject* window, bool memory) {
  auto d = std::make_unique<DcObject>();
  d->window = window;
  d->memory = memory;
  DcObject* p = d.get();
  S().dcs.push_back(std::move(d));
  return p;
}
const GdiObject* FontOf(const DcObject* dc) { return dc->font ? dc->font : &S().systemFont; }
bool LiveDc(const DcObject* dc) { return dc && dc->alive; }
}  // namespace

DcHandle GetDC(WindowHandle window) {
  Rec("GetDC", window);
  if (!window && !S().screenDc) return nullptr;
  if (window && !Live(window)) return nullptr;
  return NewDc(window, false);
}

int ReleaseDC(WindowHandle window, DcHandle dc) {
  Rec("ReleaseDC", window);
  if (!LiveDc(dc) || dc->memory) return 0;
  dc->alive = false;
  return 1;
}

DcHandle CreateCompatibleDC(DcHandle dc) {
  Rec("CreateCompatibleDC");
  if (dc && !LiveDc(dc)) return nullptr;
  return NewDc(nullptr, true);
}

bool DeleteDC(DcHandle dc) {
  Rec("DeleteDC");
  if (!LiveDc(dc)) return false;
  if (!dc->memory) Fail("DeleteDC on a window's DC");
  dc->alive = false;
  return true;
}

int GetDeviceCaps(DcHandle dc, int index) {
  Rec("GetDeviceCaps").numbers = {index};
  if (!LiveDc(dc)) return 0;
  return index == kLogPixelsX ? S().dpi : 0;
}

bool GetIconTitleLogFont(LogFont* font) {
  Rec("SystemParametersInfo(SPI_GETICONTITLELOGFONT)");
  if (S().iconTitleFontFails) return false;
  *font = LogFont{};
  font->height = -testing::MulDivRound(9, S().dpi, 72);
  font->weight = 400;
  std::memcpy(font->faceName, u"Segoe UI", 9 * sizeof(char16_t));
  return true;
}

GdiHandle CreateFontIndirect(const LogFont& font) {
  Rec("CreateFontIndirect").numbers = {font.height};
  return testing::NewFont(font);
}

GdiHandle GetStockObject(int index) {
  Rec("GetStockObject").numbers = {index};
  return index == kDefaultGuiFont ? &S().guiFont : nullptr;
}

bool GetFontLogFont(GdiHandle font, LogFont* out) {
  Rec("GetObject");
  if (!font || !font->alive || font->kind != GdiObject::kFont) return false;
  *out = font->font;
  return true;
}

GdiHandle SelectObject(DcHandle dc, GdiHandle object) {
  Rec("SelectObject");
  if (!LiveDc(dc) || !object || !object->alive) return nullptr;
  if (object->kind == GdiObject::kFont) {
    GdiObject* old = const_cast<GdiObject*>(FontOf(dc));
    dc->font = object == &S().systemFont ? nullptr : object;
    return old;
  }
  if (!dc->memory) {
    Fail("a bitmap selected into a window's DC");
    return nullptr;
  }
  static GdiObject noBitmap;  // the DC's own 1 x 1 bitmap
  noBitmap.kind = GdiObject::kBitmap;
  noBitmap.stock = true;
  GdiObject* old = dc->bitmap ? dc->bitmap : &noBitmap;
  dc->bitmap = object == &noBitmap ? nullptr : object;
  return old;
}

bool DeleteObject(GdiHandle object) {
  Rec("DeleteObject");
  if (!object || !object->alive) return false;
  if (object->stock) return true;
  for (auto& d : S().dcs) {
    if (d->alive && (d->font == object || d->bitmap == object))
      Fail("DeleteObject on an object selected into a DC");
  }
  object->alive = false;
  object->bits.clear();
  object->bits.shrink_to_fit();
  return true;
}

bool GetTextExtentPoint32(DcHandle dc, const char16_t* text, int length, Size* size) {
  Call& c = Rec("GetTextExtentPoint32");
  c.texts = {std::u16string(text, text + std::max(length, 0))};
  if (!LiveDc(dc) || length < 0) return false;
  const int h = testing::FontHeight(FontOf(dc));
  *size = {length * ((h + 1) / 2), h};
  return true;
}

bool GetTextMetrics(DcHandle dc, TextMetrics* metrics) {
  Rec("GetTextMetrics");
  if (!LiveDc(dc)) return false;
  const int h = testing::FontHeight(FontOf(dc));
  *metrics = TextMetrics{h, h * 4 / 5, h - h * 4 / 5, 0, h / 8, (h + 1) / 2};
  return true;
}

uint32_t SetTextColor(DcHandle dc, uint32_t colour) {
  Rec("SetTextColor").numbers = {colour};
  if (!LiveDc(dc)) return 0xFFFFFFFFu;
  const uint32_t old = dc->textColor;
  dc->textColor = colour;
  return old;
}

int SetBkMode(DcHandle dc, int mode) {
  Rec("SetBkMode").numbers = {mode};
  if (!LiveDc(dc)) return 0;
  const int old = dc->bkMode;
  dc->bkMode = mode;
  return old;
}

int DrawText(DcHandle dc, const char16_t* text, int length, Rect* rect, uint32_t format) {
  const std::u16string t = length < 0 ? Str(text) : std::u16string(text, text + length);
  Call& c = Rec("DrawText", nullptr, format);
  c.texts = {t};
  if (!LiveDc(dc)) return 0;
  const int h = testing::FontHeight(FontOf(dc));
  c.numbers = {rect->left, rect->top, rect->right, rect->bottom, dc->textColor, dc->bkMode, h};
  const int lines = 1 + static_cast<int>(std::count(t.begin(), t.end(), u'\n'));
  return lines * (h + h / 8);
}

uint32_t GetSysColor(int index) {
  Rec("GetSysColor").numbers = {index};
  auto it = S().sysColors.find(index);
  return it != S().sysColors.end() ? it->second : 0;
}

GdiHandle CreateDibSection(DcHandle dc, const BitmapInfoHeader& header, void** bits) {
  Rec("CreateDIBSection").numbers = {header.size,     header.width,       header.height,   header.planes,
                                     header.bitCount, header.compression, header.sizeImage};
  *bits = nullptr;
  if (dc && !LiveDc(dc)) return nullptr;
  if (header.size != sizeof(BitmapInfoHeader) || header.planes != 1 || header.bitCount != 24 ||
      header.compression != kBiRgb || header.width <= 0 || header.height == 0) {
    Fail("CreateDIBSection with a header the double does not take");
    return nullptr;
  }
  auto b = std::make_unique<GdiObject>();
  b->kind = GdiObject::kBitmap;
  b->width = header.width;
  b->height = std::abs(header.height);
  b->stride = (header.width * 3 + 3) & ~3;
  b->bits.assign(static_cast<size_t>(b->stride) * static_cast<size_t>(b->height), 0);
  *bits = b->bits.data();
  GdiObject* p = b.get();
  S().gdi.push_back(std::move(b));
  return p;
}

bool GdiFlush() {
  Rec("GdiFlush");
  return true;
}

bool BitBlt(DcHandle dst, int x, int y, int width, int height, DcHandle src, int srcX, int srcY,
            uint32_t rop) {
  Call& c = Rec("BitBlt", nullptr, rop);
  c.numbers = {x, y, width, height, srcX, srcY};
  if (!LiveDc(dst) || !LiveDc(src)) return false;
  c.lParam = reinterpret_cast<LParam>(src->bitmap);
  return true;
}

DcHandle BeginPaint(WindowHandle window, PaintInfo* info) {
  Rec("BeginPaint", window);
  if (!Live(window)) return nullptr;
  window->dirty = false;
  info->dc = NewDc(window, false);
  info->paint = testing::Client(window);
  return info->dc;
}

bool EndPaint(WindowHandle window, const PaintInfo* info) {
  Rec("EndPaint", window);
  if (!LiveDc(info->dc)) return false;
  info->dc->alive = false;
  return true;
}

// ---- global memory ----
MemoryHandle GlobalAlloc(uint32_t flags, size_t bytes) {
  Rec("GlobalAlloc").numbers = {flags, static_cast<int64_t>(bytes)};
  if (S().globalAllocFails) return nullptr;
  auto m = std::make_unique<MemoryObject>();
  m->data.assign(bytes, (flags & kGmemZeroInit) ? 0 : 0xCD);
  MemoryObject* p = m.get();
  S().memory.push_back(std::move(m));
  return p;
}

void* GlobalLock(MemoryHandle memory) {
  Rec("GlobalLock");
  return memory && memory->alive ? memory->data.data() : nullptr;
}

bool GlobalUnlock(MemoryHandle memory) {
  Rec("GlobalUnlock");
  return memory && memory->alive;
}

MemoryHandle GlobalFree(MemoryHandle memory) {
  Rec("GlobalFree");
  if (!memory || !memory->alive) return memory;
  memory->alive = false;
  memory->data.clear();
  memory->data.shrink_to_fit();
  return nullptr;
}

// ---- libraries ----
uint32_t GetSystemDirectory(char16_t* buffer, uint32_t capacity) {
  Rec("GetSystemDirectory").numbers = {capacity};
  if (!S().systemDirKnown) return 0;
  const std::u16string& d = S().systemDir;
  if (d.size() + 1 > capacity) return static_cast<uint32_t>(d.size() + 1);
  std::copy(d.begin(), d.end(), buffer);
  buffer[d.size()] = 0;
  return static_cast<uint32_t>(d.size());
}

uint32_t GetWindowsDirectory(char16_t* buffer, uint32_t capacity) {
  Rec("GetWindowsDirectory").numbers = {capacity};
  if (!S().windowsDirKnown) return 0;
  const std::u16string& d = S().windowsDir;
  if (d.size() + 1 > capacity) return static_cast<uint32_t>(d.size() + 1);
  std::copy(d.begin(), d.end(), buffer);
  buffer[d.size()] = 0;
  return static_cast<uint32_t>(d.size());
}

ModuleHandle LoadLibrary(const char16_t* path) {
  Rec("LoadLibrary").texts = {Str(path)};
  for (const std::u16string& l : S().loadable) {
    if (testing::SameText(l, Str(path))) {
      S().modules.push_back(std::make_unique<ModuleObject>(ModuleObject{Str(path), true}));
      return S().modules.back().get();
    }
  }
  zos::SetLastError(126);  // ERROR_MOD_NOT_FOUND
  return nullptr;
}

bool FreeLibrary(ModuleHandle module) {
  Rec("FreeLibrary");
  if (!module || !module->alive) return false;
  module->alive = false;
  return true;
}

// ---- shell ----
ItemList ShellBrowseForFolder(const BrowseInfo& info) {
  Call& c = Rec("SHBrowseForFolder", info.owner, info.flags);
  c.texts = {Str(info.title)};
  testing::State& s = S();
  s.lastPicker = testing::PickerRecord{};
  testing::PickerRecord& p = s.lastPicker;
  p.shown = true;
  p.owner = info.owner;
  p.title = Str(info.title);
  p.flags = info.flags;
  p.rootGiven = info.root != nullptr;
  p.displayNameGiven = info.displayName != nullptr;
  if (s.pickers.empty()) {
    Fail("folder picker shown without a script");
    return nullptr;
  }
  const testing::State::PickerScript script = s.pickers.front();
  s.pickers.pop_front();
  WindowObject* w = testing::NewWindow(u"#32770", Str(info.title), kWsPopup | kWsVisible, 0, nullptr,
                                       Live(info.owner) ? info.owner : nullptr, 0);
  w->picker = true;
  auto newItem = [&](bool hasPath, const std::u16string& path) {
    s.itemLists.push_back(std::make_unique<ItemListObject>(ItemListObject{hasPath, path, true}));
    return s.itemLists.back().get();
  };
  if (info.callback) info.callback(w, kBffmInitialized, 0, info.data);
  for (const testing::PickerSelection& sel : script.selections) {
    ItemListObject* item = newItem(sel.hasPath, sel.path);
    if (info.callback) info.callback(w, kBffmSelChanged, reinterpret_cast<LParam>(item), info.data);
    item->alive = false;  // the picker's own item
  }
  ItemList result = nullptr;
  if (script.choose) {
    if (!script.selections.empty()) {
      result = newItem(script.selections.back().hasPath, script.selections.back().path);
    } else {
      result = newItem(p.selectionSent && p.selectionIsPath && !p.selection.empty(), p.selection);
    }
  }
  testing::Destroy(w);
  return result;
}

bool ShellGetPathFromIdList(ItemList item, char16_t* buffer) {
  Rec("SHGetPathFromIDList");
  buffer[0] = 0;
  if (!item || !item->alive) {
    Fail("SHGetPathFromIDList on an item list that does not exist");
    return false;
  }
  if (!item->hasPath) return false;
  const size_t n = std::min(item->path.size(), static_cast<size_t>(kMaxPath - 1));
  std::copy(item->path.begin(), item->path.begin() + static_cast<std::ptrdiff_t>(n), buffer);
  buffer[n] = 0;
  return true;
}

void ShellFreeIdList(ItemList item) {
  Rec("CoTaskMemFree");
  if (!item || !item->alive) {
    if (item) Fail("an item list freed twice");
    return;
  }
  item->alive = false;
}

intptr_t ShellExecute(WindowHandle window, const char16_t* verb, const char16_t* file,
                      const char16_t* parameters, const char16_t* directory, int show) {
  Call& c = Rec("ShellExecute", window);
  c.texts = {Str(verb), Str(file), Str(parameters), Str(directory)};
  c.numbers = {verb ? 1 : 0, file ? 1 : 0, parameters ? 1 : 0, directory ? 1 : 0, show};
  if (S().shellResults.empty()) return 42;
  const intptr_t r = S().shellResults.front();
  S().shellResults.pop_front();
  return r;
}

bool CreateProcess(const char16_t* application, char16_t* commandLine, bool inheritHandles, uint32_t flags,
                   const char16_t* currentDirectory, ProcessInformation* info) {
  Call& c = Rec("CreateProcess");
  c.texts = {Str(application), Str(commandLine), Str(currentDirectory)};
  c.numbers = {application ? 1 : 0, inheritHandles ? 1 : 0, flags, currentDirectory ? 1 : 0};
  *info = ProcessInformation{};
  bool starts = true;
  uint32_t error = 0;
  if (!S().processResults.empty()) {
    starts = S().processResults.front().first;
    error = S().processResults.front().second;
    S().processResults.pop_front();
  }
  if (!starts) {
    zos::SetLastError(error);
    return false;
  }
  S().kernel.push_back(std::make_unique<KernelObject>());
  info->process = S().kernel.back().get();
  S().kernel.push_back(std::make_unique<KernelObject>());
  info->thread = S().kernel.back().get();
  info->processId = 4242;
  info->threadId = 4243;
  return true;
}

bool CloseHandle(KernelHandle handle) {
  Rec("CloseHandle");
  if (!handle || !handle->alive) return false;
  handle->alive = false;
  return true;
}

// ---- COM ----
ComResult ComInitialize() {
  Rec("CoInitialize");
  if (S().comInitResult >= 0) S().comInitialized = true;
  return S().comInitResult;
}

void ComUninitialize() {
  Rec("CoUninitialize");
  S().comInitialized = false;
}

ComResult CreateTaskbarList(uint32_t classContext, TaskbarList** out) {
  Rec("CoCreateInstance(TaskbarList)").numbers = {classContext};
  *out = nullptr;
  if (!S().comInitialized) Fail("CoCreateInstance before CoInitialize");
  if (S().taskbarResult < 0) return S().taskbarResult;
  *out = new testing::DoubleTaskbar;
  return 0;
}

}  // namespace zui
