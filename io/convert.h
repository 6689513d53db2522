// convert.h - text and time conversions shared by the engine and the streams
//
// Free functions without state. A result described as "new" is allocated with
// new[] by the function and freed by the caller with delete[] (a wide text
// taken over by ZemWideString::Adopt, bytes held by ZemOwnedBytes); null
// means the conversion or the allocation failed. UTF-16 text otherwise
// travels in ZemWideString, below.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "io/secure_zero.h"
#include "platform/os.h"

using ZemOwnedBytes = std::unique_ptr<char[]>;

// Three FILETIMEs: last write, creation, last access. A member is present when
// its high half is non-zero.
struct ZemFileTimes {
  zos::FileTime lastWrite;
  zos::FileTime creation;
  zos::FileTime lastAccess;
};
static_assert(sizeof(ZemFileTimes) == 24, "three FILETIMEs");
inline bool IsTimePresent(const zos::FileTime& t) { return t.high != 0; }

// ---- wide text helpers ---------------------------------------------------------
size_t ZemWcsLen(const char16_t* s);
// New copy of s (null for null or no memory).
char16_t* ZemWcsDup(const char16_t* s);
int ZemWcsCmp(const char16_t* a, const char16_t* b);
// ASCII letters folded, everything else compared unchanged.
int ZemWcsICmpAscii(const char16_t* a, const char16_t* b);
inline char16_t ZemUpperAscii(char16_t c) { return (c >= u'a' && c <= u'z') ? c - 32 : c; }

// ---- code pages ------------------------------------------------------------------
// MultiByteToWideChar(cp, 0) of the whole NUL-terminated text into L + 1 wide
// characters. For GB18030 (54936), a result holding '?' is decoded again as
// GBK (936). New wide text or null.
char16_t* BytesToWide(const char* text, uint32_t codePage);
// WideCharToMultiByte(cp, 0) into 3N + 1 bytes. New byte text or null.
char* WideToBytes(const char16_t* text, uint32_t codePage);

// ---- times -------------------------------------------------------------------------
// MS-DOS date (high 16 bits) and time (low 16 bits), read as local time of this
// machine with the C run time's mktime (out-of-range fields carried). 0 gives 0;
// a failed mktime gives -1.
int64_t DosTimeToUnix(uint32_t dosTime);
// FILETIME (UTC) through the local calendar time of that date back to seconds.
int64_t FileTimeToUnix(const zos::FileTime& ft);
// 0 gives 0; otherwise (t + 11,644,473,600) x 10,000,000.
zos::FileTime UnixToFileTime(int64_t t);
// SetFileTime with the present members only; true when none is present.
bool ApplyFileTimes(const ZemFileTimes& times, zos::FileHandle h);

// ---- string scans ------------------------------------------------------------------
// The n-th '.' from the end (n >= 1), or null.
const char16_t* FindDotFromEnd(const char16_t* text, int n);
// The part after the last '\' or '/' (the whole text without either); null for null.
const char16_t* FileNamePart(const char16_t* text);
// Appends '\' unless the text ends in one; the buffer must have room for one
// more character. False only for null.
bool AppendBackslash(char16_t* text);
// Writes NUL over every trailing '\n', '\r' and ' '.
void TrimLineEnd(char* text);
// The last byte of a non-empty text; 0 for null or empty.
char LastChar(const char* text);

// ---- ZemWideString -------------------------------------------------------------------
// The wide string in which paths and short texts travel between the steps
// of io/ and the engine: the path rules, the conversions and the streams
// hand their results over in one. An empty string points to one shared
// constant empty text and owns no memory. Memory comes from
// new (std::nothrow), so a failed allocation is a result, never a throw. The
// buffer is wiped before it is freed, so a password that travelled through it
// leaves no copy behind. Moving hands the buffer over and leaves the source
// empty; copies are made with Assign only.
class ZemWideString {
 public:
  ZemWideString() = default;
  ~ZemWideString() { Clear(); }
  ZemWideString(const ZemWideString&) = delete;
  ZemWideString& operator=(const ZemWideString&) = delete;
  ZemWideString(ZemWideString&& other) noexcept : text_(other.text_), length_(other.length_) {
    other.Forget();
  }
  // Not onto itself.
  ZemWideString& operator=(ZemWideString&& other) noexcept;

  // Frees the old text and allocates exactly length + 1 characters; on
  // allocation failure the string is empty and the result false.
  bool Assign(const char16_t* text);
  bool Assign(const char16_t* text, size_t length);
  // As Assign, but false for null, and an empty text is owned too
  // (OrNull() not null): a copy for the places where null means none.
  bool Copy(const char16_t* text) { return Own(text, ZemWcsLen(text)); }
  // Takes over text, a NUL-terminated array made with new[] (BytesToWide's
  // result); null leaves the string empty, owning nothing.
  void Adopt(char16_t* text);
  // Grows by reallocation to the length needed plus one; on failure unchanged.
  bool Append(const char16_t* text);
  bool Append(const char16_t* text, size_t length);
  // Adds '\' unless the text already ends in '\' or '/'.
  bool AppendSeparator();
  // Frees the old text and allocates exactly length + 1 characters, the
  // last one NUL, for the caller to fill in: the writable text, or null (the
  // string empty) when no memory is left. The string owns memory afterwards
  // even for length 0.
  char16_t* Allocate(size_t length);
  // Ends the text after length characters (no effect unless shorter); the
  // characters cut are wiped.
  void Truncate(size_t length);
  // Frees the buffer; back to the shared empty text.
  void Clear();

  const char16_t* c_str() const { return text_; }
  // The text for the places where null says "none": null unless the string
  // owns memory.
  const char16_t* OrNull() const { return OwnsMemory() ? text_ : nullptr; }
  // The characters may be changed in place (the length stays); an empty
  // string has none to change.
  char16_t* Data() { return text_; }
  char16_t& operator[](size_t i) { return text_[i]; }
  char16_t operator[](size_t i) const { return text_[i]; }
  size_t Length() const { return length_; }
  // The characters wiped and freed with the text: its length and the NUL
  // (0 when it owns no memory). What Truncate cuts is wiped at once.
  size_t Capacity() const { return OwnsMemory() ? length_ + 1 : 0; }
  bool Empty() const { return length_ == 0; }
  bool OwnsMemory() const { return text_ != kEmpty; }

 private:
  // The copy into a buffer of the string's own, length + 1 characters;
  // false (empty) for null text or no memory.
  bool Own(const char16_t* text, size_t length);
  // Back to the shared empty text without freeing (the buffer moved on).
  void Forget() {
    text_ = const_cast<char16_t*>(kEmpty);
    length_ = 0;
  }

  static const char16_t kEmpty[1];
  char16_t* text_ = const_cast<char16_t*>(kEmpty);
  size_t length_ = 0;
};
