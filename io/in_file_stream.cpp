// in_file_stream.cpp - buffered input stream over one file
#include "io/in_file_stream.h"

#include <cstring>
#include <new>

namespace {
// Reads one file through a buffer that is allocated at the first read and kept across Close.
// position_ is the caller's place in the file, and the bytes from consumed_ to filled_ in buffer_
// are those read ahead of it, so the system file pointer normally stands filled_ - consumed_ bytes
// further on. Read loops over ReadPartial, which calls BufferedRead; Seek moves inside the buffer
// where it can and otherwise drops it. The free functions at the end build the long form of a
// path, which Open also uses for a retry, and test whether a file exists.
constexpr uint32_t kAlign = 4096;  // fills end on 4 KiB file offsets
}

CZemInFileStream::CZemInFileStream(const ZemStreamOptions* options) : options_(options) {}

CZemInFileStream::~CZemInFileStream() {
  Close();
  // Close leaves the buffer allocated for the next file, so it is freed here.
  zos::PageFree(buffer_, capacity_);
}

ZemHResult CZemInFileStream::QueryInterface(const ZemIid& iid, void** out) {
  static const ZemIid* const kIds[] = {&IID_IZemInStream};
  return ZemQueryInterface(this, iid, out, kIds, 1);
}

// Shared end of both ways to open. It takes over the handle and moves the text out of path, which
// is empty afterwards.
bool CZemInFileStream::FinishOpen(zos::FileHandle h, ZemWideString& path) {
  int64_t size = 0;
  zos::GetFileSize(h, &size);
  handle_ = h;
  size_ = size;
  path_ = std::move(path);
  return true;
}

bool CZemInFileStream::Open(const char16_t* path) {
  error_ = 0;
  // Close wipes and frees path_, so path must not point into the path of this open stream.
  if (IsOpen()) Close();
  if (!path) {
    error_ = zos::kErrInvalidParameter;
    return false;
  }
  const uint32_t share =
      (options_ && options_->shareDelete) ? (zos::kShareRead | zos::kShareDelete) : zos::kShareRead;
  zos::FileHandle h =
      zos::CreateFile(path, zos::kGenericRead, share, zos::kOpenExisting, zos::kFlagSequentialScan);
  if (h == zos::kInvalidFile) {
    error_ = zos::GetLastError();
    if (error_ == zos::kErrPathNotFound) {
      // Perhaps too long for the plain form; the share-delete choice does not
      // apply to this retry.
      const ZemWideString longForm = MakeLongPath(path);
      if (longForm.OwnsMemory())
        h = zos::CreateFile(longForm.c_str(), zos::kGenericRead, zos::kShareRead, zos::kOpenExisting,
                            zos::kFlagSequentialScan);
    } else if (error_ == zos::kErrSharingViolation || error_ == zos::kErrLockViolation) {
      // Another process holds the file; try the share modes that may still
      // be granted next to it.
      h = zos::CreateFile(path, zos::kGenericRead, zos::kShareNone, zos::kOpenExisting, 0);
      if (h == zos::kInvalidFile) {
        // Windows grants an open only if its share mode allows the access others already hold, so
        // a file open for writing elsewhere needs kShareWrite. Delete sharing is added last, and
        // error_ keeps the reason of the latest of these tries.
        h = zos::CreateFile(path, zos::kGenericRead, zos::kShareRead | zos::kShareWrite, zos::kOpenExisting,
                            zos::kAttrNormal);
        error_ = h == zos::kInvalidFile ? zos::GetLastError() : 0;
      }
      if (h == zos::kInvalidFile) {
        h = zos::CreateFile(path, zos::kGenericRead, zos::kShareRead | zos::kShareWrite | zos::kShareDelete,
                            zos::kOpenExisting, zos::kAttrNormal);
        error_ = h == zos::kInvalidFile ? zos::GetLastError() : 0;
      }
    }
    if (h == zos::kInvalidFile) return false;
  }
  ZemWideString copy;
  // The stream does not own the handle until FinishOpen, so a failure here has to close it. The
  // path is kept as the caller gave it, even when the long form was opened.
  if (!copy.Copy(path)) {
    zos::CloseFile(h);
    error_ = zos::kErrNotEnoughMemory;
    return false;
  }
  return FinishOpen(h, copy);
}

bool CZemInFileStream::OpenNarrow(const char* path, uint32_t codePage) {
  if (IsOpen()) Close();
  if (!path) return false;
  zos::FileHandle h = zos::CreateFileNarrow(path, zos::kGenericRead, zos::kShareRead, zos::kOpenExisting,
                                            zos::kFlagSequentialScan);
  if (h == zos::kInvalidFile)
    h = zos::CreateFileNarrow(path, zos::kGenericRead, zos::kShareNone, zos::kOpenExisting,
                              zos::kFlagSequentialScan);
  if (h == zos::kInvalidFile) return false;
  ZemWideString wide;
  // If the conversion fails, the file still opens, with an empty path.
  wide.Adopt(BytesToWide(path, codePage));
  return FinishOpen(h, wide);
}

// Makes at most one system read, so it may deliver fewer than n bytes and still return true; true
// with nothing delivered means end of file. On a failed read, *delivered still counts what came
// from the buffer.
bool CZemInFileStream::BufferedRead(uint8_t* dst, uint32_t n, uint32_t* delivered) {
  *delivered = 0;
  if (!buffer_ && capacity_ != 0) {
    // Page memory: the system copies into page-aligned buffers fastest.
    buffer_ = static_cast<uint8_t*>(zos::PageAlloc(capacity_));
    if (!buffer_) return false;
  }
  uint32_t avail = filled_ - consumed_;
  if (n <= avail) {
    std::memcpy(dst, buffer_ + consumed_, n);
    consumed_ += n;
    position_ += n;
    *delivered = n;
    return true;
  }
  // Once the buffered rest is handed out, position_ and the system file pointer agree, so the read
  // below continues at the right byte.
  if (avail > 0) {
    std::memcpy(dst, buffer_ + consumed_, avail);
    filled_ = consumed_ = 0;
    *delivered = avail;
    position_ += avail;
    dst += avail;
    n -= avail;
  }
  // With a capacity of 0 every request takes this path and no buffer is needed.
  if (n >= capacity_) {
    // Large requests go straight into the caller's memory.
    uint32_t got = 0;
    if (!zos::ReadFile(handle_, dst, n, &got)) {
      error_ = zos::GetLastError();
      return false;
    }
    position_ += got;
    *delivered += got;
    return true;
  }
  uint32_t fill;
  // Small requests fill only part of the buffer. With 256 KiB, a request of 1000 bytes reads 64
  // KiB and one of 100000 bytes reads 128 KiB.
  if (n + kAlign > capacity_ / 2)
    fill = capacity_;
  else if (n + kAlign > capacity_ / 4)
    fill = capacity_ / 2;
  else
    fill = capacity_ / 4;
  // Shortens the fill so that it ends on a 4 KiB offset, unless it would then no longer cover n.
  // At position 5000, r is 904 and a fill of 65536 becomes 64632, ending at 69632, which is 17 x
  // 4096.
  uint32_t r = static_cast<uint32_t>(position_ % kAlign);
  if (r != 0) {
    uint32_t c = fill > kAlign ? fill - r : fill;
    if (c >= n) fill = c;
  }
  filled_ = consumed_ = 0;
  uint32_t got = 0;
  if (!zos::ReadFile(handle_, buffer_, fill, &got)) {
    error_ = zos::GetLastError();
    return false;
  }
  filled_ = got;
  if (filled_ == 0) return true;  // end of file
  uint32_t m = n < filled_ ? n : filled_;
  std::memcpy(dst, buffer_, m);
  consumed_ = m;
  position_ += m;
  *delivered += m;
  return true;
}

bool CZemInFileStream::ReadPartial(void* buffer, uint32_t n, uint32_t* count) {
  error_ = 0;
  if (count) *count = 0;
  if (n == 0) return true;
  uint32_t delivered = 0;
  bool ok = BufferedRead(static_cast<uint8_t*>(buffer), n, &delivered);
  if (count) *count = delivered;
  // Nothing delivered is a failure, at end of file too, where error_ stays 0. A false result can
  // also come with a count above 0, when an error followed buffered bytes.
  if (delivered == 0) return false;
  return ok;
}

bool CZemInFileStream::Read(void* buffer, uint32_t n) {
  if (n > 0x7FFFFFFF) return false;
  auto* p = static_cast<uint8_t*>(buffer);
  while (n > 0) {
    uint32_t got = 0;
    // On failure the bytes already copied stay in the caller's memory, and position_ has moved
    // past them.
    if (!ReadPartial(p, n, &got)) return false;
    if (got == n) return true;
    if (got > n) return false;
    p += got;
    n -= got;
  }
  return true;
}

int64_t CZemInFileStream::Seek(int64_t offset, uint32_t origin) {
  int64_t target;
  switch (origin) {
    case zos::kSeekBegin:
      target = offset;
      break;
    case zos::kSeekCurrent:
      target = position_ + offset;
      break;
    case zos::kSeekEnd:
      target = size_ + offset;
      if (target < 0) return position_;
      filled_ = consumed_ = 0;
      position_ = target;
      zos::SetFilePointer(handle_, position_, zos::kSeekBegin, nullptr);
      return position_;
    default:
      return position_;
  }
  // No file has bytes before offset 0: such a seek leaves the position alone,
  // so callers see that it did not land where they asked.
  if (target < 0) return position_;
  int64_t d = target - position_;
  if (d == 0) return position_;
  // Inside the buffer only the indexes move, without a system call. With filled_ 100 and consumed_
  // 40, steps from -40 to 59 stay inside; a step of 60 would leave nothing to read and takes the
  // slow path.
  if (d > 0 && d < static_cast<int64_t>(filled_ - consumed_)) {
    consumed_ += static_cast<uint32_t>(d);
    position_ = target;
    return position_;
  }
  if (d < 0 && -d <= static_cast<int64_t>(consumed_)) {
    consumed_ -= static_cast<uint32_t>(-d);
    position_ = target;
    return position_;
  }
  filled_ = consumed_ = 0;
  position_ = target;
  zos::SetFilePointer(handle_, position_, zos::kSeekBegin, nullptr);
  return position_;
}

bool CZemInFileStream::Close() {
  if (!IsOpen()) return true;
  zos::CloseFile(handle_);
  handle_ = zos::kInvalidFile;
  filled_ = consumed_ = 0;
  position_ = size_ = 0;
  path_.Clear();
  error_ = 0;
  return true;
}

void CZemInFileStream::FreeBuffer() {
  // Unread buffered bytes are given back to the file, so the system pointer
  // stands at the position again.
  if (filled_ != consumed_ && IsOpen()) zos::SetFilePointer(handle_, position_, zos::kSeekBegin, nullptr);
  zos::PageFree(buffer_, capacity_);
  // capacity_ stays as it is, so the next read allocates the buffer again.
  buffer_ = nullptr;
  filled_ = consumed_ = 0;
}

// The result owns no memory when path is null, empty or already in the long form, or when
// allocation fails; callers test OwnsMemory.
ZemWideString MakeLongPath(const char16_t* path) {
  ZemWideString longForm;
  if (!path || !*path) return longForm;
  size_t n = ZemWcsLen(path);
  if (n > 3 && path[0] == u'\\' && path[1] == u'\\' && path[2] == u'?') return longForm;
  const char16_t* prefix;
  const char16_t* rest;
  if (path[0] == u'\\' && path[1] == u'\\') {
    prefix = u"\\\\?\\UNC\\";
    // The two leading backslashes are dropped because the prefix replaces them: \\server\share
    // becomes \\?\UNC\server\share.
    rest = path + 2;
  } else {
    prefix = u"\\\\?\\";
    rest = path;
  }
  size_t pn = ZemWcsLen(prefix), rn = ZemWcsLen(rest);
  char16_t* r = longForm.Allocate(pn + rn);
  if (!r) return longForm;
  // Allocate has already written the NUL, so both copies leave theirs out.
  std::memcpy(r, prefix, pn * sizeof(char16_t));
  std::memcpy(r + pn, rest, rn * sizeof(char16_t));
  return longForm;
}

bool IsExistingFile(const char16_t* path) {
  if (!path) return false;
  uint32_t a = zos::GetFileAttributes(path);
  if (a == zos::kInvalidAttributes) {
    // As in Open, only a path that was not found is worth a second look in the long form.
    if (zos::GetLastError() != zos::kErrPathNotFound) return false;
    const ZemWideString longForm = MakeLongPath(path);
    if (!longForm.OwnsMemory()) return false;
    a = zos::GetFileAttributes(longForm.c_str());
    if (a == zos::kInvalidAttributes) return false;
  }
  return (a & zos::kAttrDirectory) == 0;
}

bool IsExistingFileNarrow(const char* path) {
  if (!path) return false;
  uint32_t a = zos::GetFileAttributesNarrow(path);
  return a != zos::kInvalidAttributes && (a & zos::kAttrDirectory) == 0;
}
