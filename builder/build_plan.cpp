// build_plan.cpp - the thread plan of a build
#include "builder/build_plan.h"

#include <algorithm>

ZemThreadPlan ZemPlanThreads(const ZemThreadPlanInput& in) {
  ZemThreadPlan plan;
  uint64_t threads = in.requested ? in.requested : std::max<uint32_t>(in.processors, 1);
  threads = std::min<uint64_t>(threads, kZemMaxThreads);
  if (in.method == kZemMethodXz) plan.entryThreads = static_cast<uint32_t>(threads);
  if (in.addressSpace32 && in.method != kZemMethodStore) {
    const uint64_t fit = in.encoderMemory ? kZemCoderMemoryBudget / in.encoderMemory : 1;
    threads = std::min<uint64_t>(threads, std::max<uint64_t>(fit, 1));
  }
  // No files still gives one thread, which also keeps the divisor below above zero.
  threads = std::max<uint64_t>(std::min<uint64_t>(threads, in.files), 1);
  plan.threads = static_cast<uint32_t>(threads);
  // With 8 threads, 1 GiB of input gives 1 GiB / 16 = 64 MiB; 32 MiB would give 2 MiB, so the
  // minimum applies.
  plan.largeEntry = std::max<uint64_t>(kZemLargeEntryMinimum, in.inputBytes / (2 * threads));
  return plan;
}
