// archive_comment.h - the archive comment as stored and as decoded text
#pragma once

#include "io/convert.h"

// The archive comment: the bytes as stored (up to the first zero byte) and
// their decoded wide text.
class ZemArchiveComment {
 public:
  // Takes the stored bytes (zero-terminated). An empty comment is no comment.
  void Store(ZemOwnedBytes bytes);
  // Decodes the stored bytes again: after a UTF-8 byte-order mark as UTF-8
  // (the bytes are then released), otherwise with codePage. Code page -1 or no
  // stored bytes: nothing happens. A failed decoding leaves the text null.
  void Decode(uint32_t codePage);
  void Clear();
  const char16_t* Text() const { return text_.OrNull(); }
  const char* Raw() const { return raw_.get(); }

 private:
  ZemOwnedBytes raw_;
  ZemWideString text_;
};
