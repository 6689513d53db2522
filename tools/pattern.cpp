// pattern.cpp - matching shell-style patterns
#include "tools/pattern.h"

#include <cstddef>

namespace {

// UTF-16 to code points, so that '?' takes one character, not half of one.
std::u32string CodePoints(const std::u16string& s) {
  std::u32string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    const char32_t c = s[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      out.push_back(0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00));
      ++i;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// Matches the set starting at p[at] == '[' against c. Gives the index behind
// the set in *next, or false in *isSet when the set has no closing ']'.
bool MatchSet(const std::u32string& p, size_t at, char32_t c, size_t* next, bool* isSet) {
  size_t i = at + 1;
  bool negate = false;
  if (i < p.size() && (p[i] == U'!' || p[i] == U'^')) {
    negate = true;
    ++i;
  }
  bool matched = false;
  bool first = true;
  while (i < p.size() && (p[i] != U']' || first)) {
    first = false;
    char32_t lo = p[i];
    if (lo == U'\\' && i + 1 < p.size()) lo = p[++i];
    char32_t hi = lo;
    if (i + 2 < p.size() && p[i + 1] == U'-' && p[i + 2] != U']') {
      hi = p[i + 2];
      if (hi == U'\\' && i + 3 < p.size()) {
        hi = p[i + 3];
        ++i;
      }
      i += 2;
    }
    if (lo <= c && c <= hi) matched = true;
    ++i;
  }
  if (i >= p.size()) {
    *isSet = false;
    return false;
  }
  *isSet = true;
  *next = i + 1;
  return matched != negate;
}

}  // namespace

bool MatchShellPattern(const std::u16string& pattern, const std::u16string& name) {
  const std::u32string p = CodePoints(pattern);
  const std::u32string n = CodePoints(name);
  // Iterative matching with one backtrack point: the last '*' seen and the
  // name position it has consumed up to. Linear in practice, never recursive.
  size_t pi = 0, ni = 0;
  size_t starP = std::u32string::npos, starN = 0;
  while (ni < n.size()) {
    bool step = false;
    size_t nextP = pi + 1;
    if (pi < p.size()) {
      const char32_t c = p[pi];
      if (c == U'*') {
        starP = pi++;
        starN = ni;
        continue;
      }
      if (c == U'?') {
        step = true;
      } else if (c == U'[') {
        bool isSet = false;
        const bool m = MatchSet(p, pi, n[ni], &nextP, &isSet);
        step = isSet ? m : n[ni] == U'[';
        if (!isSet) nextP = pi + 1;
      } else if (c == U'\\' && pi + 1 < p.size()) {
        step = n[ni] == p[pi + 1];
        nextP = pi + 2;
      } else {
        step = n[ni] == c;
      }
    }
    if (step) {
      pi = nextP;
      ++ni;
    } else if (starP != std::u32string::npos) {
      pi = starP + 1;
      ni = ++starN;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi] == U'*') ++pi;
  return pi == p.size();
}
