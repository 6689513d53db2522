// placement.cpp - BrowseForFolder and CenterInWorkArea
#include "app/placement.h"

using namespace zui;

namespace {

// The folder the picker opens on, set by each BrowseForFolder and read by
// its callback.
std::u16string& InitialFolder() {
  static std::u16string folder;
  return folder;
}

// Runs inside ShellBrowseForFolder: once when the picker is ready, to select the starting folder,
// then at each selection change, to update the status line.
int PickerCallback(WindowHandle picker, uint32_t message, LParam lParam, LParam) {
  if (message == kBffmInitialized) {
    // At most kMaxPath characters, the terminating NUL included.
    char16_t path[kMaxPath];
    const std::u16string& folder = InitialFolder();
    // Leaves room for the NUL: with kMaxPath at 260, a 300-character folder is cut to 259
    // characters and the NUL goes to index 259.
    const size_t n = folder.size() < static_cast<size_t>(kMaxPath) ? folder.size() : kMaxPath - 1;
    folder.copy(path, n);
    path[n] = 0;
    // The 1 tells the picker that the last argument is a path string and not an item list.
    SendMessage(picker, kBffmSetSelection, 1, reinterpret_cast<LParam>(path));
  } else if (message == kBffmSelChanged) {
    char16_t path[kMaxPath] = {0};
    if (ShellGetPathFromIdList(reinterpret_cast<ItemList>(lParam), path)) {
      SendMessage(picker, kBffmSetStatusText, 0, reinterpret_cast<LParam>(path));
    }
  }
  return 0;
}

}  // namespace

std::u16string BrowseForFolder(const char16_t* title, const char16_t* initialFolder, WindowHandle owner) {
  // Set before the picker opens, because the callback reads it during that call.
  InitialFolder() = initialFolder ? initialFolder : u"";
  BrowseInfo info{};
  info.owner = owner;
  info.title = title;
  info.flags = kBifReturnOnlyFsDirs | kBifStatusText | kBifNewDialogStyle;  // 0x45
  info.callback = &PickerCallback;
  ItemList chosen = ShellBrowseForFolder(info);
  if (!chosen) return {};
  char16_t path[kMaxPath] = {0};
  std::u16string result;
  if (ShellGetPathFromIdList(chosen, path)) result = path;
  // The caller owns the returned list, so it is freed whether or not it could be turned into a
  // path.
  ShellFreeIdList(chosen);
  return result;
}

bool CenterInWorkArea(WindowHandle window) {
  WindowHandle reference = GetWindow(window, kGwOwner);
  Rect rect{};
  GetWindowRect(window, &rect);
  const int width = rect.right - rect.left;
  const int height = rect.bottom - rect.top;
  if (reference) {
    const uint32_t style = GetWindowLong(reference, kGwlStyle);
    if (!(style & kWsVisible) || (style & kWsMinimize)) reference = nullptr;
  }
  MonitorHandle monitor = MonitorFromWindow(reference ? reference : window, kMonitorDefaultToNearest);
  MonitorInfo info{};
  if (!monitor || !GetMonitorInfo(monitor, &info)) return false;
  const Rect area = info.work;
  Rect centre = area;
  if (reference) GetWindowRect(reference, &centre);
  // For an owner spanning 1700 to 2100 and a window 400 wide, x is 1900 - 200 = 1700. In a work
  // area of 0 to 1920 the right edge would be 2100, so x becomes 1520.
  int x = (centre.left + centre.right) / 2 - width / 2;
  int y = (centre.top + centre.bottom) / 2 - height / 2;
  if (x + width > area.right) x = area.right - width;
  // The left edge is checked last so that it wins for a window that is too wide: 2200 in 0 to 1920
  // gives -280, then 0.
  if (x < area.left) x = area.left;
  if (y + height > area.bottom) y = area.bottom - height;
  if (y < area.top) y = area.top;
  return SetWindowPos(window, nullptr, x, y, 0, 0, kSwpNoSize | kSwpNoZOrder | kSwpNoActivate);
}
