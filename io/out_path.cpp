// out_path.cpp - output path rules and the creation of output folders and files
#include "io/out_path.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string_view>

#include "engine/result_codes.h"
#include "io/in_file_stream.h"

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

// The folder path under construction in MakeDirs.
class FolderPath {
 public:
  explicit FolderPath(size_t capacity) : text_(new (std::nothrow) char16_t[capacity]), capacity_(capacity) {
    if (text_) text_[0] = 0;
  }
  bool Valid() const { return text_ != nullptr; }
  const char16_t* c_str() const { return text_.get(); }
  void Append(const char16_t* s, size_t n) {
    n = std::min(n, capacity_ - 1 - length_);
    std::memcpy(text_.get() + length_, s, n * sizeof(char16_t));
    length_ += n;
    text_[length_] = 0;
  }
  void Append(char16_t c) { Append(&c, 1); }

 private:
  ZemOwnedText text_;
  size_t capacity_;
  size_t length_ = 0;
};

// Walks the components of a path: runs of characters between separators.
class Components {
 public:
  explicit Components(const char16_t* s) : p_(s) {}
  bool Next(const char16_t** start, size_t* len) {
    while (*p_ && IsSeparator(*p_)) ++p_;
    if (!*p_) return false;
    *start = p_;
    while (*p_ && !IsSeparator(*p_)) ++p_;
    *len = static_cast<size_t>(p_ - *start);
    return true;
  }

 private:
  const char16_t* p_;
};

// Makes sure the folder exists: creates it when it does not, retrying in the
// long form where allowed. On failure *failure holds the reason.
bool EnsureFolder(const char16_t* folder, uint32_t longPaths, uint32_t* failure, ZemCreatedFolders* created) {
  if (zos::PathIsDirectory(folder)) return true;
  if (zos::CreateDirectory(folder)) {
    if (created) created->Add(folder);
    return true;
  }
  uint32_t e = zos::GetLastError();
  if (longPaths && (e == zos::kErrPathNotFound || e == zos::kErrFilenameExcedRange)) {
    ZemOwnedText longForm(MakeLongPath(folder));
    if (longForm) {
      if (zos::PathIsDirectory(longForm.get())) return true;
      if (zos::CreateDirectory(longForm.get())) {
        if (created) created->Add(longForm.get());
        return true;
      }
      e = zos::GetLastError();
    }
  }
  *failure = e != 0 ? e : ZEM_ERR_CREATE_FOLDER;
  return false;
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

char16_t* SanitizePath(const char16_t* path) {
  if (!path) return nullptr;
  char16_t* s = ZemWcsDup(path);
  if (!s) return nullptr;
  const size_t n = ZemWcsLen(s);
  for (size_t i = 0; i < n; ++i) {
    char16_t c = s[i];
    if (c == u'\t' || c == u'"' || c == u'*' || c == u'<' || c == u'>' || c == u'?' || c == u'|' ||
        (c == u':' && i >= 3))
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
  return s;
}

bool MakeDirs(uint32_t* code, const char16_t* path, uint32_t longPaths, ZemCreatedFolders* created) {
  uint32_t ignored = 0;
  if (!code) code = &ignored;
  *code = 0;
  if (!path || !*path) return false;
  ZemOwnedText s(SanitizePath(path));
  if (!s) return false;
  size_t n = ZemWcsLen(s.get());
  for (size_t i = n; i-- > 0;) {
    if (IsSeparator(s[i])) {
      s[i] = 0;
      n = i;
      break;
    }
  }
  if (longPaths && n >= kZemLongFolderPath && !HasLongPrefix(s.get())) {
    ZemOwnedText longForm(MakeLongPath(s.get()));
    if (longForm) {
      s = std::move(longForm);
      n = ZemWcsLen(s.get());
    }
  }
  FolderPath folder(std::max<size_t>(n, 260) + 1);
  if (!folder.Valid()) return false;

  const char16_t* text = s.get();
  const char16_t* part = nullptr;
  size_t partLen = 0;
  uint32_t failure = 0;
  bool first = true;
  if (n >= 4 && HasLongPrefix(text)) {
    // "\\?\" and the drive, or "\\?\UNC\" and the server: never created.
    Components walk(text + 4);
    folder.Append(text, 4);
    if (walk.Next(&part, &partLen)) {
      folder.Append(part, partLen);
      if (partLen == 3 && std::memcmp(part, u"UNC", 3 * sizeof(char16_t)) == 0 &&
          walk.Next(&part, &partLen)) {
        folder.Append(u'\\');
        folder.Append(part, partLen);
      }
    }
    first = false;
    while (walk.Next(&part, &partLen)) {
      folder.Append(u'\\');
      folder.Append(part, partLen);
      if (!EnsureFolder(folder.c_str(), longPaths, &failure, created)) break;
    }
  } else {
    Components walk(text);
    if (text[0] == u'\\' && text[1] == u'\\') {
      // A network path: the server is no folder to create.
      folder.Append(u"\\\\", 2);
      if (walk.Next(&part, &partLen)) folder.Append(part, partLen);
      first = false;
    } else if (IsSeparator(text[0])) {
      folder.Append(text[0]);
    }
    while (walk.Next(&part, &partLen)) {
      if (!first) folder.Append(u'\\');
      first = false;
      folder.Append(part, partLen);
      if (!EnsureFolder(folder.c_str(), longPaths, &failure, created)) break;
    }
  }
  if (failure == 0 && zos::PathIsDirectory(text)) return true;
  if (failure == 0) failure = zos::GetLastError();
  *code = failure != 0 ? failure : ZEM_ERR_CREATE_FOLDER;
  return false;
}

bool CreateFolderEntry(const char16_t* path, uint32_t attributes, uint32_t longPaths, uint32_t* code) {
  if (!path || !*path) return false;
  ZemOwnedText folder(SanitizePath(path));
  if (!folder) return false;
  const size_t n = ZemWcsLen(folder.get());
  ZemOwnedText withSeparator(new (std::nothrow) char16_t[n + 2]);
  if (!withSeparator) return false;
  std::memcpy(withSeparator.get(), folder.get(), (n + 1) * sizeof(char16_t));
  AppendBackslash(withSeparator.get());
  if (!MakeDirs(code, withSeparator.get(), longPaths)) return false;
  if (attributes & (zos::kAttrReadOnly | zos::kAttrHidden | zos::kAttrSystem))
    zos::SetFileAttributes(folder.get(), attributes);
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
    ZemOwnedText longForm(MakeLongPath(path));
    if (longForm) {
      h = zos::CreateFile(longForm.get(), zos::kGenericWrite, zos::kShareRead, zos::kCreateAlways, 0);
      if (h != zos::kInvalidFile) return h;
    }
  }
  if (code) *code = e != 0 ? e : ZEM_ERR_CREATE_FILE;
  return zos::kInvalidFile;
}

void ZemCreatedFolders::Add(const char16_t* folder) {
  ZemOwnedText copy(ZemWcsDup(folder));
  if (!copy) return;
  Node* node = new (std::nothrow) Node{std::move(copy), newest_};
  if (node) newest_ = node;
}

void ZemCreatedFolders::RemoveEmpty() {
  // Newest first: a folder's own new subfolders go before it. A folder that
  // holds anything (another entry's file) refuses and stays.
  for (Node* n = newest_; n; n = n->next) zos::RemoveDirectory(n->path.get());
  Forget();
}

void ZemCreatedFolders::Forget() {
  while (newest_) {
    Node* next = newest_->next;
    delete newest_;
    newest_ = next;
  }
}

zos::FileHandle CreateNewForWrite(const char16_t* path, uint32_t* code, uint32_t longPaths) {
  const uint32_t share = zos::kShareRead | zos::kShareDelete;
  zos::FileHandle h = zos::CreateFile(path, zos::kGenericWrite, share, zos::kCreateNew, 0);
  if (h != zos::kInvalidFile) return h;
  const uint32_t e = zos::GetLastError();
  if (e == zos::kErrPathNotFound && longPaths) {
    ZemOwnedText longForm(MakeLongPath(path));
    if (longForm) {
      h = zos::CreateFile(longForm.get(), zos::kGenericWrite, share, zos::kCreateNew, 0);
      if (h != zos::kInvalidFile) return h;
    }
  }
  if (code) *code = e != 0 ? e : ZEM_ERR_CREATE_FILE;
  return zos::kInvalidFile;
}

zos::FileHandle CreateTempBeside(const char16_t* path, ZemOwnedText* temp, uint32_t* code,
                                 uint32_t longPaths) {
  static const char16_t kHex[] = u"0123456789abcdef";
  static const char16_t kPrefix[] = u"~tvx";
  static const char16_t kSuffix[] = u".tmp";
  const size_t n = ZemWcsLen(path);
  size_t folder = n;
  while (folder > 0 && !IsSeparator(path[folder - 1])) --folder;
  // Prefix, 8 hex digits, suffix, NUL.
  const size_t size = folder + 4 + 8 + 4 + 1;
  uint32_t failure = ZEM_ERR_CREATE_FILE;
  // A name that is taken already is drawn again; a few tries are plenty.
  for (int attempt = 0; attempt < 8; ++attempt) {
    ZemOwnedText name(new (std::nothrow) char16_t[size]);
    uint8_t random[4];
    if (!name || !zos::GenRandom(random, sizeof random)) {
      failure = name ? ZEM_ERR_CREATE_FILE : static_cast<uint32_t>(zos::kErrNotEnoughMemory);
      break;
    }
    std::memcpy(name.get(), path, folder * sizeof(char16_t));
    char16_t* p = name.get() + folder;
    for (char16_t c : std::u16string_view(kPrefix)) *p++ = c;
    for (uint8_t b : random) {
      *p++ = kHex[b >> 4];
      *p++ = kHex[b & 15];
    }
    for (char16_t c : std::u16string_view(kSuffix)) *p++ = c;
    *p = 0;
    uint32_t e = 0;
    zos::FileHandle h = CreateNewForWrite(name.get(), &e, longPaths);
    if (h != zos::kInvalidFile) {
      *temp = std::move(name);
      return h;
    }
    failure = e;
    if (e != zos::kErrFileExists && e != zos::kErrAlreadyExists) break;
  }
  if (code) *code = failure;
  return zos::kInvalidFile;
}
