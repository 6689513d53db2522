// ui_double_system.cpp - the double's monitors, GDI, global memory, libraries, shell and COM
#include "platform/testing/ui_double_internal.h"

namespace zui {

using testing::Call;
using testing::Deliver;
using testing::Fail;
using testing::Live;
using testing::Rec;
using testing::S;
using testing::Str;

// ---- monitors ----
namespace {
// Gives the shared area of two rectangles, or 0 when they merely touch or lie apart. {0,0,100,100}
// and {60,50,200,200} share 40 by 50, so 2000.
int64_t Overlap(const Rect& a, const Rect& b) {
  const int64_t w = std::min(a.right, b.right) - std::max(a.left, b.left);
  const int64_t h = std::min(a.bottom, b.bottom) - std::max(a.top, b.top);
  return (w > 0 && h > 0) ? w * h : 0;
}
// Gives the squared gap between two rectangles; an axis on which they overlap adds 0. Gaps of 30
// across and 40 down give 900 + 1600 = 2500. No root is taken because NearestMonitor just compares
// the values.
int64_t Distance(const Rect& a, const Rect& b) {
  const int64_t dx = std::max<int64_t>({0, b.left - a.right, a.left - b.right});
  const int64_t dy = std::max<int64_t>({0, b.top - a.bottom, a.top - b.bottom});
  return dx * dx + dy * dy;
}
// Works in two passes: the largest overlap wins, and the distance pass runs when nothing overlaps.
// Both comparisons are strict, so on a tie the monitor earlier in the list is kept. A rectangle
// with no area overlaps nothing and goes straight to the distances.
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
  // Without an overlap, flags other than kMonitorDefaultToNearest end here with null.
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
  // A dead window has no rectangle to measure, so the nearest-monitor flag falls back to the first
  // monitor, or to null when the list is empty.
  if (!Live(window))
    return flags == kMonitorDefaultToNearest && !S().monitors.empty() ? S().monitors[0].get() : nullptr;
  return NearestMonitor(testing::Screen(window), flags);
}

bool GetMonitorInfo(MonitorHandle monitor, MonitorInfo* info) {
  Rec("GetMonitorInfo");
  if (!monitor || S().monitorInfoFails) return false;
  info->monitor = monitor->geometry.monitor;
  info->work = monitor->geometry.work;
  // The order of the list carries meaning: its first monitor is the primary one.
  info->flags = monitor == S().monitors.front().get() ? 1 : 0;  // MONITORINFOF_PRIMARY
  return true;
}

bool GetWorkArea(Rect* area) {
  Rec("SystemParametersInfo(SPI_GETWORKAREA)");
  // On failure the caller's rectangle is left untouched.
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
// The state's list owns the DC and the caller gets a plain pointer. ReleaseDC, DeleteDC and
// EndPaint clear alive but leave the object in the list, so LiveDc can still examine a stale
// handle.
DcObject* NewDc(WindowObject* window, bool memory) {
  auto d = std::make_unique<DcObject>();
  d->window = window;
  d->memory = memory;
  DcObject* p = d.get();
  S().dcs.push_back(std::move(d));
  return p;
}
// A null font field stands for the system font, so a new DC needs no font selected before text is
// measured.
const GdiObject* FontOf(const DcObject* dc) { return dc->font ? dc->font : &S().systemFont; }
bool LiveDc(const DcObject* dc) { return dc && dc->alive; }
}  // namespace

DcHandle GetDC(WindowHandle window) {
  Rec("GetDC", window);
  // The screenDc switch affects just the null window, the request for the screen's DC.
  if (!window && !S().screenDc) return nullptr;
  if (window && !Live(window)) return nullptr;
  return NewDc(window, false);
}

int ReleaseDC(WindowHandle window, DcHandle dc) {
  Rec("ReleaseDC", window);
  // A memory DC is refused here, since it ends through DeleteDC. The window is recorded but not
  // compared with the one the DC was made for.
  if (!LiveDc(dc) || dc->memory) return 0;
  dc->alive = false;
  return 1;
}

DcHandle CreateCompatibleDC(DcHandle dc) {
  Rec("CreateCompatibleDC");
  // Null is accepted and means the screen, but a DC that has already ended is not.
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
  // Nine points converted to pixels: at 96 dpi, 9 * 96 / 72 = 12, stored as -12. In a LOGFONT a
  // negative height asks for character height rather than cell height.
  font->height = -testing::MulDivRound(9, S().dpi, 72);
  font->weight = 400;
  // The count of 9 is the eight characters of the name plus its NUL.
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
  // The kind is checked because bitmaps share the same handle type.
  if (!font || !font->alive || font->kind != GdiObject::kFont) return false;
  *out = font->font;
  return true;
}

GdiHandle SelectObject(DcHandle dc, GdiHandle object) {
  Rec("SelectObject");
  if (!LiveDc(dc) || !object || !object->alive) return nullptr;
  if (object->kind == GdiObject::kFont) {
    GdiObject* old = const_cast<GdiObject*>(FontOf(dc));
    // FontOf may have handed out the system font as the previous object. Selecting it back stores
    // null again, so a select-and-restore pair leaves the DC as it was.
    dc->font = object == &S().systemFont ? nullptr : object;
    return old;
  }
  if (!dc->memory) {
    Fail("a bitmap selected into a window's DC");
    return nullptr;
  }
  // One placeholder serves every DC with no bitmap selected. It is returned as the previous
  // object, and selecting it back resets the field to null. Being marked stock, it passes through
  // DeleteObject unchanged.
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
  // Stock objects report success and stay alive, so a caller may delete them without harm to later
  // users.
  if (object->stock) return true;
  // Just live DCs count: an object still selected into a DC that has ended may be deleted.
  for (auto& d : S().dcs) {
    if (d->alive && (d->font == object || d->bitmap == object))
      Fail("DeleteObject on an object selected into a DC");
  }
  object->alive = false;
  // The pixels go but the GdiObject stays, so its handle can still be tested. The pointer that
  // CreateDibSection gave out must not be used after this.
  object->bits.clear();
  object->bits.shrink_to_fit();
  return true;
}

bool GetTextExtentPoint32(DcHandle dc, const char16_t* text, int length, Size* size) {
  Call& c = Rec("GetTextExtentPoint32");
  // The text is recorded before the checks, so a refused call still shows it; a negative length is
  // recorded as empty text.
  c.texts = {std::u16string(text, text + std::max(length, 0))};
  if (!LiveDc(dc) || length < 0) return false;
  // Each character is half the font height wide, rounded up. With height 12, five characters
  // measure 30 by 12.
  const int h = testing::FontHeight(FontOf(dc));
  *size = {length * ((h + 1) / 2), h};
  return true;
}

bool GetTextMetrics(DcHandle dc, TextMetrics* metrics) {
  Rec("GetTextMetrics");
  if (!LiveDc(dc)) return false;
  // Height 15 gives ascent 12, descent 3, external leading 1 and average width 8. Descent is the
  // remainder, so ascent and descent add up to the height despite rounding, and the width matches
  // GetTextExtentPoint32.
  const int h = testing::FontHeight(FontOf(dc));
  *metrics = TextMetrics{h, h * 4 / 5, h - h * 4 / 5, 0, h / 8, (h + 1) / 2};
  return true;
}

uint32_t SetTextColor(DcHandle dc, uint32_t colour) {
  Rec("SetTextColor").numbers = {colour};
  // The failure value is Win32's CLR_INVALID, which no RGB colour equals.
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
  // Colour, mode and font height are captured now because the DC may change later. On a dead DC
  // the call is recorded without these numbers.
  c.numbers = {rect->left, rect->top, rect->right, rect->bottom, dc->textColor, dc->bkMode, h};
  // Lines come from newlines alone; nothing wraps at the rectangle's width. With height 16, two
  // lines give 2 * (16 + 2) = 36. Empty text counts as one line.
  const int lines = 1 + static_cast<int>(std::count(t.begin(), t.end(), u'\n'));
  return lines * (h + h / 8);
}

uint32_t GetSysColor(int index) {
  Rec("GetSysColor").numbers = {index};
  auto it = S().sysColors.find(index);
  // A colour the state does not list reads as 0, which is black.
  return it != S().sysColors.end() ? it->second : 0;
}

GdiHandle CreateDibSection(DcHandle dc, const BitmapInfoHeader& header, void** bits) {
  Rec("CreateDIBSection").numbers = {header.size,     header.width,       header.height,   header.planes,
                                     header.bitCount, header.compression, header.sizeImage};
  *bits = nullptr;
  if (dc && !LiveDc(dc)) return nullptr;
  // Accepts just uncompressed 24-bit headers. The height may have either sign, as a negative one
  // means top-down rows; zero is refused.
  if (header.size != sizeof(BitmapInfoHeader) || header.planes != 1 || header.bitCount != 24 ||
      header.compression != kBiRgb || header.width <= 0 || header.height == 0) {
    Fail("CreateDIBSection with a header the double does not take");
    return nullptr;
  }
  auto b = std::make_unique<GdiObject>();
  b->kind = GdiObject::kBitmap;
  b->width = header.width;
  b->height = std::abs(header.height);
  // DIB rows are padded to a multiple of 4 bytes: a width of 5 needs 15 bytes and gets 16. Code
  // that walks the pixels must step by this stride.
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
  // No pixels are copied. The source DC's bitmap is recorded instead, and is null when none was
  // selected.
  c.lParam = reinterpret_cast<LParam>(src->bitmap);
  return true;
}

DcHandle BeginPaint(WindowHandle window, PaintInfo* info) {
  Rec("BeginPaint", window);
  if (!Live(window)) return nullptr;
  window->dirty = false;
  info->dc = NewDc(window, false);
  // The paint rectangle is the whole client area, whatever part was invalidated.
  info->paint = testing::Client(window);
  return info->dc;
}

bool EndPaint(WindowHandle window, const PaintInfo* info) {
  Rec("EndPaint", window);
  if (!LiveDc(info->dc)) return false;
  // Ends the DC made by BeginPaint, so a second EndPaint with the same record gives false.
  info->dc->alive = false;
  return true;
}

// ---- global memory ----
MemoryHandle GlobalAlloc(uint32_t flags, size_t bytes) {
  Rec("GlobalAlloc").numbers = {flags, static_cast<int64_t>(bytes)};
  if (S().globalAllocFails) return nullptr;
  auto m = std::make_unique<MemoryObject>();
  // Memory not asked to be zeroed is filled with 0xCD, so a caller that wrongly counts on zeros
  // gets visibly different data.
  m->data.assign(bytes, (flags & kGmemZeroInit) ? 0 : 0xCD);
  MemoryObject* p = m.get();
  S().memory.push_back(std::move(m));
  return p;
}

void* GlobalLock(MemoryHandle memory) {
  Rec("GlobalLock");
  // No lock count is kept: the pointer stays valid across GlobalUnlock and until GlobalFree.
  return memory && memory->alive ? memory->data.data() : nullptr;
}

bool GlobalUnlock(MemoryHandle memory) {
  Rec("GlobalUnlock");
  return memory && memory->alive;
}

MemoryHandle GlobalFree(MemoryHandle memory) {
  Rec("GlobalFree");
  // Failure hands the handle back, so freeing a block twice gives a non-null result.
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
  // The needed capacity includes the NUL, the copied length does not. For 19 characters, capacity
  // 19 returns 20 and leaves the buffer alone, while capacity 20 returns 19. A result below the
  // capacity therefore means the text was copied.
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
  // Succeeds for paths in the loadable list. Each success makes a separate module object, even for
  // a repeated path, so each handle needs its own FreeLibrary.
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
  // The record is reset and filled before the script check, so it describes this call even when no
  // script is waiting.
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
  // Copied, not referenced, because the pop that follows destroys the queue's entry.
  const testing::State::PickerScript script = s.pickers.front();
  s.pickers.pop_front();
  WindowObject* w = testing::NewWindow(u"#32770", Str(info.title), kWsPopup | kWsVisible, 0, nullptr,
                                       Live(info.owner) ? info.owner : nullptr, 0);
  w->picker = true;
  auto newItem = [&](bool hasPath, const std::u16string& path) {
    s.itemLists.push_back(std::make_unique<ItemListObject>(ItemListObject{hasPath, path, true}));
    return s.itemLists.back().get();
  };
  // The picker window already exists here, so the callback can send messages to it.
  if (info.callback) info.callback(w, kBffmInitialized, 0, info.data);
  for (const testing::PickerSelection& sel : script.selections) {
    ItemListObject* item = newItem(sel.hasPath, sel.path);
    if (info.callback) info.callback(w, kBffmSelChanged, reinterpret_cast<LParam>(item), info.data);
    // The item lives just for its callback. A callback that needs the path must read it before
    // returning; the result is a separate item.
    item->alive = false;  // the picker's own item
  }
  ItemList result = nullptr;
  if (script.choose) {
    // The last scripted selection decides the result. Without any, the selection held in the
    // record is used, and it has a path only if it was sent as a non-empty path.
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
  // Terminated first, so every failure leaves an empty string.
  buffer[0] = 0;
  if (!item || !item->alive) {
    Fail("SHGetPathFromIDList on an item list that does not exist");
    return false;
  }
  if (!item->hasPath) return false;
  // Leaves room for the NUL: at most 259 characters are copied and a longer path is cut.
  const size_t n = std::min(item->path.size(), static_cast<size_t>(kMaxPath - 1));
  std::copy(item->path.begin(), item->path.begin() + static_cast<std::ptrdiff_t>(n), buffer);
  buffer[n] = 0;
  return true;
}

void ShellFreeIdList(ItemList item) {
  Rec("CoTaskMemFree");
  if (!item || !item->alive) {
    // Null is accepted silently; an item that has already ended is reported.
    if (item) Fail("an item list freed twice");
    return;
  }
  item->alive = false;
}

intptr_t ShellExecute(WindowHandle window, const char16_t* verb, const char16_t* file,
                      const char16_t* parameters, const char16_t* directory, int show) {
  Call& c = Rec("ShellExecute", window);
  c.texts = {Str(verb), Str(file), Str(parameters), Str(directory)};
  // The ones and zeros tell a null argument from an empty text.
  c.numbers = {verb ? 1 : 0, file ? 1 : 0, parameters ? 1 : 0, directory ? 1 : 0, show};
  // With no scripted result the call succeeds, since values above 32 mean success.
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
  // With no scripted result the process starts. A scripted entry pairs that outcome with the error
  // code set on failure.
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
  // A start creates two handles, process and thread, and the caller closes each with CloseHandle.
  // On failure both stay null, as the record was cleared above.
  S().kernel.push_back(std::make_unique<KernelObject>());
  info->process = S().kernel.back().get();
  S().kernel.push_back(std::make_unique<KernelObject>());
  info->thread = S().kernel.back().get();
  // The identifiers are the same for each start, so processes must be told apart by handle.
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

bool WaitForProcess(KernelHandle process, uint32_t* exitCode) {
  Call& c = Rec("WaitForProcess");
  if (!process || !process->alive) return false;
  uint32_t code = 0;
  std::function<void()> run;
  if (!S().processExits.empty()) {
    code = S().processExits.front().first;
    // The entry is taken out and removed before the function runs, so a nested WaitForProcess
    // inside it gets the next entry.
    run = S().processExits.front().second;
    S().processExits.pop_front();
  }
  if (run) run();  // what the program does before it ends
  c.numbers = {code};
  *exitCode = code;
  return true;
}

// ---- COM ----
ComResult ComInitialize() {
  Rec("CoInitialize");
  // Any non-negative result counts as success, including S_FALSE for a thread already initialized.
  if (S().comInitResult >= 0) S().comInitialized = true;
  return S().comInitResult;
}

void ComUninitialize() {
  Rec("CoUninitialize");
  // This is a flag, not a count: one call clears it however many ComInitialize calls came before.
  S().comInitialized = false;
}

ComResult CreateTaskbarList(uint32_t classContext, TaskbarList** out) {
  Rec("CoCreateInstance(TaskbarList)").numbers = {classContext};
  *out = nullptr;
  // The order ComInitialize, then CreateTaskbarList is checked here. The class context is recorded
  // but does not affect the result.
  if (!S().comInitialized) Fail("CoCreateInstance before CoInitialize");
  // A scripted failure leaves *out null. On success the caller owns the object and ends it with
  // Release().
  if (S().taskbarResult < 0) return S().taskbarResult;
  *out = new testing::DoubleTaskbar;
  return 0;
}

}  // namespace zui
