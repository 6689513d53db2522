// byte_queue_test.cpp - order, wrapping and growth of the output queue
#include "io/byte_queue.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/support/test_util.h"

namespace {

TEST(ByteQueue, StartsWithOneStepAndKeepsOrderAcrossTheWrap) {
  CZemByteQueue q;
  ASSERT_TRUE(q.HasMemory());
  EXPECT_EQ(q.Capacity(), CZemByteQueue::kStep);
  const tvx_test::Bytes data = tvx_test::Pattern(200000, 3);
  // Fill and drain in odd amounts so that head and tail wrap many times
  // without the queue ever growing.
  size_t in = 0, out = 0;
  std::vector<uint8_t> got(data.size());
  while (out < data.size()) {
    const size_t n = std::min<size_t>(40000 - q.Held() % 7, data.size() - in);
    if (n > 0 && q.Held() + n < q.Capacity()) {
      ASSERT_TRUE(q.Append(data.data() + in, n));
      in += n;
    }
    const size_t take = std::min<size_t>(q.Held(), 30011);
    q.Take(got.data() + out, take);
    out += take;
  }
  EXPECT_EQ(q.Capacity(), CZemByteQueue::kStep);
  EXPECT_EQ(got, data);
}

TEST(ByteQueue, GrowsInStepsAndNeverFillsUp) {
  CZemByteQueue q;
  const tvx_test::Bytes data = tvx_test::Pattern(400000, 5);
  // Take some first so that the held bytes wrap when the queue grows.
  ASSERT_TRUE(q.Append(data.data(), 50000));
  std::vector<uint8_t> got(data.size());
  q.Take(got.data(), 40000);
  ASSERT_TRUE(q.Append(data.data() + 50000, 40000));  // wraps
  EXPECT_EQ(q.Capacity(), CZemByteQueue::kStep);
  // 10,000 + 40,000 held; 15,536 more would leave no free byte: one step more.
  ASSERT_TRUE(q.Append(data.data() + 90000, 15536));
  EXPECT_EQ(q.Capacity(), 2 * CZemByteQueue::kStep);
  // A large append grows by enough whole steps at once.
  ASSERT_TRUE(q.Append(data.data() + 105536, 294464));
  EXPECT_EQ(q.Held(), 360000u);
  EXPECT_EQ(q.Capacity(), 6 * CZemByteQueue::kStep);
  EXPECT_GT(q.Capacity(), q.Held());
  q.Take(got.data() + 40000, q.Held());
  EXPECT_EQ(got, data);
}

TEST(ByteQueue, TakeOutsideTheHeldBytesDoesNothing) {
  CZemByteQueue q;
  ASSERT_TRUE(q.Append("abc", 3));
  ASSERT_TRUE(q.Append("", 0));
  char out[8] = {0};
  q.Take(out, 4);
  q.Take(out, 0);
  EXPECT_EQ(q.Held(), 3u);
  q.Take(out, 3);
  EXPECT_STREQ(out, "abc");
}

}  // namespace
