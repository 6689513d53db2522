// work_plan_test.cpp - the order entries are handed to workers in, and the workers capped by memory
#include "engine/work_plan.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Lists = std::vector<std::vector<uint32_t>>;

// Items of their own groups, with these weights and no decoder memory.
std::vector<ZemPlanItem> Weights(std::vector<uint64_t> weights) {
  std::vector<ZemPlanItem> items;
  // Item i gets group number i, so no two items share a group and a want list can be read directly
  // as entry indexes.
  for (size_t i = 0; i < weights.size(); ++i)
    items.push_back(ZemPlanItem{weights[i], static_cast<uint32_t>(i), 0});
  return items;
}

// want holds item indexes: the outer order is the order in which groups are handed out, each inner
// list is one group. The comparison is exact, so the order inside a group counts too.
struct PlanCase {
  const char* what;
  std::vector<ZemPlanItem> items;
  Lists want;
};

// Groups compete by the sum of their weights. Two items of weight 1 make a group of 2, which comes
// after the groups of 6, 5 and 4; two items of 4 make 8 and go before a single item of 7.
TEST(WorkPlan, HandsOutWholeGroupsLargestFirst) {
  const PlanCase cases[] = {
      {"largest first", Weights({1, 9, 5, 4, 3}), {{1}, {2}, {3}, {4}, {0}}},
      {"equal weights keep the entry order", Weights({2, 2, 2}), {{0}, {1}, {2}}},
      {"no items", {}, {}},
      {"a group's items stay together, in entry order",
       {{1, 0, 0}, {6, 1, 0}, {1, 0, 0}, {5, 2, 0}, {4, 3, 0}},
       {{1}, {3}, {4}, {0, 2}}},
      {"a group weighs what its items weigh together", {{4, 7, 0}, {4, 7, 0}, {7, 8, 0}}, {{0, 1}, {2}}},
      {"weights near the largest value do not wrap",
       {{UINT64_MAX, 0, 0}, {1, 1, 0}, {UINT64_MAX, 0, 0}, {2, 2, 0}},
       {{0, 2}, {3}, {1}}},
  };
  for (const PlanCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ZemPlanGroups(c.items), c.want);
  }
}

struct CapCase {
  const char* what;
  uint32_t requested;
  std::vector<ZemPlanItem> items;
  uint64_t budget;
  uint32_t want;
};

TEST(WorkPlan, CapsWorkersByGroupsAndDecoderMemory) {
  // The 64-bit type matters: 2048 * MiB is 2^31, which a 32-bit int cannot hold.
  constexpr uint64_t MiB = 1 << 20;
  // Six groups of equal weight, four of which need 64 MiB. A budget of 200 MiB holds three of them
  // (192) but not four (256), so the cap is 3; at exactly 256 MiB all four fit, and the two groups
  // without a dictionary bring the count to 6.
  const std::vector<ZemPlanItem> fourOf64 = {{1, 0, 64 * MiB}, {1, 1, 64 * MiB}, {1, 2, 64 * MiB},
                                             {1, 3, 64 * MiB}, {1, 4, 0},        {1, 5, 0}};
  const CapCase cases[] = {
      {"within the budget", 4, fourOf64, 1024 * MiB, 4},
      {"the largest dictionaries must fit side by side", 6, fourOf64, 200 * MiB, 3},
      {"exactly the budget", 6, fourOf64, 256 * MiB, 6},
      {"one worker even when its dictionary alone is over",
       8,
       {{1, 0, 2048 * MiB}, {1, 1, 0}},
       1024 * MiB,
       1},
      {"no more workers than groups", 8, {{1, 0, 0}, {1, 0, 0}, {1, 1, 0}}, 1024 * MiB, 2},
      {"a group counts its largest dictionary once",
       3,
       {{1, 0, 300 * MiB}, {1, 0, 300 * MiB}, {1, 1, 300 * MiB}, {1, 2, 0}},
       700 * MiB,
       3},
      {"nothing to do", 4, {}, 1024 * MiB, 1},
      {"one requested", 1, fourOf64, 1024 * MiB, 1},
      {"dictionaries near the largest value do not wrap",
       3,
       {{1, 0, UINT64_MAX}, {1, 1, UINT64_MAX}, {1, 2, 0}},
       UINT64_MAX - 1,
       1},
  };
  // Two dictionaries of UINT64_MAX would wrap to UINT64_MAX - 1, which is just the budget of the
  // last case, so a wrapped sum would seem to fit and give more than the one worker wanted.
  for (const CapCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ZemCapWorkers(c.requested, c.items, c.budget), c.want);
  }
}

}  // namespace
