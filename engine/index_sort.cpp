// index_sort.cpp - the one instance of std::sort over indices
#include "engine/index_sort.h"

#include <algorithm>

namespace {

struct Order {
  ZemIndexLess less;
  const void* context;
  bool operator()(uint32_t a, uint32_t b) const { return less(context, a, b); }
};

}  // namespace

// Kept whole: inlined or specialised for each caller's order, the algorithm
// would be copied again.
#if defined(__GNUC__) && !defined(__clang__)
__attribute__((noinline, noclone))
#endif
void ZemSortIndices(uint32_t* first, size_t n, ZemIndexLess less, const void* context) {
  std::sort(first, first + n, Order{less, context});
}
