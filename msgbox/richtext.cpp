// richtext.cpp - the rich-edit library and the message view
#include "msgbox/richtext.h"

using namespace zui;

namespace {

// The loaded library, freed at process exit.
struct RichEditLibrary {
  ModuleHandle module = nullptr;
  ~RichEditLibrary() { Free(); }
  // Clearing the handle makes a second call harmless, so the destructor at exit does nothing after
  // an explicit FreeRichEditLibrary, and LoadRichEditLibrary sees that it must load again.
  void Free() {
    if (module) FreeLibrary(module);
    module = nullptr;
  }
};

RichEditLibrary& Library() {
  static RichEditLibrary library;
  return library;
}

// WS_CHILD, WS_VISIBLE, WS_VSCROLL, WS_TABSTOP, ES_READONLY, ES_NOHIDESEL, ES_MULTILINE.
constexpr uint32_t kViewStyle = 0x50210904;
constexpr intptr_t kViewId = 1;
// Bit 0 is the only one clear, so applied under a mask of kCfmBold it turns bold off and touches
// no other effect.
constexpr uint32_t kNotBold = 0xFFFFFFFE;  // every effect bit but CFE_BOLD

}  // namespace

bool LoadRichEditLibrary() {
  RichEditLibrary& lib = Library();
  if (lib.module) return true;
  char16_t dir[kMaxPath];
  const uint32_t n = GetSystemDirectory(dir, kMaxPath);
  // A result of 0 is a failure; one that reaches the buffer's size is the length needed, and dir
  // then holds no usable path.
  if (n == 0 || n >= kMaxPath) return false;
  // The second name is tried only when the first fails to load. If both fail, module stays null
  // and the next call tries again.
  for (const char16_t* name : {u"RichEd32.dll", u"RichEd20.dll"}) {
    std::u16string path(dir, n);
    path += u'\\';
    path += name;
    lib.module = LoadLibrary(path.c_str());
    if (lib.module) break;
  }
  return lib.module != nullptr;
}

void FreeRichEditLibrary() { Library().Free(); }

std::u16string ExpandLineEscapes(const std::u16string& text) {
  auto replace = [](const std::u16string& in, char16_t letter, char16_t by) {
    std::u16string out;
    out.reserve(in.size());
    for (size_t i = 0; i < in.size(); ++i) {
      // A backslash at the very end, or before another letter, is copied as it is. There is no
      // escape for the backslash itself: two backslashes and an n give one backslash and a line
      // feed.
      if (in[i] == u'\\' && i + 1 < in.size() && in[i + 1] == letter) {
        out.push_back(by);
        ++i;
      } else {
        out.push_back(in[i]);
      }
    }
    return out;
  };
  return replace(replace(text, u'n', u'\n'), u'r', u'\r');
}

CRichMessageView::~CRichMessageView() {
  if (font_) DeleteObject(font_);
}

bool CRichMessageView::Create(ModuleHandle instance, WindowHandle parent) {
  window_ =
      CreateWindowEx(kWsExClientEdge, u"RichEdit20W", u"", kViewStyle, 0, 0, 1, 1, parent, kViewId, instance);
  if (!window_) return false;

  LogFont lf{};
  if (!GetIconTitleLogFont(&lf)) GetFontLogFont(GetStockObject(kDefaultGuiFont), &lf);
  font_ = CreateFontIndirect(lf);
  if (font_) SendMessage(window_, kWmSetFont, reinterpret_cast<WParam>(font_), 0);

  // The control is still empty, so the formats below are set at the insertion point and apply to
  // text inserted there later. The colour is read only here; a later SetTextColour does not reach
  // the control.
  SetSel(0, 0);
  CharFormat cf{};
  cf.size = sizeof(cf);
  cf.mask = kCfmColor;
  cf.textColor = textColour_;
  SendMessage(window_, kEmSetCharFormat, kScfSelection, reinterpret_cast<LParam>(&cf));
  // The mask now names bold alone, so the colour left in cf is ignored by the second message.
  cf.mask = kCfmBold;
  cf.effects = kNotBold;
  SendMessage(window_, kEmSetCharFormat, kScfSelection, reinterpret_cast<LParam>(&cf));
  return true;
}

void CRichMessageView::SetSel(int32_t first, int32_t last) {
  CharRange range{first, last};
  SendMessage(window_, kEmExSetSel, 0, reinterpret_cast<LParam>(&range));
  InvalidateRect(window_, nullptr, false);
}

CharRange CRichMessageView::GetSel() const {
  CharRange range{0, 0};
  SendMessage(window_, kEmExGetSel, 0, reinterpret_cast<LParam>(&range));
  return range;
}

std::u16string CRichMessageView::GetSelText() const {
  const CharRange range = GetSel();
  const int32_t count = range.cpMax > range.cpMin ? range.cpMax - range.cpMin : 0;
  // The control writes the selection and a NUL. Room for twice the characters
  // keeps a control that writes a paragraph end as CR LF inside the buffer.
  std::u16string buffer(static_cast<size_t>(count) * 2 + 1, u'\0');
  SendMessage(window_, kEmGetSelText, 0, reinterpret_cast<LParam>(&buffer[0]));
  const size_t end = buffer.find(u'\0');
  buffer.resize(end == std::u16string::npos ? buffer.size() : end);
  return buffer;
}

void CRichMessageView::AppendText(const char16_t* text) {
  const int32_t end = GetWindowTextLength(window_);
  // An empty selection at the end makes the replacement below a pure insertion.
  SetSel(end, end);
  SendMessage(window_, kEmReplaceSel, 0, reinterpret_cast<LParam>(text));
  SendMessage(window_, kEmHideSelection, 0, 1);
}

void CRichMessageView::ShowMessage(const std::u16string& message) {
  const std::u16string text = ExpandLineEscapes(message);
  // The low 16 bits of the old event mask are kept and kEnmLink is added to them. This and the
  // address detection come before the text, so that addresses are recognised as it is inserted.
  const uint32_t mask = LowWord(static_cast<uintptr_t>(SendMessage(window_, kEmGetEventMask, 0, 0)));
  SendMessage(window_, kEmSetEventMask, 0, static_cast<LParam>(mask | kEnmLink));
  SendMessage(window_, kEmAutoUrlDetect, 1, 0);
  AppendText(text.c_str());
  SetSel(0, 0);
}

bool CRichMessageView::OnLink(const LinkNotify& notify) {
  if (notify.msg != kWmLButtonUp) return false;
  // GetSelText reads only the current selection, so the link is selected first. For a link at 10
  // to 30 the selection goes to 10-30, is read, then becomes 10-10; what the user had selected
  // before is lost.
  SetSel(notify.range.cpMin, notify.range.cpMax);
  const std::u16string link = GetSelText();
  SetSel(notify.range.cpMin, notify.range.cpMin);
  ShellExecute(nullptr, u"open", link.c_str(), nullptr, nullptr, kSwShow);
  return true;
}
