// work_plan.cpp - sharing the entries of a run out among workers
#include "engine/work_plan.h"

#include <algorithm>

#include "engine/index_sort.h"

namespace {

// Sums the items per group, then works on group numbers alone: one public function adds up the
// largest decoder memories until the budget is passed, the other sorts the groups by weight and
// deals the item indices back out. No state outlives a call. Sums stop at UINT64_MAX instead of
// wrapping, so a huge total can't pass for a small one.
uint64_t SaturatingAdd(uint64_t a, uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

// The groups' sums, by group number; first is the group's first item, or
// UINT32_MAX for a number no item has.
struct Groups {
  std::vector<uint64_t> weight;
  std::vector<uint64_t> memory;
  std::vector<uint32_t> first;
  std::vector<uint32_t> size;
  uint32_t present = 0;

  explicit Groups(const std::vector<ZemPlanItem>& items) {
    uint32_t n = 0;
    for (const ZemPlanItem& item : items) n = std::max(n, item.group + 1);
    weight.assign(n, 0);
    memory.assign(n, 0);
    first.assign(n, UINT32_MAX);
    size.assign(n, 0);
    for (uint32_t i = 0; i < items.size(); ++i) {
      const uint32_t g = items[i].group;
      if (first[g] == UINT32_MAX) {
        first[g] = i;
        ++present;
      }
      weight[g] = SaturatingAdd(weight[g], items[i].weight);
      // The maximum, not the sum: one worker takes a group's items one after another.
      memory[g] = std::max(memory[g], items[i].decoderMemory);
      ++size[g];
    }
  }
};

}  // namespace

uint32_t ZemCapWorkers(uint32_t requested, const std::vector<ZemPlanItem>& items, uint64_t budget) {
  const Groups groups(items);
  const uint32_t n = std::min(requested, groups.present);
  // Covers no items and a request of 0; below here n is at least 2, so top[n - 1] exists.
  if (n <= 1) return 1;
  // The n largest dictionaries, largest first.
  std::vector<uint64_t> top(n, 0);
  for (uint32_t g = 0; g < groups.first.size(); ++g) {
    uint64_t m = groups.memory[g];
    if (groups.first[g] == UINT32_MAX || m <= top[n - 1]) continue;
    // Each swap carries the smaller value on: 6 put into 8, 5, 2 gives 8, 6, 5 and the 2 drops
    // out.
    for (uint32_t k = 0; k < n; ++k)
      if (m > top[k]) std::swap(m, top[k]);
  }
  uint64_t sum = 0;
  for (uint32_t k = 0; k < n; ++k) {
    sum = SaturatingAdd(sum, top[k]);
    // The k decoders before this one fit: 8 and 6 against a budget of 10 give 1.
    if (sum > budget) return k == 0 ? 1 : k;
  }
  return n;
}

std::vector<std::vector<uint32_t>> ZemPlanGroups(const std::vector<ZemPlanItem>& items) {
  const Groups groups(items);
  std::vector<uint32_t> order;
  order.reserve(groups.present);
  for (uint32_t g = 0; g < groups.first.size(); ++g)
    if (groups.first[g] != UINT32_MAX) order.push_back(g);
  // Heaviest first; equal weights keep the archive's order.
  ZemSortIndices(order.data(), order.size(), [&groups](uint32_t a, uint32_t b) {
    if (groups.weight[a] != groups.weight[b]) return groups.weight[a] > groups.weight[b];
    // No two groups share a first item, so the order is fully determined.
    return groups.first[a] < groups.first[b];
  });
  std::vector<uint32_t> slot(groups.first.size(), 0);
  std::vector<std::vector<uint32_t>> out(order.size());
  for (uint32_t k = 0; k < order.size(); ++k) {
    slot[order[k]] = k;
    out[k].reserve(groups.size[order[k]]);
  }
  // Going up through i keeps each group's items in order.
  for (uint32_t i = 0; i < items.size(); ++i) out[slot[items[i].group]].push_back(i);
  return out;
}
