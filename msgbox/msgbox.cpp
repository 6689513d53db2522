// msgbox.cpp - the message box: in-memory template, painted panel, DPI-scaled layout, letter keys
#include "msgbox/msgbox.h"

#include <cstring>
#include <string>

using namespace zui;

namespace {

// ---- the caption table ----

const char16_t* const kBuiltInCaptions[kMsgBoxRoleCount] = {
    u"확인", u"취소", u"중지", u"재시도", u"무시", u"예", u"아니요", u"계속", u"모두 예", u"모두 아니요",
};

std::u16string* Captions() {
  static std::u16string table[kMsgBoxRoleCount] = {
      kBuiltInCaptions[0], kBuiltInCaptions[1], kBuiltInCaptions[2], kBuiltInCaptions[3], kBuiltInCaptions[4],
      kBuiltInCaptions[5], kBuiltInCaptions[6], kBuiltInCaptions[7], kBuiltInCaptions[8], kBuiltInCaptions[9],
  };
  return table;
}

// ---- the button sets ----

// The identifiers of the buttons, left to right: 101, 102 ... Every box makes
// three buttons and shows those its set uses; the overwrite question's set
// makes and shows five.
constexpr int kFirstButtonId = 101;
constexpr int kTextId = 100;  // the hidden static control that holds the text
constexpr int kButtonSlots = 5;
constexpr int kCommonButtons = 3;

// In bytes: every role, letter and result is below 256, and the table is
// part of the self-extractor.
struct ButtonSet {
  uint8_t count;
  uint8_t roles[kButtonSlots];
  uint8_t keys[kButtonSlots];     // virtual-key codes of the letters
  uint8_t results[kButtonSlots];  // result of each button
  uint8_t otherResult;            // result of any other command
};

// Indexed by the type's bits 0-3; sets without buttons give the command
// itself. Types past the table have none, as type 2.
constexpr uint32_t kNoButtonsType = 2;
const ButtonSet kSets[] = {
    {1, {kMsgBoxOk}, {'O'}, {kIdOk}, kIdOk},
    {2, {kMsgBoxOk, kMsgBoxCancel}, {'O', 'C'}, {kIdOk, kIdCancel}, kIdCancel},
    {0, {}, {}, {}, 0},
    {3, {kMsgBoxYes, kMsgBoxNo, kMsgBoxCancel}, {'Y', 'N', 'C'}, {kIdYes, kIdNo, kIdCancel}, kIdCancel},
    {2, {kMsgBoxYes, kMsgBoxNo}, {'Y', 'N'}, {kIdYes, kIdNo}, kIdNo},
    {2, {kMsgBoxRetry, kMsgBoxCancel}, {'R', 'C'}, {kIdRetry, kIdCancel}, kIdCancel},
    {3,
     {kMsgBoxCancel, kMsgBoxRetry, kMsgBoxContinue},
     {'C', 'R', 'O'},
     {kIdCancel, kIdRetry, kIdContinue},
     kIdContinue},
    {5,
     {kMsgBoxYes, kMsgBoxYesAll, kMsgBoxNo, kMsgBoxNoAll, kMsgBoxCancel},
     {'Y', 'A', 'N', 'L', 'C'},
     {kIdYes, kIdYesAll, kIdNo, kIdNoAll, kIdCancel},
     kIdCancel},
};

// ---- measures ----

// Every measure is given in pixels at 96 DPI and scaled as MulDiv(n, dpi, 96)
// does: rounded to the nearest pixel.
int Scale(int n, int dpi) {
  const int64_t p = static_cast<int64_t>(n) * dpi;
  return static_cast<int>(p >= 0 ? (p + 48) / 96 : -((-p + 48) / 96));
}

constexpr int kMargin = 25;  // around the text in the panel
constexpr int kGap = 5;      // between and around the buttons
constexpr int kButtonHeight = 28;
constexpr int kMinButtonWidth = 70;
constexpr int kMinPanelWidth = 300;
constexpr int kScreenMargin = 30;  // kept free of the work area's width and height
constexpr uint32_t kTimerId = 1;
constexpr uint32_t kTimerMs = 100;  // the loop sees the ended flag at least this often
constexpr size_t kTemplateBytes = 1024;
constexpr uint32_t kDrawFlags = kDtVCenter | kDtExternalLeading | kDtNoPrefix | kDtEndEllipsis;  // 0x8A04
constexpr uint8_t kSeparatorGrey = 223;

// The work area of the monitor nearest to rect.
Rect WorkAreaNear(const Rect& rect) {
  MonitorInfo mi{};
  if (GetMonitorInfo(MonitorFromRect(rect, kMonitorDefaultToNearest), &mi)) return mi.work;
  Rect area{};
  if (GetWorkArea(&area)) return area;
  return Rect{0, 0, 640, 480};  // a VGA screen, when the system names none
}

int Width(const Rect& r) { return r.right - r.left; }
int Height(const Rect& r) { return r.bottom - r.top; }

// ---- one box ----

class CMsgBox final : public Dialog {
 public:
  CMsgBox(WindowHandle owner, uint32_t type) : owner_(owner), type_(type) {
    if (DcHandle screen = GetDC(nullptr)) {
      dpi_ = GetDeviceCaps(screen, kLogPixelsX);
      ReleaseDC(nullptr, screen);
    }
    if (dpi_ <= 0) dpi_ = 96;
  }

  ~CMsgBox() override {
    FreeTemplate();
    if (panel_.bitmap) DeleteObject(panel_.bitmap);
    if (font_) DeleteObject(font_);
  }

  void SetText(const char16_t* text) { text_ = text ? text : u""; }
  void SetCaption(const char16_t* caption) { caption_ = caption ? caption : u""; }

  // Builds the in-memory template; false when its memory cannot be had.
  bool BuildTemplate();
  int Run();

  LResult HandleMessage(uint32_t message, WParam wParam, LParam lParam) override;

 private:
  int U(int n) const { return Scale(n, dpi_); }
  const ButtonSet& Set() const {
    const uint32_t type = type_ & kMbTypeMask;
    return kSets[type < sizeof kSets / sizeof kSets[0] ? type : kNoButtonsType];
  }
  int Slots() const { return Set().count > kCommonButtons ? Set().count : kCommonButtons; }
  void FreeTemplate();
  void Initialise();
  Size MeasureText();
  void LayoutPanel();
  void PaintPanel(int width, int height);
  bool LayoutButtons();
  void Place();
  void Paint();
  void End(int command);
  bool HandleKey(Message* msg);

  struct Panel {
    GdiHandle bitmap = nullptr;
    DcHandle dc = nullptr;
    GdiHandle previous = nullptr;
    int width = 0;
    int height = 0;
  };

  std::u16string caption_;
  std::u16string text_;
  const std::u16string* captions_ = Captions();
  MemoryHandle template_ = nullptr;
  void* templateBytes_ = nullptr;
  WindowHandle owner_;
  uint32_t type_;
  WindowHandle buttons_[kButtonSlots] = {};
  GdiHandle font_ = nullptr;
  Size textExtent_{0, 0};
  int buttonRowWidth_ = 0;
  Panel panel_;
  bool ended_ = false;
  int result_ = 0;
  int buttonCount_ = 0;
  int dpi_ = 96;
};

bool CMsgBox::BuildTemplate() {
  template_ = GlobalAlloc(kGmemZeroInit, kTemplateBytes);
  if (!template_) return false;
  templateBytes_ = GlobalLock(template_);
  if (!templateBytes_) {
    FreeTemplate();
    return false;
  }
  // DLGTEMPLATE: style, extended style, no items, x 10, y 10, cx 100, cy 70
  // dialog units; then zero words for no menu, the default class and an empty
  // title (the memory is zeroed). The box is sized and placed when it starts.
  uint8_t* p = static_cast<uint8_t*>(templateBytes_);
  const uint32_t style = kWsPopup | kWsCaption | kWsSysMenu | kWsThickFrame | kDsModalFrame;  // 0x80CC0080
  const uint16_t geometry[4] = {10, 10, 100, 70};
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(style >> (8 * i));
  for (int i = 0; i < 4; ++i) {
    p[10 + 2 * i] = static_cast<uint8_t>(geometry[i]);
    p[11 + 2 * i] = static_cast<uint8_t>(geometry[i] >> 8);
  }
  return true;
}

void CMsgBox::FreeTemplate() {
  if (!template_) return;
  if (templateBytes_) GlobalUnlock(template_);
  GlobalFree(template_);
  template_ = nullptr;
  templateBytes_ = nullptr;
}

int CMsgBox::Run() {
  WindowHandle box = CreateIndirect(templateBytes_, owner_);
  if (!box) {
    // Nothing could end a loop on a window that does not exist.
    if (owner_) EnableWindow(owner_, true);
    FreeTemplate();
    return 0;
  }
  WindowHandle capture = GetCapture();
  if (capture && capture != box) SendMessage(capture, kWmCancelMode, 0, 0);
  if (owner_) EnableWindow(owner_, false);

  Message msg{};
  for (;;) {
    if (GetMessage(&msg, nullptr, 0, 0) <= 0 || msg.message == kWmQuit) break;
    if (ended_) break;
    if (msg.message == kWmKeyDown && HandleKey(&msg)) continue;
    if (!IsDialogMessage(box, &msg)) {
      TranslateMessage(&msg);
      DispatchMessage(&msg);
    }
  }
  if (owner_) EnableWindow(owner_, true);
  DestroyWindow(box);
  FreeTemplate();
  return ended_ ? result_ : 0;
}

LResult CMsgBox::HandleMessage(uint32_t message, WParam wParam, LParam) {
  switch (message) {
    case kWmInitDialog:
      Initialise();
      SetTimer(window_, kTimerId, kTimerMs);
      return 0;
    case kWmCommand:
      End(LowWord(wParam));
      return 1;
    case kWmPaint:
      Paint();
      return 1;
    case kWmNcHitTest:
      // Every point counts as caption: the box moves by any point, cannot be
      // resized, and its close box does not close it.
      SetDialogResult(window_, kHtCaption);
      return 1;
    case kWmTimer:
      return wParam == kTimerId ? 1 : 0;
    default:
      return 0;
  }
}

void CMsgBox::Initialise() {
  SetWindowText(window_, caption_.c_str());

  LogFont lf{};
  GetIconTitleLogFont(&lf);
  lf.height = lf.height * 11 / 10;  // 1.1 times, truncated toward zero as the product of a double would be
  font_ = CreateFontIndirect(lf);

  static const char16_t* const kNames[kButtonSlots] = {u"BTN1", u"BTN2", u"BTN3", u"BTN4", u"BTN5"};
  for (int i = 0; i < Slots(); ++i) {
    buttons_[i] = CreateWindowEx(kWsExNoParentNotify, u"BUTTON", kNames[i], kWsChild | kWsGroup | kWsTabStop,
                                 0, 0, 0, 0, window_, kFirstButtonId + i, GetModuleInstance());
  }
  // The panel draws the text; a hidden static control holds it too, so
  // what reads the texts of windows (automation, the tests) finds the
  // message as in the system's box. Hidden, it changes nothing on screen.
  CreateWindowEx(0, u"STATIC", text_.c_str(), kWsChild, 0, 0, 0, 0, window_, kTextId, GetModuleInstance());
  SendMessage(window_, kWmSetFont, reinterpret_cast<WParam>(font_), 0);
  for (WindowHandle b : buttons_) {
    if (b) SendMessage(b, kWmSetFont, reinterpret_cast<WParam>(font_), 0);
  }

  LayoutPanel();
  if (!LayoutButtons()) {
    // The second panel layout knows the button row width.
    LayoutPanel();
    LayoutButtons();
  }
  Place();
  ShowWindow(window_, kSwShow);
}

Size CMsgBox::MeasureText() {
  Size extent{0, 0};
  DcHandle dc = GetDC(window_);
  if (!dc) return extent;
  GdiHandle previous = SelectObject(dc, font_);
  TextMetrics tm{};
  GetTextMetrics(dc, &tm);
  const std::u16string text = text_;
  int lines = 0;
  size_t start = 0;
  for (;;) {
    size_t end = text.find(u'\n', start);
    const size_t lineEnd = end == std::u16string::npos ? text.size() : end;
    size_t measured = text.find(u'\r', start);
    if (measured == std::u16string::npos || measured > lineEnd) measured = lineEnd;
    Size s{0, 0};
    GetTextExtentPoint32(dc, text.c_str() + start, static_cast<int>(measured - start), &s);
    if (s.cx > extent.cx) extent.cx = s.cx;
    ++lines;
    if (end == std::u16string::npos) break;
    start = end + 1;
  }
  extent.cy = lines * (tm.height + tm.externalLeading);
  if (previous) SelectObject(dc, previous);
  ReleaseDC(window_, dc);
  return extent;
}

void CMsgBox::LayoutPanel() {
  textExtent_ = MeasureText();
  const int textWidth = textExtent_.cx > buttonRowWidth_ ? textExtent_.cx : buttonRowWidth_;
  int width = textWidth + U(kMargin) + U(kMargin);
  int height = textExtent_.cy + U(kMargin) + U(kMargin);

  Rect frame{};
  GetWindowRect(window_, &frame);
  const Rect area = WorkAreaNear(frame);
  if (width < U(kMinPanelWidth)) width = U(kMinPanelWidth);
  if (width >= Width(area) - U(kScreenMargin)) width = Width(area) - U(kScreenMargin);
  // The tallest panel that leaves room for the frame, the caption, the button
  // row and a margin inside the work area.
  const int limit = Height(area) - 2 * GetSystemMetrics(kSmCySizeFrame) - U(kGap) - U(kGap) - U(kGap) -
                    U(kButtonHeight) - GetSystemMetrics(kSmCyCaption) - U(kScreenMargin);
  if (height >= limit) height = limit;

  PaintPanel(width, height);

  Rect client{};
  GetClientRect(window_, &client);
  GetWindowRect(window_, &frame);
  const int extraW = Width(frame) - Width(client);
  const int extraH = Height(frame) - Height(client);
  SetWindowPos(window_, nullptr, 0, 0, width + extraW,
               height + U(kButtonHeight) + U(kGap) + U(kGap) + U(kGap) + extraH,
               kSwpNoMove | kSwpNoZOrder | kSwpNoRedraw | kSwpNoActivate);
}

void CMsgBox::PaintPanel(int width, int height) {
  if (width <= 0 || height <= 0) return;
  const int stride = (width * 3 + 3) & ~3;  // rows of 24-bit pixels padded to four bytes
  BitmapInfoHeader header{};
  header.size = sizeof(header);
  header.width = width;
  header.height = -height;  // top-down
  header.planes = 1;
  header.bitCount = 24;
  header.compression = kBiRgb;
  header.sizeImage = static_cast<uint32_t>(stride) * static_cast<uint32_t>(height);
  void* bits = nullptr;
  GdiHandle bitmap = CreateDibSection(nullptr, header, &bits);
  if (!bitmap || !bits) {
    if (bitmap) DeleteObject(bitmap);
    return;
  }
  uint8_t* pixels = static_cast<uint8_t*>(bits);
  auto fillRow = [&](int y, uint32_t colour) {
    uint8_t* row = pixels + static_cast<size_t>(y) * static_cast<size_t>(stride);
    for (int x = 0; x < width; ++x) {
      row[3 * x] = static_cast<uint8_t>(colour >> 16);     // blue
      row[3 * x + 1] = static_cast<uint8_t>(colour >> 8);  // green
      row[3 * x + 2] = static_cast<uint8_t>(colour);       // red
    }
  };
  const uint32_t background = GetSysColor(kColorWindow);
  for (int y = 0; y < height; ++y) fillRow(y, background);

  panel_.dc = CreateCompatibleDC(nullptr);
  if (panel_.dc) {
    panel_.previous = SelectObject(panel_.dc, bitmap);
    GdiHandle previousFont = SelectObject(panel_.dc, font_);
    SetTextColor(panel_.dc, GetSysColor(kColorWindowText));
    SetBkMode(panel_.dc, kBkTransparent);
    Rect r{U(kMargin), U(kMargin), width - U(kMargin), height - U(kMargin)};
    DrawText(panel_.dc, text_.c_str(), static_cast<int>(text_.size()), &r, kDrawFlags);
    GdiFlush();
    if (previousFont) SelectObject(panel_.dc, previousFont);
    if (panel_.previous) SelectObject(panel_.dc, panel_.previous);
    DeleteDC(panel_.dc);
    panel_.dc = nullptr;
    panel_.previous = nullptr;
  }
  fillRow(height - 1, Rgb(kSeparatorGrey, kSeparatorGrey, kSeparatorGrey));

  if (panel_.bitmap) DeleteObject(panel_.bitmap);
  panel_.bitmap = bitmap;
  panel_.width = width;
  panel_.height = height;
}

bool CMsgBox::LayoutButtons() {
  const ButtonSet& set = Set();
  for (int i = 0; i < Slots(); ++i) {
    if (buttons_[i]) SetWindowText(buttons_[i], i < set.count ? captions_[set.roles[i]].c_str() : u"");
  }
  int widths[kButtonSlots] = {0, 0, 0, 0, 0};
  DcHandle dc = CreateCompatibleDC(nullptr);
  GdiHandle previous = dc ? SelectObject(dc, font_) : nullptr;
  for (int i = 0; i < set.count; ++i) {
    const std::u16string& caption = captions_[set.roles[i]];
    Size s{0, 0};
    if (dc) GetTextExtentPoint32(dc, caption.c_str(), static_cast<int>(caption.size()), &s);
    widths[i] = s.cx + 4 * U(kGap);
    if (widths[i] < U(kMinButtonWidth)) widths[i] = U(kMinButtonWidth);
  }
  if (dc) {
    if (previous) SelectObject(dc, previous);
    DeleteDC(dc);
  }

  Rect client{};
  GetClientRect(window_, &client);
  int x = client.right - U(kGap);
  int row = U(kGap);
  for (int i = set.count - 1; i >= 0; --i) {
    SetWindowPos(buttons_[i], nullptr, x - widths[i], client.bottom - U(kGap) - U(kButtonHeight), widths[i],
                 U(kButtonHeight), kSwpNoZOrder | kSwpNoActivate | kSwpShowWindow);
    x -= widths[i] + U(kGap);
    row += U(kGap) + widths[i];
  }
  buttonRowWidth_ = row;
  buttonCount_ = set.count;

  // The default button of bits 8-11; a default beyond the shown buttons would
  // give the focus to a hidden window, so it is left to the dialog manager.
  const uint32_t def = (type_ & kMbDefMask) >> 8;
  if (def < kButtonSlots && static_cast<int>(def) < set.count) {
    PostMessage(window_, kDmSetDefId, static_cast<WParam>(kFirstButtonId + static_cast<int>(def)), 0);
    SetFocus(buttons_[def]);
  }
  return x >= 0;
}

void CMsgBox::Place() {
  Rect box{};
  GetWindowRect(window_, &box);
  const int width = Width(box), height = Height(box);
  Rect reference{};
  if (owner_ && IsWindowVisible(owner_) && !IsIconic(owner_)) {
    GetWindowRect(owner_, &reference);
  } else {
    reference = WorkAreaNear(box);
  }
  int left = (reference.left + reference.right) / 2 - width / 2;
  int top = (reference.top + reference.bottom) / 2 - height / 2;

  const Rect area = WorkAreaNear(box);
  if (width > Width(area)) {
    left = area.left;
  } else if (left + width > area.right) {
    left = area.right - width;
  } else if (left < area.left) {
    left = area.left;
  }
  if (height > Height(area)) {
    top = area.top;
  } else if (top + height > area.bottom) {
    top = area.bottom - height;
  } else if (top < area.top) {
    top = area.top;
  }
  SetWindowPos(window_, nullptr, left, top, 0, 0, kSwpNoActivate | kSwpNoZOrder | kSwpNoSize);
}

void CMsgBox::Paint() {
  PaintInfo info{};
  DcHandle dc = BeginPaint(window_, &info);
  if (dc && panel_.bitmap) {
    DcHandle memory = CreateCompatibleDC(dc);
    if (memory) {
      GdiHandle previous = SelectObject(memory, panel_.bitmap);
      BitBlt(dc, 0, 0, panel_.width, panel_.height, memory, 0, 0, kSrcCopy);
      if (previous) SelectObject(memory, previous);
      DeleteDC(memory);
    }
  }
  EndPaint(window_, &info);
}

void CMsgBox::End(int command) {
  const ButtonSet& set = Set();
  int result = command;
  if (set.count > 0) {
    const int index = command - kFirstButtonId;
    result = (index >= 0 && index < set.count) ? set.results[index] : set.otherResult;
  }
  result_ = result;
  ended_ = true;
  // The owner is enabled before the box is hidden, so that the system hands
  // the activation back to it rather than to another program's window.
  if (owner_) EnableWindow(owner_, true);
  EndDialog(window_, result);
}

bool CMsgBox::HandleKey(Message* msg) {
  const uint32_t key = static_cast<uint32_t>(msg->wParam);
  if (key == kVkRight || key == kVkDown) {
    msg->wParam = kVkTab;
    return false;
  }
  if (key == kVkLeft || key == kVkUp) {
    // With one or two buttons Tab serves both directions; with more the
    // focus moves backwards, cyclically.
    if (buttonCount_ < 3) {
      msg->wParam = kVkTab;
      return false;
    }
    const WindowHandle focus = GetFocus();
    for (int i = 0; i < buttonCount_; ++i) {
      if (buttons_[i] && buttons_[i] == focus) {
        const int previous = (i + buttonCount_ - 1) % buttonCount_;
        SetFocus(buttons_[previous]);
        PostMessage(window_, kDmSetDefId, static_cast<WParam>(kFirstButtonId + previous), 0);
        break;
      }
    }
    return true;
  }
  const ButtonSet& set = Set();
  for (int i = 0; i < set.count; ++i) {
    if (set.keys[i] == key) {
      PostMessage(window_, kWmCommand, static_cast<WParam>(kFirstButtonId + i), 0);
      break;
    }
  }
  return false;
}

}  // namespace

int MsgBox(WindowHandle owner, const char16_t* text, const char16_t* caption, uint32_t type) {
  CMsgBox box(owner, type);
  box.SetText(text);
  if (!box.BuildTemplate()) return 0;
  box.SetCaption(caption);
  return box.Run();
}

void SetMsgBoxCaptions(const char16_t* ok, const char16_t* cancel, const char16_t* abort,
                       const char16_t* retry, const char16_t* ignore, const char16_t* yes, const char16_t* no,
                       const char16_t* cont) {
  const char16_t* const values[kMsgBoxRoleCount] = {ok, cancel, abort, retry, ignore, yes, no, cont};
  std::u16string* table = Captions();
  for (int i = 0; i < kMsgBoxRoleCount; ++i) {
    if (values[i] && values[i][0]) table[i] = values[i];
  }
}

void SetMsgBoxCaption(int role, const char16_t* caption) {
  if (role >= 0 && role < kMsgBoxRoleCount && caption && caption[0]) Captions()[role] = caption;
}

const char16_t* GetMsgBoxCaption(int role) {
  if (role < 0 || role >= kMsgBoxRoleCount) return u"";
  return Captions()[role].c_str();
}

void ResetMsgBoxCaptions() {
  std::u16string* table = Captions();
  for (int i = 0; i < kMsgBoxRoleCount; ++i) table[i] = kBuiltInCaptions[i];
}
