// build_plan_test.cpp - the thread plan of a build over its figures
#include "builder/build_plan.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

constexpr uint64_t kMiB = 1ull << 20;

TEST(BuildPlan, ThreadsAndLargeEntries) {
  struct Case {
    uint32_t requested, processors;
    bool bits32;
    uint16_t method;
    uint64_t encoderMemory, files, inputBytes;
    uint32_t threads;
    uint64_t largeEntry;
  };
  const Case cases[] = {
      // One per processor unless asked; never more than the files.
      {0, 8, false, 14, 100 * kMiB, 100, 100 * kMiB, 8, 6553600},
      {3, 8, false, 14, 100 * kMiB, 100, 100 * kMiB, 3, 17476266},
      {0, 8, false, 14, 100 * kMiB, 2, 100 * kMiB, 2, 25 * kMiB},
      {0, 0, false, 14, 100 * kMiB, 5, 0, 1, 4 * kMiB},
      // No files (folders only): one thread all the same.
      {0, 8, false, 14, 100 * kMiB, 0, 0, 1, 4 * kMiB},
      // At most 64, whatever is asked for.
      {1024, 128, false, 0, 0, 10000, 0, 64, 4 * kMiB},
      // A 32-bit process fits the encoders into 1 GiB; storing needs none.
      {0, 16, true, 14, 400 * kMiB, 100, 0, 2, 4 * kMiB},
      {0, 16, true, 95, 700 * kMiB, 100, 0, 1, 4 * kMiB},
      {0, 16, true, 0, 700 * kMiB, 100, 0, 16, 4 * kMiB},
      {0, 16, false, 14, 700 * kMiB, 100, 0, 16, 4 * kMiB},
      // An encoder whose size is not known: one.
      {0, 16, true, 14, 0, 100, 0, 1, 4 * kMiB},
      // Large: a share above two entries per thread, 4 MiB at least.
      {4, 4, false, 14, kMiB, 1000, 800 * kMiB, 4, 100 * kMiB},
      {4, 4, false, 14, kMiB, 1000, 8 * kMiB, 4, 4 * kMiB},
  };
  for (const Case& c : cases) {
    ZemThreadPlanInput in;
    in.requested = c.requested;
    in.processors = c.processors;
    in.addressSpace32 = c.bits32;
    in.method = c.method;
    in.encoderMemory = c.encoderMemory;
    in.files = c.files;
    in.inputBytes = c.inputBytes;
    const ZemThreadPlan plan = ZemPlanThreads(in);
    SCOPED_TRACE(testing::Message() << "requested " << c.requested << ", processors " << c.processors
                                    << ", 32-bit " << c.bits32 << ", method " << c.method << ", files "
                                    << c.files);
    EXPECT_EQ(plan.threads, c.threads);
    EXPECT_EQ(plan.largeEntry, c.largeEntry);
    // A large XZ entry gets the threads asked for, whatever the file count.
    EXPECT_EQ(
        plan.entryThreads,
        c.method == 95 ? std::min<uint32_t>(c.requested ? c.requested : std::max(c.processors, 1u), 64) : 1u);
  }
  ZemThreadPlanInput one;
  one.processors = 16;
  one.method = 95;
  one.files = 1;
  one.inputBytes = 110 << 20;
  const ZemThreadPlan plan = ZemPlanThreads(one);
  EXPECT_EQ(plan.threads, 1u);
  EXPECT_EQ(plan.entryThreads, 16u);
}

}  // namespace
