// in_file_stream_test.cpp - the buffered file input stream on real files
#include "io/in_file_stream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/support/test_util.h"

namespace {

using tvx_test::Bytes;
using tvx_test::TempDir;

// Counts the system reads and seeks made between construction and Delta().
struct SyscallProbe {
  // Taken when the probe is built, so the place of its declaration decides which calls count. A
  // test that needs a new count declares a second probe.
  zos::CallCounters start = zos::GetCallCounters();
  uint64_t Reads() const { return zos::GetCallCounters().reads - start.reads; }
  uint64_t Seeks() const { return zos::GetCallCounters().seeks - start.seeks; }
};

class InFileStreamTest : public testing::Test {
 protected:
  void SetUp() override {
    data_ = tvx_test::Pattern(200000, 7);
    path_ = dir_ / "data.bin";
    tvx_test::WriteFile(path_, data_);
  }
  // A stream with one reference held by the test.
  CZemInFileStream* OpenStream() {
    auto* s = new CZemInFileStream(&options_);
    ref_.Reset(s);
    EXPECT_TRUE(s->Open(tvx_test::Wide(path_).c_str()));
    return s;
  }
  TempDir dir_;
  tvx_test::fs::path path_;
  Bytes data_;
  ZemStreamOptions options_;
  ZemRef<IZemInStream> ref_;
};

TEST_F(InFileStreamTest, ReadsSmallPiecesInOrder) {
  CZemInFileStream* s = OpenStream();
  EXPECT_EQ(s->GetSize(), static_cast<int64_t>(data_.size()));
  Bytes got;
  const uint32_t sizes[] = {1, 3, 4095, 4097, 17, 65535, 65536, 70000, 13};
  size_t at = 0;
  for (uint32_t n : sizes) {
    if (at + n > data_.size()) break;
    Bytes piece(n);
    ASSERT_TRUE(s->Read(piece.data(), n));
    ASSERT_EQ(0, std::memcmp(piece.data(), data_.data() + at, n)) << "at " << at;
    at += n;
    EXPECT_EQ(s->GetPosition(), static_cast<int64_t>(at));
  }
}

TEST_F(InFileStreamTest, ZeroByteReadsDeliverNothing) {
  CZemInFileStream* s = OpenStream();
  SyscallProbe probe;
  uint32_t count = 99;
  EXPECT_TRUE(s->Read(nullptr, 0));
  EXPECT_TRUE(s->ReadPartial(nullptr, 0, &count));
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(probe.Reads(), 0u);
}

TEST_F(InFileStreamTest, ShortReadFailsAfterConsumingTheRest) {
  CZemInFileStream* s = OpenStream();
  const int64_t size = s->GetSize();
  ASSERT_EQ(s->Seek(size - 6, zos::kSeekBegin), size - 6);
  uint8_t buf[10];
  EXPECT_FALSE(s->Read(buf, 10));
  EXPECT_EQ(s->GetPosition(), size);
  EXPECT_EQ(0, std::memcmp(buf, data_.data() + size - 6, 6));
  EXPECT_TRUE(s->IsEnd());
}

TEST_F(InFileStreamTest, FillSizesFollowTheRequestAndEndOnPageBoundaries) {
  CZemInFileStream* s = OpenStream();
  uint8_t buf[65536];
  // A first small read fills 16 KiB; the next fill starts at 16,384.
  ASSERT_TRUE(s->Read(buf, 100));
  ASSERT_EQ(s->Seek(1000, zos::kSeekBegin), 1000);  // inside the buffer
  ASSERT_TRUE(s->Read(buf, 200));
  SyscallProbe probe;
  ASSERT_TRUE(s->Seek(16383, zos::kSeekBegin) == 16383);
  ASSERT_TRUE(s->Read(buf, 1));  // the last buffered byte
  EXPECT_EQ(probe.Reads(), 0u);
  // With position 1000 after a seek that empties the buffer, a 200-byte read
  // fills 16,384 - 1000 bytes so the next fill starts at 16,384.
  s->Seek(0, zos::kSeekEnd);
  ASSERT_EQ(s->Seek(1000, zos::kSeekBegin), 1000);
  ASSERT_TRUE(s->Read(buf, 200));
  SyscallProbe probe2;
  ASSERT_EQ(s->Seek(16383, zos::kSeekBegin), 16383);
  ASSERT_TRUE(s->Read(buf, 1));
  EXPECT_EQ(probe2.Reads(), 0u);
  ASSERT_TRUE(s->Read(buf, 1));  // 16,384 starts a new fill
  EXPECT_EQ(probe2.Reads(), 1u);
  EXPECT_EQ(buf[0], data_[16384]);
}

TEST_F(InFileStreamTest, LargeRequestsBypassTheBuffer) {
  CZemInFileStream* s = OpenStream();
  Bytes buf(65536);
  ASSERT_EQ(s->Seek(5, zos::kSeekBegin), 5);
  SyscallProbe probe;
  ASSERT_TRUE(s->Read(buf.data(), 65536));  // straight into the caller's memory
  EXPECT_EQ(probe.Reads(), 1u);
  EXPECT_EQ(0, std::memcmp(buf.data(), data_.data() + 5, 65536));
  // 65,535 bytes at position 65,541 fill the buffer with 65,536 - 5 bytes,
  // which still covers the request: one system read.
  SyscallProbe probe2;
  ASSERT_TRUE(s->Read(buf.data(), 65535));
  EXPECT_EQ(probe2.Reads(), 1u);
  EXPECT_EQ(0, std::memcmp(buf.data(), data_.data() + 65541, 65535));
}

// After a first read of 100 bytes (one fill of 16,384 bytes, position 100).
struct SeekCase {
  int64_t offset;
  uint32_t origin;
  // True when the target lies within the filled bytes 0 to 16,383; 16,384 is the first position
  // outside.
  bool staysInBuffer;
};

TEST_F(InFileStreamTest, SeeksInsideTheBufferCostNoSystemCall) {
  const SeekCase cases[] = {
      {50, zos::kSeekBegin, true},     {16383, zos::kSeekBegin, true},  {-60, zos::kSeekCurrent, true},
      {-100, zos::kSeekCurrent, true}, {16384, zos::kSeekBegin, false}, {-101, zos::kSeekCurrent, false},
      {0, zos::kSeekEnd, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.offset << " from " << c.origin);
    CZemInFileStream* s = OpenStream();
    uint8_t buf[100];
    ASSERT_TRUE(s->Read(buf, 100));
    SyscallProbe probe;
    int64_t expect = c.origin == zos::kSeekBegin     ? c.offset
                     : c.origin == zos::kSeekCurrent ? 100 + c.offset
                                                     : s->GetSize() + c.offset;
    if (expect < 0) {
      // A target before the file start is refused: the position stays.
      EXPECT_EQ(s->Seek(c.offset, c.origin), 100);
      continue;
    }
    EXPECT_EQ(s->Seek(c.offset, c.origin), expect);
    EXPECT_EQ(probe.Seeks(), c.staysInBuffer ? 0u : 1u);
    uint8_t b;
    if (expect < s->GetSize()) {
      ASSERT_TRUE(s->Read(&b, 1));
      EXPECT_EQ(b, data_[static_cast<size_t>(expect)]);
    }
  }
}

TEST_F(InFileStreamTest, SeekBeforeStartLeavesThePosition) {
  CZemInFileStream* s = OpenStream();
  ASSERT_EQ(s->Seek(500, zos::kSeekBegin), 500);
  EXPECT_EQ(s->Seek(-1, zos::kSeekBegin), 500);
  EXPECT_EQ(s->Seek(-501, zos::kSeekCurrent), 500);
  EXPECT_EQ(s->Seek(-s->GetSize() - 1, zos::kSeekEnd), 500);
  uint8_t b;
  ASSERT_TRUE(s->Read(&b, 1));
  EXPECT_EQ(b, data_[500]);
}

TEST_F(InFileStreamTest, SizeIsMeasuredOnceAtOpen) {
  CZemInFileStream* s = OpenStream();
  const int64_t size = s->GetSize();
  tvx_test::WriteFile(dir_ / "other.bin", "x");
  {
    Bytes grown = data_;
    grown.resize(data_.size() + 1000, 1);
    tvx_test::WriteFile(path_, grown);
  }
  EXPECT_EQ(s->Seek(0, zos::kSeekEnd), size);
}

TEST_F(InFileStreamTest, FreeBufferKeepsThePositionTrue) {
  CZemInFileStream* s = OpenStream();
  uint8_t buf[10];
  ASSERT_TRUE(s->Read(buf, 10));
  s->FreeBuffer();  // 16,374 unread bytes were in the buffer
  ASSERT_TRUE(s->Read(buf, 10));
  EXPECT_EQ(0, std::memcmp(buf, data_.data() + 10, 10));
}

TEST_F(InFileStreamTest, CloseKeepsTheObjectUsable) {
  CZemInFileStream* s = OpenStream();
  EXPECT_TRUE(s->IsOpen());
  EXPECT_NE(s->GetPath(), nullptr);
  EXPECT_TRUE(s->Close());
  EXPECT_FALSE(s->IsOpen());
  EXPECT_EQ(s->GetPath(), nullptr);
  EXPECT_EQ(s->GetSize(), 0);
  EXPECT_TRUE(s->Close());
  uint8_t b;
  EXPECT_FALSE(s->Read(&b, 1));
  ASSERT_TRUE(s->Open(tvx_test::Wide(path_).c_str()));
  ASSERT_TRUE(s->Read(&b, 1));
  EXPECT_EQ(b, data_[0]);
  EXPECT_FALSE(s->IsWritable());
  EXPECT_FALSE(s->Write(&b, 1));
}

TEST(InFileStream, QueryInterfaceAnswersOnlyTheInputId) {
  ZemStreamOptions options;
  auto* s = new CZemInFileStream(&options);
  void* out = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(s->QueryInterface(IID_IUnknown, &out), kZemNoInterface);
  EXPECT_EQ(s->QueryInterface(IID_IZemMultiInStream, &out), kZemNoInterface);
  EXPECT_EQ(s->QueryInterface(IID_IZemOutStream, &out), kZemNoInterface);
  EXPECT_EQ(out, reinterpret_cast<void*>(0x1));
  ASSERT_EQ(s->QueryInterface(IID_IZemInStream, &out), kZemOk);  // count 1
  EXPECT_EQ(out, static_cast<IZemInStream*>(s));
  EXPECT_EQ(s->AddRef(), 2u);
  EXPECT_EQ(s->Release(), 1u);
  EXPECT_EQ(s->Release(), 0u);  // deleted (ASan would see a leak otherwise)
}

TEST(InFileStream, OpenFailureLeavesTheStreamClosedWithTheSystemError) {
  TempDir dir;
  ZemStreamOptions options;
  CZemInFileStream s(&options);
  EXPECT_FALSE(s.Open(tvx_test::Wide(dir / "missing.bin").c_str()));
  EXPECT_EQ(s.GetErrorCode(), zos::kErrFileNotFound);
  EXPECT_FALSE(s.IsOpen());
  EXPECT_FALSE(s.Open(tvx_test::Wide(dir / "no" / "such" / "x.bin").c_str()));
  EXPECT_EQ(s.GetErrorCode(), zos::kErrPathNotFound);
  EXPECT_FALSE(s.Open(tvx_test::Wide(dir.path()).c_str()));  // a folder is no input file
  EXPECT_NE(s.GetErrorCode(), 0u);
}

TEST(InFileStream, OpenNarrowConvertsThePathForGetPath) {
  TempDir dir;
  tvx_test::WriteFile(dir / "plain.bin", "abc");
  ZemStreamOptions options;
  CZemInFileStream s(&options);
  std::string narrow = (dir / "plain.bin").make_preferred().string();
  ASSERT_TRUE(s.OpenNarrow(narrow.c_str(), zos::kCpAnsi));
  EXPECT_EQ(std::u16string(s.GetPath()), tvx_test::Wide(dir / "plain.bin"));
  EXPECT_EQ(s.GetSize(), 3);
}

// Share modes: the Linux substitute ignores them (as Linux does), so these
// are the Windows build's.
#ifdef _WIN32
// Whether share modes are enforced here (Windows and wine do).
bool SharingEnforced(const std::u16string& path) {
  zos::FileHandle a =
      zos::CreateFile(path.c_str(), zos::kGenericRead, zos::kShareNone, zos::kOpenExisting, 0);
  zos::FileHandle b =
      zos::CreateFile(path.c_str(), zos::kGenericRead, zos::kShareRead, zos::kOpenExisting, 0);
  bool enforced = b == zos::kInvalidFile;
  if (b != zos::kInvalidFile) zos::CloseFile(b);
  zos::CloseFile(a);
  return enforced;
}

TEST(InFileStream, SharingViolationFallbacks) {
  TempDir dir;
  tvx_test::WriteFile(dir / "held.bin", "held");
  const std::u16string path = tvx_test::Wide(dir / "held.bin");
  ASSERT_TRUE(SharingEnforced(path));
  ZemStreamOptions options;
  {
    // A writer that shares read and write: the plain open asks others not to
    // write and fails; fallback (b) shares writing and succeeds.
    zos::FileHandle writer = zos::CreateFile(path.c_str(), zos::kGenericWrite,
                                             zos::kShareRead | zos::kShareWrite, zos::kOpenExisting, 0);
    ASSERT_NE(writer, zos::kInvalidFile);
    CZemInFileStream s(&options);
    EXPECT_TRUE(s.Open(path.c_str()));
    EXPECT_EQ(s.GetSize(), 4);
    zos::CloseFile(writer);
  }
  {
    // An exclusive holder: all three fallbacks fail; the code is that of (c).
    zos::FileHandle holder =
        zos::CreateFile(path.c_str(), zos::kGenericRead, zos::kShareNone, zos::kOpenExisting, 0);
    ASSERT_NE(holder, zos::kInvalidFile);
    CZemInFileStream s(&options);
    EXPECT_FALSE(s.Open(path.c_str()));
    EXPECT_EQ(s.GetErrorCode(), zos::kErrSharingViolation);
    zos::CloseFile(holder);
  }
}
#endif  // _WIN32

TEST(LongPath, MakeLongPathForms) {
  struct Case {
    const char16_t* in;
    const char16_t* out;  // null: no long form
  };
  const Case cases[] = {
      {u"C:\\dir\\file", u"\\\\?\\C:\\dir\\file"},
      {u"\\\\server\\share\\x", u"\\\\?\\UNC\\server\\share\\x"},
      {u"relative\\x", u"\\\\?\\relative\\x"},
      {u"\\\\?\\C:\\x", nullptr},
      {u"\\\\?", u"\\\\?\\UNC\\?"},  // three characters only: not the prefix
      {u"", nullptr},
      {nullptr, nullptr},
  };
  for (const auto& c : cases) {
    const ZemWideString r = MakeLongPath(c.in);
    if (!c.out) {
      EXPECT_EQ(r.OrNull(), nullptr);
    } else {
      ASSERT_NE(r.OrNull(), nullptr);
      EXPECT_EQ(std::u16string(r.c_str()), c.out);
      EXPECT_EQ(r.Length(), ZemWcsLen(c.out));
    }
  }
}

TEST(LongPath, IsExistingFile) {
  TempDir dir;
  tvx_test::WriteFile(dir / "f.txt", "x");
  EXPECT_TRUE(IsExistingFile(tvx_test::Wide(dir / "f.txt").c_str()));
  // A folder exists but does not count as a file.
  EXPECT_FALSE(IsExistingFile(tvx_test::Wide(dir.path()).c_str()));
  EXPECT_FALSE(IsExistingFile(tvx_test::Wide(dir / "missing").c_str()));
  EXPECT_FALSE(IsExistingFile(nullptr));
  EXPECT_TRUE(IsExistingFileNarrow((dir / "f.txt").make_preferred().string().c_str()));
  EXPECT_FALSE(IsExistingFileNarrow(dir.path().string().c_str()));
}

TEST(LongPath, DeepPathOpensThroughTheStream) {
  // A path of more than 300 characters: opened plainly where the system
  // allows it, through the "\\?\" form where the plain one is not found.
  TempDir dir;
  tvx_test::fs::path deep = dir.path();
  for (int i = 0; i < 12; ++i) deep /= std::string(30, static_cast<char>('a' + i));
  std::error_code ec;
  tvx_test::fs::create_directories(deep, ec);
  ASSERT_FALSE(ec) << "cannot create a deep folder here: " << ec.message();
  tvx_test::WriteFile(deep / "f.bin", "deep");
  ZemStreamOptions options;
  CZemInFileStream s(&options);
  std::u16string path = tvx_test::Wide(deep / "f.bin");
  ASSERT_GT(path.size(), 300u);
  ASSERT_TRUE(s.Open(path.c_str()));
  EXPECT_EQ(s.GetSize(), 4);
  EXPECT_EQ(std::u16string(s.GetPath()), path);  // the long form is not stored
}

}  // namespace
