// work_plan.h - how the entries of one run are shared out among workers
//
// Pure functions over sizes: they decide nothing about files. The run over
// workers (engine/extract_run.h) describes each file entry as an item, caps
// the number of workers by the decoders' memory and hands the items out in
// groups, the largest first, each to the next free worker.
#pragma once

#include <cstdint>
#include <vector>

// One file entry of the run.
struct ZemPlanItem {
  // The work it stands for (bytes read and written, plus a fixed part for
  // creating and closing its file); larger items are handed out first.
  uint64_t weight;
  // Items of one group go to the same worker, in item order: entries that
  // write the same output file must not race each other.
  uint32_t group;  // a small number: the plan holds arrays up to the largest
  // The memory its decoder takes (the LZMA or XZ dictionary, 0 for Store).
  uint64_t decoderMemory;
};

// The number of workers to start: at most requested and at most the number
// of groups, and no more than fit the budget when each of them decodes one
// of the items with the largest decoders at the same time. At least 1 (one
// worker may always take what a single thread would).
uint32_t ZemCapWorkers(uint32_t requested, const std::vector<ZemPlanItem>& items, uint64_t budget);

// The groups of the items in the order workers are to take them: the group
// of the largest total weight first (equal weights: the group whose first
// item comes first), each group's items in item order. Gives the item
// positions (indices into items). Workers that take the next group whenever
// they are free end close together: the largest pieces go first, the small
// ones fill the gaps.
std::vector<std::vector<uint32_t>> ZemPlanGroups(const std::vector<ZemPlanItem>& items);
