// buf_out_file_stream_test.cpp - the queue, the writer thread and its failures
#include "io/buf_out_file_stream.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "tests/io/output_test_support.h"
#include "tests/support/test_util.h"

namespace {

using tvx_output_test::FileMatchesSource;
using tvx_output_test::SourceAt;
using tvx_test::TempDir;
using tvx_test::Wide;
namespace fs = std::filesystem;

class BufferedOutputStream : public ::testing::Test {
 protected:
  ~BufferedOutputStream() override {
    zos::testing::HoldWrites(false);
    zos::testing::ClearWriteFailure();
    zos::testing::FailPageAllocs(false);
    zos::testing::FailThreadStarts(false);
  }
  bool Open(const char* name) {
    uint32_t code = 0;
    return stream_->Open(Wide(dir_ / name).c_str(), &code, nullptr, 0);
  }
  // Writes the long test stream from offset `at` in pieces of the given sizes,
  // in turn, up to `end`; stops at the first refused write. Gives the offset
  // reached.
  uint64_t WriteSource(uint64_t at, uint64_t end, std::initializer_list<uint32_t> sizes) {
    for (;;) {
      for (uint32_t size : sizes) {
        if (at >= end) return at;
        const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(size, end - at));
        if (!stream_->Write(SourceAt(at), n)) return at;
        at += n;
      }
    }
  }

  TempDir dir_;
  ZemStreamOptions options_;
  ZemRef<IZemOutStream> stream_{new CZemBufOutFileStream(&options_)};
};

TEST_F(BufferedOutputStream, HundredMegabytesArriveByteExact) {
  ASSERT_TRUE(Open("big.bin"));
  const uint64_t total = 100000000;
  // Odd sizes, whole chunks, more than a chunk, and exactly the queue limit
  // (still queued).
  const uint64_t done = WriteSource(0, total, {1, 7, 4093, 32768, 65536, 100003, 1u << 20, 3, 4194304});
  ASSERT_EQ(done, total);
  EXPECT_EQ(stream_->GetPosition(), static_cast<int64_t>(total));
  EXPECT_TRUE(stream_->Close(false));
  EXPECT_TRUE(FileMatchesSource(dir_ / "big.bin", total));
}

TEST_F(BufferedOutputStream, WriteWaitsAtTheQueueLimitUntilTheDiskGoesOn) {
  ASSERT_TRUE(Open("slow.bin"));
  const uint64_t total = 5u << 20;
  const uint32_t piece = 65536;
  zos::testing::HoldWrites(true);
  std::atomic<uint64_t> accepted{0};
  std::thread producer([&] {
    for (uint64_t at = 0; at < total; at += piece) {
      if (!stream_->Write(SourceAt(at), piece)) return;
      accepted.store(at + piece);
    }
  });
  // The writer stalls in its first write with one chunk; the queue fills up.
  const uint64_t nearlyFull = CZemBufOutFileStream::kQueueLimit - piece;
  for (int i = 0; i < 1000 && accepted.load() < nearlyFull; ++i) zos::Sleep(10);
  zos::Sleep(100);
  const uint64_t stuck = accepted.load();
  zos::testing::HoldWrites(false);
  producer.join();
  EXPECT_GE(stuck, nearlyFull);
  EXPECT_LE(stuck, CZemBufOutFileStream::kQueueLimit + CZemBufOutFileStream::kChunk)
      << "Write waits once the queue holds 4 MiB";
  EXPECT_EQ(accepted.load(), total) << "and goes on as the writer catches up";
  EXPECT_TRUE(stream_->Close(false));
  EXPECT_TRUE(FileMatchesSource(dir_ / "slow.bin", total));
}

TEST_F(BufferedOutputStream, WriterFailureIsReportedAndNothingBeforeItIsLost) {
  ASSERT_TRUE(Open("full.bin"));
  stream_->SetFileTimes(1500000000, nullptr);
  const uint64_t budget = 3000017;  // not on a chunk boundary
  zos::testing::FailWritesAfter(budget, zos::kErrDiskFull);
  const uint64_t accepted = WriteSource(0, 20000000, {65536, 1000, 77777});
  EXPECT_LT(accepted, 20000000u) << "a Write refused the data once the writer had failed";
  // The refused Write may have had its bytes queued and partly written.
  EXPECT_GE(accepted + 77777, budget);
  EXPECT_EQ(stream_->GetPosition(), static_cast<int64_t>(accepted)) << "refused bytes are not counted";
  EXPECT_FALSE(stream_->Write("x", 1)) << "every later write is refused";
  EXPECT_FALSE(stream_->Flush());
  EXPECT_EQ(stream_->GetErrorCode(), zos::kErrDiskFull);
  EXPECT_FALSE(stream_->Close(false));
  EXPECT_EQ(stream_->GetErrorCode(), zos::kErrDiskFull) << "readable after Close";
  zos::testing::ClearWriteFailure();
  EXPECT_TRUE(FileMatchesSource(dir_ / "full.bin", budget));
  EXPECT_GT(tvx_output_test::LastWriteUnix(dir_ / "full.bin"), 1500000000 + 1000000)
      << "a failed file gets no times";
  // The next Open starts clean.
  ASSERT_TRUE(Open("next.bin"));
  EXPECT_EQ(stream_->GetErrorCode(), 0u);
  EXPECT_TRUE(stream_->Write("ok", 2));
  EXPECT_TRUE(stream_->Close(false));
}

TEST_F(BufferedOutputStream, FlushReportsAFailureMetWhileItWaits) {
  ASSERT_TRUE(Open("flush.bin"));
  // Less than a chunk: the writer leaves it queued until Flush asks for it.
  ASSERT_EQ(WriteSource(0, 20000, {20000}), 20000u);
  zos::testing::FailWritesAfter(10000, zos::kErrDiskFull);
  EXPECT_FALSE(stream_->Flush());
  EXPECT_EQ(stream_->GetErrorCode(), zos::kErrDiskFull);
  EXPECT_FALSE(stream_->Close(false));
  zos::testing::ClearWriteFailure();
  EXPECT_TRUE(FileMatchesSource(dir_ / "flush.bin", 10000));
}

TEST_F(BufferedOutputStream, FlushWritesEverythingQueued) {
  ASSERT_TRUE(Open("flushed.bin"));
  ASSERT_EQ(WriteSource(0, 100000, {30000}), 100000u);
  EXPECT_TRUE(stream_->Flush());
  EXPECT_TRUE(FileMatchesSource(dir_ / "flushed.bin", 100000)) << "on disk before Close";
  EXPECT_TRUE(stream_->Close(false));
}

TEST_F(BufferedOutputStream, CancelWithDeleteRemovesThePartialFile) {
  ASSERT_TRUE(Open("cancelled.bin"));
  ASSERT_EQ(WriteSource(0, 20000000, {1u << 20}), 20000000u);
  EXPECT_TRUE(stream_->Close(true));
  EXPECT_FALSE(fs::exists(dir_ / "cancelled.bin"));
  // Also when the writer had failed.
  ASSERT_TRUE(Open("failed.bin"));
  zos::testing::FailWritesAfter(100000, zos::kErrDiskFull);
  WriteSource(0, 5000000, {65536});
  EXPECT_FALSE(stream_->Close(true));
  EXPECT_FALSE(fs::exists(dir_ / "failed.bin"));
}

TEST_F(BufferedOutputStream, CloseAndOpenAgainLeaveNoThreadBehind) {
  const uint32_t before = zos::testing::LiveThreadCount();
  for (int i = 0; i < 20; ++i) {
    const std::string name = "file" + std::to_string(i);
    ASSERT_TRUE(Open(name.c_str()));
    EXPECT_EQ(zos::testing::LiveThreadCount(), before + 1);
    ASSERT_EQ(WriteSource(0, 100000 + i, {4096}), 100000u + i);
    EXPECT_TRUE(stream_->Close(false));
    EXPECT_EQ(zos::testing::LiveThreadCount(), before);
    EXPECT_TRUE(FileMatchesSource(dir_ / name, 100000 + i));
  }
  // Open on an open stream ends the old writer first.
  ASSERT_TRUE(Open("a"));
  ASSERT_TRUE(Open("b"));
  EXPECT_EQ(zos::testing::LiveThreadCount(), before + 1);
  // Releasing an open stream closes it and ends its writer.
  stream_.Reset();
  EXPECT_EQ(zos::testing::LiveThreadCount(), before);
}

TEST_F(BufferedOutputStream, ALargeSingleWriteDrainsTheQueueThenBypassesIt) {
  ASSERT_TRUE(Open("bypass.bin"));
  const uint64_t before = zos::GetCallCounters().writes;
  ASSERT_EQ(WriteSource(0, 1u << 20, {4096}), 1u << 20);
  ASSERT_TRUE(stream_->Write(SourceAt(1u << 20), 8388608));
  EXPECT_EQ(stream_->GetPosition(), (1 << 20) + 8388608);
  ASSERT_TRUE(stream_->Write(SourceAt((1u << 20) + 8388608), 100));
  EXPECT_TRUE(stream_->Close(false));
  // 1 MiB in 32 whole chunks, the 8 MiB in one write, the last 100 bytes.
  EXPECT_EQ(zos::GetCallCounters().writes - before, 34u);
  EXPECT_TRUE(FileMatchesSource(dir_ / "bypass.bin", (1u << 20) + 8388608 + 100));
}

TEST_F(BufferedOutputStream, AFailedBypassingWriteFailsTheClose) {
  ASSERT_TRUE(Open("bypass-full.bin"));
  zos::testing::FailWritesAfter(5000000, zos::kErrDiskFull);
  EXPECT_FALSE(stream_->Write(SourceAt(0), 8388608));
  EXPECT_EQ(stream_->GetPosition(), 0);
  EXPECT_EQ(stream_->GetErrorCode(), zos::kErrDiskFull);
  EXPECT_FALSE(stream_->Close(false));
}

TEST_F(BufferedOutputStream, WritesOutsideAnOpenFileAreRefused) {
  EXPECT_FALSE(stream_->Write("x", 1));
  EXPECT_EQ(stream_->GetPosition(), -1);
  EXPECT_TRUE(stream_->Flush());
  ASSERT_TRUE(Open("f"));
  EXPECT_TRUE(stream_->Close(false));
  EXPECT_FALSE(stream_->WriteByte('x'));
}

TEST_F(BufferedOutputStream, OpenFailsWithoutMemoryOrThreadAndLeavesNoFile) {
  // No queue block at construction, and none at Open.
  zos::testing::FailPageAllocs(true);
  ZemRef<IZemOutStream> starved(new CZemBufOutFileStream(&options_));
  uint32_t code = 0;
  EXPECT_FALSE(starved->Open(Wide(dir_ / "a.bin").c_str(), &code, nullptr, 0));
  EXPECT_EQ(code, zos::kErrNotEnoughMemory);
  EXPECT_FALSE(starved->Write("x", 1));
  // The memory is back: the same stream opens.
  zos::testing::FailPageAllocs(false);
  ASSERT_TRUE(starved->Open(Wide(dir_ / "a.bin").c_str(), &code, nullptr, 0));
  EXPECT_TRUE(starved->Close(false));
  // No chunk buffer for the writer (the queue has its block).
  ZemRef<IZemOutStream> noChunk(new CZemBufOutFileStream(&options_));
  code = 0;
  zos::testing::FailPageAllocs(true);
  EXPECT_FALSE(noChunk->Open(Wide(dir_ / "b.bin").c_str(), &code, nullptr, 0));
  EXPECT_EQ(code, zos::kErrNotEnoughMemory);
  zos::testing::FailPageAllocs(false);
  // No thread: the file just created is removed again.
  zos::testing::FailThreadStarts(true);
  EXPECT_FALSE(Open("c.bin"));
  EXPECT_FALSE(stream_->Write("x", 1));
  zos::testing::FailThreadStarts(false);
  EXPECT_FALSE(fs::exists(dir_ / "b.bin"));
  EXPECT_FALSE(fs::exists(dir_ / "c.bin"));
}

}  // namespace
