// link_walk.h - the walk down a path below a base folder that stops at the
// first link, shared by the two OS layers (each knows its own links)
#pragma once

#include <cstddef>
#include <string>

namespace zos {
namespace detail {

enum NameKindValue { kNameMissing, kNameLink, kNameOther };

// FindLinkBelow (platform/os.h) with the layer's own test of one name:
// components of rest are appended to base one at a time; a missing one ends
// the walk (nothing below it can be a link yet).
template <class NameKindOf>
size_t WalkToFirstLink(const char16_t* base, const char16_t* rest, bool includingLast, NameKindOf kindOf) {
  if (!base || !rest) return 0;
  std::u16string path(base);
  size_t i = 0;
  for (;;) {
    while (rest[i] == u'\\' || rest[i] == u'/') ++i;
    if (!rest[i]) return 0;
    size_t end = i;
    while (rest[end] && rest[end] != u'\\' && rest[end] != u'/') ++end;
    size_t next = end;
    while (rest[next] == u'\\' || rest[next] == u'/') ++next;
    if (!rest[next] && !includingLast) return 0;
    if (!path.empty() && path.back() != u'\\' && path.back() != u'/') path.push_back(u'\\');
    path.append(rest + i, end - i);
    switch (kindOf(path.c_str())) {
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
