// multi_in_stream_test.cpp - the joined stream: sizes, offsets, reads and seeks across volumes
#include "io/multi_in_stream.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "io/in_file_stream.h"
#include "tests/io/volume_test_util.h"
#include "tests/support/test_util.h"

namespace {

using tvx_test::Bytes;
using tvx_test::TempDir;
using tvx_test::Wide;
using tvx_vol::Join;
using tvx_vol::ReadRest;
using tvx_vol::Slice;

// Writes the volumes `base`.001, .002, ... with the given contents and
// attaches the first one to `multi` with the numbered scheme.
class VolumeSet {
 public:
  // Both streams are given the address of options_, which is declared before them and therefore
  // exists by the time multi_ is built. The contents are copied into parts_, so Joined works from
  // memory and not from the files.
  VolumeSet(const std::vector<Bytes>& parts, const std::string& base = "X")
      : parts_(parts), multi_(new CZemMultiInFileStream(&options_)) {
    // This is the reference the fixture itself owns, as is the one taken on first_ below; the
    // destructor gives both back. AttachVolumes adds references of its own, which the joined
    // stream has to return.
    multi_->AddRef();
    // Volume numbers start at 1 while the index starts at 0, so parts[0] becomes X.001.
    for (size_t i = 0; i < parts.size(); ++i) tvx_test::WriteFile(dir_ / Name(base, i + 1), parts[i]);
    first_ = new CZemInFileStream(&options_);
    first_->AddRef();
    EXPECT_TRUE(first_->Open(Wide(dir_ / Name(base, 1)).c_str()));
  }
  ~VolumeSet() {
    first_->Release();
    multi_->Release();
  }
  static std::string Name(const std::string& base, size_t n) {
    // Pads to three digits: 2 becomes "002" and 12 becomes "012". The number must not exceed 999,
    // because 3 - num.size() is unsigned and would wrap at four digits.
    std::string num = std::to_string(n);
    return base + "." + std::string(3 - num.size(), '0') + num;
  }
  // May be called again after the joined stream was closed, since the fixture keeps first_
  // referenced and open.
  bool Attach(uint32_t scheme = kZemVolNumbered, IZemVolumeFound* found = nullptr) {
    return AttachVolumes(first_, multi_, scheme, found, false, nullptr);
  }
  CZemMultiInFileStream* operator->() { return multi_; }
  CZemMultiInFileStream* get() { return multi_; }
  IZemInStream* first() { return first_; }
  const TempDir& dir() const { return dir_; }
  Bytes Joined() const { return Join(parts_); }

 private:
  // Members are destroyed after the destructor body has released both streams, so the folder and
  // the options outlive the fixture's references.
  TempDir dir_;
  ZemStreamOptions options_;
  std::vector<Bytes> parts_;
  CZemMultiInFileStream* multi_;
  CZemInFileStream* first_;
};

// Passes a different number to Pattern for each volume, starting at 1, so the expected bytes are
// tied to the volume they come from.
std::vector<Bytes> Parts(const std::vector<size_t>& sizes) {
  std::vector<Bytes> parts;
  for (size_t i = 0; i < sizes.size(); ++i)
    parts.push_back(tvx_test::Pattern(sizes[i], static_cast<uint32_t>(i + 1)));
  return parts;
}

TEST(MultiInStream, JoinsVolumesAndGivesTheirOffsets) {
  VolumeSet set(Parts({100, 50, 70}));
  ASSERT_TRUE(set.Attach());
  EXPECT_EQ(set->GetVolumeCount(), 3u);
  // 100 + 50 + 70; volume 1 therefore starts at 100 and volume 2 at 150.
  EXPECT_EQ(set->GetSize(), 220);
  EXPECT_EQ(set->GetVolumeScheme(), kZemVolNumbered);
  EXPECT_TRUE(set->IsOpen());
  EXPECT_EQ(set->GetPosition(), 0);
  EXPECT_EQ(set->GetCurrentVolumeIndex(), 0u);
  EXPECT_EQ(std::u16string(set->GetPath()), Wide(set.dir() / "X.001"));
  // The first volume is the very stream that was passed in, not a second one opened on the same
  // path.
  EXPECT_EQ(set->GetVolume(0), set.first());
  EXPECT_EQ(std::u16string(set->GetVolume(2)->GetPath()), Wide(set.dir() / "X.003"));
  EXPECT_EQ(set->GetVolume(3), nullptr);
  // An index past the last volume gives offset 0, the same answer as volume 0. The offset alone
  // can't tell a bad index; GetVolume can, as it returns null.
  const std::pair<uint32_t, int64_t> offsets[] = {{0, 0}, {1, 100}, {2, 150}, {3, 0}, {0xFFFFFFFFu, 0}};
  for (const auto& o : offsets) EXPECT_EQ(set->GetVolumeOffset(o.first), o.second) << o.first;
}

TEST(MultiInStream, ReadsAcrossVolumeBoundariesInOddSizes) {
  // In {99, 1, 64} the second read ends exactly on the boundary at 100, and the third takes the 50
  // bytes of volume 1 and 14 of volume 2. A request of 221 is one more than the total, so a single
  // short read has to deliver everything.
  const std::vector<std::vector<uint32_t>> chunkings = {{1}, {3, 7}, {13}, {99, 1, 64}, {221}};
  for (const auto& chunks : chunkings) {
    SCOPED_TRACE(chunks.front());
    VolumeSet set(Parts({100, 50, 70}));
    ASSERT_TRUE(set.Attach());
    EXPECT_EQ(ReadRest(set.get(), chunks), set.Joined());
    EXPECT_TRUE(set->IsEnd());
  }
}

TEST(MultiInStream, ReadsLargeVolumesStraightAndBuffered) {
  // Requests of 64 KiB and more bypass the volumes' buffers; both paths must
  // cross the boundaries at the same bytes.
  for (const std::vector<uint32_t>& chunks :
       std::vector<std::vector<uint32_t>>{{65536 + 17}, {4093, 70001}, {200003}}) {
    // The boundaries lie at 100000 and 170001. Two reads of 65553 cross the first; {4093, 70001}
    // mixes a size below 64 KiB with one above it; and 200003 takes volumes 0 and 1 whole plus
    // 30002 bytes of volume 2 in one request.
    VolumeSet set(Parts({100000, 70001, 130003}));
    ASSERT_TRUE(set.Attach());
    EXPECT_TRUE(ReadRest(set.get(), chunks) == set.Joined()) << chunks.front();
  }
}

TEST(MultiInStream, SeeksFromEveryOriginAcrossVolumes) {
  VolumeSet set(Parts({100, 50, 70}));
  ASSERT_TRUE(set.Attach());
  const Bytes all = set.Joined();
  struct Case {
    int64_t offset;
    uint32_t origin;
    int64_t expected;
    // Index of the volume that holds the byte at `expected`. The cases touch both sides of each
    // boundary: 99 belongs to volume 0 and 100 to volume 1, 149 to volume 1 and 150 to volume 2.
    uint32_t volume;
  };
  // Each seek starts where the one before it left the position.
  const Case cases[] = {
      {120, zos::kSeekBegin, 120, 1}, {-21, zos::kSeekCurrent, 99, 0}, {1, zos::kSeekCurrent, 100, 1},
      {-1, zos::kSeekEnd, 219, 2},    {-70, zos::kSeekEnd, 150, 2},    {-1, zos::kSeekCurrent, 149, 1},
      {0, zos::kSeekBegin, 0, 0},     {-220, zos::kSeekEnd, 0, 0},     {150, zos::kSeekCurrent, 150, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.offset) + " from " + std::to_string(c.origin));
    ASSERT_EQ(set->Seek(c.offset, c.origin), c.expected);
    EXPECT_EQ(set->GetPosition(), c.expected);
    EXPECT_EQ(set->GetCurrentVolumeIndex(), c.volume);
    uint8_t b = 0;
    // Reading one byte shows that the volume made current was also positioned correctly: offset
    // 120 has to deliver byte 20 of volume 1.
    ASSERT_TRUE(set->Read(&b, 1));
    EXPECT_EQ(b, all[static_cast<size_t>(c.expected)]);
    // Undoes the one-byte read so that the next relative case starts at `expected`. After the case
    // at 99 the read has moved to 100, and this step has to lead back into volume 0.
    ASSERT_EQ(set->Seek(-1, zos::kSeekCurrent), c.expected);
  }
  // An unknown origin and a target before the start leave the position.
  EXPECT_EQ(set->Seek(5, 7), 150);
  // The last case left the position at 150, so -151 would give -1. The return value is the old
  // position, not an error code, and a caller has to compare it with the target to notice the
  // refusal.
  EXPECT_EQ(set->Seek(-151, zos::kSeekCurrent), 150);
  uint8_t b = 0;
  // The reported position could be right while the volume underneath had moved; the byte read
  // shows that neither did.
  ASSERT_TRUE(set->Read(&b, 1));
  EXPECT_EQ(b, all[150]);
}

TEST(MultiInStream, ReadingPastTheEnd) {
  VolumeSet set(Parts({100, 50, 70}));
  ASSERT_TRUE(set.Attach());
  const Bytes all = set.Joined();
  uint8_t buf[16];
  // Starts at a value that no read here can deliver, so a count that was not written would show.
  uint32_t got = 99;

  // A read that runs past the end delivers what there is.
  ASSERT_EQ(set->Seek(215, zos::kSeekBegin), 215);
  // Five bytes remain of the 220. A short read counts as success; ReadPartial fails at the end,
  // where it has nothing to deliver for a request that is not empty.
  EXPECT_TRUE(set->ReadPartial(buf, 10, &got));
  EXPECT_EQ(got, 5u);
  EXPECT_EQ(Bytes(buf, buf + 5), Slice(all, 215, 220));
  EXPECT_TRUE(set->IsEnd());
  EXPECT_FALSE(set->ReadPartial(buf, 1, &got));
  EXPECT_EQ(got, 0u);
  ASSERT_EQ(set->Seek(215, zos::kSeekBegin), 215);
  // The same five bytes are not enough for Read, which succeeds just when the full length was
  // delivered.
  EXPECT_FALSE(set->Read(buf, 10));

  // A seek to exactly the size, or beyond it, is allowed; reads then fail.
  for (int64_t at : {220, 1000}) {
    ASSERT_EQ(set->Seek(at, zos::kSeekBegin), at);
    EXPECT_TRUE(set->IsEnd());
    got = 99;
    EXPECT_FALSE(set->ReadPartial(buf, 4, &got));
    EXPECT_EQ(got, 0u);
    // No volume covers a position at or past the size, so the path of the last volume is given.
    EXPECT_EQ(std::u16string(set->GetCurrentVolumePath()), Wide(set.dir() / "X.003"));
  }
  // Reads of nothing, or of more than 2 GiB, deliver nothing.
  ASSERT_EQ(set->Seek(0, zos::kSeekBegin), 0);
  // A request for nothing succeeds, unlike a read at the end, which also delivers nothing but
  // returns false.
  EXPECT_TRUE(set->ReadPartial(buf, 0, &got));
  EXPECT_EQ(got, 0u);
  EXPECT_TRUE(set->Read(buf, 0));
  // Has to be refused before anything is copied, as buf holds 16 bytes; the position stays at 0.
  EXPECT_FALSE(set->ReadPartial(buf, 0x80000000u, &got));
  EXPECT_EQ(set->GetPosition(), 0);
}

TEST(MultiInStream, VolumeChangedIsReportedOncePerMove) {
  VolumeSet set(Parts({100, 50, 70}));
  ASSERT_TRUE(set.Attach());
  EXPECT_FALSE(set->TakeVolumeChanged());  // attached at volume 0: no move yet

  // 10 bytes from 4 before the end of volume 0: 4 from it and 6 from volume 1.
  ASSERT_EQ(set->Seek(96, zos::kSeekBegin), 96);
  EXPECT_FALSE(set->TakeVolumeChanged());
  uint8_t buf[10];
  // The read enters volume 1 in the middle, which sets the flag. TakeVolumeChanged returns the
  // flag and clears it, so the second call below gives false.
  ASSERT_TRUE(set->Read(buf, 10));
  EXPECT_EQ(Bytes(buf, buf + 10), Slice(set.Joined(), 96, 106));
  EXPECT_EQ(set->GetCurrentVolumeIndex(), 1u);
  EXPECT_EQ(std::u16string(set->GetCurrentVolumePath()), Wide(set.dir() / "X.002"));
  EXPECT_TRUE(set->TakeVolumeChanged());
  EXPECT_FALSE(set->TakeVolumeChanged());

  ASSERT_TRUE(set->Read(buf, 10));  // inside volume 1
  EXPECT_FALSE(set->TakeVolumeChanged());
  ASSERT_EQ(set->Seek(10, zos::kSeekEnd), 230);  // past the end: no volume entered
  EXPECT_FALSE(set->TakeVolumeChanged());
  // Going back to volume 0 after reading from volume 1 is one move; the seek past the end in
  // between added none.
  ASSERT_EQ(set->Seek(0, zos::kSeekBegin), 0);
  EXPECT_TRUE(set->TakeVolumeChanged());
  EXPECT_FALSE(set->TakeVolumeChanged());

  // A sequential pass reports each of the two moves.
  int moves = 0;
  // 22 reads of 10 bytes make up the 220. The boundaries at 100 and 150 are multiples of 10, so no
  // read touches two volumes. The flag holds a yes or no and not a count, which is why it is taken
  // after every read.
  for (int i = 0; i < 22; ++i) {
    ASSERT_TRUE(set->Read(buf, 10));
    moves += set->TakeVolumeChanged() ? 1 : 0;
  }
  EXPECT_EQ(moves, 2);
}

TEST(MultiInStream, SearchStopsAtTheFirstMissingName) {
  TempDir dir;
  // X.003 is left out. The search ends there, X.004 is not reached, and the size is 2 * 40 = 80.
  for (const char* name : {"X.001", "X.002", "X.004"}) tvx_test::WriteFile(dir / name, tvx_test::Pattern(40));
  ZemStreamOptions options;
  auto* first = new CZemInFileStream(&options);
  // Holds the one reference that keeps the stream alive after the joined stream is gone.
  ZemRef<IZemInStream> hold(first);
  ASSERT_TRUE(first->Open(Wide(dir / "X.001").c_str()));
  {
    // Lives in a block of its own so that its destructor runs before the reference count is looked
    // at again.
    CZemMultiInFileStream multi(&options);
    ASSERT_TRUE(AttachVolumes(first, &multi, kZemVolNumbered, nullptr, false, nullptr));
    EXPECT_EQ(multi.GetVolumeCount(), 2u);
    EXPECT_EQ(multi.GetSize(), 80);
    // AddRef returns the new count, which makes it a way to read it; the Release right after
    // restores the count.
    EXPECT_EQ(first->AddRef(), 3u);  // ours, the multi stream's and this one
    first->Release();
  }
  EXPECT_EQ(first->AddRef(), 2u);  // the multi stream gave its reference back
  first->Release();
}

TEST(MultiInStream, NoVolumeIsCurrentBeforeTheFirstSeek) {
  TempDir dir;
  tvx_test::WriteFile(dir / "a.bin", tvx_test::Pattern(40));
  ZemStreamOptions options;
  auto* a = new CZemInFileStream(&options);
  ZemRef<IZemInStream> hold(a);
  ASSERT_TRUE(a->Open(Wide(dir / "a.bin").c_str()));
  CZemMultiInFileStream multi(&options);
  EXPECT_EQ(multi.GetCurrentVolumeIndex(), 0xFFFFFFFFu);
  EXPECT_FALSE(multi.IsOpen());
  // Adding a volume directly performs no seek, so no volume is current yet. After AttachVolumes,
  // by contrast, volume 0 is already current.
  ASSERT_TRUE(AddVolume(&multi, a));
  EXPECT_EQ(multi.GetCurrentVolumePath(), nullptr);
  uint8_t b;
  // The volume has data, but a read fails until a seek has entered a volume.
  EXPECT_FALSE(multi.Read(&b, 1));
  ASSERT_EQ(multi.Seek(50, zos::kSeekBegin), 50);  // past the end: still no volume current
  EXPECT_EQ(multi.GetCurrentVolumeIndex(), 0xFFFFFFFFu);
  // The index still says that there is none, yet the path is already answered with the last
  // volume, as for any position past the end.
  EXPECT_EQ(std::u16string(multi.GetCurrentVolumePath()), Wide(dir / "a.bin"));
  // Byte 39 is the last of the 40, so this seek does enter the volume. Going from no volume to
  // volume 0 counts as a change, and the flag is set.
  ASSERT_EQ(multi.Seek(39, zos::kSeekBegin), 39);
  EXPECT_TRUE(multi.TakeVolumeChanged());
  ASSERT_TRUE(multi.Read(&b, 1));
  EXPECT_EQ(b, tvx_test::Pattern(40)[39]);
}

TEST(MultiInStream, QueryInterfaceAnswersBothInputIds) {
  ZemStreamOptions options;
  CZemMultiInFileStream multi(&options);
  void* in = nullptr;
  void* mv = nullptr;
  ASSERT_EQ(multi.QueryInterface(IID_IZemInStream, &in), kZemOk);
  ASSERT_EQ(multi.QueryInterface(IID_IZemMultiInStream, &mv), kZemOk);
  // Both ids lead to the same pointer, of type IZemMultiInStream; the cast back from void* in the
  // next check depends on that.
  EXPECT_EQ(in, mv);
  EXPECT_EQ(static_cast<IZemMultiInStream*>(mv), static_cast<IZemMultiInStream*>(&multi));
  // Holds a known address, to show that a refused query does not write to the out pointer, not
  // even null.
  void* untouched = &options;
  EXPECT_EQ(multi.QueryInterface(IID_IUnknown, &untouched), kZemNoInterface);
  EXPECT_EQ(multi.QueryInterface(IID_IZemOutStream, &untouched), kZemNoInterface);
  EXPECT_EQ(untouched, &options);
  // The object starts with a count of zero: two successful queries raise it to 2, and this call
  // brings it down to 1. A stack object must not have its count released to zero by such a call.
  EXPECT_EQ(multi.Release(), 1u);  // one query's reference back; the stack object keeps the other
}

TEST(MultiInStream, OpenIsRefusedAndCloseForgetsEverything) {
  VolumeSet set(Parts({30, 30}));
  ASSERT_TRUE(set.Attach());
  // Open does more than fail: it also drops the volumes attached so far. They have to be attached
  // again before the next check can show the same for OpenNarrow.
  EXPECT_FALSE(set->Open(Wide(set.dir() / "X.001").c_str()));
  EXPECT_FALSE(set->IsOpen());
  EXPECT_EQ(set->GetVolumeCount(), 0u);
  ASSERT_TRUE(set.Attach());
  EXPECT_FALSE(set->OpenNarrow("X.001", 0));
  EXPECT_EQ(set->GetVolumeCount(), 0u);
  ASSERT_TRUE(set.Attach());
  // Unlike the two refused calls above, Close returns true; the state it leaves is equally empty,
  // with null paths, size 0 and scheme 0.
  EXPECT_TRUE(set->Close());
  EXPECT_FALSE(set->IsOpen());
  EXPECT_EQ(set->GetSize(), 0);
  EXPECT_EQ(set->GetPath(), nullptr);
  EXPECT_EQ(set->GetVolumeScheme(), 0u);
  EXPECT_EQ(set->GetCurrentVolumePath(), nullptr);
  EXPECT_EQ(set->GetVolume(0), nullptr);
  uint8_t b;
  uint32_t got = 7;
  EXPECT_FALSE(set->ReadPartial(&b, 1, &got));
  EXPECT_EQ(got, 0u);
  EXPECT_FALSE(set->IsWritable());
  EXPECT_FALSE(set->Write(&b, 1));
  // The refused read and write above leave no error code behind.
  EXPECT_EQ(set->GetErrorCode(), 0u);
}

// ALZ volumes: every volume but the first starts with an 8-byte header, every
// one but the last ends in a 16-byte trailer.
TEST(MultiInStream, AlzFramingIsLeftOutOfTheData) {
  struct Case {
    std::vector<size_t> sizes;  // X.alz, X.a00, X.a01, ...
    // Begin and end of the data in each file, the end not included.
    std::vector<std::pair<size_t, size_t>> ranges;
  };
  // With {100, 60} the first volume loses its 16-byte trailer, leaving 0 to 84, and the last its
  // 8-byte header, leaving 8 to 60: 84 + 52 = 136 bytes. A single volume is both first and last
  // and loses nothing. A middle volume of 24 bytes is 8 + 16 of framing; one of 10 bytes would
  // come to -14 and counts as 0.
  const Case cases[] = {
      {{100}, {{0, 100}}},
      {{100, 60}, {{0, 84}, {8, 60}}},
      // A volume with nothing but framing is passed over; one shorter than
      // its framing adds nothing rather than taking bytes away.
      {{100, 24, 60}, {{0, 84}, {8, 8}, {8, 60}}},
      {{100, 10, 60}, {{0, 84}, {8, 8}, {8, 60}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sizes.size());
    TempDir dir;
    std::vector<Bytes> files;
    Bytes expected;
    for (size_t i = 0; i < c.sizes.size(); ++i) {
      files.push_back(tvx_vol::Alz(c.sizes[i], static_cast<uint32_t>(i + 20)));
      // The volume after X.alz is X.a00, so the number is one less than the index. The fixed
      // "X.a0" allows for ten such volumes.
      std::string name = i == 0 ? "X.alz" : "X.a0" + std::to_string(i - 1);
      tvx_test::WriteFile(dir / name, files[i]);
      Bytes part = Slice(files[i], c.ranges[i].first, c.ranges[i].second);
      expected.insert(expected.end(), part.begin(), part.end());
    }
    ZemStreamOptions options;
    auto* first = new CZemInFileStream(&options);
    ZemRef<IZemInStream> hold(first);
    ASSERT_TRUE(first->Open(Wide(dir / "X.alz").c_str()));
    CZemMultiInFileStream multi(&options);
    EXPECT_TRUE(AttachVolumes(first, &multi, kZemVolAlz, nullptr, false, nullptr));
    // Volumes without data add nothing to the size but are still counted.
    EXPECT_EQ(multi.GetVolumeCount(), c.sizes.size());
    EXPECT_EQ(multi.GetSize(), static_cast<int64_t>(expected.size()));
    EXPECT_EQ(ReadRest(&multi, {5}), expected);
    // In the cases with several volumes, 83 is the last data byte of the first one. The read that
    // follows has to skip its trailer, any empty volume and the next header; 300 is more than the
    // largest total of 136, so one request does it all.
    ASSERT_EQ(multi.Seek(83, zos::kSeekBegin), 83);
    EXPECT_EQ(ReadRest(&multi, {300}), Slice(expected, 83, expected.size()));
    multi.Close();
  }
}

TEST(MultiInStream, SelfExtractorWithoutContinuationIsOneVolume) {
  TempDir dir;
  const Bytes image = tvx_vol::ImageWith(tvx_test::Pattern(300, 3));
  tvx_test::WriteFile(dir / "X.exe", image);
  ZemStreamOptions options;
  auto* exe = new CZemInFileStream(&options);
  ZemRef<IZemInStream> hold(exe);
  ASSERT_TRUE(exe->Open(Wide(dir / "X.exe").c_str()));
  CZemMultiInFileStream multi(&options);
  // Succeeds although there is no second volume: the image alone is a complete set.
  EXPECT_TRUE(AttachVolumes(exe, &multi, kZemVolSfx, nullptr, false, nullptr));
  EXPECT_EQ(multi.GetVolumeCount(), 1u);
  // Nothing is left out of a self-extractor, so the executable part in front is counted and read
  // as well.
  EXPECT_EQ(multi.GetSize(), static_cast<int64_t>(image.size()));
  EXPECT_EQ(ReadRest(&multi, {4096}), image);
  multi.Close();
}

TEST(MultiInStream, SelfExtractorContinuesInE01AndE02) {
  TempDir dir;
  // The length of 12 takes in the terminating zero after the 11 characters. Compared with the test
  // above, the image differs in this start of its data, and continuation files lie beside it.
  const Bytes image = tvx_vol::ImageWith(
      Join({tvx_test::BytesOf(std::string("DIZEROZUVER", 12)), tvx_test::Pattern(500, 4)}));
  const Bytes e01 = tvx_test::Pattern(321, 5), e02 = tvx_test::Pattern(77, 6);
  tvx_test::WriteFile(dir / "X.exe", image);
  tvx_test::WriteFile(dir / "X.e01", e01);
  tvx_test::WriteFile(dir / "X.e02", e02);
  ZemStreamOptions options;
  auto* exe = new CZemInFileStream(&options);
  ZemRef<IZemInStream> hold(exe);
  ASSERT_TRUE(exe->Open(Wide(dir / "X.exe").c_str()));
  CZemMultiInFileStream multi(&options);
  EXPECT_TRUE(AttachVolumes(exe, &multi, kZemVolSfx, nullptr, false, nullptr));
  ASSERT_EQ(multi.GetVolumeCount(), 3u);
  // The volumes are joined without gaps, so .e01 starts where the whole image ends and .e02 after
  // another 321 bytes.
  EXPECT_EQ(multi.GetVolumeOffset(1), static_cast<int64_t>(image.size()));
  EXPECT_EQ(multi.GetVolumeOffset(2), static_cast<int64_t>(image.size() + e01.size()));
  EXPECT_EQ(ReadRest(&multi, {1000, 3}), Join({image, e01, e02}));
  multi.Close();
}

}  // namespace
