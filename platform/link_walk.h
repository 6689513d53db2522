// link_walk.h - the walk down a path below a base folder that stops at the
// first link, shared by the two OS layers (each knows its own links)
#pragma once

#include <cstddef>
#include <memory>
#include <new>

#include "platform/os.h"

namespace zos {
namespace detail {

enum NameKindValue { kNameMissing, kNameLink, kNameOther };

// FindLinkBelow (platform/os.h) with the layer's own test of one name:
// components of rest are appended to base one at a time; a missing one ends
// the walk (nothing below it can be a link yet).
template <class NameKindOf>
size_t WalkToFirstLink(const char16_t* base, const char16_t* rest, bool includingLast, NameKindOf kindOf) {
  if (!base || !rest) return 0;
  // One buffer for the longest path looked at, taken without throwing: no
  // memory for it is kLinkWalkNoMemory, never "no link".
  size_t baseLength = 0, restLength = 0;
  while (base[baseLength]) ++baseLength;
  while (rest[restLength]) ++restLength;
  std::unique_ptr<char16_t[]> buffer(new (std::nothrow) char16_t[baseLength + restLength + 2]);
  if (!buffer) return kLinkWalkNoMemory;
  char16_t* const path = buffer.get();
  for (size_t k = 0; k < baseLength; ++k) path[k] = base[k];
  size_t length = baseLength;
  size_t i = 0;
  for (;;) {
    while (rest[i] == u'\\' || rest[i] == u'/') ++i;
    if (!rest[i]) return 0;
    size_t end = i;
    while (rest[end] && rest[end] != u'\\' && rest[end] != u'/') ++end;
    size_t next = end;
    while (rest[next] == u'\\' || rest[next] == u'/') ++next;
    if (!rest[next] && !includingLast) return 0;
    if (length > 0 && path[length - 1] != u'\\' && path[length - 1] != u'/') path[length++] = u'\\';
    for (size_t k = i; k < end; ++k) path[length++] = rest[k];
    path[length] = 0;
    switch (kindOf(static_cast<const char16_t*>(path))) {
      case kNameMissing:
        return 0;
      case kNameLink:
        return end;
      default:
        break;
    }
    i = end;
  }
}

}  // namespace detail
}  // namespace zos
