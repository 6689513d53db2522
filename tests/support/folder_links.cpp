// folder_links.cpp - links to folders, natively and under wine
#include "tests/support/folder_links.h"

#ifdef _WIN32
#include <windows.h>
#endif

#include <string>
#include <system_error>

namespace tvx_test {

namespace {
// The links made on the Unix side, newest last.
std::vector<fs::path> g_unixLinks;

#ifdef _WIN32
// Starts a Unix program and waits until done(arg) holds: wine does not wait
// for such a program to end. Its standard handles go nowhere: given this
// program's own, wine loses what this program writes to them afterwards.
bool RunUnix(std::wstring command, bool (*done)(const fs::path&), const fs::path& arg) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE nowhere = ::CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 &inherit, OPEN_EXISTING, 0, nullptr);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = startup.hStdOutput = startup.hStdError = nowhere;
  PROCESS_INFORMATION started{};
  const bool ok = ::CreateProcessW(nullptr, &command[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                   &startup, &started) != 0;
  ::CloseHandle(nowhere);
  if (!ok) return false;
  ::WaitForSingleObject(started.hProcess, 10000);
  ::CloseHandle(started.hProcess);
  ::CloseHandle(started.hThread);
  for (int i = 0; i < 1000; ++i) {
    if (done(arg)) return true;
    ::Sleep(10);
  }
  return false;
}

// Looked at by the system's own call, not through the code under test: wine
// gives a Unix link to a folder the reparse attribute.
bool IsLink(const fs::path& p) {
  const DWORD a = ::GetFileAttributesW(p.wstring().c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_REPARSE_POINT);
}
bool IsGone(const fs::path& p) {
  return ::GetFileAttributesW(p.wstring().c_str()) == INVALID_FILE_ATTRIBUTES;
}

// The Unix form of a path, quoted for a command line; empty outside wine.
std::wstring UnixName(const fs::path& p) {
  using UnixNameFn = char*(__cdecl*)(const wchar_t*);
  const auto unixName = reinterpret_cast<UnixNameFn>(reinterpret_cast<void (*)()>(
      ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  char* name = unixName ? unixName(p.wstring().c_str()) : nullptr;
  if (!name) return std::wstring();
  const std::wstring quoted = L"\"" + fs::u8path(name).wstring() + L"\"";
  ::HeapFree(::GetProcessHeap(), 0, name);
  return quoted;
}
#endif
}  // namespace

bool MakeFolderLink(const fs::path& target, const fs::path& link) {
  std::error_code ec;
  fs::create_directory_symlink(target, link, ec);
#ifndef _WIN32
  return !ec && fs::is_symlink(fs::symlink_status(link));
#else
  if (!ec) return true;
  const std::wstring t = UnixName(target), l = UnixName(link);
  if (t.empty() || l.empty() || !RunUnix(L"/bin/ln -s " + t + L" " + l, IsLink, link)) return false;
  g_unixLinks.push_back(link);
  return true;
#endif
}

FolderLinkSweep::FolderLinkSweep() : first_(g_unixLinks.size()) {}

FolderLinkSweep::~FolderLinkSweep() {
#ifdef _WIN32
  for (size_t i = first_; i < g_unixLinks.size(); ++i)
    RunUnix(L"/bin/rm -f " + UnixName(g_unixLinks[i]), IsGone, g_unixLinks[i]);
#endif
  g_unixLinks.resize(first_);
}

}  // namespace tvx_test
