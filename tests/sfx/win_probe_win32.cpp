// win_probe_win32.cpp - lists the visible top-level windows and their controls (end-to-end test helper)
//
// tvx_win_probe.exe runs in the wine prefix of the program under test and
// prints, as UTF-8, one line per visible top-level window and one per child
// control of it:
//   W <handle> <process id> <left> <top> <width> <height> <class>\t<title>
//   C <parent handle> <control id> <visible 0/1> <enabled 0/1> <checked 0/1> <left> <top> <width> <height>
//   <class>\t<text>
// Rectangles are in screen coordinates, in pixels of the screen. Texts have their line breaks written
// as \n and \r, so that each record stays on one line.
//
//   tvx_win_probe.exe junction LINK TARGET
// makes the new folder LINK a junction (a mount point) to the folder TARGET
// and prints 0, or the Win32 error of the system that refused it (exit 1).
//
//   tvx_win_probe.exe click TITLE ID TEXT
// clicks control ID of the window titled TITLE (a mouse click at its centre,
// through the input queue as a user's), then reads the control's text every
// millisecond until it reads TEXT, and prints the milliseconds in between
// (-1 after 10 s, -2 when it reads TEXT before the click; exit code 2 when
// the window or control is missing). The benchmarks time the Cancel button
// with it.
//
//   tvx_win_probe.exe compat EXE
// makes an activation context from EXE's manifest (resource 1) as the system
// does when it starts the program, and prints one line per element of its
// compatibility information: "OS {GUID}" for a supportedOS, "OTHER type
// {GUID}" for another kind; exit 1 (with the Win32 error) when the context
// cannot be made or asked.
//
//   tvx_win_probe.exe click-when TITLE ID TEXT GO BAR
// waits, reading every millisecond, until the window titled TITLE has control
// ID reading TEXT, its control BAR (a progress bar) past 0, and the file GO
// exists; then clicks control ID as click does and waits until it no longer
// reads TEXT (or the window has gone). Prints the bar's position at the click
// and the milliseconds from the click to the change; exit code 1 when the
// state did not come within 120 s, or the change within 10 s after the click.
// Started before the program under test, it acts within a millisecond of the
// state, where a probe started then would take wine's start-up.
#include <windows.h>
// After windows.h, which they build on.
#include <commctrl.h>
#include <winioctl.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

std::string Utf8(const wchar_t* s) {
  std::string out;
  const int n = WideCharToMultiByte(CP_UTF8, 0, s, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 1) return out;
  out.resize(static_cast<size_t>(n - 1));
  WideCharToMultiByte(CP_UTF8, 0, s, -1, &out[0], n, nullptr, nullptr);
  std::string escaped;
  for (char c : out) {
    if (c == '\n')
      escaped += "\\n";
    else if (c == '\r')
      escaped += "\\r";
    else if (c == '\t')
      escaped += "\\t";
    else
      escaped += c;
  }
  return escaped;
}

// The window's text as the window manager holds it (read without a message,
// so a busy program cannot hold the probe up); an empty one is asked for
// with a short time limit.
std::string Text(HWND w) {
  wchar_t buffer[4096] = {0};
  if (GetWindowTextW(w, buffer, 4096) == 0)
    SendMessageTimeoutW(w, WM_GETTEXT, 4096, reinterpret_cast<LPARAM>(buffer), SMTO_ABORTIFHUNG, 200,
                        nullptr);
  return Utf8(buffer);
}

std::string ClassOf(HWND w) {
  wchar_t buffer[256] = {0};
  GetClassNameW(w, buffer, 256);
  return Utf8(buffer);
}

BOOL CALLBACK Child(HWND w, LPARAM parent) {
  RECT r;
  GetWindowRect(w, &r);
  DWORD_PTR checked = 0;
  if (ClassOf(w) == "Button") SendMessageTimeoutW(w, BM_GETCHECK, 0, 0, SMTO_ABORTIFHUNG, 500, &checked);
  std::printf("C %p %d %d %d %d %ld %ld %ld %ld %s\t%s\n", reinterpret_cast<void*>(parent), GetDlgCtrlID(w),
              IsWindowVisible(w) ? 1 : 0, IsWindowEnabled(w) ? 1 : 0, checked == BST_CHECKED ? 1 : 0, r.left,
              r.top, r.right - r.left, r.bottom - r.top, ClassOf(w).c_str(), Text(w).c_str());
  return TRUE;
}

BOOL CALLBACK TopLevel(HWND w, LPARAM) {
  if (!IsWindowVisible(w)) return TRUE;
  RECT r;
  GetWindowRect(w, &r);
  DWORD pid = 0;
  GetWindowThreadProcessId(w, &pid);
  std::printf("W %p %lu %ld %ld %ld %ld %s\t%s\n", reinterpret_cast<void*>(w), pid, r.left, r.top,
              r.right - r.left, r.bottom - r.top, ClassOf(w).c_str(), Text(w).c_str());
  EnumChildWindows(w, Child, reinterpret_cast<LPARAM>(w));
  return TRUE;
}

// A left click at the control's centre, through the input queue.
void ClickCentre(HWND control) {
  RECT r;
  GetWindowRect(control, &r);
  SetCursorPos((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  INPUT input[2] = {};
  input[0].type = input[1].type = INPUT_MOUSE;
  input[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
  input[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
  SendInput(2, input, sizeof(INPUT));
}

double MillisecondsSince(const LARGE_INTEGER& start) {
  LARGE_INTEGER frequency, now;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&now);
  return 1000.0 * static_cast<double>(now.QuadPart - start.QuadPart) /
         static_cast<double>(frequency.QuadPart);
}

// The control's text as the window manager holds it, without a message.
bool Reads(HWND control, const wchar_t* text) {
  wchar_t buffer[256] = {0};
  GetWindowTextW(control, buffer, 256);
  return lstrcmpW(buffer, text) == 0;
}

int ClickWhen(const wchar_t* title, int id, const wchar_t* text, const wchar_t* go, int barId) {
  LARGE_INTEGER start;
  QueryPerformanceCounter(&start);
  HWND window = nullptr, control = nullptr;
  DWORD_PTR bar = 0;
  for (;;) {
    window = FindWindowW(nullptr, title);
    control = window ? GetDlgItem(window, id) : nullptr;
    HWND progress = window ? GetDlgItem(window, barId) : nullptr;
    bar = 0;
    if (progress) SendMessageTimeoutW(progress, PBM_GETPOS, 0, 0, SMTO_ABORTIFHUNG, 200, &bar);
    if (control && Reads(control, text) && bar > 0 && GetFileAttributesW(go) != INVALID_FILE_ATTRIBUTES)
      break;
    if (MillisecondsSince(start) > 120000) {
      std::printf("-1 -1\n");
      return 1;
    }
    Sleep(1);
  }
  QueryPerformanceCounter(&start);
  ClickCentre(control);
  for (;;) {
    const double ms = MillisecondsSince(start);
    if (!IsWindow(control) || !Reads(control, text)) {
      std::printf("%u %.1f\n", static_cast<unsigned>(bar), ms);
      return 0;
    }
    if (ms > 10000) {
      std::printf("%u -1\n", static_cast<unsigned>(bar));
      return 1;
    }
    Sleep(1);
  }
}

int ClickAndWait(const wchar_t* title, int id, const wchar_t* text) {
  HWND window = FindWindowW(nullptr, title);
  HWND control = window ? GetDlgItem(window, id) : nullptr;
  if (!control) return 2;
  wchar_t before[256] = {0};
  SendMessageTimeoutW(control, WM_GETTEXT, 256, reinterpret_cast<LPARAM>(before), SMTO_ABORTIFHUNG, 10000,
                      nullptr);
  if (lstrcmpW(before, text) == 0) {  // already there: nothing to time
    std::printf("-2\n");
    return 0;
  }
  LARGE_INTEGER frequency, start, now;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&start);
  ClickCentre(control);
  for (;;) {
    wchar_t buffer[256] = {0};
    SendMessageTimeoutW(control, WM_GETTEXT, 256, reinterpret_cast<LPARAM>(buffer), SMTO_ABORTIFHUNG, 10000,
                        nullptr);
    QueryPerformanceCounter(&now);
    const double ms =
        1000.0 * static_cast<double>(now.QuadPart - start.QuadPart) / static_cast<double>(frequency.QuadPart);
    if (lstrcmpW(buffer, text) == 0) {
      std::printf("%.1f\n", ms);
      return 0;
    }
    if (ms > 10000) {
      std::printf("-1\n");
      return 0;
    }
    Sleep(1);
  }
}

// The mount-point reparse data of FSCTL_SET_REPARSE_POINT (REPARSE_DATA_BUFFER,
// which MinGW's headers leave out): tag, sizes, then the substitute name
// ("\??\" + target) and an empty print name, both NUL-terminated.
struct MountPointData {
  DWORD tag;
  WORD dataLength;
  WORD reserved;
  WORD substituteOffset;
  WORD substituteLength;
  WORD printOffset;
  WORD printLength;
  WCHAR path[1024];
};

// Makes the empty folder link a junction to target (a full path), as
// mklink /J does: 0 when the system took it, else the Win32 error.
int MakeJunction(const wchar_t* link, const wchar_t* target) {
  if (!CreateDirectoryW(link, nullptr)) return static_cast<int>(GetLastError());
  HANDLE h = CreateFileW(link, GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return static_cast<int>(GetLastError());
  MountPointData d = {};
  const std::wstring substitute = std::wstring(L"\\??\\") + target;
  if (substitute.size() + 2 > sizeof(d.path) / sizeof(d.path[0])) return ERROR_FILENAME_EXCED_RANGE;
  d.tag = IO_REPARSE_TAG_MOUNT_POINT;
  d.substituteLength = static_cast<WORD>(substitute.size() * sizeof(WCHAR));
  d.printOffset = static_cast<WORD>(d.substituteLength + sizeof(WCHAR));
  std::memcpy(d.path, substitute.c_str(), d.substituteLength);
  d.dataLength = static_cast<WORD>(8 + d.printOffset + sizeof(WCHAR));
  DWORD got = 0;
  const BOOL ok =
      DeviceIoControl(h, FSCTL_SET_REPARSE_POINT, &d, 8 + d.dataLength, nullptr, 0, &got, nullptr);
  const DWORD e = GetLastError();
  CloseHandle(h);
  return ok ? 0 : static_cast<int>(e);
}

int PrintCompatibility(const wchar_t* exe) {
  ACTCTXW context = {};
  context.cbSize = sizeof(context);
  context.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
  context.lpSource = exe;
  context.lpResourceName = MAKEINTRESOURCEW(1);
  HANDLE handle = CreateActCtxW(&context);
  if (handle == INVALID_HANDLE_VALUE) {
    std::printf("CreateActCtx failed: %lu\n", GetLastError());
    return 1;
  }
  alignas(8) unsigned char buffer[4096];
  SIZE_T needed = 0;
  if (!QueryActCtxW(0, handle, nullptr, CompatibilityInformationInActivationContext, buffer, sizeof(buffer),
                    &needed)) {
    std::printf("QueryActCtx failed: %lu\n", GetLastError());
    ReleaseActCtx(handle);
    return 1;
  }
  // The elements follow the count as the system lays them out: a GUID and a
  // type (20 bytes, from offset 4: wine, older Windows), or with the
  // version tested too (32 bytes, from offset 8: Windows 10 and later).
  // The size the system gives tells which.
  DWORD count = 0;
  std::memcpy(&count, buffer, sizeof count);
  size_t first = 4, size = 20;
  if (count != 0 && needed == 8 + 32 * static_cast<SIZE_T>(count)) first = 8, size = 32;
  for (DWORD i = 0; i < count && first + (i + 1) * size <= sizeof(buffer); ++i) {
    GUID g;
    DWORD type = 0;
    std::memcpy(&g, buffer + first + i * size, sizeof g);
    std::memcpy(&type, buffer + first + i * size + sizeof g, sizeof type);
    char guid[40];
    std::snprintf(guid, sizeof guid, "{%08lx-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x}", g.Data1, g.Data2,
                  g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6],
                  g.Data4[7]);
    if (type == ACTCTX_COMPATIBILITY_ELEMENT_TYPE_OS)
      std::printf("OS %s\n", guid);
    else
      std::printf("OTHER %lu %s\n", type, guid);
  }
  ReleaseActCtx(handle);
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc == 3 && lstrcmpW(argv[1], L"compat") == 0) return PrintCompatibility(argv[2]);
  if (argc == 4 && lstrcmpW(argv[1], L"junction") == 0) {
    const int e = MakeJunction(argv[2], argv[3]);
    std::printf("%d\n", e);
    return e == 0 ? 0 : 1;
  }
  // Aware of the system's DPI as the program under test is, so that the
  // rectangles are its own pixels (an unaware process sees them scaled to
  // 96 DPI) and a click lands where the screen shows the control.
  SetProcessDPIAware();
  if (argc == 5 && lstrcmpW(argv[1], L"click") == 0) return ClickAndWait(argv[2], _wtoi(argv[3]), argv[4]);
  if (argc == 7 && lstrcmpW(argv[1], L"click-when") == 0)
    return ClickWhen(argv[2], _wtoi(argv[3]), argv[4], argv[5], _wtoi(argv[6]));
  EnumWindows(TopLevel, 0);
  std::fflush(stdout);
  return 0;
}
