// out_file_streams_test.cpp - what both output file streams do alike, and the direct stream
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <type_traits>

#include "io/buf_out_file_stream.h"
#include "io/out_file_stream.h"
#include "platform/result_codes.h"
#include "tests/io/output_test_support.h"
#include "tests/support/test_util.h"

namespace {

using tvx_test::BytesOf;
using tvx_test::ReadFile;
using tvx_test::TempDir;
using tvx_test::Wide;
namespace fs = std::filesystem;

// Each TYPED_TEST below runs once per type in StreamTypes, which holds both streams to the same
// behaviour. The test bodies write this->dir_ and this->Make() because the base class depends on
// the template parameter, and the compiler would not look the bare names up there.
template <class Stream>
class OutputStreams : public ::testing::Test {
 protected:
  // Holds the one reference the owner of a stream has.
  ZemRef<IZemOutStream> Make() { return ZemRef<IZemOutStream>(new Stream(&options_)); }
  // The streams are given its address. A stream made in a test body is released when the body
  // ends, before the fixture and these options go.
  ZemStreamOptions options_;
  TempDir dir_;
};

using StreamTypes = ::testing::Types<CZemOutFileStream, CZemBufOutFileStream>;
TYPED_TEST_SUITE(OutputStreams, StreamTypes);

TYPED_TEST(OutputStreams, WritesCreatesFoldersAndReportsTheSanitisedPath) {
  auto s = this->Make();
  // Neither folder exists yet, and the name has two things to replace: '?' and the blank at the
  // end. Both become '_', so the length stays the same.
  std::u16string path = Wide(this->dir_.path()) + u"\\new\\sub\\a?b.txt ";
  uint32_t code = 0;
  char16_t used[512];
  ASSERT_TRUE(s->Open(path.c_str(), &code, used, 512)) << code;
  const std::u16string expected = Wide(this->dir_.path()) + u"\\new\\sub\\a_b.txt_";
  EXPECT_EQ(std::u16string(used), expected);
  EXPECT_EQ(std::u16string(s->GetPath()), expected);
  EXPECT_TRUE(s->Write("hello ", 6));
  // Single bytes and blocks share one position: 6 from Write and 5 from WriteByte give 11.
  for (char c : std::string("world")) EXPECT_TRUE(s->WriteByte(static_cast<uint8_t>(c)));
  EXPECT_EQ(s->GetPosition(), 11);
  EXPECT_TRUE(s->Close(false));
  EXPECT_EQ(s->GetPath(), nullptr);
  EXPECT_EQ(s->GetPosition(), -1);
  // Read back after Close, because a buffered stream need not have written its bytes to the file
  // before that.
  EXPECT_EQ(ReadFile(this->dir_ / "new" / "sub" / "a_b.txt_"), BytesOf("hello world"));
}

TYPED_TEST(OutputStreams, UsedPathIsTruncatedToItsBuffer) {
  auto s = this->Make();
  std::u16string path = Wide(this->dir_ / "file.txt");
  uint32_t code = 0;
  // Room for four characters and the terminator. The array is filled with 'x', so a missing
  // terminator would not be hidden by a zero already there.
  char16_t used[5] = {u'x', u'x', u'x', u'x', u'x'};
  ASSERT_TRUE(s->Open(path.c_str(), &code, used, 5));
  EXPECT_EQ(std::u16string(used), path.substr(0, 4));
  EXPECT_TRUE(s->Close(false));
}

TYPED_TEST(OutputStreams, OpenOverAnExistingFolderFailsWithAccessDenied) {
  auto s = this->Make();
  fs::create_directory(this->dir_ / "taken");
  std::u16string path = Wide(this->dir_ / "taken");
  uint32_t code = 0;
  // A caller with no interest in the path used may pass null with size 0.
  EXPECT_FALSE(s->Open(path.c_str(), &code, nullptr, 0));
  EXPECT_EQ(code, zos::kErrAccessDenied);
  EXPECT_EQ(s->GetPath(), nullptr);
  EXPECT_TRUE(s->Close(false)) << "nothing was open";
}

TYPED_TEST(OutputStreams, OpenWhereAFileBlocksTheFolderGivesTheFolderError) {
  auto s = this->Make();
  tvx_test::WriteFile(this->dir_ / "blocker", std::string("x"));
  // A file stands where the parent folder would have to be, so Open fails while creating folders,
  // before it gets to the file itself.
  std::u16string path = Wide(this->dir_ / "blocker" / "f.txt");
  uint32_t code = 0;
  EXPECT_FALSE(s->Open(path.c_str(), &code, nullptr, 0));
  EXPECT_NE(code, 0u);
  EXPECT_FALSE(s->Open(nullptr, &code, nullptr, 0));
}

TYPED_TEST(OutputStreams, OpeningAgainClosesTheFirstFile) {
  auto s = this->Make();
  uint32_t code = 0;
  ASSERT_TRUE(s->Open(Wide(this->dir_ / "one").c_str(), &code, nullptr, 0));
  EXPECT_TRUE(s->Write("first", 5));
  // No Close in between: Open has to finish the first file itself, including the five bytes a
  // buffered stream may still hold, and then start again at position 0.
  ASSERT_TRUE(s->Open(Wide(this->dir_ / "two").c_str(), &code, nullptr, 0));
  EXPECT_EQ(s->GetPosition(), 0);
  EXPECT_TRUE(s->Write("second", 6));
  EXPECT_TRUE(s->Close(false));
  EXPECT_EQ(ReadFile(this->dir_ / "one"), BytesOf("first"));
  EXPECT_EQ(ReadFile(this->dir_ / "two"), BytesOf("second"));
}

TYPED_TEST(OutputStreams, CloseWithDeleteLeavesNoFile) {
  auto s = this->Make();
  uint32_t code = 0;
  ASSERT_TRUE(s->Open(Wide(this->dir_ / "partial.bin").c_str(), &code, nullptr, 0));
  EXPECT_TRUE(s->Write(tvx_output_test::SourceAt(0), 100000));
  EXPECT_TRUE(s->Close(true));
  EXPECT_FALSE(fs::exists(this->dir_ / "partial.bin"));
  // Also after the file was made read-only while open.
  ASSERT_TRUE(s->Open(Wide(this->dir_ / "ro.bin").c_str(), &code, nullptr, 0));
  EXPECT_TRUE(s->Write("x", 1));
  // Windows refuses to delete a read-only file, so Close(true) has to get past the attribute that
  // the stream itself has set.
  EXPECT_TRUE(s->SetAttributes(zos::kAttrReadOnly));
  s->Close(true);
  EXPECT_FALSE(fs::exists(this->dir_ / "ro.bin"));
}

TYPED_TEST(OutputStreams, TimesAreStampedAtClose) {
  const int64_t lastWrite = 1500000000;  // 2017-07-14
  struct Case {
    const char* name;
    bool threeTimes;
  };
  for (const Case& c : {Case{"seconds", false}, Case{"three", true}}) {
    SCOPED_TRACE(c.name);
    auto s = this->Make();
    uint32_t code = 0;
    ASSERT_TRUE(s->Open(Wide(this->dir_ / c.name).c_str(), &code, nullptr, 0));
    EXPECT_TRUE(s->Write("data", 4));
    if (c.threeTimes) {
      ZemFileTimes times{};
      // Creation and access time lie 1000 seconds to either side, so mixing up the three fields
      // would miss the tolerance of 2 seconds below.
      times.lastWrite = UnixToFileTime(lastWrite);
      times.creation = UnixToFileTime(lastWrite - 1000);
      times.lastAccess = UnixToFileTime(lastWrite + 1000);
      // With a structure given, the seconds argument is 0 and the stamp comes from the structure;
      // with null, as in the other case, the seconds are used.
      EXPECT_TRUE(s->SetFileTimes(0, &times));
    } else {
      EXPECT_TRUE(s->SetFileTimes(lastWrite, nullptr));
    }
    EXPECT_TRUE(s->Close(false));
    // The slack covers file systems that round write times, as FAT does to 2 seconds.
    EXPECT_NEAR(tvx_output_test::LastWriteUnix(this->dir_ / c.name), lastWrite, 2);
  }
  // Close clears the stored times: the next file keeps the time of its writing.
  auto s = this->Make();
  uint32_t code = 0;
  ASSERT_TRUE(s->Open(Wide(this->dir_ / "a").c_str(), &code, nullptr, 0));
  EXPECT_TRUE(s->SetFileTimes(lastWrite, nullptr));
  EXPECT_TRUE(s->Close(false));
  ASSERT_TRUE(s->Open(Wide(this->dir_ / "b").c_str(), &code, nullptr, 0));
  EXPECT_TRUE(s->Close(false));
  // A time left over from "a" would be lastWrite itself. The limit lies 1000000 seconds after it
  // and still far before the time of any run.
  EXPECT_GT(tvx_output_test::LastWriteUnix(this->dir_ / "b"), lastWrite + 1000000);
}

TYPED_TEST(OutputStreams, AttributesAreSetAtOnceWhileOpen) {
  auto s = this->Make();
  std::u16string path = Wide(this->dir_ / "attr.txt");
  EXPECT_FALSE(s->SetAttributes(zos::kAttrReadOnly)) << "no file open";
  uint32_t code = 0;
  ASSERT_TRUE(s->Open(path.c_str(), &code, nullptr, 0));
  EXPECT_TRUE(s->Write("abc", 3));
  EXPECT_TRUE(s->SetAttributes(zos::kAttrReadOnly));
  // Asked by path while the stream is open, so the attribute can't be waiting for Close.
  EXPECT_TRUE(zos::GetFileAttributes(path.c_str()) & zos::kAttrReadOnly);
  EXPECT_TRUE(s->Write("def", 3)) << "the open handle still writes";
  EXPECT_TRUE(s->Close(false));
  EXPECT_EQ(ReadFile(this->dir_ / "attr.txt"), BytesOf("abcdef"));
  // Windows does not delete read-only files, so the attribute is taken off before the folder is
  // cleaned up.
  zos::SetFileAttributes(path.c_str(), zos::kAttrNormal);
}

TYPED_TEST(OutputStreams, LinksAreRefused) {
  auto s = this->Make();
  std::u16string path = Wide(this->dir_ / "link");
  uint32_t code = 0;
  EXPECT_FALSE(s->OpenReparsePoint(path.c_str(), 1, 2, zos::kAttrReparsePoint, &code));
  EXPECT_EQ(code, ZEM_ERR_LINK);
  // Nothing was created or opened, yet the stream reports the path it refused.
  EXPECT_EQ(std::u16string(s->GetPath()), path);
  EXPECT_FALSE(fs::exists(this->dir_ / "link"));
}

TYPED_TEST(OutputStreams, InterfaceTable) {
  auto s = this->Make();
  void* out = nullptr;
  EXPECT_EQ(s->QueryInterface(IID_IZemOutStream, &out), kZemOk);
  EXPECT_EQ(out, static_cast<void*>(s.get()));
  // Gives back the reference that the successful query added. `out` is the same object, so the
  // release can go through s, whose own reference remains.
  s->Release();
  out = nullptr;
  EXPECT_EQ(s->QueryInterface(IID_IUnknown, &out), kZemNoInterface);
  EXPECT_EQ(s->QueryInterface(IID_IZemInStream, &out), kZemNoInterface);
  EXPECT_EQ(out, nullptr);
  // This call and the two after it succeed on a stream that has no file open.
  EXPECT_TRUE(s->SetExpectedSize(123));
  EXPECT_TRUE(s->Reserved12());
  uint32_t code = 0;
  std::u16string folder = Wide(this->dir_ / "made" / "here");
  EXPECT_TRUE(s->CreateDirectory(folder.c_str(), zos::kAttrDirectory, &code));
  EXPECT_TRUE(fs::is_directory(this->dir_ / "made" / "here"));
}

TYPED_TEST(OutputStreams, SeekMovesTheWritePosition) {
  auto s = this->Make();
  uint32_t code = 0;
  EXPECT_EQ(s->Seek(0), -1) << "closed";
  ASSERT_TRUE(s->Open(Wide(this->dir_ / "seek.bin").c_str(), &code, nullptr, 0));
  EXPECT_TRUE(s->Write("0123456789", 10));
  EXPECT_EQ(s->Seek(3), 3);
  // Overwrites the digits 3 and 4 in place. The position becomes 5, and the bytes behind it stay,
  // so the file keeps its length of 10.
  EXPECT_TRUE(s->Write("ab", 2));
  EXPECT_EQ(s->GetPosition(), 5);
  EXPECT_TRUE(s->Close(false));
  EXPECT_EQ(ReadFile(this->dir_ / "seek.bin"), BytesOf("012ab56789"));
}

TYPED_TEST(OutputStreams, AFullDiskFailsTheWritesWith112) {
  constexpr bool kBuffered = std::is_same<TypeParam, CZemBufOutFileStream>::value;
  auto s = this->Make();
  uint32_t code = 0;
  ASSERT_TRUE(s->Open(Wide(this->dir_ / "full.bin").c_str(), &code, nullptr, 0));
  // Lets 1000 bytes through and then fails writes with the disk-full code.
  zos::testing::FailWritesAfter(1000, zos::kErrDiskFull);
  bool refused = false;
  // A buffered stream may accept blocks into memory before a write to the file fails, so the
  // refusal can come later than the first call. The loop ends at the first refusal and gives up
  // after 1000 blocks.
  for (int i = 0; i < 1000 && !refused; ++i) refused = !s->Write(tvx_output_test::SourceAt(0), 100000);
  const uint32_t error = s->GetErrorCode();
  // Has to run while writes still fail: the buffered stream then can't deliver what it has
  // accepted and must say so. The error is fetched before this, since it is the failed Write that
  // is being checked.
  const bool closed = s->Close(false);
  // Lifted ahead of the checks, so that the simulated failure does not carry over into later
  // tests.
  zos::testing::ClearWriteFailure();
  EXPECT_TRUE(refused);
  EXPECT_EQ(error, zos::kErrDiskFull);
  if (kBuffered) {
    EXPECT_FALSE(closed) << "bytes were accepted that did not reach the file";
    EXPECT_EQ(s->GetErrorCode(), zos::kErrDiskFull) << "readable until the next Open";
  }
  // What did reach the file are the 1000 bytes that were let through, in order and with nothing
  // after them.
  EXPECT_TRUE(tvx_output_test::FileMatchesSource(this->dir_ / "full.bin", 1000));
}

TEST(DirectOutputStream, SingleBytesAreCollectedAndWrittenOutFirst) {
  TempDir dir;
  ZemStreamOptions options;
  ZemRef<IZemOutStream> s(new CZemOutFileStream(&options));
  uint32_t code = 0;
  ASSERT_TRUE(s->Open(Wide(dir / "bytes.bin").c_str(), &code, nullptr, 0));
  // The counters keep running, so the test compares a difference and not a total.
  const zos::CallCounters before = zos::GetCallCounters();
  // The first 256 bytes go out in one write when the collection is full; the other 44 are still
  // held when the counter is read.
  for (int i = 0; i < 300; ++i) EXPECT_TRUE(s->WriteByte(*tvx_output_test::SourceAt(i)));
  EXPECT_EQ(zos::GetCallCounters().writes - before.writes, 1u) << "one write of the first 256 bytes";
  EXPECT_EQ(s->GetPosition(), 300) << "the collected bytes are written out first";
  // The block has to land behind the 300 single bytes. Writing it ahead of collected bytes would
  // swap the order in the file.
  EXPECT_TRUE(s->Write(tvx_output_test::SourceAt(300), 700));
  EXPECT_TRUE(s->WriteByte(*tvx_output_test::SourceAt(1000)));
  EXPECT_TRUE(s->Flush());
  EXPECT_EQ(s->GetPosition(), 1001);
  // One byte is left uncollected by any Flush, so that Close has something to write: 300 + 700 + 1
  // + 1 = 1002.
  EXPECT_TRUE(s->WriteByte(*tvx_output_test::SourceAt(1001)));
  EXPECT_TRUE(s->Close(false)) << "Close writes out what is left";
  EXPECT_TRUE(tvx_output_test::FileMatchesSource(dir / "bytes.bin", 1002));
}

TEST(DirectOutputStream, FailedWriteGivesTheSystemErrorAtOnce) {
  TempDir dir;
  // The stream also works without options.
  ZemRef<IZemOutStream> s(new CZemOutFileStream(nullptr));
  uint32_t code = 0;
  ASSERT_TRUE(s->Open(Wide(dir / "f.bin").c_str(), &code, nullptr, 0));
  zos::testing::FailWritesAfter(10, zos::kErrDiskFull);
  // 10 of the 16 bytes are let through. A write that was carried out in part counts as failed, and
  // the code is there right after the call, without waiting for Close.
  const bool ok = s->Write("0123456789abcdef", 16);
  const uint32_t error = s->GetErrorCode();
  zos::testing::ClearWriteFailure();
  EXPECT_FALSE(ok);
  EXPECT_EQ(error, zos::kErrDiskFull);
  s->Close(false);
}

}  // namespace
