// index_sort.h - one sort of index arrays for every caller
//
// Each std::sort with its own comparator is a copy of the whole algorithm
// (about 800 bytes in the self-extractor). The engine's sorts go through this
// one copy instead, with the order as a function and its context.
#pragma once

#include <cstddef>
#include <cstdint>

// True when index a goes before index b.
using ZemIndexLess = bool (*)(const void* context, uint32_t a, uint32_t b);

// Sorts the n indices at first by less (std::sort: equal ones in no set order).
void ZemSortIndices(uint32_t* first, size_t n, ZemIndexLess less, const void* context);

// The same with a lambda or other callable taking two indices.
template <class Less>
void ZemSortIndices(uint32_t* first, size_t n, const Less& less) {
  ZemSortIndices(
      first, n, [](const void* c, uint32_t a, uint32_t b) { return (*static_cast<const Less*>(c))(a, b); },
      &less);
}
