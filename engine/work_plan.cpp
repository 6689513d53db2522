// work_plan.cpp - sharing the entries of a run out among workers
#include "engine/work_plan.h"

#include <algorithm>
#include <functional>
#include <unordered_map>

namespace {

struct Group {
  uint32_t id;
  uint64_t weight = 0;
  uint64_t memory = 0;
  std::vector<uint32_t> items;
};

uint64_t SaturatingAdd(uint64_t a, uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

// The groups in the order their first item comes.
std::vector<Group> GroupsOf(const std::vector<ZemPlanItem>& items) {
  std::vector<Group> groups;
  std::unordered_map<uint32_t, size_t> where;
  for (size_t i = 0; i < items.size(); ++i) {
    auto found = where.emplace(items[i].group, groups.size());
    if (found.second) {
      groups.push_back(Group{});
      groups.back().id = items[i].group;
    }
    Group& g = groups[found.first->second];
    g.weight = SaturatingAdd(g.weight, items[i].weight);
    g.memory = std::max(g.memory, items[i].decoderMemory);
    g.items.push_back(static_cast<uint32_t>(i));
  }
  return groups;
}

}  // namespace

uint32_t ZemCapWorkers(uint32_t requested, const std::vector<ZemPlanItem>& items, uint64_t budget) {
  std::vector<Group> groups = GroupsOf(items);
  uint32_t n = requested;
  if (n > groups.size()) n = static_cast<uint32_t>(groups.size());
  if (n <= 1) return 1;
  std::vector<uint64_t> memory;
  memory.reserve(groups.size());
  for (const Group& g : groups) memory.push_back(g.memory);
  std::sort(memory.begin(), memory.end(), std::greater<uint64_t>());
  uint64_t sum = 0;
  for (uint32_t k = 0; k < n; ++k) {
    sum = SaturatingAdd(sum, memory[k]);
    if (sum > budget) return k == 0 ? 1 : k;
  }
  return n;
}

std::vector<std::vector<uint32_t>> ZemPlanGroups(const std::vector<ZemPlanItem>& items) {
  std::vector<Group> groups = GroupsOf(items);
  // Heaviest first; equal weights keep the archive's order.
  std::stable_sort(groups.begin(), groups.end(),
                   [](const Group& a, const Group& b) { return a.weight > b.weight; });
  std::vector<std::vector<uint32_t>> order;
  order.reserve(groups.size());
  for (Group& g : groups) order.push_back(std::move(g.items));
  return order;
}
