// The memory stream, and through it what CZemInStreamBase builds from
// ReadPartial, Seek and GetSize.
#include "io/mem_in_stream.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Seven bytes, so a read of four leaves three, and a seek relative to the end counts from 7.
const uint8_t kBytes[] = {'a', 'b', 'c', 'd', 'e', 'f', 'g'};

TEST(MemInStream, ExactReadsStopAtTheEndWithoutMovingPastIt) {
  ZemRef<IZemInStream> s(new CZemMemInStream(kBytes, sizeof kBytes));
  uint8_t got[8] = {};
  ASSERT_TRUE(s->Read(got, 4));
  EXPECT_EQ(0, std::memcmp(got, "abcd", 4));
  EXPECT_EQ(4, s->GetPosition());
  EXPECT_FALSE(s->IsEnd());
  EXPECT_FALSE(s->Read(got, 4));  // three bytes left: an exact read of four fails
  // The failed exact read still leaves the stream at its end; a caller who wants the last three
  // bytes has to ask through ReadPartial instead.
  ASSERT_TRUE(s->IsEnd());
  // Set to 9 beforehand, so the 0 below proves that a failing ReadPartial still writes its count.
  uint32_t count = 9;
  EXPECT_FALSE(s->ReadPartial(got, 1, &count));
  EXPECT_EQ(0u, count);
}

TEST(MemInStream, SeekFollowsTheThreeOriginsAndRefusesTargetsBeforeTheStart) {
  ZemRef<IZemInStream> s(new CZemMemInStream(kBytes, sizeof kBytes));
  struct Case {
    int64_t offset;
    uint32_t origin;
    int64_t position;
  };
  // The cases share one stream, and each starts from the position before it: 3 from 2 gives 5, and
  // -1 from the end gives 6. Going -10 from 6, or -8 from the end, would land below zero, so both
  // return the unchanged 6.
  const Case cases[] = {{2, 0, 2}, {3, 1, 5}, {-1, 2, 6}, {-10, 1, 6}, {-8, 2, 6}, {0, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    EXPECT_EQ(c.position, s->Seek(c.offset, c.origin));
    EXPECT_EQ(c.position, s->GetPosition());
  }
  uint8_t got[7] = {};
  uint32_t count = 0;
  ASSERT_TRUE(s->ReadPartial(got, 100, &count));  // up to n: what is there
  EXPECT_EQ(7u, count);
  EXPECT_EQ(7, s->GetSize());
}

TEST(MemInStream, TheBaseAnswersTheOptionalSlotsPlainly) {
  ZemRef<IZemInStream> s(new CZemMemInStream(kBytes, sizeof kBytes));
  void* multi = nullptr;
  EXPECT_NE(kZemOk, s->QueryInterface(IID_IZemMultiInStream, &multi));
  EXPECT_EQ(nullptr, multi);
  EXPECT_FALSE(s->Open(u"x"));
  EXPECT_FALSE(s->IsWritable());
  EXPECT_FALSE(s->Write("x", 1));
  EXPECT_TRUE(s->IsOpen());
  EXPECT_EQ(0u, s->GetErrorCode());
}

}  // namespace
