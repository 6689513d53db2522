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
std::atomic<uint64_t> g_folderOpens{0};

inline const wchar_t* W(const char16_t* s) { return reinterpret_cast<const wchar_t*>(s); }
inline wchar_t* W(char16_t* s) { return reinterpret_cast<wchar_t*>(s); }
inline HANDLE H(FileHandle h) { return reinterpret_cast<HANDLE>(h); }
// CreateFileW and CreateFileA report failure as INVALID_HANDLE_VALUE, not null. It is turned into
// kInvalidFile here, so callers compare with that one value.
inline FileHandle F(HANDLE h) {
  return h == INVALID_HANDLE_VALUE ? kInvalidFile : reinterpret_cast<FileHandle>(h);
}
}  // namespace

static_assert(sizeof(char16_t) == sizeof(wchar_t), "wide text must be 16-bit");

uint32_t GetLastError() { return ::GetLastError(); }
void SetLastError(uint32_t code) { ::SetLastError(code); }

// ---- below a NoLinksBelow base: every name opened relative to its folder ----
//
// The folders below the base are opened one name at a time with NtCreateFile,
// each relative to the handle of the folder before it (the object's root
// directory), asking not to follow a reparse point at the name. What was
// opened rather than created is then looked at through its handle: a
// symbolic link or junction shows its reparse attribute, and a name reached
// through a link elsewhere (wine follows a Unix link whatever is asked) shows
// a path that is not the folder's own followed by one name. Either is refused
// as a link is. The folders walked stay open, a few per thread, so that the
// entries of one folder cost their own calls only.
namespace {

// The few ntdll declarations used, after their documented layouts.
struct NtText {  // a counted wide string
  uint16_t bytes;
  uint16_t capacity;
  const char16_t* chars;
};
struct NtObject {  // what is opened: a name relative to a root handle
  ULONG size;
  HANDLE root;
  const NtText* name;
  ULONG attributes;
  void* security;
  void* quality;
};
struct NtIo {
  LONG status;
  ULONG_PTR information;
};
struct NtBasicInfo {  // times left 0 are not changed
  int64_t times[4];
  ULONG attributes;
};
struct NtRenameInfo {
  uint8_t replace;
  HANDLE root;
  ULONG bytes;
  char16_t name[1];
};
using NtCreateFn = LONG(NTAPI*)(HANDLE*, ACCESS_MASK, const NtObject*, NtIo*, LARGE_INTEGER*, ULONG, ULONG,
                                ULONG, ULONG, void*, ULONG);
using NtInfoFn = LONG(NTAPI*)(HANDLE, NtIo*, void*, ULONG, ULONG);
using NtErrorFn = ULONG(NTAPI*)(LONG);

constexpr ULONG kNtOpen = 1, kNtCreate = 2, kNtOpenIf = 3;
constexpr ULONG kNtCreated = 2;  // NtIo::information when the name was made
constexpr ULONG kOptFolder = 0x1, kOptSequential = 0x4, kOptSynchronous = 0x20, kOptFile = 0x40,
                kOptDeleteOnClose = 0x1000, kOptBackup = 0x4000, kOptReparsePoint = 0x200000;
constexpr ULONG kInfoBasic = 4, kInfoRename = 10, kInfoDisposition = 13, kInfoAll = 18;
constexpr ULONG kObjectCaseInsensitive = 0x40;
constexpr LONG kStatusLink = static_cast<LONG>(0xC0000280);  // (STATUS_REPARSE_POINT_NOT_RESOLVED)
constexpr LONG kStatusCollision = static_cast<LONG>(0xC0000035),
               kStatusNotFound = static_cast<LONG>(0xC0000034),
               kStatusPathNotFound = static_cast<LONG>(0xC000003A),
               kStatusDeletePending = static_cast<LONG>(0xC0000056),
               kStatusIsFolder = static_cast<LONG>(0xC00000BA),
               kStatusNotFolder = static_cast<LONG>(0xC0000103),
               kStatusNoName = static_cast<LONG>(0xC0000024);
// FileAllInformation: the attributes at byte 32, the path's length in bytes
// at 96 and its characters from 100 (the path below the volume's root).
constexpr size_t kAllAttributesAt = 32, kAllNameBytesAt = 96, kAllNameAt = 100;
constexpr ACCESS_MASK kFolderAccess =
    FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | SYNCHRONIZE;
constexpr ULONG kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

struct Text {
  std::unique_ptr<char16_t[]> chars;
  size_t length = 0;
  bool Set(const char16_t* s, size_t n) {
    chars.reset(new (std::nothrow) char16_t[n + 1]);
    if (!chars) return false;
    std::memcpy(chars.get(), s, n * sizeof(char16_t));
    chars[n] = 0;
    length = n;
    return true;
  }
};

bool IsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

class NtWalk;
// The calling thread's walk, in a slot of the system's thread storage (C++'s
// thread_local would bring a threads library into the stub).
std::atomic<DWORD> g_walkSlot{TLS_OUT_OF_INDEXES};

NtWalk* Walk() {
  const DWORD slot = g_walkSlot.load(std::memory_order_acquire);
  if (slot == TLS_OUT_OF_INDEXES) return nullptr;
  const DWORD e = ::GetLastError();  // TlsGetValue clears it
  void* walk = ::TlsGetValue(slot);
  ::SetLastError(e);
  return static_cast<NtWalk*>(walk);
}

bool SetWalk(NtWalk* walk) {
  DWORD slot = g_walkSlot.load(std::memory_order_acquire);
  if (slot == TLS_OUT_OF_INDEXES) {
    const DWORD mine = ::TlsAlloc();
    if (mine == TLS_OUT_OF_INDEXES) return false;
    if (g_walkSlot.compare_exchange_strong(slot, mine))
      slot = mine;
    else
      ::TlsFree(mine);
  }
  return ::TlsSetValue(slot, walk) != 0;
}

class NtWalk {
 public:
  // Where a path below the base is acted on: the last name and the kept
  // folder it is in.
  struct Spot {
    Text path;                   // the path as the system resolves it (GetFullPathNameW)
    size_t restAt = 0;           // where the part below the base begins
    size_t nameAt = 0;           // where the last name begins
    HANDLE folder = nullptr;     // borrowed from the walk
    Text* folderName = nullptr;  // its path, looked up when first needed
  };
  enum Where { kElsewhere, kBelow, kFailed };

  bool Start(const char16_t* base) {
    HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    if (!ntdll) return false;
    create_ =
        reinterpret_cast<NtCreateFn>(reinterpret_cast<void (*)()>(::GetProcAddress(ntdll, "NtCreateFile")));
    query_ = reinterpret_cast<NtInfoFn>(
        reinterpret_cast<void (*)()>(::GetProcAddress(ntdll, "NtQueryInformationFile")));
    set_ = reinterpret_cast<NtInfoFn>(
        reinterpret_cast<void (*)()>(::GetProcAddress(ntdll, "NtSetInformationFile")));
    error_ = reinterpret_cast<NtErrorFn>(
        reinterpret_cast<void (*)()>(::GetProcAddress(ntdll, "RtlNtStatusToDosError")));
    if (!create_ || !query_ || !set_ || !error_ || !FullPath(base, &base_) || base_.length == 0) return false;
    // wine names every file by its Unix path, which the system takes up to
    // 4,095 bytes long: what lies deeper below the base could not be looked
    // at, so it is refused as too long before anything is made for it, as
    // the Linux build refuses it.
    using UnixNameFn = char*(__cdecl*)(const wchar_t*);
    const auto unixName = reinterpret_cast<UnixNameFn>(reinterpret_cast<void (*)()>(
        ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (char* unixBase = unixName ? unixName(W(base_.chars.get())) : nullptr) {
      const size_t used = std::strlen(unixBase);
      unixRoom_ = used < 4095 ? 4095 - used : 0;
      ::HeapFree(::GetProcessHeap(), 0, unixBase);
    }
    return true;
  }
  ~NtWalk() {
    for (size_t i = 0; i < count_; ++i) ::CloseHandle(kept_[i].handle);
    if (baseHandle_) ::CloseHandle(baseHandle_);
  }

  // The path as Win32 resolves it (".", "..", the dots and blanks that end a
  // name), without a separator at its end.
  [[gnu::noinline]] static bool FullPath(const char16_t* p, Text* out) {
    const DWORD need = p ? ::GetFullPathNameW(W(p), 0, nullptr, nullptr) : 0;
    if (need == 0) return false;
    out->chars.reset(new (std::nothrow) char16_t[need]);
    if (!out->chars) {
      ::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return false;
    }
    DWORD n = ::GetFullPathNameW(W(p), need, W(out->chars.get()), nullptr);
    if (n == 0 || n >= need) return false;
    while (n > 3 && IsSeparator(out->chars[n - 1])) --n;
    out->chars[n] = 0;
    out->length = n;
    return true;
  }

  // The system error for an NT status, as the Win32 call would give it.
  [[gnu::noinline]] void SetError(LONG status, bool folderOp) const {
    DWORD e = error_(status);
    if (status == kStatusCollision && !folderOp) e = ERROR_FILE_EXISTS;
    if (status == kStatusIsFolder) e = ERROR_ACCESS_DENIED;
    if (status == kStatusNotFolder) e = ERROR_PATH_NOT_FOUND;
    if (status == kStatusLink) e = ERROR_CANT_RESOLVE_FILENAME;
    // wine cannot name what lies deeper than a Unix path may be long
    // (4,096 bytes), so the name cannot be checked there.
    if (status == kStatusNoName) e = ERROR_FILENAME_EXCED_RANGE;
    ::SetLastError(e);
  }

  // Opens name (n characters) in folder, never through a link; see above.
  // *info (when given) receives the attributes, *name (when given) the path
  // of what was opened. A link is kStatusLink, *opened closed.
  struct Ask {
    ACCESS_MASK access;
    ULONG share;
    ULONG disposition;
    ULONG options;
    ULONG attributes = 0;
    bool linkItself = false;  // a link on Windows is acted on as itself (deleted, renamed)
  };
  struct Got {
    HANDLE handle = nullptr;
    bool created = false;
    ULONG attributes = 0;
    Text* name = nullptr;  // when given: receives the path opened
  };
  [[gnu::noinline]] LONG Open(HANDLE folder, Text* folderName, const char16_t* name, size_t n, const Ask& ask,
                              Got* got) {
    if (n == 0 || n > 32767) return kStatusNotFound;
    const NtText text{static_cast<uint16_t>(n * 2), static_cast<uint16_t>(n * 2), name};
    const NtObject object{sizeof(NtObject), folder, &text, kObjectCaseInsensitive, nullptr, nullptr};
    NtIo io{};
    HANDLE h = nullptr;
    LONG status =
        create_(&h, ask.access | SYNCHRONIZE | FILE_READ_ATTRIBUTES, &object, &io, nullptr, ask.attributes,
                ask.share, ask.disposition, ask.options | kOptSynchronous | kOptReparsePoint, nullptr, 0);
    if (status < 0) return status;
    // What was made here is no link; what was there already is looked at.
    got->created = io.information == kNtCreated;
    if (!got->created) {
      status = folderName->chars ? 0 : NameOf(folder, folderName);
      if (status >= 0) status = Check(h, *folderName, n, ask.linkItself, got);
      if (status < 0) {
        ::CloseHandle(h);
        return status;
      }
    }
    got->handle = h;
    return 0;
  }

  // Whether h, opened as a name of n characters in the folder of path
  // folderName, is that name and no link: its path is the folder's, one
  // separator and one name of that length. *got receives its attributes,
  // and its path when asked for.
  LONG Check(HANDLE h, const Text& folderName, size_t n, bool linkItself, Got* got) {
    const size_t at = folderName.length > 0 && folderName.chars[folderName.length - 1] == u'\\'
                          ? folderName.length
                          : folderName.length + 1;
    const size_t bytes = kAllNameAt + (at + n + 1) * sizeof(char16_t);
    std::unique_ptr<unsigned char[]> all(new (std::nothrow) unsigned char[bytes]);
    NtIo io{};
    const LONG status = all ? query_(h, &io, all.get(), static_cast<ULONG>(bytes), kInfoAll) : kStatusNoName;
    // A path longer than the buffer is none of the folder's names.
    if (status < 0 && status != static_cast<LONG>(0x80000005)) return kStatusNoName;
    ULONG attributes, nameBytes;
    std::memcpy(&attributes, all.get() + kAllAttributesAt, sizeof attributes);
    std::memcpy(&nameBytes, all.get() + kAllNameBytesAt, sizeof nameBytes);
    const char16_t* path = reinterpret_cast<const char16_t*>(all.get() + kAllNameAt);
    got->attributes = attributes;
    bool own = status >= 0 && nameBytes == (at + n) * sizeof(char16_t) &&
               (linkItself || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) &&
               std::memcmp(path, folderName.chars.get(), folderName.length * sizeof(char16_t)) == 0 &&
               path[at - 1] == u'\\';
    for (size_t k = at; own && k < at + n; ++k) own = path[k] != u'\\';
    if (!own) return kStatusLink;
    return got->name && !got->name->Set(path, at + n) ? kStatusNoName : 0;
  }

  // The path of the folder h (below its volume's root).
  LONG NameOf(HANDLE h, Text* name) {
    constexpr ULONG kBytes = kAllNameAt + 65536;
    std::unique_ptr<unsigned char[]> all(new (std::nothrow) unsigned char[kBytes]);
    NtIo io{};
    if (!all || query_(h, &io, all.get(), kBytes, kInfoAll) < 0) return kStatusNoName;
    ULONG bytes;
    std::memcpy(&bytes, all.get() + kAllNameBytesAt, sizeof bytes);
    return name->Set(reinterpret_cast<const char16_t*>(all.get() + kAllNameAt), bytes / 2) ? 0
                                                                                           : kStatusNoName;
  }

  // Where path lies, and for a path below the base where its last name
  // begins; the folder is not walked to.
  [[gnu::noinline]] Where Split(const char16_t* path, Spot* spot) const {
    // A path that cannot be resolved is not used unguarded.
    if (!FullPath(path, &spot->path)) return kFailed;
    const Text& p = spot->path;
    size_t restAt = base_.length;
    if (p.length <= restAt || std::memcmp(p.chars.get(), base_.chars.get(), restAt * sizeof(char16_t)) != 0)
      return kElsewhere;
    if (base_.chars[restAt - 1] != u'\\') {
      if (p.chars[restAt] != u'\\') return kElsewhere;
      ++restAt;
    }
    // Longer than any path of the system: refused by every other call too.
    const int unixBytes =
        unixRoom_ == static_cast<size_t>(-1)
            ? 0
            : ::WideCharToMultiByte(CP_UTF8, 0, W(p.chars.get() + restAt - 1),
                                    static_cast<int>(p.length - restAt + 1), nullptr, 0, nullptr, nullptr);
    if (p.length >= 32767 || static_cast<size_t>(unixBytes) > unixRoom_) {
      ::SetLastError(ERROR_FILENAME_EXCED_RANGE);
      return kFailed;
    }
    size_t nameAt = p.length;
    while (nameAt > restAt && p.chars[nameAt - 1] != u'\\') --nameAt;
    spot->restAt = restAt;
    spot->nameAt = nameAt;
    return kBelow;
  }

  // Split, and the folder of a path below the base walked to (and kept).
  [[gnu::noinline]] Where Locate(const char16_t* path, Spot* spot) {
    const Where where = Split(path, spot);
    if (where != kBelow) return where;
    const size_t restAt = spot->restAt, nameAt = spot->nameAt;
    Kept* folder = Folder(spot->path.chars.get() + restAt, nameAt > restAt ? nameAt - 1 - restAt : 0, false);
    if (!folder) return kFailed;
    spot->folder = folder->handle;
    spot->folderName = &folder->name;
    return kBelow;
  }

  // The kept folder of key (the names below the base, '\' between them),
  // walked to from the nearest kept folder above it and kept; null with the
  // error set. make: missing folders are made (CreateFolders); *made counts
  // them.
  struct Kept {
    Text key;
    Text name;
    HANDLE handle = nullptr;
    uint64_t used = 0;
  };
  [[gnu::noinline]] Kept* Folder(const char16_t* key, size_t n, bool make, size_t* made = nullptr) {
    if (!Base(make)) return nullptr;
    size_t from = 0;
    Kept* start = Nearest(key, n, &from);
    if (from == n) return start;
    Text name;
    HANDLE h = nullptr;
    const LONG status = Down(*start, key, from, n, make, made, &h, &name, nullptr);
    if (status < 0) {
      // A file where a folder must go stands there already, as
      // CreateDirectoryW would find.
      SetError(status == kStatusNotFound            ? kStatusPathNotFound
               : status == kStatusNotFolder && make ? kStatusCollision
                                                    : status,
               true);
      return nullptr;
    }
    return Keep(key, n, h, std::move(name));
  }

  // The walk from the kept folder start down the names of key[i, n), each
  // opened relative to the one before (made when missing, with make: *made
  // counts them). The last folder's handle (a new one when a name was
  // walked) and path in *h and *name; or the status of the step that
  // failed, and where its name begins in *failedAt.
  [[gnu::noinline]] LONG Down(Kept& start, const char16_t* key, size_t i, size_t n, bool make, size_t* made,
                              HANDLE* h, Text* name, size_t* failedAt) {
    HANDLE at = start.handle;
    Text* atName = &start.name;
    LONG status = 0;
    for (; i < n && status >= 0; ++i) {
      size_t end = i;
      while (end < n && key[end] != u'\\') ++end;
      Text innerName;
      Got got;
      got.name = &innerName;
      status = InterruptionFlagged()
                   ? static_cast<LONG>(0xC0000120)  // (STATUS_CANCELLED)
                   : Open(at, atName, key + i, end - i,
                          {kFolderAccess, kShareAll, make ? kNtOpenIf : kNtOpen, kOptFolder}, &got);
      if (at != start.handle) ::CloseHandle(at);
      at = start.handle;
      if (status < 0) {
        if (failedAt) *failedAt = i;
      } else {
        g_folderOpens.fetch_add(1, std::memory_order_relaxed);
        if (got.created && made) ++*made;
        at = got.handle;
        *name = std::move(innerName);
        atName = name;
      }
      i = end;
    }
    *h = at;
    return status;
  }

  // Takes out the folder of key and every kept folder below it.
  [[gnu::noinline]] void Forget(const char16_t* key, size_t n) {
    for (size_t i = 0; i < count_;) {
      const Text& k = kept_[i].key;
      if (k.length >= n && std::memcmp(k.chars.get(), key, n * sizeof(char16_t)) == 0 &&
          (k.length == n || k.chars[n] == u'\\')) {
        ::CloseHandle(kept_[i].handle);
        kept_[i] = std::move(kept_[--count_]);
      } else {
        ++i;
      }
    }
  }

  // FindLinkBelow for a path below the base: the names of the folder part
  // walked from the nearest kept folder (what is opened here is not kept: a
  // folder is kept only when an operation walks to it), then the last name
  // when asked. The number of the first name found to be a link (1 for the
  // first below the base), or 0.
  size_t FindLink(const Spot& s, bool includingLast) {
    const char16_t* key = s.path.chars.get() + s.restAt;
    const size_t lastAt = s.nameAt - s.restAt, n = s.path.length - s.restAt;
    const size_t folderLength = lastAt > 0 ? lastAt - 1 : 0;
    if (!Base(false)) return 0;
    size_t from = 0;
    Kept* start = Nearest(key, folderLength, &from);
    HANDLE h = nullptr;
    Text name;
    size_t at = n;
    LONG status = Down(*start, key, from, folderLength, false, nullptr, &h, &name, &at);
    if (status >= 0 && includingLast) {
      Got got;
      status = Open(h, h == start->handle ? &start->name : &name, key + lastAt, n - lastAt,
                    {0, kShareAll, kNtOpen, 0}, &got);
      if (status >= 0) ::CloseHandle(got.handle);
      at = lastAt;
    }
    if (h != start->handle) ::CloseHandle(h);
    // A name wine finds but cannot open is a Unix link that points nowhere.
    if (status != kStatusLink && status != static_cast<LONG>(0xC000000F)) return 0;
    size_t component = 1;
    for (size_t k = 0; k < at; ++k) component += key[k] == u'\\';
    return component;
  }

  // Opens the last name of a located path; a kept folder removed meanwhile
  // (another thread took away an empty folder it had made) is walked to
  // afresh, once.
  [[gnu::noinline]] LONG OpenName(Spot* s, const Ask& ask, Got* got) {
    const char16_t* name = s->path.chars.get() + s->nameAt;
    const size_t n = s->path.length - s->nameAt;
    LONG status = Open(s->folder, s->folderName, name, n, ask, got);
    const bool gone = status == kStatusPathNotFound || status == kStatusDeletePending ||
                      (status == kStatusNotFound && ask.disposition != kNtOpen);
    if (gone && s->nameAt > s->restAt) {
      const char16_t* key = s->path.chars.get() + s->restAt;
      const size_t keyLength = s->nameAt - 1 - s->restAt;
      Forget(key, keyLength);
      Kept* folder = Folder(key, keyLength, false);
      if (!folder) return kStatusPathNotFound;
      s->folder = folder->handle;
      s->folderName = &folder->name;
      status = Open(s->folder, s->folderName, name, n, ask, got);
    }
    return status;
  }

  // Takes the located name, and what was kept below it, out of the walk.
  void ForgetName(const Spot& s) { Forget(s.path.chars.get() + s.restAt, s.path.length - s.restAt); }

  const Text& BasePath() const { return base_; }
  LONG SetInfo(HANDLE h, void* info, ULONG bytes, ULONG which) {
    NtIo io{};
    return set_(h, &io, info, bytes, which);
  }

 private:
  Kept* NoMemory() {
    ::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  // The base is opened as the user named it (a link there is followed: the
  // user chose it); make: it is made first when missing.
  bool Base(bool make) {
    if (baseHandle_) return true;
    HANDLE h = ::CreateFileW(W(base_.chars.get()), kFolderAccess, kShareAll, nullptr, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE && make) {
      const DWORD e = ::GetLastError();
      if (e != ERROR_FILE_NOT_FOUND && e != ERROR_PATH_NOT_FOUND) return false;
      if (!CreatePlainFolders(base_.chars.get(), base_.length)) return false;
      h = ::CreateFileW(W(base_.chars.get()), kFolderAccess, kShareAll, nullptr, OPEN_EXISTING,
                        FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    }
    if (h == INVALID_HANDLE_VALUE) {
      if (::GetLastError() == ERROR_FILE_NOT_FOUND) ::SetLastError(ERROR_PATH_NOT_FOUND);
      return false;
    }
    baseHandle_ = baseKept_.handle = h;
    return true;
  }

  // The kept folder nearest above key or at it (the base when there is
  // none); *from: where the rest of key begins (n when it is key's own).
  Kept* Nearest(const char16_t* key, size_t n, size_t* from) {
    Kept* best = &baseKept_;
    for (size_t i = 0; i < count_; ++i) {
      const Text& k = kept_[i].key;
      if (k.length <= n && (k.length == n || key[k.length] == u'\\') && k.length > best->key.length &&
          std::memcmp(k.chars.get(), key, k.length * sizeof(char16_t)) == 0)
        best = &kept_[i];
    }
    best->used = ++clock_;
    *from = best->key.length == n ? n : best->key.length + (best != &baseKept_);
    return best;
  }

  Kept* Keep(const char16_t* key, size_t n, HANDLE h, Text name) {
    size_t slot = count_;
    if (count_ == kKept) {
      slot = 0;
      for (size_t i = 1; i < count_; ++i)
        if (kept_[i].used < kept_[slot].used) slot = i;
      ::CloseHandle(kept_[slot].handle);
      kept_[slot].handle = nullptr;
    } else {
      ++count_;
    }
    Kept& k = kept_[slot];
    if (!k.key.Set(key, n)) {
      ::CloseHandle(h);
      kept_[slot] = std::move(kept_[--count_]);
      return NoMemory();
    }
    k.name = std::move(name);
    k.handle = h;
    k.used = ++clock_;
    return &k;
  }

  static bool CreatePlainFolders(const char16_t* path, size_t n);

  static constexpr size_t kKept = 8;
  NtCreateFn create_ = nullptr;
  NtInfoFn query_ = nullptr, set_ = nullptr;
  NtErrorFn error_ = nullptr;
  Text base_;
  size_t unixRoom_ = static_cast<size_t>(-1);  // bytes a Unix path may add below the base (wine)
  HANDLE baseHandle_ = nullptr;
  Kept baseKept_;
  Kept kept_[kKept];
  size_t count_ = 0;
  uint64_t clock_ = 0;
};

}  // namespace

namespace {
NtWalk::Where Locate(const char16_t* path, NtWalk::Spot* spot) {
  NtWalk* walk = Walk();
  return walk ? walk->Locate(path, spot) : NtWalk::kElsewhere;
}

// The same without walking to the folder: for what walks the whole path.
NtWalk::Where Split(const char16_t* path, NtWalk::Spot* spot) {
  NtWalk* walk = Walk();
  return walk ? walk->Split(path, spot) : NtWalk::kElsewhere;
}

// The characters of rest (separated by '\' or '/') up to the end of its
// component number k (0 first).
size_t EndOfComponent(const char16_t* rest, size_t k) {
  size_t i = 0;
  for (;;) {
    while (IsSeparator(rest[i])) ++i;
    while (rest[i] && !IsSeparator(rest[i])) ++i;
    if (k-- == 0 || !rest[i]) return i;
  }
}

// CreateFile for a located path.
FileHandle CreateBelow(NtWalk::Spot* s, uint32_t access, uint32_t share, uint32_t disposition,
                       uint32_t flags) {
  NtWalk* walk = Walk();
  static const uint8_t kDispositions[] = {0, kNtCreate, kNtOpenIf, kNtOpen, kNtOpenIf, kNtOpen};
  if (disposition < kCreateNew || disposition > kTruncateExisting) {
    ::SetLastError(ERROR_INVALID_PARAMETER);
    return kInvalidFile;
  }
  NtWalk::Ask ask{access, share, kDispositions[disposition],
                  (flags & kFlagBackupSemantics) ? kOptBackup : kOptFile, flags & 0x7fa7};
  if (flags & kFlagSequentialScan) ask.options |= kOptSequential;
  if (flags & kFlagDeleteOnClose) {
    ask.options |= kOptDeleteOnClose;
    ask.access |= DELETE;
  }
  NtWalk::Got got;
  const LONG status = walk->OpenName(s, ask, &got);
  if (status < 0) {
    walk->SetError(status, false);
    return kInvalidFile;
  }
  // Truncated only once it is known to be no link (wine follows one).
  if ((disposition == kCreateAlways || disposition == kTruncateExisting) && !got.created &&
      !::SetEndOfFile(got.handle)) {
    const DWORD e = ::GetLastError();
    ::CloseHandle(got.handle);
    ::SetLastError(e);
    return kInvalidFile;
  }
  ::SetLastError(!got.created && (disposition == kCreateAlways || disposition == kOpenAlways)
                     ? ERROR_ALREADY_EXISTS
                     : 0);
  return F(got.handle);
}

// Opens the located name for a change of its own (attributes, deletion,
// renaming) and makes it; false with the error set.
bool ChangeBelow(NtWalk::Spot* s, ACCESS_MASK access, ULONG options, bool linkItself, void* info, ULONG bytes,
                 ULONG which) {
  NtWalk* walk = Walk();
  NtWalk::Ask ask{access, kShareAll, kNtOpen, options | kOptBackup};
  ask.linkItself = linkItself;
  NtWalk::Got got;
  LONG status = walk->OpenName(s, ask, &got);
  if (status >= 0) {
    status = walk->SetInfo(got.handle, info, bytes, which);
    ::CloseHandle(got.handle);
  }
  if (status < 0) walk->SetError(status, (options & kOptFolder) != 0);
  return status >= 0;
}
}  // namespace

FileHandle CreateFile(const char16_t* path, uint32_t access, uint32_t share, uint32_t disposition,
                      uint32_t flags) {
  NtWalk::Spot s;
  switch (Locate(path, &s)) {
    case NtWalk::kElsewhere:
      return F(::CreateFileW(W(path), access, share, nullptr, disposition, flags, nullptr));
    case NtWalk::kBelow:
      return CreateBelow(&s, access, share, disposition, flags);
    default:
      return kInvalidFile;
  }
}

// The path is read in the process's ANSI code page, unlike the UTF-16 path of CreateFile; the
// remaining arguments mean the same in both.
FileHandle CreateFileNarrow(const char* path, uint32_t access, uint32_t share, uint32_t disposition,
                            uint32_t flags) {
  return F(::CreateFileA(path, access, share, nullptr, disposition, flags, nullptr));
}

bool CloseFile(FileHandle h) { return ::CloseHandle(H(h)) != 0; }

// At the end of a file the system reports success with 0 bytes, so a caller tells the end by *got
// and a failure by the result. got may be null.
bool ReadFile(FileHandle h, void* buffer, uint32_t n, uint32_t* got) {
  g_reads.fetch_add(1, std::memory_order_relaxed);
  DWORD done = 0;
  BOOL ok = ::ReadFile(H(h), buffer, n, &done, nullptr);
  if (got) *got = done;
  return ok != 0;
}

// Writes n bytes unless the test hook clips the call. written may be null; otherwise it receives
// the number of bytes that went out, on failure as well.
bool WriteFile(FileHandle h, const void* data, uint32_t n, uint32_t* written) {
  g_writes.fetch_add(1, std::memory_order_relaxed);
  hooks::WaitWhileWritesHeld();
  uint32_t allowed = 0, injected = 0;
  // A clipped write is a real partial write followed by a reported failure. With n = 100 and
  // allowed = 30, 30 bytes reach the file, *written becomes 30, the last error becomes injected
  // and the result is false. The error is set after the real write, which could otherwise
  // overwrite it.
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

// origin is passed on as the Win32 move method (start, current position or end). *newPos is
// written only on success and may be null; an offset of 0 from the current position just reports
// where the file stands, yet still counts as a seek.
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

// A null pointer leaves that one time of the file unchanged. The casts need FileTime to match
// FILETIME in layout; the assertion checks the size only, so the order of the fields must be kept
// by hand.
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
  NtWalk::Spot s;
  const NtWalk::Where where = Locate(path, &s);
  if (where == NtWalk::kElsewhere) return ::SetFileAttributesW(W(path), attributes) != 0;
  NtBasicInfo info{{0, 0, 0, 0}, attributes ? attributes : FILE_ATTRIBUTE_NORMAL};
  return where == NtWalk::kBelow &&
         ChangeBelow(&s, FILE_WRITE_ATTRIBUTES, 0, false, &info, sizeof info, kInfoBasic);
}

bool SetPermissionBits(const char16_t*, uint32_t) { return true; }
bool SetPermissionBits(FileHandle, uint32_t) { return true; }
FileHandle CreateNewFile(const char16_t* path, uint32_t access, uint32_t share, uint32_t) {
  return CreateFile(path, access, share, kCreateNew, 0);
}
bool DeleteFile(const char16_t* path) {
  NtWalk::Spot s;
  const NtWalk::Where where = Locate(path, &s);
  if (where == NtWalk::kElsewhere) return ::DeleteFileW(W(path)) != 0;
  uint8_t yes = 1;
  return where == NtWalk::kBelow && ChangeBelow(&s, DELETE, kOptFile, true, &yes, 1, kInfoDisposition);
}

bool CreateDirectory(const char16_t* path) {
  NtWalk::Spot s;
  switch (Locate(path, &s)) {
    case NtWalk::kElsewhere:
      return ::CreateDirectoryW(W(path), nullptr) != 0;
    case NtWalk::kBelow:
      break;
    default:
      return false;
  }
  NtWalk::Got got;
  const LONG status = Walk()->OpenName(&s, {kFolderAccess, kShareAll, kNtCreate, kOptFolder}, &got);
  if (status < 0) {
    Walk()->SetError(status, true);
    return false;
  }
  ::CloseHandle(got.handle);
  return true;
}

bool RemoveDirectory(const char16_t* path) {
  NtWalk::Spot s;
  const NtWalk::Where where = Locate(path, &s);
  if (where == NtWalk::kElsewhere) return ::RemoveDirectoryW(W(path)) != 0;
  if (where != NtWalk::kBelow) return false;
  // The folder goes once the handles the walk keeps of it and below it are
  // closed too.
  uint8_t yes = 1;
  if (!ChangeBelow(&s, DELETE, kOptFolder, true, &yes, 1, kInfoDisposition)) return false;
  Walk()->ForgetName(s);
  return true;
}

namespace {
// PathIsDirectoryW without linking shlwapi: a folder is what has the
// directory attribute.
bool IsFolder(const char16_t* path) {
  const DWORD a = ::GetFileAttributesW(W(path));
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}
bool CreatePlainFolders(const char16_t* path, size_t skip, size_t* created);
}  // namespace

bool PathIsDirectory(const char16_t* path) {
  NtWalk::Spot s;
  switch (Split(path, &s)) {
    case NtWalk::kElsewhere:
      return IsFolder(path);
    case NtWalk::kBelow:
      // Below the base: a folder reached without a link, kept for what is
      // done in it next.
      return Walk()->Folder(s.path.chars.get() + s.restAt, s.path.length - s.restAt, false) != nullptr;
    default:
      return false;
  }
}

bool NtWalk::CreatePlainFolders(const char16_t* path, size_t n) {
  // A drive ("C:") or a share ("\\server\share") is there already.
  size_t skip = n >= 2 && path[1] == u':' ? 2 : 0;
  if (n >= 2 && IsSeparator(path[0]) && IsSeparator(path[1]))
    for (int seen = 0; skip < n && seen < 4; ++skip) seen += IsSeparator(path[skip]);
  return zos::CreatePlainFolders(path, skip, nullptr);
}

bool CreateFolders(const char16_t* path, size_t skip, size_t* created) {
  if (created) *created = 0;
  NtWalk::Spot s;
  switch (Split(path, &s)) {
    case NtWalk::kElsewhere:
      return CreatePlainFolders(path, skip, created);
    case NtWalk::kBelow: {
      size_t made = 0;
      const bool ok =
          Walk()->Folder(s.path.chars.get() + s.restAt, s.path.length - s.restAt, true, &made) != nullptr;
      if (created) *created = made;
      return ok;
    }
    default:
      return false;
  }
}

namespace {
// CreateFolders elsewhere: one copy of the path, each folder looked at by
// its whole path.
bool CreatePlainFolders(const char16_t* path, size_t skip, size_t* created) {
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
    if (!IsFolder(text)) {
      if (!::CreateDirectoryW(W(text), nullptr)) {
        const DWORD e = ::GetLastError();
        if (e != ERROR_ALREADY_EXISTS || !IsFolder(text)) {
          ::SetLastError(e);
          return false;
        }
      } else if (created) {
        ++*created;
      }
    }
    text[i] = kept;
  }
  return any || IsFolder(path);
}
}  // namespace

namespace {
// The attributes of a located name itself.
uint32_t NameAttributesBelow(NtWalk::Spot* s) {
  NtWalk::Ask ask{0, kShareAll, kNtOpen, kOptBackup};
  ask.linkItself = true;
  NtWalk::Got got;
  const LONG status = Walk()->OpenName(s, ask, &got);
  if (status >= 0) {
    ::CloseHandle(got.handle);
    return got.attributes;
  }
  // A link reached through (wine), or one wine finds pointing nowhere.
  if (status == kStatusLink || status == static_cast<LONG>(0xC000000F)) return kAttrReparsePoint;
  Walk()->SetError(status, false);
  return kInvalidAttributes;
}
}  // namespace

uint32_t GetNameAttributes(const char16_t* path) {
  if (!path) return kInvalidAttributes;
  NtWalk::Spot s;
  switch (Locate(path, &s)) {
    case NtWalk::kElsewhere:
      break;
    case NtWalk::kBelow:
      return NameAttributesBelow(&s);
    default:
      return kInvalidAttributes;
  }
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

// Gives 0 to 25 for a root of exactly the form "C:\" in either case, so "C:\" and "c:\" both give
// 2; anything else, such as a network share or "C:" alone, gives -1. The tests run left to right
// and stop at the first mismatch, so a short string is not read past its NUL.
int DriveLetterIndex(const char16_t* root) {
  if (!root || !root[0] || root[1] != u':' || root[2] != u'\\' || root[3] != 0) return -1;
  const char16_t c = root[0];
  if (c >= u'A' && c <= u'Z') return c - u'A';
  if (c >= u'a' && c <= u'z') return c - u'a';
  return -1;
}
}  // namespace

// Answers from the per-letter cache while the entry is fresh and asks the system otherwise. Roots
// without a letter index, null included, go straight to the system and are not cached.
uint32_t GetDriveType(const char16_t* root) {
  const int letter = DriveLetterIndex(root);
  if (letter < 0) return ::GetDriveTypeW(W(root));
  const uint32_t now = ::GetTickCount();
  const uint64_t known = g_driveTypes[letter].load(std::memory_order_relaxed);
  // The unsigned difference stays right when the tick count wraps. An answer of 3 stored at tick
  // 5000 is kept as 5000 in the high half and 4 in the low half; at tick 5999 the age is 999 and 4
  // - 1 = 3 is returned, at tick 6000 the system is asked again.
  if (known != 0 && now - static_cast<uint32_t>(known >> 32) < kDriveTypeReuseMs)
    return static_cast<uint32_t>(known) - 1;
  const uint32_t type = ::GetDriveTypeW(W(root));
  // Tick and answer share one 64-bit atomic, so a reader on another thread cannot pair a new tick
  // with an old answer. Two threads that both find the entry stale both ask, and the later store
  // stays.
  g_driveTypes[letter].store((static_cast<uint64_t>(now) << 32) | (type + 1u), std::memory_order_relaxed);
  return type;
}

namespace {
// Relies on FileTime holding its low half first, then its high half.
FileTime FT(const FILETIME& t) { return FileTime{t.dwLowDateTime, t.dwHighDateTime}; }
}  // namespace

// Looks the path up without opening a handle for the caller. On failure, or with a null info,
// nothing is written to *info.
bool GetFileInfo(const char16_t* path, FileInfo* info) {
  WIN32_FILE_ATTRIBUTE_DATA d;
  if (!info || !::GetFileAttributesExW(W(path), GetFileExInfoStandard, &d)) return false;
  info->attributes = d.dwFileAttributes;
  info->creation = FT(d.ftCreationTime);
  info->lastAccess = FT(d.ftLastAccessTime);
  info->lastWrite = FT(d.ftLastWriteTime);
  // The size comes as two 32-bit halves. The high half must be widened before the shift: high 1
  // and low 2 give 0x100000002.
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

// Below the thread's base: from the folders the walk keeps, each name
// opened relative to the one before; elsewhere each path's attributes.
size_t FindLinkBelow(const char16_t* base, const char16_t* rest, bool includingLast) {
  size_t found = 0;
  bool walked = false;
  NtWalk* walk = Walk();
  Text b;
  if (walk && base && rest && NtWalk::FullPath(base, &b) && b.length == walk->BasePath().length &&
      std::memcmp(b.chars.get(), walk->BasePath().chars.get(), b.length * sizeof(char16_t)) == 0) {
    size_t baseLength = 0, restLength = 0;
    while (base[baseLength]) ++baseLength;
    while (rest[restLength]) ++restLength;
    std::unique_ptr<char16_t[]> joined(new (std::nothrow) char16_t[baseLength + restLength + 2]);
    if (!joined) {
      hooks::LinkWalkDone();
      return kLinkWalkNoMemory;
    }
    std::memcpy(joined.get(), base, baseLength * sizeof(char16_t));
    size_t at = baseLength;
    if (at > 0 && !IsSeparator(joined[at - 1])) joined[at++] = u'\\';
    std::memcpy(joined.get() + at, rest, (restLength + 1) * sizeof(char16_t));
    // Only what lies below the base is looked at; a path the system cannot
    // take is refused when it is created.
    NtWalk::Spot s;
    const NtWalk::Where where = walk->Split(joined.get(), &s);
    walked = true;
    if (where == NtWalk::kBelow) {
      const size_t link = walk->FindLink(s, includingLast);
      if (link) found = EndOfComponent(rest, link - 1);
    }
  }
  if (!walked) found = detail::WalkToFirstLink(base, rest, includingLast, NameKind);
  hooks::LinkWalkDone();
  return found;
}

NoLinksBelow::NoLinksBelow(const char16_t* base) : base_(nullptr), previous_(Walk()) {
  if (!base || !*base) return;
  auto* walk = new (std::nothrow) NtWalk;
  if (!walk) return;
  if (!walk->Start(base) || !SetWalk(walk)) {
    delete walk;
    return;
  }
  base_ = walk;
}

NoLinksBelow::~NoLinksBelow() {
  if (base_) SetWalk(static_cast<NtWalk*>(previous_));
  delete static_cast<NtWalk*>(base_);
}

bool IsLinkName(const char16_t* path) {
  if (!path) return false;
  NtWalk::Spot s;
  switch (Locate(path, &s)) {
    case NtWalk::kElsewhere:
      break;
    case NtWalk::kBelow: {
      const uint32_t a = NameAttributesBelow(&s);
      return a != kInvalidAttributes && (a & kAttrReparsePoint);
    }
    default:
      return false;
  }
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

// Fills in the volume serial number and file index, which together tell whether two paths lead to
// the same file, as two hard links do. No reparse flag is passed, so a link is followed to its
// target. *id is written only on success.
bool GetFileId(const char16_t* path, FileId* id) {
  if (!id) return false;
  // No access asked for: the attributes and the identity are readable even
  // when the file is open for writing elsewhere; backup semantics open folders.
  HANDLE h = ::CreateFileW(W(path), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info;
  const bool ok = ::GetFileInformationByHandle(h, &info) != 0;
  // Read before CloseHandle, which may change the last error, and restored below when the query
  // failed.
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

// Owns one Win32 search handle. FindFirstFile creates it, FindNextFile advances it, and FindClose
// must be called once to end the search and free the object.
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
  // Copies the whole fixed-size field, terminating NUL included; the assertion above keeps the two
  // arrays the same size.
  std::memcpy(d->name, w.cFileName, sizeof(d->name));
}
}  // namespace

// Returns the first match in *data together with the search object. Null means no match or a
// failure, told apart by the last error, and *data is then left untouched. A pattern such as
// "dir\*" also yields the entries "." and "..".
FindHandle* FindFirstFile(const char16_t* pattern, FindData* data) {
  WIN32_FIND_DATAW w;
  HANDLE h = ::FindFirstFileW(W(pattern), &w);
  if (h == INVALID_HANDLE_VALUE) return nullptr;
  // The system search is already open at this point, so it has to be closed if the wrapper can't
  // be allocated.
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

// False means the end of the listing as well as a failure; at the end the last error is
// ERROR_NO_MORE_FILES.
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
  NtWalk::Spot a, b;
  const NtWalk::Where whereFrom = Locate(from, &a);
  const NtWalk::Where whereTo = whereFrom == NtWalk::kBelow ? Locate(to, &b) : whereFrom;
  if (whereFrom == NtWalk::kElsewhere || whereTo == NtWalk::kElsewhere)
    return ::MoveFileExW(W(from), W(to), MOVEFILE_REPLACE_EXISTING) != 0;
  if (whereTo != NtWalk::kBelow) return false;
  // Renamed through its handle into the new name's folder, itself reached
  // without a link: a link at the new name is replaced, never followed.
  const size_t n = b.path.length - b.nameAt;
  const size_t bytes = sizeof(NtRenameInfo) + n * sizeof(char16_t);
  std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[bytes]);
  if (!buffer) {
    ::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return false;
  }
  auto* info = reinterpret_cast<NtRenameInfo*>(buffer.get());
  info->replace = 1;
  info->root = b.folder;
  info->bytes = static_cast<ULONG>(n * sizeof(char16_t));
  std::memcpy(info->name, b.path.chars.get() + b.nameAt, n * sizeof(char16_t));
  if (!ChangeBelow(&a, DELETE, 0, true, info, static_cast<ULONG>(bytes), kInfoRename)) return false;
  Walk()->ForgetName(a);
  Walk()->ForgetName(b);
  return true;
}

// Fills the buffer in pieces of at most 65536 bytes, since RtlGenRandom takes a 32-bit length
// while n may be wider. 150000 bytes are fetched as 65536, 65536 and 18928. If a piece fails the
// result is false and the buffer may be partly filled, so its content must not be used. n = 0
// succeeds.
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

// At least 1, so a caller can divide by it or start that many threads. The system counts the
// processors of the current processor group only.
uint32_t GetProcessorCount() {
  SYSTEM_INFO si;
  ::GetSystemInfo(&si);
  return si.dwNumberOfProcessors ? si.dwNumberOfProcessors : 1;
}

// Returns the characters copied without the NUL, capacity itself when the path was cut, and 0 on
// failure.
uint32_t GetModuleFileName(char16_t* buffer, uint32_t capacity) {
  return ::GetModuleFileNameW(nullptr, W(buffer), capacity);
}

// A srcLen of -1 converts up to and including the NUL, and the result then counts it. A dstLen of
// 0 writes nothing and returns the length needed; otherwise 0 means failure, also for a dst that
// is too small.
int MultiByteToWideChar(uint32_t codePage, uint32_t flags, const char* src, int srcLen, char16_t* dst,
                        int dstLen) {
  return ::MultiByteToWideChar(codePage, flags, src, srcLen, W(dst), dstLen);
}

// Lengths work as in MultiByteToWideChar. No default character and no "was replaced" flag are
// passed, so the caller isn't told when a character had no equivalent in the code page.
int WideCharToMultiByte(uint32_t codePage, uint32_t flags, const char16_t* src, int srcLen, char* dst,
                        int dstLen) {
  return ::WideCharToMultiByte(codePage, flags, W(src), srcLen, dst, dstLen, nullptr, nullptr);
}

// The result has two meanings: the length without the NUL when the value fitted, or the size
// needed with the NUL when it did not. For "abc", capacity 4 gives 3 and capacity 3 gives 4. So a
// result of capacity or more means the buffer was too small.
uint32_t GetEnvironmentVariable(const char16_t* name, char16_t* buffer, uint32_t capacity) {
  return ::GetEnvironmentVariableW(W(name), W(buffer), capacity);
}

// A null value removes the variable.
bool SetEnvironmentVariable(const char16_t* name, const char16_t* value) {
  return ::SetEnvironmentVariableW(W(name), W(value)) != 0;
}

uint16_t GetUserDefaultLangID() { return ::GetUserDefaultLangID(); }
uint32_t GetTickCount() { return ::GetTickCount(); }
void Sleep(uint32_t ms) { ::Sleep(ms); }

// Turns local calendar fields into seconds since 1970 and writes the normalised fields back, so *t
// changes. Months count from 0 and years from 1900. Day 32 of month 0 comes back as day 1 of month
// 1, with weekday and yearday filled in; their input values are ignored. A negative isDst lets the
// C library decide. A time it can't represent gives -1.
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

// Produces the same field conventions that MakeLocalTime takes, using the system's current time
// zone settings.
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
  // SYSTEMTIME counts months from 1 and holds the full year: March 2024 becomes month 2, year 124.
  out->month = local.wMonth - 1;
  out->year = local.wYear - 1900;
  out->weekday = local.wDayOfWeek;
  // Not worked out here. With isDst at -1, passing the result to MakeLocalTime lets the library
  // settle both fields.
  out->yearday = -1;
  out->isDst = -1;
}

// Gives zero-filled memory, rounded up to whole pages, or null with the last error set. Release it
// with PageFree.
void* PageAlloc(size_t bytes) {
  if (hooks::PageAllocFails()) {
    ::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  return ::VirtualAlloc(nullptr, bytes, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
}

void PageFree(void* p, size_t bytes) {
  (void)bytes;
  // MEM_RELEASE demands a size of 0 and the address that PageAlloc returned; it gives back the
  // whole block, parts already discarded included.
  if (p) ::VirtualFree(p, 0, MEM_RELEASE);
}

// Gives back the memory of a range but keeps its addresses reserved. Every page that holds even
// one byte of the range loses its content, so the range should cover whole pages, and touching
// them afterwards faults. The zero test matters: a size of 0 has a special meaning to VirtualFree.
void PageDiscard(void* block, size_t offset, size_t bytes) {
  if (block && bytes) ::VirtualFree(static_cast<char*>(block) + offset, bytes, MEM_DECOMMIT);
}

// Shared by the starter and the new thread. proc and arg are set before the thread runs; handle is
// filled in only after it has been created, so code on the new thread must not rely on it.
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
  // Balances the ThreadStarting call in StartThread, once the thread's work is done.
  hooks::ThreadEnded();
  return r;
}
}  // namespace

// Returns an object the caller must release with CloseThread, or null when nothing was started.
Thread* StartThread(ThreadProc proc, void* arg) {
  if (hooks::ThreadStartFails()) {
    ::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  auto* t = new (std::nothrow) Thread;
  if (!t) return nullptr;
  t->proc = proc;
  t->arg = arg;
  // Announced before creation, because the new thread may finish and report ThreadEnded before
  // _beginthreadex even returns. A failed start takes the announcement back below.
  hooks::ThreadStarting();
  uintptr_t h = ::_beginthreadex(nullptr, 0, ThreadTrampoline, t, 0, nullptr);
  // _beginthreadex reports failure as 0, unlike _beginthread, which gives -1.
  if (!h) {
    hooks::ThreadEnded();
    delete t;
    return nullptr;
  }
  t->handle = reinterpret_cast<HANDLE>(h);
  return t;
}

// True when the thread has ended or t is null; false on a timeout or a failed wait. It doesn't
// free anything.
bool WaitThread(Thread* t, uint32_t ms) {
  return !t || ::WaitForSingleObject(t->handle, ms) == WAIT_OBJECT_0;
}

// Closing the handle does not stop or await the thread. Call it after WaitThread has returned
// true, since the trampoline reads proc and arg from the object deleted here.
void CloseThread(Thread* t) {
  if (!t) return;
  ::CloseHandle(t->handle);
  delete t;
}

static_assert(sizeof(CRITICAL_SECTION) <= 64, "critical section storage too small");

// The system object is built in place inside storage_, so it must stay at this address until the
// destructor. The same thread may Enter repeatedly, with one Leave for each Enter.
CriticalSection::CriticalSection() {
  ::InitializeCriticalSection(reinterpret_cast<CRITICAL_SECTION*>(storage_));
}
CriticalSection::~CriticalSection() {
  ::DeleteCriticalSection(reinterpret_cast<CRITICAL_SECTION*>(storage_));
}
void CriticalSection::Enter() { ::EnterCriticalSection(reinterpret_cast<CRITICAL_SECTION*>(storage_)); }
void CriticalSection::Leave() { ::LeaveCriticalSection(reinterpret_cast<CRITICAL_SECTION*>(storage_)); }

// Starts unsignalled. With manualReset a Set releases every waiter until Reset is called; without
// it a Set lets one waiter through and the event resets itself. Creation can fail, which Valid
// reports.
Event::Event(bool manualReset) : impl_(::CreateEventW(nullptr, manualReset, FALSE, nullptr)) {}
Event::~Event() {
  if (impl_) ::CloseHandle(static_cast<HANDLE>(impl_));
}
bool Event::Valid() const { return impl_ != nullptr; }
void Event::Set() { ::SetEvent(static_cast<HANDLE>(impl_)); }
void Event::Reset() { ::ResetEvent(static_cast<HANDLE>(impl_)); }
// Gives the raw wait result: WAIT_OBJECT_0 when signalled, WAIT_TIMEOUT after ms milliseconds,
// WAIT_FAILED for an event that could not be created.
uint32_t Event::Wait(uint32_t ms) { return ::WaitForSingleObject(static_cast<HANDLE>(impl_), ms); }

CallCounters GetCallCounters() {
  return CallCounters{g_reads.load(), g_seeks.load(), g_writes.load(), g_folderOpens.load()};
}

}  // namespace zos

namespace zos {
// Makes the console read the bytes written to it as UTF-8.
void PrepareConsoleOutput() { ::SetConsoleOutputCP(CP_UTF8); }

namespace {
// "system error N" without the C library's printf, which would more than
// double the stub's code for a text the stub never shows.
void NumberedError(uint32_t code, char* buffer, size_t size) {
  char text[32] = "system error ";
  char digits[12];
  int n = 0;
  // Digits come out lowest first, so 1234 is stored as "4321" and copied backwards below. Testing
  // at the end gives code 0 its single digit. The longest code has 10 digits, which with the 13
  // characters of the prefix fits in text.
  do {
    digits[n++] = static_cast<char>('0' + code % 10);
    code /= 10;
  } while (code);
  size_t at = std::strlen(text);
  while (n > 0) text[at++] = digits[--n];
  text[at] = 0;
  // Cuts the text to fit with its NUL. size must not be 0, or size - 1 would wrap; SystemErrorText
  // checks that first.
  const size_t keep = at < size ? at : size - 1;
  std::memcpy(buffer, text, keep);
  buffer[keep] = 0;
}
}  // namespace

// Writes the system's message as UTF-8. False means no message could be given, yet the buffer then
// still holds the numbered text, unless it was null or had no room at all.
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
  // Fails when the UTF-8 form doesn't fit in size bytes; the shorter numbered text then replaces
  // whatever was written.
  if (::WideCharToMultiByte(CP_UTF8, 0, text, -1, buffer, static_cast<int>(size), nullptr, nullptr) <= 0) {
    NumberedError(code, buffer, size);
    return false;
  }
  return true;
}

// Only console handles have a console mode, so the query fails for files and pipes. Any stdStream
// other than 0 or 1 means standard error.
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
  // Each entry owns its path, a copy made by RemoveOnInterrupt.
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

// Registers a file for deletion until KeepOnInterrupt takes it off. The path is copied, so the
// caller may free its own. Registering one path twice makes two entries.
void RemoveOnInterrupt(const char16_t* path) {
  if (!path || !g_interruptsCaught) return;
  const size_t n = ::lstrlenW(W(path));
  auto* name = new (std::nothrow) InterruptName{nullptr, new (std::nothrow) char16_t[n + 1]};
  if (!name || !name->path) {
    if (name) delete name;
    return;  // not registered: the file may then outlive an interruption
  }
  // Filled in before the lock is taken, so the handler finds only complete entries and the lock
  // covers just the linking.
  std::memcpy(name->path, path, (n + 1) * sizeof(char16_t));
  ::EnterCriticalSection(&g_interruptLock);
  name->next = g_interruptNames;
  g_interruptNames = name;
  ::LeaveCriticalSection(&g_interruptLock);
}

// Takes the newest entry with this path off the list, once the file is to stay. The path must be
// spelled as it was registered, case included; an unknown path changes nothing.
void KeepOnInterrupt(const char16_t* path) {
  if (!path || !g_interruptsCaught) return;
  InterruptName* found = nullptr;
  ::EnterCriticalSection(&g_interruptLock);
  // Walks the links rather than the entries, so removing the first entry needs no special case.
  for (InterruptName** at = &g_interruptNames; *at; at = &(*at)->next) {
    if (::lstrcmpW(W((*at)->path), W(path)) == 0) {
      found = *at;
      *at = found->next;
      break;
    }
  }
  ::LeaveCriticalSection(&g_interruptLock);
  // Freed after leaving the lock; the entry is already unlinked, so the handler can't reach it.
  if (found) {
    delete[] found->path;
    delete found;
  }
}

// Affects only libraries loaded after the call. SetDefaultDllDirectories is looked up at run time
// because a direct import would keep the program from starting on systems that lack it; when it is
// absent or fails, SetDllDirectoryW is used instead.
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
