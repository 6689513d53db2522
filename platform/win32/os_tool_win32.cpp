// os_tool_win32.cpp - the OS layer on Windows: what only the command-line tool asks for
//
// Raw bytes to standard output, the symbolic names of system errors and
// symbolic links: kept out of os_win32.cpp, whose every function the
// self-extractor carries.
#include <windows.h>

#include <memory>
#include <new>

#include "platform/os.h"

// The A/W name macro of <windows.h> would rename this layer's own function.
#undef CreateSymbolicLink

namespace zos {

namespace {
const wchar_t* W(const char16_t* s) { return reinterpret_cast<const wchar_t*>(s); }
}  // namespace

bool WriteStandardOutput(const void* data, size_t size) {
  // Straight to the handle: the C library's stdout would turn "\n" into
  // "\r\n" in text mode.
  HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
  if (out == INVALID_HANDLE_VALUE || out == nullptr) return false;
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const DWORD part = size > 0x10000000u ? 0x10000000u : static_cast<DWORD>(size);
    DWORD done = 0;
    if (!::WriteFile(out, p, part, &done, nullptr) || done == 0) return false;
    p += done;
    size -= done;
  }
  return true;
}

const char* SystemErrorName(uint32_t code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
      return "ERROR_FILE_NOT_FOUND";
    case ERROR_PATH_NOT_FOUND:
      return "ERROR_PATH_NOT_FOUND";
    case ERROR_TOO_MANY_OPEN_FILES:
      return "ERROR_TOO_MANY_OPEN_FILES";
    case ERROR_ACCESS_DENIED:
      return "ERROR_ACCESS_DENIED";
    case ERROR_INVALID_HANDLE:
      return "ERROR_INVALID_HANDLE";
    case ERROR_NOT_ENOUGH_MEMORY:
      return "ERROR_NOT_ENOUGH_MEMORY";
    case ERROR_WRITE_PROTECT:
      return "ERROR_WRITE_PROTECT";
    case ERROR_GEN_FAILURE:
      return "ERROR_GEN_FAILURE";
    case ERROR_SHARING_VIOLATION:
      return "ERROR_SHARING_VIOLATION";
    case ERROR_LOCK_VIOLATION:
      return "ERROR_LOCK_VIOLATION";
    case ERROR_NOT_SUPPORTED:
      return "ERROR_NOT_SUPPORTED";
    case ERROR_FILE_EXISTS:
      return "ERROR_FILE_EXISTS";
    case ERROR_INVALID_PARAMETER:
      return "ERROR_INVALID_PARAMETER";
    case ERROR_DISK_FULL:
      return "ERROR_DISK_FULL";
    case ERROR_INVALID_NAME:
      return "ERROR_INVALID_NAME";
    case ERROR_DIR_NOT_EMPTY:
      return "ERROR_DIR_NOT_EMPTY";
    case ERROR_ALREADY_EXISTS:
      return "ERROR_ALREADY_EXISTS";
    case ERROR_FILENAME_EXCED_RANGE:
      return "ERROR_FILENAME_EXCED_RANGE";
    case ERROR_DIRECTORY:
      return "ERROR_DIRECTORY";
    case ERROR_NO_UNICODE_TRANSLATION:
      return "ERROR_NO_UNICODE_TRANSLATION";
    case ERROR_CANCELLED:
      return "ERROR_CANCELLED";
    case ERROR_CANT_RESOLVE_FILENAME:
      return "ERROR_CANT_RESOLVE_FILENAME";
    case ERROR_HANDLE_DISK_FULL:
      return "ERROR_HANDLE_DISK_FULL";
    default:
      return nullptr;
  }
}

bool CreateSymbolicLink(const char16_t* path, const char16_t* target) {
  size_t n = 0;
  while (target[n]) ++n;
  std::unique_ptr<wchar_t[]> t(new (std::nothrow) wchar_t[n + 1]);
  if (!t) {
    ::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return false;
  }
  for (size_t i = 0; i <= n; ++i) t[i] = target[i] == u'/' ? L'\\' : static_cast<wchar_t>(target[i]);
  // SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE: without elevation where
  // developer mode allows it; older systems fail the flag and are asked again
  // without it.
  constexpr DWORD kUnprivileged = 0x2;
  bool made = ::CreateSymbolicLinkW(W(path), t.get(), kUnprivileged) != 0;
  if (!made && ::GetLastError() == ERROR_INVALID_PARAMETER)
    made = ::CreateSymbolicLinkW(W(path), t.get(), 0) != 0;
  if (!made) return false;
  // Some systems (wine) report success and make nothing: only a reparse
  // point at path is a link.
  const DWORD a = ::GetFileAttributesW(W(path));
  if (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_REPARSE_POINT)) return true;
  ::SetLastError(ERROR_NOT_SUPPORTED);
  return false;
}

namespace {

// Writes prompt to the console, reads one line (at most capacity - 1
// characters) into buffer without its line end. With quiet, the console
// does not echo the typed line and a line end is written after it.
bool ReadFromConsole(const char* prompt, bool quiet, char16_t* buffer, uint32_t capacity) {
  if (!buffer || capacity < 2) return false;
  HANDLE in = ::CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_EXISTING, 0, nullptr);
  HANDLE out = ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             nullptr, OPEN_EXISTING, 0, nullptr);
  if (in == INVALID_HANDLE_VALUE || out == INVALID_HANDLE_VALUE) {
    if (in != INVALID_HANDLE_VALUE) ::CloseHandle(in);
    if (out != INVALID_HANDLE_VALUE) ::CloseHandle(out);
    return false;
  }
  DWORD mode = 0, n = 0;
  ::GetConsoleMode(in, &mode);
  DWORD reading = mode | ENABLE_LINE_INPUT | ENABLE_PROCESSED_INPUT | ENABLE_ECHO_INPUT;
  if (quiet) reading &= ~static_cast<DWORD>(ENABLE_ECHO_INPUT);
  ::SetConsoleMode(in, reading);
  if (prompt) ::WriteConsoleA(out, prompt, static_cast<DWORD>(lstrlenA(prompt)), &n, nullptr);
  DWORD got = 0;
  const BOOL ok = ::ReadConsoleW(in, buffer, capacity - 1, &got, nullptr);
  ::SetConsoleMode(in, mode);
  if (quiet) ::WriteConsoleA(out, "\r\n", 2, &n, nullptr);
  ::CloseHandle(in);
  ::CloseHandle(out);
  if (!ok || (!quiet && got == 0)) return false;
  while (got > 0 && (buffer[got - 1] == u'\n' || buffer[got - 1] == u'\r')) --got;
  buffer[got] = 0;
  return true;
}

}  // namespace

bool ReadConsoleLine(const char* prompt, char16_t* buffer, uint32_t capacity) {
  return ReadFromConsole(prompt, false, buffer, capacity);
}

bool ReadConsolePassword(const char* prompt, char16_t* buffer, uint32_t capacity) {
  return ReadFromConsole(prompt, true, buffer, capacity);
}

bool ReadSymbolicLink(const char16_t*, char*, uint32_t, uint32_t*) {
  // A reparse point's text would need the file system's own record of it;
  // make stores no links on Windows and says so.
  ::SetLastError(ERROR_NOT_SUPPORTED);
  return false;
}

}  // namespace zos
