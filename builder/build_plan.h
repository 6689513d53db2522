// build_plan.h - how many compressing threads a build runs, and which entries go first
//
// A pure function of the build's figures, so its decisions are tested in a
// table without starting a thread or reading a file.
#pragma once

#include <cstdint>

#include "engine/zip_format.h"
#include "platform/limits.h"

struct ZemThreadPlanInput {
  uint32_t requested = 0;            // --threads; 0: one per processor
  uint32_t processors = 1;           // the system's count
  bool addressSpace32 = false;       // a 32-bit process: its encoders share 2 GiB of address space
  uint16_t method = kZemMethodLzma;  // Store, Deflate, LZMA or XZ
  uint64_t encoderMemory = 0;        // what one encoder of the method and level needs at most
  uint64_t files = 0;                // file entries
  uint64_t inputBytes = 0;           // their bytes together
};

struct ZemThreadPlan {
  uint32_t threads = 1;  // compressing threads, 1 at least
  // Files of at least this size are compressed first, largest first: one of
  // them may take longer than all the others together, and started late it
  // would keep the writer waiting at the end.
  uint64_t largeEntry = 0;
  // XZ: the threads one large entry's encoder may use (its blocks are
  // compressed side by side); 1 for the other methods. Not limited by the
  // number of files: one large file is the case it is for.
  uint32_t entryThreads = 1;
};

// A large entry is a share of the input above what two entries per thread
// would come to, and this much at least.
constexpr uint64_t kZemLargeEntryMinimum = 4ull << 20;

// Threads: the count asked for (or one per processor), at most
// kZemMaxThreads, in a 32-bit process no more encoders than fit in
// kZemCoderMemoryBudget (stored builds need none), and no more than there
// are files. Entry threads: for XZ the count asked for (or one per
// processor), at most kZemMaxThreads (platform/limits.h).
ZemThreadPlan ZemPlanThreads(const ZemThreadPlanInput& in);
