// out_path.cpp - output path rules and the creation of output folders and files
#include "io/out_path.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "io/in_file_stream.h"
#include "platform/result_codes.h"

namespace {

bool IsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

char16_t LowerAscii(char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c; }

// The component of len characters at s begins, ASCII case folded, with word.
bool BeginsWith(const char16_t* s, size_t len, const char* word) {
  size_t n = std::strlen(word);
  if (len < n) return false;
  for (size_t i = 0; i < n; ++i)
    if (LowerAscii(s[i]) != static_cast<char16_t>(word[i])) return false;
  return true;
}

// What follows the device name at s[from] makes the component a device:
// nothing, or blanks up to the end or up to a '.'.
bool EndsDeviceName(const char16_t* s, size_t len, size_t from) {
  size_t i = from;
  while (i < len && s[i] == u' ') ++i;
  return i == len || s[i] == u'.';
}

void FixDeviceComponent(char16_t* s, size_t len) {
  if (len < 3) return;
  static const char* const kDevices[] = {"con", "prn", "aux", "nul"};
  for (const char* d : kDevices) {
    if (BeginsWith(s, len, d) && EndsDeviceName(s, len, 3)) {
      s[2] = u'_';
      return;
    }
  }
  if (len >= 4 && (BeginsWith(s, len, "lpt") || BeginsWith(s, len, "com")) && s[3] >= u'0' && s[3] <= u'9' &&
      EndsDeviceName(s, len, 4))
    s[2] = u'_';
}

bool HasLongPrefix(const char16_t* s) {
  return s[0] == u'\\' && s[1] == u'\\' && s[2] == u'?' && s[3] == u'\\';
}

// The characters at the start of a folder path that name no folder to
// create: "\\?\" and the drive (or "\\?\UNC\" and the server), or the
// two backslashes and the server of a network path.
size_t FixedPrefixLength(const char16_t* text, size_t n) {
  auto componentEnd = [&](size_t i) {
    while (i < n && IsSeparator(text[i])) ++i;
    while (i < n && !IsSeparator(text[i])) ++i;
    return i;
  };
  if (n >= 4 && HasLongPrefix(text)) {
    size_t i = 4;
    while (i < n && IsSeparator(text[i])) ++i;
    const size_t first = i;
    i = componentEnd(i);
    if (i - first == 3 && std::memcmp(text + first, u"UNC", 3 * sizeof(char16_t)) == 0) i = componentEnd(i);
    return i;
  }
  if (text[0] == u'\\' && text[1] == u'\\') return componentEnd(2);
  return 0;
}

}  // namespace

void FixDeviceNames(char16_t* path) {
  if (!path) return;
  char16_t* start = path;
  for (char16_t* p = path;; ++p) {
    if (*p == 0 || IsSeparator(*p)) {
      FixDeviceComponent(start, static_cast<size_t>(p - start));
      if (*p == 0) break;
      start = p + 1;
    }
  }
}

namespace {

// SanitizePath's rules on the n characters at s, in place.
void SanitizeText(char16_t* s, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    char16_t c = s[i];
    // '"', '*', '<', '>' and '?' as bits of the characters 32 to 63.
    const unsigned above = static_cast<unsigned>(c) - 32u;
    if (c == u'\t' || c == u'|' || (above < 32u && ((0xD0000404u >> above) & 1u)) || (c == u':' && i >= 3))
      s[i] = u'_';
  }
  // Windows drops blanks at the end of a name; the file would then not be
  // the one asked for, so they are made visible instead.
  bool inRun = true;
  for (size_t i = n; i-- > 1;) {
    if (s[i] == u'\\')
      inRun = true;
    else if (inRun && IsBlank(s[i]))
      s[i] = u'_';
    else
      inRun = false;
  }
  // Windows drops the dots and blanks at the end of a path, so a last
  // component made only of them would name the folder above it ("..") or the
  // folder itself ("." or "..."), never a file or folder of its own.
  size_t last = n;
  while (last > 0 && !IsSeparator(s[last - 1])) --last;
  bool dots = false, onlyDots = true;
  for (size_t i = last; i < n && onlyDots; ++i) {
    dots = dots || s[i] == u'.';
    onlyDots = s[i] == u'.' || s[i] == u' ';
  }
  if (dots && onlyDots)
    for (size_t i = last; i < n; ++i) s[i] = u'_';
}

}  // namespace

ZemWideString SanitizePath(const char16_t* path) {
  ZemWideString s;
  if (s.Copy(path)) SanitizeText(s.Data(), s.Length());
  return s;
}

ZemWideString ZemCreatedPath(const char16_t* base, const char16_t* name, bool folder) {
  const size_t b = base ? ZemWcsLen(base) : 0;
  const size_t n = name ? ZemWcsLen(name) : 0;
  const bool separator = b > 0 && !IsSeparator(base[b - 1]);
  ZemWideString created;
  char16_t* p = created.Allocate(b + (separator ? 1 : 0) + n);
  if (!p) return created;
  if (b) std::memcpy(p, base, b * sizeof(char16_t));
  p += b;
  if (separator) *p++ = u'\\';
  if (n) std::memcpy(p, name, n * sizeof(char16_t));
  char16_t* const text = created.Data();
  size_t k = created.Length();
  FixDeviceNames(text);
  SanitizeText(text, k);
  if (folder) {
    while (k > 1 && IsSeparator(text[k - 1])) --k;
    created.Truncate(k);
  }
  return created;
}

ZemWideString ZemCreatedBase(const char16_t* folder) {
  if (!folder || !*folder) return ZemWideString();
  return ZemCreatedPath(folder, u"", false);
}

namespace {

// MakeDirs on a path that is sanitised already (s, cut to its folders); *code set.
bool MakeFolders(uint32_t* code, ZemWideString& s, uint32_t longPaths, ZemCreatedFolders* created) {
  size_t n = s.Length();
  for (size_t i = n; i-- > 0;) {
    if (IsSeparator(s[i])) {
      s.Truncate(i);
      n = i;
      break;
    }
  }
  if (longPaths && n >= kZemLongFolderPath && !HasLongPrefix(s.c_str())) {
    ZemWideString longForm = MakeLongPath(s.c_str());
    if (longForm.OwnsMemory()) {
      s = std::move(longForm);
      n = s.Length();
    }
  }
  // One walk down the path: a path of n folders costs n steps, however deep.
  size_t made = 0;
  bool ok = zos::CreateFolders(s.c_str(), FixedPrefixLength(s.c_str(), n), &made);
  uint32_t failure = ok ? 0 : zos::GetLastError();
  if (created) created->Add(s.c_str(), made);
  if (!ok && longPaths && !HasLongPrefix(s.c_str()) &&
      (failure == zos::kErrPathNotFound || failure == zos::kErrFilenameExcedRange)) {
    // The rest of the way in the long form, which the system takes further.
    const ZemWideString longForm = MakeLongPath(s.c_str());
    if (longForm.OwnsMemory()) {
      made = 0;
      ok =
          zos::CreateFolders(longForm.c_str(), FixedPrefixLength(longForm.c_str(), longForm.Length()), &made);
      failure = ok ? 0 : zos::GetLastError();
      if (created) created->Add(longForm.c_str(), made);
    }
  }
  if (ok) return true;
  *code = failure != 0 ? failure : ZEM_ERR_CREATE_FOLDER;
  return false;
}

}  // namespace

bool MakeDirs(uint32_t* code, const char16_t* path, uint32_t longPaths, ZemCreatedFolders* created) {
  uint32_t ignored = 0;
  if (!code) code = &ignored;
  *code = 0;
  if (!path || !*path) return false;
  ZemWideString s = SanitizePath(path);
  if (!s.OwnsMemory()) return false;
  return MakeFolders(code, s, longPaths, created);
}

bool MakeParentFolders(uint32_t* code, const char16_t* created, uint32_t longPaths, ZemCreatedFolders* made) {
  uint32_t ignored = 0;
  if (!code) code = &ignored;
  *code = 0;
  if (!created || !*created) return false;
  ZemWideString s;
  if (!s.Assign(created)) return false;
  return MakeFolders(code, s, longPaths, made);
}

bool CreateFolderEntry(const char16_t* path, uint32_t attributes, uint32_t longPaths, uint32_t* code) {
  if (!path || !*path) return false;
  const ZemWideString folder = SanitizePath(path);
  if (!folder.OwnsMemory()) return false;
  const size_t n = folder.Length();
  // With a '\\' at its end (unless it has one): every folder of it is made.
  ZemWideString withSeparator;
  char16_t* p = withSeparator.Allocate(n + 1);
  if (!p) return false;
  std::memcpy(p, folder.c_str(), n * sizeof(char16_t));
  p[n] = u'\\';
  if (n && folder[n - 1] == u'\\') withSeparator.Truncate(n);
  uint32_t ignored = 0;
  if (!code) code = &ignored;
  *code = 0;
  if (!MakeFolders(code, withSeparator, longPaths, nullptr)) return false;
  if (attributes & (zos::kAttrReadOnly | zos::kAttrHidden | zos::kAttrSystem))
    zos::SetFileAttributes(folder.c_str(), attributes);
  return true;
}

zos::FileHandle CreateForWrite(const char16_t* path, uint32_t* code, uint32_t longPaths) {
  zos::FileHandle h =
      zos::CreateFile(path, zos::kGenericWrite, zos::kShareRead | zos::kShareDelete, zos::kCreateAlways, 0);
  if (h != zos::kInvalidFile) return h;
  uint32_t e = zos::GetLastError();
  if (e == zos::kErrAccessDenied || e == zos::kErrInvalidName) {
    if (!zos::PathIsDirectory(path)) {
      // Usually a read-only (or hidden) file that CREATE_ALWAYS may not
      // replace: clear its attributes, remove it and create it anew.
      zos::SetFileAttributes(path, zos::kAttrNormal);
      zos::DeleteFile(path);
      h = zos::CreateFile(path, zos::kGenericWrite, zos::kShareRead, zos::kCreateAlways, 0);
      if (h != zos::kInvalidFile) return h;
      e = zos::GetLastError();
    }
  } else if (e == zos::kErrPathNotFound && longPaths) {
    const ZemWideString longForm = MakeLongPath(path);
    if (longForm.OwnsMemory()) {
      h = zos::CreateFile(longForm.c_str(), zos::kGenericWrite, zos::kShareRead, zos::kCreateAlways, 0);
      if (h != zos::kInvalidFile) return h;
    }
  }
  if (code) *code = e != 0 ? e : ZEM_ERR_CREATE_FILE;
  return zos::kInvalidFile;
}

void ZemCreatedFolders::Add(const char16_t* path, size_t count) {
  if (count == 0) return;
  Node* node = new (std::nothrow) Node{ZemWideString(), count, newest_};
  if (!node || !node->path.Assign(path)) {
    delete node;
    return;
  }
  newest_ = node;
}

void ZemCreatedFolders::RemoveEmpty() {
  // Newest first, and the deepest of one path first: a folder's own new
  // subfolders go before it. A folder that holds anything (another entry's
  // file) refuses and stays, and so do the folders above it.
  for (Node* n = newest_; n; n = n->next) {
    ZemWideString& p = n->path;
    size_t end = p.Length();
    for (size_t k = 0; k < n->count; ++k) {
      while (end > 0 && IsSeparator(p[end - 1])) --end;
      if (end == 0) break;
      p.Truncate(end);
      if (!zos::RemoveDirectory(p.c_str())) break;
      while (end > 0 && !IsSeparator(p[end - 1])) --end;
    }
  }
  Forget();
}

void ZemCreatedFolders::Forget() {
  while (newest_) {
    Node* next = newest_->next;
    delete newest_;
    newest_ = next;
  }
}

zos::FileHandle CreateNewForWrite(const char16_t* path, uint32_t* code, uint32_t longPaths,
                                  uint32_t permissionBits) {
  const uint32_t share = zos::kShareRead | zos::kShareDelete;
  auto create = [&](const char16_t* p) {
    return permissionBits == kZemNoPermissionBits
               ? zos::CreateFile(p, zos::kGenericWrite, share, zos::kCreateNew, 0)
               : zos::CreateNewFile(p, zos::kGenericWrite, share, permissionBits);
  };
  zos::FileHandle h = create(path);
  if (h != zos::kInvalidFile) return h;
  const uint32_t e = zos::GetLastError();
  if (e == zos::kErrPathNotFound && longPaths) {
    const ZemWideString longForm = MakeLongPath(path);
    if (longForm.OwnsMemory()) {
      h = create(longForm.c_str());
      if (h != zos::kInvalidFile) return h;
    }
  }
  if (code) *code = e != 0 ? e : ZEM_ERR_CREATE_FILE;
  return zos::kInvalidFile;
}

namespace {

// The name ZemUniqueName gives; when there is none, *failure says why:
// ERROR_NOT_ENOUGH_MEMORY, or ZEM_ERR_CREATE_FILE without random numbers.
ZemWideString UniqueName(const char16_t* prefix, size_t prefixLength, size_t randomBytes,
                         const char16_t* suffix, uint32_t* failure) {
  static const char16_t kHex[] = u"0123456789abcdef";
  uint8_t random[kZemMaxUniqueBytes];
  if (randomBytes > sizeof random) randomBytes = sizeof random;
  const size_t suffixLength = ZemWcsLen(suffix);
  ZemWideString name;
  char16_t* p = name.Allocate(prefixLength + 2 * randomBytes + suffixLength);
  if (!p || !zos::GenRandom(random, randomBytes)) {
    *failure = p ? ZEM_ERR_CREATE_FILE : static_cast<uint32_t>(zos::kErrNotEnoughMemory);
    name.Clear();
    return name;
  }
  std::memcpy(p, prefix, prefixLength * sizeof(char16_t));
  p += prefixLength;
  for (size_t i = 0; i < randomBytes; ++i) {
    *p++ = kHex[random[i] >> 4];
    *p++ = kHex[random[i] & 15];
  }
  std::memcpy(p, suffix, (suffixLength + 1) * sizeof(char16_t));
  return name;
}

}  // namespace

ZemWideString ZemUniqueName(const char16_t* prefix, size_t prefixLength, size_t randomBytes,
                            const char16_t* suffix) {
  uint32_t ignored = 0;
  return UniqueName(prefix, prefixLength, randomBytes, suffix, &ignored);
}

zos::FileHandle ZemCreateUniqueFile(const char16_t* prefix, size_t prefixLength, size_t randomBytes,
                                    const char16_t* suffix, ZemWideString* name, uint32_t* code,
                                    uint32_t longPaths, uint32_t permissionBits) {
  uint32_t failure = ZEM_ERR_CREATE_FILE;
  // A name that is taken already is drawn again; a few tries are plenty.
  for (int attempt = 0; attempt < 8; ++attempt) {
    ZemWideString candidate = UniqueName(prefix, prefixLength, randomBytes, suffix, &failure);
    if (!candidate.OwnsMemory()) break;
    zos::FileHandle h = CreateNewForWrite(candidate.c_str(), &failure, longPaths, permissionBits);
    *name = std::move(candidate);
    if (h != zos::kInvalidFile) return h;
    if (failure != zos::kErrFileExists && failure != zos::kErrAlreadyExists) break;
  }
  if (code) *code = failure;
  return zos::kInvalidFile;
}

bool ZemRenameIntoPlace(const char16_t* temp, const char16_t* path, bool evenReadOnly) {
  if (zos::MoveFile(temp, path)) return true;
  const uint32_t e = zos::GetLastError();
  if (!evenReadOnly || e != zos::kErrAccessDenied || zos::PathIsDirectory(path)) {
    zos::SetLastError(e);
    return false;
  }
  const uint32_t attributes = zos::GetFileAttributes(path);
  if (attributes == zos::kInvalidAttributes || !(attributes & zos::kAttrReadOnly)) {
    zos::SetLastError(e);
    return false;
  }
  zos::SetFileAttributes(path, zos::kAttrNormal);
  if (zos::MoveFile(temp, path)) return true;
  const uint32_t again = zos::GetLastError();
  zos::SetFileAttributes(path, attributes);
  zos::SetLastError(again);
  return false;
}

zos::FileHandle CreateTempBeside(const char16_t* path, ZemWideString* temp, uint32_t* code,
                                 uint32_t longPaths, uint32_t permissionBits) {
  const size_t n = ZemWcsLen(path);
  size_t folder = n;
  while (folder > 0 && !IsSeparator(path[folder - 1])) --folder;
  ZemWideString prefix;
  char16_t* p = prefix.Allocate(folder + 4);
  if (!p) {
    if (code) *code = zos::kErrNotEnoughMemory;
    return zos::kInvalidFile;
  }
  std::memcpy(p, path, folder * sizeof(char16_t));
  std::memcpy(p + folder, u"~tvx", 5 * sizeof(char16_t));
  ZemWideString name;
  const zos::FileHandle h =
      ZemCreateUniqueFile(prefix.c_str(), folder + 4, 4, u".tmp", &name, code, longPaths, permissionBits);
  if (h != zos::kInvalidFile) *temp = std::move(name);
  return h;
}
