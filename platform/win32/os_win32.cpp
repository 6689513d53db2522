// os_win32.cpp - the OS layer on Windows: thin forwarding to Win32
//
// wchar_t is the same 16-bit unit as char16_t on Windows; the casts at the
// calls below are the only place where the two meet.
// windows.h first: the other system headers build on its types.
// clang-format off
#include <windows.h>
#include <ntsecapi.h>
#include <process.h>
// clang-format on

#include "platform/link_walk.h"
#include "platform/os.h"
#include "platform/test_hooks.h"

// The A/W name macros of <windows.h> would rename this layer's own functions.
#undef CreateFile
#undef DeleteFile
#undef CreateDirectory
#undef RemoveDirectory
#undef GetFileAttributes
#undef SetFileAttributes
#undef GetModuleFileName
#undef GetEnvironmentVariable
#undef SetEnvironmentVariable
#undef GetDriveType
#undef FindFirstFile
#undef FindNextFile
#undef MoveFile

#include <atomic>
#include <cstring>
#include <ctime>
#include <new>
#include <string>

namespace zos {

namespace {
std::atomic<uint64_t> g_reads{0};
std::atomic<uint64_t> g_seeks{0};
std::atomic<uint64_t> g_writes{0};

inline const wchar_t* W(const char16_t* s) { return reinterpret_cast<const wchar_t*>(s); }
inline wchar_t* W(char16_t* s) { return reinterpret_cast<wchar_t*>(s); }
inline HANDLE H(FileHandle h) { return reinterpret_cast<HANDLE>(h); }
inline FileHandle F(HANDLE h) {
  return h == INVALID_HANDLE_VALUE ? kInvalidFile : reinterpret_cast<FileHandle>(h);
}
}  // namespace

static_assert(sizeof(char16_t) == sizeof(wchar_t), "wide text must be 16-bit");

uint32_t GetLastError() { return ::GetLastError(); }
void SetLastError(uint32_t code) { ::SetLastError(code); }

FileHandle CreateFile(const char16_t* path, uint32_t access, uint32_t share, uint32_t disposition,
                      uint32_t flags) {
  return F(::CreateFileW(W(path), access, share, nullptr, disposition, flags, nullptr));
}

FileHandle CreateFileNarrow(const char* path, uint32_t access, uint32_t share, uint32_t disposition,
                            uint32_t flags) {
  return F(::CreateFileA(path, access, share, nullptr, disposition, flags, nullptr));
}

bool CloseFile(FileHandle h) { return ::CloseHandle(H(h)) != 0; }

bool ReadFile(FileHandle h, void* buffer, uint32_t n, uint32_t* got) {
  g_reads.fetch_add(1, std::memory_order_relaxed);
  DWORD done = 0;
  BOOL ok = ::ReadFile(H(h), buffer, n, &done, nullptr);
  if (got) *got = done;
  return ok != 0;
}

bool WriteFile(FileHandle h, const void* data, uint32_t n, uint32_t* written) {
  g_writes.fetch_add(1, std::memory_order_relaxed);
  hooks::WaitWhileWritesHeld();
  uint32_t allowed = 0, injected = 0;
  if (hooks::ClipWrite(n, &allowed, &injected)) {
    DWORD part = 0;
    if (allowed > 0) ::WriteFile(H(h), data, allowed, &part, nullptr);
    if (written) *written = part;
    ::SetLastError(injected);
    return false;
  }
  DWORD done = 0;
  BOOL ok = ::WriteFile(H(h), data, n, &done, nullptr);
  if (written) *written = done;
  return ok != 0;
}

bool SetFilePointer(FileHandle h, int64_t offset, uint32_t origin, int64_t* newPos) {
  g_seeks.fetch_add(1, std::memory_order_relaxed);
  LARGE_INTEGER d, r;
  d.QuadPart = offset;
  if (!::SetFilePointerEx(H(h), d, &r, origin)) return false;
  if (newPos) *newPos = r.QuadPart;
  return true;
}

bool GetFileSize(FileHandle h, int64_t* size) {
  LARGE_INTEGER s;
  if (!::GetFileSizeEx(H(h), &s)) return false;
  *size = s.QuadPart;
  return true;
}

bool FlushFileBuffers(FileHandle h) { return ::FlushFileBuffers(H(h)) != 0; }

bool SetFileTime(FileHandle h, const FileTime* creation, const FileTime* lastAccess,
                 const FileTime* lastWrite) {
  static_assert(sizeof(FileTime) == sizeof(FILETIME), "FILETIME layout");
  return ::SetFileTime(H(h), reinterpret_cast<const FILETIME*>(creation),
                       reinterpret_cast<const FILETIME*>(lastAccess),
                       reinterpret_cast<const FILETIME*>(lastWrite)) != 0;
}

uint32_t GetFileAttributes(const char16_t* path) { return ::GetFileAttributesW(W(path)); }
uint32_t GetFileAttributesNarrow(const char* path) { return ::GetFileAttributesA(path); }

void FoldNameCase(char16_t* name, size_t n) {
  wchar_t folded[256];
  while (n > 0) {
    const int part = n < 256 ? static_cast<int>(n) : 256;
    if (::LCMapStringW(LOCALE_INVARIANT, LCMAP_UPPERCASE, W(name), part, folded, part) == part)
      for (int i = 0; i < part; ++i) name[i] = static_cast<char16_t>(folded[i]);
    name += part;
    n -= static_cast<size_t>(part);
  }
}
bool SetFileAttributes(const char16_t* path, uint32_t attributes) {
  return ::SetFileAttributesW(W(path), attributes) != 0;
}

bool SetPermissionBits(const char16_t*, uint32_t) { return true; }
bool SetPermissionBits(FileHandle, uint32_t) { return true; }
FileHandle CreateNewFile(const char16_t* path, uint32_t access, uint32_t share, uint32_t) {
  return CreateFile(path, access, share, kCreateNew, 0);
}
bool DeleteFile(const char16_t* path) { return ::DeleteFileW(W(path)) != 0; }
bool CreateDirectory(const char16_t* path) { return ::CreateDirectoryW(W(path), nullptr) != 0; }

bool RemoveDirectory(const char16_t* path) { return ::RemoveDirectoryW(W(path)) != 0; }

bool PathIsDirectory(const char16_t* path) {
  // PathIsDirectoryW without linking shlwapi: a folder is what has the
  // directory attribute.
  DWORD a = ::GetFileAttributesW(W(path));
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

bool CreateFolders(const char16_t* path, size_t skip, size_t* created) {
  if (created) *created = 0;
  size_t n = 0;
  if (path)
    while (path[n]) ++n;
  if (n == 0) {
    ::SetLastError(ERROR_INVALID_NAME);
    return false;
  }
  // The longest path the system takes, in the "\\?\" form.
  if (n >= 32767) {
    ::SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return false;
  }
  // One copy of the path, cut after each folder in turn.
  std::unique_ptr<char16_t[]> buffer(new (std::nothrow) char16_t[n + 1]);
  if (!buffer) {
    ::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return false;
  }
  char16_t* const text = buffer.get();
  for (size_t k = 0; k <= n; ++k) text[k] = path[k];
  size_t i = skip < n ? skip : n;
  bool any = false;
  while (i < n) {
    while (i < n && (text[i] == u'\\' || text[i] == u'/')) ++i;
    if (i == n) break;
    while (i < n && text[i] != u'\\' && text[i] != u'/') ++i;
    if (InterruptionFlagged()) {
      ::SetLastError(ERROR_CANCELLED);
      return false;
    }
    const char16_t kept = text[i];
    text[i] = 0;
    any = true;
    if (!PathIsDirectory(text)) {
      if (!::CreateDirectoryW(W(text), nullptr)) {
        const DWORD e = ::GetLastError();
        if (e != ERROR_ALREADY_EXISTS || !PathIsDirectory(text)) {
          ::SetLastError(e);
          return false;
        }
      } else if (created) {
        ++*created;
      }
    }
    text[i] = kept;
  }
  return any || PathIsDirectory(path);
}

uint32_t GetNameAttributes(const char16_t* path) {
  if (!path) return kInvalidAttributes;
  const DWORD a = ::GetFileAttributesW(W(path));
  if (a != INVALID_FILE_ATTRIBUTES) return a;
  return IsLinkName(path) ? kAttrReparsePoint : kInvalidAttributes;
}

namespace {
// How long an answer of GetDriveTypeW for a drive letter is reused. Every
// output file asks for the type of its drive; the call opens the volume and
// asks the mount manager, which costs more than creating a small file (under
// wine several server round trips). A drive letter changes its type only when
// the medium behind it is replaced; a second is shorter than that takes.
constexpr uint32_t kDriveTypeReuseMs = 1000;

// Per drive letter: the tick of the answer in the high half, the answer + 1
// in the low half (0: never asked).
std::atomic<uint64_t> g_driveTypes[26];

int DriveLetterIndex(const char16_t* root) {
  if (!root || !root[0] || root[1] != u':' || root[2] != u'\\' || root[3] != 0) return -1;
  const char16_t c = root[0];
  if (c >= u'A' && c <= u'Z') return c - u'A';
  if (c >= u'a' && c <= u'z') return c - u'a';
  return -1;
}
}  // namespace

uint32_t GetDriveType(const char16_t* root) {
  const int letter = DriveLetterIndex(root);
  if (letter < 0) return ::GetDriveTypeW(W(root));
  const uint32_t now = ::GetTickCount();
  const uint64_t known = g_driveTypes[letter].load(std::memory_order_relaxed);
  if (known != 0 && now - static_cast<uint32_t>(known >> 32) < kDriveTypeReuseMs)
    return static_cast<uint32_t>(known) - 1;
  const uint32_t type = ::GetDriveTypeW(W(root));
  g_driveTypes[letter].store((static_cast<uint64_t>(now) << 32) | (type + 1u), std::memory_order_relaxed);
  return type;
}

namespace {
FileTime FT(const FILETIME& t) { return FileTime{t.dwLowDateTime, t.dwHighDateTime}; }
}  // namespace

bool GetFileInfo(const char16_t* path, FileInfo* info) {
  WIN32_FILE_ATTRIBUTE_DATA d;
  if (!info || !::GetFileAttributesExW(W(path), GetFileExInfoStandard, &d)) return false;
  info->attributes = d.dwFileAttributes;
  info->creation = FT(d.ftCreationTime);
  info->lastAccess = FT(d.ftLastAccessTime);
  info->lastWrite = FT(d.ftLastWriteTime);
  info->size = (static_cast<uint64_t>(d.nFileSizeHigh) << 32) | d.nFileSizeLow;
  return true;
}

namespace {
using detail::kNameLink;
using detail::kNameMissing;
using detail::kNameOther;
using detail::NameKindValue;
// What the name itself is: the attributes of a symbolic link or junction are
// its own, not those of its target.
NameKindValue NameKind(const char16_t* path) {
  const DWORD a = ::GetFileAttributesW(W(path));
  if (a == INVALID_FILE_ATTRIBUTES) return kNameMissing;
  return (a & FILE_ATTRIBUTE_REPARSE_POINT) ? kNameLink : kNameOther;
}
}  // namespace

size_t FindLinkBelow(const char16_t* base, const char16_t* rest, bool includingLast) {
  const size_t found = detail::WalkToFirstLink(base, rest, includingLast, NameKind);
  hooks::LinkWalkDone();
  return found;
}

// Opening relative to a folder's handle (NtCreateFile's root directory) is
// not used here: the attributes' check of FindLinkBelow stands alone.
NoLinksBelow::NoLinksBelow(const char16_t*) : base_(nullptr), previous_(nullptr) {}
NoLinksBelow::~NoLinksBelow() {}

bool IsLinkName(const char16_t* path) {
  if (!path) return false;
  const DWORD a = ::GetFileAttributesW(W(path));
  if (a != INVALID_FILE_ATTRIBUTES) return (a & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  const DWORD e = ::GetLastError();
  // Some systems (wine among them) look through a link for its attributes;
  // a name the folder lists that has none is a link that points nowhere.
  WIN32_FIND_DATAW d;
  HANDLE h = ::FindFirstFileW(W(path), &d);
  if (h == INVALID_HANDLE_VALUE) {
    ::SetLastError(e);
    return false;
  }
  ::FindClose(h);
  return true;
}

bool GetFileId(const char16_t* path, FileId* id) {
  if (!id) return false;
  // No access asked for: the attributes and the identity are readable even
  // when the file is open for writing elsewhere; backup semantics open folders.
  HANDLE h = ::CreateFileW(W(path), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info;
  const bool ok = ::GetFileInformationByHandle(h, &info) != 0;
  const DWORD error = ::GetLastError();
  ::CloseHandle(h);
  if (!ok) {
    ::SetLastError(error);
    return false;
  }
  id->volume = info.dwVolumeSerialNumber;
  id->index = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  return true;
}

bool GetFileIdOfHandle(FileHandle h, FileId* id) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!id || ::GetFileInformationByHandle(H(h), &info) == 0) return false;
  id->volume = info.dwVolumeSerialNumber;
  id->index = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  return true;
}

bool GetFileTime(FileHandle h, FileTime* creation, FileTime* lastAccess, FileTime* lastWrite) {
  static_assert(sizeof(FileTime) == sizeof(FILETIME), "FILETIME layout");
  return ::GetFileTime(H(h), reinterpret_cast<FILETIME*>(creation), reinterpret_cast<FILETIME*>(lastAccess),
                       reinterpret_cast<FILETIME*>(lastWrite)) != 0;
}

class FindHandle {
 public:
  HANDLE handle;
};

namespace {
void FromFindData(const WIN32_FIND_DATAW& w, FindData* d) {
  d->info.attributes = w.dwFileAttributes;
  d->info.creation = FT(w.ftCreationTime);
  d->info.lastAccess = FT(w.ftLastAccessTime);
  d->info.lastWrite = FT(w.ftLastWriteTime);
  d->info.size = (static_cast<uint64_t>(w.nFileSizeHigh) << 32) | w.nFileSizeLow;
  static_assert(sizeof(d->name) == sizeof(w.cFileName), "name field");
  std::memcpy(d->name, w.cFileName, sizeof(d->name));
}
}  // namespace

FindHandle* FindFirstFile(const char16_t* pattern, FindData* data) {
  WIN32_FIND_DATAW w;
  HANDLE h = ::FindFirstFileW(W(pattern), &w);
  if (h == INVALID_HANDLE_VALUE) return nullptr;
  auto* f = new (std::nothrow) FindHandle;
  if (!f) {
    ::FindClose(h);
    ::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  f->handle = h;
  FromFindData(w, data);
  return f;
}

bool FindNextFile(FindHandle* find, FindData* data) {
  WIN32_FIND_DATAW w;
  if (!find || !::FindNextFileW(find->handle, &w)) return false;
  FromFindData(w, data);
  return true;
}

void FindClose(FindHandle* find) {
  if (!find) return;
  ::FindClose(find->handle);
  delete find;
}

bool MoveFile(const char16_t* from, const char16_t* to) {
  return ::MoveFileExW(W(from), W(to), MOVEFILE_REPLACE_EXISTING) != 0;
}

bool GenRandom(void* buffer, size_t n) {
  auto* p = static_cast<unsigned char*>(buffer);
  while (n > 0) {
    const ULONG part = n > 0x10000 ? 0x10000 : static_cast<ULONG>(n);
    if (!RtlGenRandom(p, part)) return false;
    p += part;
    n -= part;
  }
  return true;
}

uint32_t GetProcessorCount() {
  SYSTEM_INFO si;
  ::GetSystemInfo(&si);
  return si.dwNumberOfProcessors ? si.dwNumberOfProcessors : 1;
}

uint32_t GetModuleFileName(char16_t* buffer, uint32_t capacity) {
  return ::GetModuleFileNameW(nullptr, W(buffer), capacity);
}

int MultiByteToWideChar(uint32_t codePage, uint32_t flags, const char* src, int srcLen, char16_t* dst,
                        int dstLen) {
  return ::MultiByteToWideChar(codePage, flags, src, srcLen, W(dst), dstLen);
}

int WideCharToMultiByte(uint32_t codePage, uint32_t flags, const char16_t* src, int srcLen, char* dst,
                        int dstLen) {
  return ::WideCharToMultiByte(codePage, flags, W(src), srcLen, dst, dstLen, nullptr, nullptr);
}

uint32_t GetEnvironmentVariable(const char16_t* name, char16_t* buffer, uint32_t capacity) {
  return ::GetEnvironmentVariableW(W(name), W(buffer), capacity);
}

bool SetEnvironmentVariable(const char16_t* name, const char16_t* value) {
  return ::SetEnvironmentVariableW(W(name), W(value)) != 0;
}

uint16_t GetUserDefaultLangID() { return ::GetUserDefaultLangID(); }
uint32_t GetTickCount() { return ::GetTickCount(); }
void Sleep(uint32_t ms) { ::Sleep(ms); }

int64_t MakeLocalTime(CalendarTime* t) {
  struct tm tm = {};
  tm.tm_sec = t->second;
  tm.tm_min = t->minute;
  tm.tm_hour = t->hour;
  tm.tm_mday = t->day;
  tm.tm_mon = t->month;
  tm.tm_year = t->year;
  tm.tm_isdst = t->isDst;
  __time64_t r = ::_mktime64(&tm);
  t->second = tm.tm_sec;
  t->minute = tm.tm_min;
  t->hour = tm.tm_hour;
  t->day = tm.tm_mday;
  t->month = tm.tm_mon;
  t->year = tm.tm_year;
  t->weekday = tm.tm_wday;
  t->yearday = tm.tm_yday;
  t->isDst = tm.tm_isdst;
  return static_cast<int64_t>(r);
}

void FileTimeToLocalCalendar(const FileTime& ft, CalendarTime* out) {
  SYSTEMTIME utc = {}, local = {};
  ::FileTimeToSystemTime(reinterpret_cast<const FILETIME*>(&ft), &utc);
  TIME_ZONE_INFORMATION tz;
  ::GetTimeZoneInformation(&tz);
  ::SystemTimeToTzSpecificLocalTime(&tz, &utc, &local);
  out->second = local.wSecond;
  out->minute = local.wMinute;
  out->hour = local.wHour;
  out->day = local.wDay;
  out->month = local.wMonth - 1;
  out->year = local.wYear - 1900;
  out->weekday = local.wDayOfWeek;
  out->yearday = -1;
  out->isDst = -1;
}

void* PageAlloc(size_t bytes) {
  if (hooks::PageAllocFails()) {
    ::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  return ::VirtualAlloc(nullptr, bytes, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
}

void PageFree(void* p, size_t bytes) {
  (void)bytes;
  if (p) ::VirtualFree(p, 0, MEM_RELEASE);
}

void PageDiscard(void* block, size_t offset, size_t bytes) {
  if (block && bytes) ::VirtualFree(static_cast<char*>(block) + offset, bytes, MEM_DECOMMIT);
}

class Thread {
 public:
  HANDLE handle;
  ThreadProc proc;
  void* arg;
};

namespace {
unsigned __stdcall ThreadTrampoline(void* p) {
  auto* t = static_cast<Thread*>(p);
  unsigned r = t->proc(t->arg);
  hooks::ThreadEnded();
  return r;
}
}  // namespace

Thread* StartThread(ThreadProc proc, void* arg) {
  if (hooks::ThreadStartFails()) {
    ::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  auto* t = new (std::nothrow) Thread;
  if (!t) return nullptr;
  t->proc = proc;
  t->arg = arg;
  hooks::ThreadStarting();
  uintptr_t h = ::_beginthreadex(nullptr, 0, ThreadTrampoline, t, 0, nullptr);
  if (!h) {
    hooks::ThreadEnded();
    delete t;
    return nullptr;
  }
  t->handle = reinterpret_cast<HANDLE>(h);
  return t;
}

bool WaitThread(Thread* t, uint32_t ms) {
  return !t || ::WaitForSingleObject(t->handle, ms) == WAIT_OBJECT_0;
}

void CloseThread(Thread* t) {
  if (!t) return;
  ::CloseHandle(t->handle);
  delete t;
}

static_assert(sizeof(CRITICAL_SECTION) <= 64, "critical section storage too small");

CriticalSection::CriticalSection() {
  ::InitializeCriticalSection(reinterpret_cast<CRITICAL_SECTION*>(storage_));
}
CriticalSection::~CriticalSection() {
  ::DeleteCriticalSection(reinterpret_cast<CRITICAL_SECTION*>(storage_));
}
void CriticalSection::Enter() { ::EnterCriticalSection(reinterpret_cast<CRITICAL_SECTION*>(storage_)); }
void CriticalSection::Leave() { ::LeaveCriticalSection(reinterpret_cast<CRITICAL_SECTION*>(storage_)); }

Event::Event(bool manualReset) : impl_(::CreateEventW(nullptr, manualReset, FALSE, nullptr)) {}
Event::~Event() {
  if (impl_) ::CloseHandle(static_cast<HANDLE>(impl_));
}
bool Event::Valid() const { return impl_ != nullptr; }
void Event::Set() { ::SetEvent(static_cast<HANDLE>(impl_)); }
void Event::Reset() { ::ResetEvent(static_cast<HANDLE>(impl_)); }
uint32_t Event::Wait(uint32_t ms) { return ::WaitForSingleObject(static_cast<HANDLE>(impl_), ms); }

CallCounters GetCallCounters() { return CallCounters{g_reads.load(), g_seeks.load(), g_writes.load(), 0}; }

}  // namespace zos

namespace zos {
void PrepareConsoleOutput() { ::SetConsoleOutputCP(CP_UTF8); }

namespace {
// "system error N" without the C library's printf, which would more than
// double the stub's code for a text the stub never shows.
void NumberedError(uint32_t code, char* buffer, size_t size) {
  char text[32] = "system error ";
  char digits[12];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + code % 10);
    code /= 10;
  } while (code);
  size_t at = std::strlen(text);
  while (n > 0) text[at++] = digits[--n];
  text[at] = 0;
  const size_t keep = at < size ? at : size - 1;
  std::memcpy(buffer, text, keep);
  buffer[keep] = 0;
}
}  // namespace

bool SystemErrorText(uint32_t code, char* buffer, size_t size) {
  if (!buffer || size == 0) return false;
  wchar_t text[512];
  DWORD n = ::FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                             text, 512, nullptr);
  // The text ends in a full stop and a line end; the caller adds its own.
  while (n > 0 &&
         (text[n - 1] == L'\r' || text[n - 1] == L'\n' || text[n - 1] == L' ' || text[n - 1] == L'.'))
    --n;
  if (n == 0) {
    NumberedError(code, buffer, size);
    return false;
  }
  text[n] = 0;
  if (::WideCharToMultiByte(CP_UTF8, 0, text, -1, buffer, static_cast<int>(size), nullptr, nullptr) <= 0) {
    NumberedError(code, buffer, size);
    return false;
  }
  return true;
}

bool IsTerminal(int stdStream) {
  DWORD which = stdStream == 0 ? STD_INPUT_HANDLE : stdStream == 1 ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE;
  DWORD mode;
  return ::GetConsoleMode(::GetStdHandle(which), &mode) != 0;
}
void ExitProcess(uint32_t status) { ::ExitProcess(status); }

// Interruptions under one of two policies, through one console handler:
// flag the run (FlagInterruptions), or delete the registered files and end
// the process (CatchInterruptions); the stricter one wins once asked for.
namespace {
enum Policy : int { kPolicyNone, kPolicyFlag, kPolicyCleanUp };
// The files to delete on an interruption, newest first; under the lock.
struct InterruptName {
  InterruptName* next;
  char16_t* path;
};
CRITICAL_SECTION g_interruptLock;
std::atomic<int> g_policy{kPolicyNone};
std::atomic<bool> g_handlerInstalled{false};
std::atomic<bool> g_interruptsCaught{false};
std::atomic<bool> g_interrupted{false};
InterruptName* g_interruptNames = nullptr;

// Runs on a thread of its own that the system starts for the event.
BOOL WINAPI OnConsoleEvent(DWORD event) {
  const bool ctrlC = event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT;
  if (g_policy.load() == kPolicyCleanUp) {
    ::EnterCriticalSection(&g_interruptLock);
    for (InterruptName* n = g_interruptNames; n; n = n->next) ::DeleteFileW(W(n->path));
    ::ExitProcess(ctrlC ? kExitInterrupted : kExitTerminated);
  }
  // Ctrl-C and Ctrl-Break are the events flagged; both stand for SIGINT.
  // The others (the console closed) end the process as they would.
  if (!ctrlC) return FALSE;
  g_interrupted.store(true);
  return TRUE;
}

bool TakePolicy(int policy) {
  int now = g_policy.load();
  while (now < policy && !g_policy.compare_exchange_weak(now, policy)) {
  }
  if (g_handlerInstalled.exchange(true)) return true;
  static std::atomic<bool> lockReady{false};
  if (!lockReady.exchange(true)) ::InitializeCriticalSection(&g_interruptLock);
  if (::SetConsoleCtrlHandler(OnConsoleEvent, TRUE)) return true;
  g_handlerInstalled = false;
  return false;
}
}  // namespace

void FlagInterruptions() { TakePolicy(kPolicyFlag); }
bool InterruptionFlagged() { return g_interrupted.load(); }
uint32_t InterruptionStatus() { return g_interrupted.load() ? static_cast<uint32_t>(kExitInterrupted) : 0u; }

bool CatchInterruptions() {
  if (!TakePolicy(kPolicyCleanUp)) return false;
  g_interruptsCaught = true;
  return true;
}

void RemoveOnInterrupt(const char16_t* path) {
  if (!path || !g_interruptsCaught) return;
  const size_t n = ::lstrlenW(W(path));
  auto* name = new (std::nothrow) InterruptName{nullptr, new (std::nothrow) char16_t[n + 1]};
  if (!name || !name->path) {
    if (name) delete name;
    return;  // not registered: the file may then outlive an interruption
  }
  std::memcpy(name->path, path, (n + 1) * sizeof(char16_t));
  ::EnterCriticalSection(&g_interruptLock);
  name->next = g_interruptNames;
  g_interruptNames = name;
  ::LeaveCriticalSection(&g_interruptLock);
}

void KeepOnInterrupt(const char16_t* path) {
  if (!path || !g_interruptsCaught) return;
  InterruptName* found = nullptr;
  ::EnterCriticalSection(&g_interruptLock);
  for (InterruptName** at = &g_interruptNames; *at; at = &(*at)->next) {
    if (::lstrcmpW(W((*at)->path), W(path)) == 0) {
      found = *at;
      *at = found->next;
      break;
    }
  }
  ::LeaveCriticalSection(&g_interruptLock);
  if (found) {
    delete[] found->path;
    delete found;
  }
}

void RestrictLibrarySearch() {
  constexpr DWORD kSearchSystem32 = 0x00000800;  // LOAD_LIBRARY_SEARCH_SYSTEM32
  using SetDefaultDllDirectoriesFn = BOOL(WINAPI*)(DWORD);
  HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  FARPROC found = kernel ? GetProcAddress(kernel, "SetDefaultDllDirectories") : nullptr;
  // Through the generic function type, which GCC lets cast to any other.
  auto setDefault = reinterpret_cast<SetDefaultDllDirectoriesFn>(reinterpret_cast<void (*)()>(found));
  if (setDefault && setDefault(kSearchSystem32)) return;
  SetDllDirectoryW(L"");
}

}  // namespace zos
