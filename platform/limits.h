// limits.h - the limits every program on this system shares, named once
//
// The threads a run of workers may start (extraction in tvsfx and in the
// self-extractor, compression in tvsfx make), the memory their coders may
// take together, and the one parser of a thread count as the command lines
// and the self-extractor's switch take it.
#pragma once

#include <cstddef>
#include <cstdint>

// The most threads one run starts: more gain nothing on the machines this
// runs on, and a 32-bit process keeps its address space for buffers.
constexpr uint32_t kZemMaxThreads = 64;

// The memory the coders (LZMA and XZ dictionaries) of all of a run's
// threads may take together, and the most one decoder may ask for: what a
// 32-bit process can give beside its buffers, and modest on any machine.
constexpr uint64_t kZemCoderMemoryBudget = 1ull << 30;

// A thread count written as decimal digits (leading zeros allowed, at most
// four digits): 1 to kZemMaxThreads, or 0 for anything else.
inline uint32_t ZemParseThreadCount(const char16_t* text, size_t length) {
  if (length == 0 || length > 4) return 0;
  uint32_t n = 0;
  for (size_t i = 0; i < length; ++i) {
    if (text[i] < u'0' || text[i] > u'9') return 0;
    n = n * 10 + static_cast<uint32_t>(text[i] - u'0');
  }
  return n >= 1 && n <= kZemMaxThreads ? n : 0;
}
