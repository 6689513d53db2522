// byte_queue_test.cpp - order, wrapping and growth of the output queue
#include "io/byte_queue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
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

TEST(ByteQueue, AppendsAndTakesInAnyOrderMatchAPlainQueue) {
  // Growth with the held bytes wrapped across several 64 KiB pieces, and
  // growth by many steps at once, against std::deque.
  CZemByteQueue q;
  std::deque<uint8_t> model;
  const tvx_test::Bytes data = tvx_test::Pattern(1 << 20, 9);
  uint32_t x = 12345;
  size_t at = 0;
  for (int step = 0; step < 400; ++step) {
    x = x * 1103515245u + 12345u;
    const size_t n = (x >> 8) % (step % 50 == 49 ? 600000 : 90000);
    if ((x >> 4) % 3 != 0) {
      const size_t from = at % (data.size() - n);
      ASSERT_TRUE(q.Append(data.data() + from, n));
      model.insert(model.end(), data.begin() + static_cast<long>(from),
                   data.begin() + static_cast<long>(from + n));
      at += 7919;
    } else {
      const size_t take = std::min(n, q.Held());
      std::vector<uint8_t> out(take);
      q.Take(out.data(), take);
      ASSERT_TRUE(std::equal(out.begin(), out.end(), model.begin())) << "step " << step;
      model.erase(model.begin(), model.begin() + static_cast<long>(take));
    }
    ASSERT_EQ(q.Held(), model.size());
    ASSERT_LT(q.Held(), q.Capacity());
    ASSERT_EQ(q.Capacity() % CZemByteQueue::kStep, 0u);
  }
  std::vector<uint8_t> rest(q.Held());
  q.Take(rest.data(), rest.size());
  EXPECT_TRUE(std::equal(rest.begin(), rest.end(), model.begin()));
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
