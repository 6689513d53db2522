// os.h - the narrow operating-system layer the engine is written against
//
// Everything the engine, the streams and the front end ask of the operating
// system goes through these functions. They are shaped after the Win32 calls
// they stand for: the same flag meanings, the same dispositions and the same
// Win32 error numbers, so the code above reads like the behaviour it
// implements. platform/win32/ forwards to Win32; platform/posix/ is the
// substitute on Linux. CMake picks one of the two; callers never test the
// platform.
//
// Conventions:
//  - Paths are NUL-terminated UTF-16 (char16_t). The POSIX layer turns '\' into
//    '/' at the system call and drops the "\\?\" long-path prefix.
//  - A function that fails records a Win32 error number for the calling thread;
//    read it with GetLastError(). Functions that succeed may leave it alone.
//  - Nothing here throws.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zos {

// ---- Win32 error numbers the system reads or produces ---------------------
enum : uint32_t {
  kErrSuccess = 0,
  kErrFileNotFound = 2,
  kErrPathNotFound = 3,
  kErrTooManyOpenFiles = 4,
  kErrAccessDenied = 5,
  kErrInvalidHandle = 6,
  kErrNotEnoughMemory = 8,
  kErrWriteProtect = 19,
  kErrGenFailure = 31,
  kErrSharingViolation = 32,
  kErrLockViolation = 33,
  kErrHandleEof = 38,
  kErrNotSupported = 50,
  kErrFileExists = 80,
  kErrInvalidParameter = 87,
  kErrDiskFull = 112,
  kErrInsufficientBuffer = 122,
  kErrInvalidName = 123,
  kErrDirNotEmpty = 145,
  kErrAlreadyExists = 183,
  kErrFilenameExcedRange = 206,
  kErrNoUnicodeTranslation = 1113,
  kErrCantResolveFilename = 1921,  // a link where the walk to the name takes none (POSIX: ELOOP)
  kErrCancelled = 1223,
};

// ---- CreateFile arguments (values of the Win32 constants) -----------------
enum : uint32_t {
  kGenericRead = 0x80000000u,
  kGenericWrite = 0x40000000u,
  kFileWriteAttributes = 0x00000100u,
};
enum : uint32_t {
  kShareNone = 0,
  kShareRead = 0x1,
  kShareWrite = 0x2,
  kShareDelete = 0x4,
};
enum : uint32_t {  // dispositions
  kCreateNew = 1,
  kCreateAlways = 2,
  kOpenExisting = 3,
  kOpenAlways = 4,
  kTruncateExisting = 5,
};
enum : uint32_t {  // attributes and flags
  kAttrReadOnly = 0x01,
  kAttrHidden = 0x02,
  kAttrSystem = 0x04,
  kAttrDirectory = 0x10,
  kAttrArchive = 0x20,
  kAttrDevice = 0x40,  // not a file: POSIX marks named pipes, sockets and devices with it
  kAttrNormal = 0x80,
  kAttrReparsePoint = 0x400,
  kInvalidAttributes = 0xFFFFFFFFu,
  kFlagBackupSemantics = 0x02000000u,
  kFlagSequentialScan = 0x08000000u,
  // FILE_FLAG_DELETE_ON_CLOSE: the file goes when its handle is closed, on
  // any exit of the process. POSIX: created private (0600) and unlinked at
  // once, so that no other process can open it by its name.
  kFlagDeleteOnClose = 0x04000000u,
};
enum : uint32_t {  // drive types
  kDriveUnknown = 0,
  kDriveNoRootDir = 1,
  kDriveRemovable = 2,
  kDriveFixed = 3,
  kDriveRemote = 4,
  kDriveCdrom = 5,
  kDriveRamdisk = 6,
};
enum : uint32_t {  // seek origins
  kSeekBegin = 0,
  kSeekCurrent = 1,
  kSeekEnd = 2,
};
enum : uint32_t {  // code pages with a meaning of their own
  kCpAnsi = 0,
  kCpOem = 1,
  kCpUtf7 = 65000,
  kCpUtf8 = 65001,
  kCpGbk = 936,
  kCpGb18030 = 54936,
};
enum : uint32_t {
  kMbErrInvalidChars = 0x8,   // MultiByteToWideChar: fail on an invalid sequence
  kWcErrInvalidChars = 0x80,  // WideCharToMultiByte to UTF-8: fail on an unpaired surrogate
};
enum : uint32_t {
  kWaitObject0 = 0,
  kWaitTimeout = 258,
  kInfinite = 0xFFFFFFFFu,
};

// ---- last error ------------------------------------------------------------
uint32_t GetLastError();
void SetLastError(uint32_t code);

// ---- files -----------------------------------------------------------------
// An open file. The value is the platform's handle or descriptor; kInvalidFile
// while closed.
using FileHandle = intptr_t;
constexpr FileHandle kInvalidFile = -1;

struct FileTime {  // 100-ns intervals since 1601-01-01 UTC
  uint32_t low;
  uint32_t high;
};

// Seconds from 1601-01-01, where a FileTime counts from, to 1970-01-01,
// where a Unix time counts from; and the FileTime's units in a second.
constexpr int64_t kUnixEpochInFileTimeSeconds = 11644473600LL;
constexpr uint64_t kFileTimeUnitsPerSecond = 10000000u;

// The FileTime of a Unix time and the 100-ns units within its second. A
// time before 1601 has no FileTime: the caller keeps such times out.
inline FileTime FileTimeFromUnix(int64_t seconds, uint32_t units = 0) {
  const uint64_t v =
      static_cast<uint64_t>(seconds + kUnixEpochInFileTimeSeconds) * kFileTimeUnitsPerSecond + units;
  return FileTime{static_cast<uint32_t>(v), static_cast<uint32_t>(v >> 32)};
}
// The Unix time of a FileTime, rounded down to the second; *units (when
// given) receives the 100-ns units within that second.
inline int64_t UnixFromFileTime(const FileTime& t, uint32_t* units = nullptr) {
  const uint64_t v = (static_cast<uint64_t>(t.high) << 32) | t.low;
  if (units) *units = static_cast<uint32_t>(v % kFileTimeUnitsPerSecond);
  return static_cast<int64_t>(v / kFileTimeUnitsPerSecond) - kUnixEpochInFileTimeSeconds;
}

// CreateFileW: access (kGenericRead/kGenericWrite/kFileWriteAttributes), share
// mode, disposition, flags and attributes. kFlagBackupSemantics opens a folder.
FileHandle CreateFile(const char16_t* path, uint32_t access, uint32_t share, uint32_t disposition,
                      uint32_t flags);
// CreateFile(kCreateNew) of a file whose permission bits (as
// SetPermissionBits takes them) are given at once. POSIX: the mode of the
// creating open, which the umask reduces as it does for SetPermissionBits,
// so no call is needed afterwards; Win32: CreateFile.
FileHandle CreateNewFile(const char16_t* path, uint32_t access, uint32_t share, uint32_t mode);
// CreateFileA: the path in the system's ANSI code page (UTF-8 on POSIX).
FileHandle CreateFileNarrow(const char* path, uint32_t access, uint32_t share, uint32_t disposition,
                            uint32_t flags);
bool CloseFile(FileHandle h);
// ReadFile: reads up to n bytes; *got = 0 at the end of the file (success).
bool ReadFile(FileHandle h, void* buffer, uint32_t n, uint32_t* got);
// WriteFile: writes n bytes at the file pointer; *written may be short.
bool WriteFile(FileHandle h, const void* data, uint32_t n, uint32_t* written);
// SetFilePointerEx: origin kSeekBegin/Current/End; *newPos may be null.
bool SetFilePointer(FileHandle h, int64_t offset, uint32_t origin, int64_t* newPos);
// GetFileSizeEx.
bool GetFileSize(FileHandle h, int64_t* size);
bool FlushFileBuffers(FileHandle h);
// SetFileTime: a null time leaves that time of the file unchanged.
bool SetFileTime(FileHandle h, const FileTime* creation, const FileTime* lastAccess,
                 const FileTime* lastWrite);

// ---- paths, attributes, folders ---------------------------------------------
// GetFileAttributesW: kInvalidAttributes on failure (error recorded).
uint32_t GetFileAttributes(const char16_t* path);
uint32_t GetFileAttributesNarrow(const char* path);
bool SetFileAttributes(const char16_t* path, uint32_t attributes);
// The permission bits of a file that was made on a Unix host: read, write and
// execute for owner, group and others (setuid, setgid and sticky are never
// set), less the process's umask, as a new file would get. POSIX: chmod.
// Win32: nothing to do, true.
bool SetPermissionBits(const char16_t* path, uint32_t mode);
// The same on an open file (POSIX: fchmod), with no path to walk.
bool SetPermissionBits(FileHandle h, uint32_t mode);
bool DeleteFile(const char16_t* path);
bool CreateDirectory(const char16_t* path);
bool RemoveDirectory(const char16_t* path);
// PathIsDirectoryW. Below a NoLinksBelow base: a folder reached without
// following a link (a link there is no folder), and kept open for what is
// done in it next.
bool PathIsDirectory(const char16_t* path);
// Creates every folder of path that does not exist yet, walking the path
// once from its start, so that a path of n folders costs n steps: the first
// skip characters (a drive, "\\?\C:", "\\server\share", a leading
// separator) are taken as they are, never created. *created (when given)
// receives the number of folders the call created: always the last ones of
// the path. True when the whole path is a folder afterwards; false with the
// last error of the step that failed (folders created before it stay, and
// are counted). A path longer than the system takes fails with
// kErrFilenameExcedRange; while InterruptionFlagged() the walk stops with
// kErrCancelled. Below a NoLinksBelow base no link is followed on the way
// (kErrCantResolveFilename) and the last folder stays open there.
bool CreateFolders(const char16_t* path, size_t skip, size_t* created);
// The attributes of the name itself, a link not followed: a symbolic link or
// junction has kAttrReparsePoint (also one that points nowhere);
// kInvalidAttributes when there is no such name. Below a NoLinksBelow base
// the name is looked at in its folder's kept descriptor, one system call.
uint32_t GetNameAttributes(const char16_t* path);
// Turns the n characters of a name into the form under which the file
// system takes two names for one: Win32 upper-cases them as NTFS compares
// names (LCMapStringW, invariant locale: "é" and "É" are one name); POSIX
// upper-cases the ASCII letters only (the file systems compare the bytes).
void FoldNameCase(char16_t* name, size_t n);
// GetDriveTypeW for a root such as "C:\". Win32: the answer for a drive letter
// is reused for up to a second. POSIX: kDriveFixed for any root.
uint32_t GetDriveType(const char16_t* root);
// GetModuleFileNameW(null): the running program's path, or 0 characters.
uint32_t GetModuleFileName(char16_t* buffer, uint32_t capacity);

// ---- reading what a folder holds, renaming --------------------------------------
enum : uint32_t { kErrNoMoreFiles = 18 };

// What GetFileAttributesExW(GetFileExInfoStandard) gives: attributes, the
// three times (a time the system does not keep is 0) and the size (0 for a
// folder).
struct FileInfo {
  uint32_t attributes;
  FileTime creation;
  FileTime lastAccess;
  FileTime lastWrite;
  uint64_t size;
};
// GetFileAttributesExW. POSIX: stat, which follows a symbolic link; a path
// that is itself a link also gets kAttrReparsePoint; the creation time is the
// birth time where the file system keeps one, otherwise the last write time.
bool GetFileInfo(const char16_t* path, FileInfo* info);
// Which file a path names: two paths of one file (a link, another spelling)
// give the same id. GetFileInformationByHandle's volume serial number and
// file index; POSIX: st_dev and st_ino of the file a link points at.
struct FileId {
  uint64_t volume;
  uint64_t index;
  bool operator==(const FileId& o) const { return volume == o.volume && index == o.index; }
};
bool GetFileId(const char16_t* path, FileId* id);
// The same for an open file: which file the handle reads, whatever its
// path names by now.
bool GetFileIdOfHandle(FileHandle h, FileId* id);
// GetFileTime of an open file; a null argument is not asked for.
bool GetFileTime(FileHandle h, FileTime* creation, FileTime* lastAccess, FileTime* lastWrite);

// One name of a folder listing (WIN32_FIND_DATAW): the name without its
// folder, and its information. A symbolic link or junction carries
// kAttrReparsePoint, with kAttrDirectory when it stands for a folder.
struct FindData {
  FileInfo info;
  char16_t name[260];
};
class FindHandle;  // opaque
// FindFirstFileW with the pattern folder + "\*": every name of the folder,
// "." and ".." included, in no particular order. Null on failure (error
// recorded). POSIX accepts only patterns that end in "\*" or "/*".
FindHandle* FindFirstFile(const char16_t* pattern, FindData* data);
// FindNextFileW: false with kErrNoMoreFiles after the last name.
bool FindNextFile(FindHandle* find, FindData* data);
// FindClose; null is allowed.
void FindClose(FindHandle* find);

// MoveFileExW(MOVEFILE_REPLACE_EXISTING): renames a file, replacing an
// existing file of the new name (a read-only one is refused with
// ERROR_ACCESS_DENIED, as on Windows). Both names on the same volume.
bool MoveFile(const char16_t* from, const char16_t* to);

// Whether a name below a folder the caller trusts is a symbolic link,
// junction or other reparse point, so that nothing is written through it.
// Walks the components of rest (separated by '\' or '/') one by one below
// base, looking at each name itself, never at what it points to; with
// includingLast false the last component is not looked at (a file's own
// name, which is replaced rather than followed). A component that does not
// exist ends the walk (nothing below it exists either). Gives the number of
// characters of rest up to and including the first link found, or 0 when
// there is none; kLinkWalkNoMemory when there was no memory for the walk.
// Win32: the attributes (FILE_ATTRIBUTE_REPARSE_POINT); POSIX: lstat.
constexpr size_t kLinkWalkNoMemory = static_cast<size_t>(-1);
size_t FindLinkBelow(const char16_t* base, const char16_t* rest, bool includingLast);
// While an object of this class lives, the calling thread's CreateFile,
// CreateDirectory, RemoveDirectory, DeleteFile, MoveFile, SetFileAttributes
// and SetPermissionBits of a path below base go through no symbolic link
// below base: POSIX opens base (which may itself be a link: the user chose
// it), then each folder below it with openat(O_NOFOLLOW | O_DIRECTORY) from
// the one before, and acts on the last name relative to the last folder's
// descriptor, never following a link there either. A folder swapped for a
// link after FindLinkBelow looked at it is then not followed: the call fails
// with kErrCantResolveFilename. The folders walked to stay open while the
// object lives (a few, the least recently used one closed first), so that the
// entries of one folder cost their own calls only; a folder this thread
// removes or renames is walked to afresh, and one removed by another thread
// is noticed when a call in it fails. FindLinkBelow looks at a kept folder's
// names no more, and at the names below the nearest kept folder relative to
// it. Paths elsewhere are used as they are. Win32: nothing (FindLinkBelow's
// check stands alone).
class NoLinksBelow {
 public:
  explicit NoLinksBelow(const char16_t* base);
  ~NoLinksBelow();
  NoLinksBelow(const NoLinksBelow&) = delete;
  NoLinksBelow& operator=(const NoLinksBelow&) = delete;

 private:
  void* base_;      // the platform's form of base; null when none
  void* previous_;  // the thread's base before this one
};

// Whether the name itself is a symbolic link, junction or other reparse
// point, also one that points nowhere (Win32: its attributes, or a name the
// folder lists whose attributes cannot be read; POSIX: lstat).
bool IsLinkName(const char16_t* path);
// Makes a symbolic link at path (which must not exist) holding target as it
// is, relative or not; '/' separates target's components (Win32: given as
// '\', a file link, made without elevation where the system allows it).
// Goes through no link below a NoLinksBelow base, as CreateFile does.
bool CreateSymbolicLink(const char16_t* path, const char16_t* target);
// The text of the symbolic link at path as it is stored, never resolved
// (POSIX: readlink, its bytes as they are): *length bytes into buffer, no
// NUL behind them. A text longer than capacity fails with
// kErrInsufficientBuffer, a name that is no link with kErrInvalidParameter.
// Win32: not read here, false with kErrNotSupported.
bool ReadSymbolicLink(const char16_t* path, char* buffer, uint32_t capacity, uint32_t* length);

// ---- system ------------------------------------------------------------------------
// Fills the buffer from the system's cryptographic random number generator
// (RtlGenRandom; getrandom on Linux). False when the generator fails.
bool GenRandom(void* buffer, size_t n);
// The logical processors this process may run on (at least 1).
uint32_t GetProcessorCount();

// Entry point of a console program: the platform's main converts the
// arguments to UTF-16 and calls this.
}  // namespace zos
int ZemConsoleMain(int argc, char16_t** argv);
namespace zos {

// ---- text --------------------------------------------------------------------
// MultiByteToWideChar and WideCharToMultiByte with the Win32 calling
// convention: srcLen -1 converts through the terminating NUL; dstLen 0 asks for
// the length needed. Returns the characters written (or needed), 0 on failure
// with kErrNoUnicodeTranslation, kErrInsufficientBuffer or kErrInvalidParameter.
// With flags 0 an invalid UTF-8 sequence becomes U+FFFD, an invalid byte of
// another code page becomes '?', an unpaired surrogate becomes U+FFFD in
// UTF-8, as Windows does. Code page 65002 and other
// unknown numbers fail with kErrInvalidParameter.
int MultiByteToWideChar(uint32_t codePage, uint32_t flags, const char* src, int srcLen, char16_t* dst,
                        int dstLen);
int WideCharToMultiByte(uint32_t codePage, uint32_t flags, const char16_t* src, int srcLen, char* dst,
                        int dstLen);

// ---- libraries -----------------------------------------------------------------------
// Restricts where the process looks for DLLs to the system folder, for every
// later load, the dependencies of a library loaded by full path included:
// SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32), resolved at run
// time from kernel32, or SetDllDirectoryW(L"") where it is missing (which
// takes the current folder out of the search). A program's folder is
// typically a downloads folder that anyone can put a DLL into, so every entry
// point calls this first. POSIX: nothing.
void RestrictLibrarySearch();

// ---- the process ----------------------------------------------------------------------
// ExitProcess: ends the process with the status at once (POSIX: _exit).
[[noreturn]] void ExitProcess(uint32_t status);

// Exit statuses of an interrupted process, as a POSIX shell reports a death
// by SIGINT (130), SIGTERM (143) and SIGHUP (129).
enum : uint32_t { kExitInterrupted = 130, kExitTerminated = 143, kExitHungUp = 129 };
// Interruptions come under one of two policies of one module (one console
// handler or signal thread per system): CatchInterruptions (clean up and
// exit, for make) or FlagInterruptions (flag and stop, for extract); the
// first wins over the second when a program asks for both.
// From this call on, an interruption - POSIX: SIGINT, SIGTERM, SIGHUP;
// Windows: Ctrl-C, Ctrl-Break (130), the console closed, log-off, shut-down
// (143) - deletes every file registered with RemoveOnInterrupt and ends the
// process with the status above. Called before any thread is started: POSIX
// blocks the signals in the calling thread, which later threads inherit, and
// takes them on a thread of its own, where deleting and ending are ordinary
// code. False when that could not be set up (interruptions then act as
// before).
bool CatchInterruptions();
// Adds or takes out a file to delete on an interruption (a temporary name
// whose file must not outlive the process); nothing before
// CatchInterruptions. Thread-safe. Windows deletes a file that is open only
// when it was opened with kShareDelete (it then goes with the process).
void RemoveOnInterrupt(const char16_t* path);
void KeepOnInterrupt(const char16_t* path);

// ---- environment, locale, time ----------------------------------------------------
// GetEnvironmentVariableW: copies the value (NUL-terminated) into buffer and
// returns its length; when capacity is too small returns the capacity needed
// including the NUL; 0 when the variable is not set (kErrEnvVarNotFound).
enum : uint32_t { kErrEnvVarNotFound = 203 };
uint32_t GetEnvironmentVariable(const char16_t* name, char16_t* buffer, uint32_t capacity);
// SetEnvironmentVariableW: a null value removes the variable.
bool SetEnvironmentVariable(const char16_t* name, const char16_t* value);
// GetUserDefaultLangID. POSIX: 0x0412 when LC_ALL, LC_MESSAGES or LANG names ko.
uint16_t GetUserDefaultLangID();
uint32_t GetTickCount();
void Sleep(uint32_t ms);

// A broken-down calendar time, fields as in the C library's struct tm.
struct CalendarTime {
  int second, minute, hour, day, month /* 0-based */, year /* since 1900 */;
  int weekday, yearday, isDst;
};
// The C run time's 64-bit mktime: fields as local time, out-of-range fields
// carried; -1 on failure.
int64_t MakeLocalTime(CalendarTime* t);
// FileTimeToSystemTime followed by SystemTimeToTzSpecificLocalTime with the
// machine's current zone: the local calendar time of a UTC FILETIME.
void FileTimeToLocalCalendar(const FileTime& ft, CalendarTime* out);

// ---- memory --------------------------------------------------------------------
// VirtualAlloc(MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE) and VirtualFree.
void* PageAlloc(size_t bytes);
void PageFree(void* p, size_t bytes);
// Gives the memory of whole 64 KiB pieces of a PageAlloc block back to the
// system (VirtualFree MEM_DECOMMIT; madvise MADV_DONTNEED): offset and bytes
// are multiples of 65,536 within the block. The range must not be used again
// before PageFree of the whole block.
void PageDiscard(void* block, size_t offset, size_t bytes);

// ---- threads and synchronisation ---------------------------------------------------
using ThreadProc = unsigned (*)(void* arg);
class Thread;  // opaque
// _beginthreadex with the default stack size; null on failure.
Thread* StartThread(ThreadProc proc, void* arg);
// WaitForSingleObject on the thread; true when it ended within ms.
bool WaitThread(Thread* t, uint32_t ms);
// CloseHandle; the thread must have ended.
void CloseThread(Thread* t);

class CriticalSection {
 public:
  CriticalSection();
  ~CriticalSection();
  CriticalSection(const CriticalSection&) = delete;
  CriticalSection& operator=(const CriticalSection&) = delete;
  void Enter();
  void Leave();

 private:
  alignas(8) unsigned char storage_[64];
};

// Auto-reset or manual-reset event, created unsignalled.
class Event {
 public:
  explicit Event(bool manualReset = false);
  ~Event();
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;
  bool Valid() const;
  void Set();
  void Reset();
  // WaitForSingleObject: kWaitObject0 when signalled, kWaitTimeout otherwise.
  uint32_t Wait(uint32_t ms);

 private:
  void* impl_;
};

// ---- console -----------------------------------------------------------------------------
// Makes the console show UTF-8 output (Windows: SetConsoleOutputCP(65001)).
void PrepareConsoleOutput();
// True when the standard stream (0 in, 1 out, 2 error) is a terminal.
bool IsTerminal(int stdStream);
// From this call on, Ctrl-C (POSIX: SIGINT, and SIGTERM and SIGHUP as well;
// Windows: CTRL_C_EVENT and CTRL_BREAK_EVENT) no longer ends the process at once: it sets a flag that
// InterruptionFlagged() reports, so that a long run can stop where it leaves
// nothing half-made and report it (unlike CatchInterruptions, which deletes
// the registered files and ends the process). Safe to call more than once.
// POSIX: as CatchInterruptions, the signals are blocked in the calling
// thread and taken on a thread of their own, so call it before starting
// threads.
void FlagInterruptions();
bool InterruptionFlagged();
// The exit status of the interruption flagged (130 Ctrl-C or SIGINT, 143
// SIGTERM, 129 SIGHUP; the first one that came), 0 while there is none.
uint32_t InterruptionStatus();
// Writes the bytes to standard output as they are (Windows: no "\r" added
// before "\n"), bypassing the C library's buffer: whoever mixes this with
// printf to stdout flushes stdout first. False when not every byte went.
bool WriteStandardOutput(const void* data, size_t size);
// Writes prompt to the terminal and reads one line from it without echo.
// False when there is no terminal or nothing could be read. The caller wipes
// the buffer when done.
bool ReadConsolePassword(const char* prompt, char16_t* buffer, uint32_t capacity);
// The same with echo: a question's answer typed on the terminal.
bool ReadConsoleLine(const char* prompt, char16_t* buffer, uint32_t capacity);
// The system's own words for a Win32 error number, UTF-8, without a full stop
// or line end (POSIX: strerror of the errno the number stands for; Win32:
// FormatMessageW). False, with "system error N" in buffer, when the system
// has no text for it.
bool SystemErrorText(uint32_t code, char* buffer, size_t size);
// The symbolic name of a Win32 error number as the system spells it
// (POSIX: the errno name it stands for, "EEXIST"; Win32:
// "ERROR_ALREADY_EXISTS"), or null for a number without one here.
const char* SystemErrorName(uint32_t code);

// ---- counters for tests and benchmarks -----------------------------------------------
// Every ReadFile, SetFilePointer and WriteFile call through this layer is
// counted, so tests can check how many system calls a piece of code made.
// The folders that the walks below a NoLinksBelow base opened are counted
// as well (every thread; 0 where the layer does not keep folders open).
struct CallCounters {
  uint64_t reads;
  uint64_t seeks;
  uint64_t writes;
  uint64_t folderOpens;
};
CallCounters GetCallCounters();

// ---- test hooks ------------------------------------------------------------------------------
// Compiled into every build and off unless a test switches them on. They let
// tests meet what a real disk does only when it is full or failing, and see
// whether threads end.
namespace testing {
// From now on WriteFile writes at most `bytes` more bytes in total, over all
// handles and threads. The write that crosses the budget writes the bytes that
// still fit, reports them in *written and fails with `error`; every later
// write fails with `error` and writes nothing, until ClearWriteFailure().
void FailWritesAfter(uint64_t bytes, uint32_t error);
void ClearWriteFailure();
// While switched on, every WriteFile waits before it writes, as on a disk
// that has stopped; switching it off lets the waiting writes go on.
void HoldWrites(bool on);
// While switched on, PageAlloc fails with ERROR_NOT_ENOUGH_MEMORY, and
// StartThread fails, as when the process has run out of memory.
void FailPageAllocs(bool on);
void FailThreadStarts(bool on);
// Threads started through StartThread whose procedure has not returned yet.
uint32_t LiveThreadCount();
// fn(arg) is called once, after the next FindLinkBelow has looked at the
// names and before it returns: a test puts a link where the walk found a
// folder, as another process could at that moment. Null: none.
void AfterNextLinkWalk(void (*fn)(void* arg), void* arg);
}  // namespace testing

}  // namespace zos
