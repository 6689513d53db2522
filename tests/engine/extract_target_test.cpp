// extract_target_test.cpp - the default extract-target callback
#include "engine/extract_target.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "io/buf_out_file_stream.h"
#include "io/out_file_stream.h"
#include "io/out_path.h"
#include "platform/result_codes.h"
#include "tests/io/output_test_support.h"
#include "tests/support/quiet_events.h"
#include "tests/support/test_util.h"

namespace {

using tvx_test::BytesOf;
using tvx_test::ReadFile;
using tvx_test::TempDir;
using tvx_test::Wide;
namespace fs = std::filesystem;

// Answers the overwrite question as told and remembers what it was asked.
class OverwriteSink final : public tvx_test::QuietEvents {
 public:
  OverwriteSink() = default;
  virtual ~OverwriteSink() = default;
  // Saves the preset before replying, and hands over a new path only when a test has set one. An
  // empty newName therefore plays a sink that answers without ever calling SetStr.
  void OnAskOverwrite(ZemEntry*, const char16_t* outputPath, int32_t* answer, ISetStr* setName) override {
    asked.push_back(outputPath);
    presetAnswer = *answer;
    *answer = reply;
    if (!newName.empty()) setName->SetStr(newName.c_str());
  }

  int32_t reply = kZemOverwrite;
  std::u16string newName;
  std::vector<std::u16string> asked;
  // Stays -1 until the question is asked, so a match with kZemOverwrite shows what the callback
  // had put there.
  int32_t presetAnswer = -1;
};

// An entry as the ZIP reader lists it.
struct Entry {
  // Widens the raw name byte by byte, so names given here have to be plain ASCII. The default size
  // of 4 matches the four-byte texts the tests write, and is small enough to get the direct
  // stream.
  explicit Entry(const char* rawName, uint64_t size = 4, uint32_t attributes = 0) {
    std::u16string wide(rawName, rawName + std::strlen(rawName));
    e.SetNames(wide.c_str(), rawName);
    e.uncompressedSize = size;
    e.attributes = attributes;
  }
  ZemEntry e;
};

class ExtractTarget : public ::testing::Test {
 protected:
  // Calls the callback with the created path of path, as the extractor
  // does; the stream, when one comes back, is owned by the returned holder.
  ZemRef<IZemOutStream> Target(Entry& entry, const std::u16string& path, int32_t folder, IZemEvent* sink) {
    // A marker no outcome here uses: finding it afterwards means the callback left the code alone,
    // as it does when it hands back a stream.
    code_ = 0xDEAD;
    ZemRef<IZemOutStream> r;
    // Held in a local because the callback receives a pointer into it, which must stay valid for
    // the whole call.
    const ZemWideString created = ZemCreatedPath(nullptr, path.c_str(), folder != 0);
    r.Attach(DefaultExtractTarget(&options_, &entry.e, created.OrNull(), 0, folder, &code_, sink));
    return r;
  }
  // Joins with a backslash on each platform, as the callback expects. The tests read the results
  // back through dir_ and the fs operators instead.
  std::u16string At(const char* name) const { return Wide(dir_.path()) + u"\\" + Wide(fs::u8path(name)); }

  TempDir dir_;
  ZemStreamOptions options_;
  uint32_t code_ = 0;
};

// Runs each answer against an existing file and checks the stream, the code and what is left on
// disk. Only the two refusing answers set a code; the others leave the marker.
TEST_F(ExtractTarget, TheFourAnswersToTheOverwriteQuestion) {
  struct Case {
    int32_t reply;
    bool stream;
    uint32_t code;
    const char* contents;
  };
  const Case cases[] = {
      {kZemOverwrite, true, 0xDEAD, "new!"},
      {kZemKeepExisting, false, ZEM_ERR_SKIPPED, "old"},
      {kZemCancelAll, false, ZEM_ERR_CANCELLED, "old"},
      {42, true, 0xDEAD, "new!"},  // any other answer overwrites
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    // Written anew on each pass, since an overwriting answer leaves "new!" behind and the next
    // case needs "old" again.
    tvx_test::WriteFile(dir_ / "exists.txt", std::string("old"));
    OverwriteSink sink;
    sink.reply = c.reply;
    Entry entry("exists.txt");
    auto s = Target(entry, At("exists.txt"), 0, &sink);
    ASSERT_EQ(sink.asked.size(), 1u);
    EXPECT_EQ(sink.asked[0], At("exists.txt"));
    // The answer is already set to overwrite before the sink is called, so a sink that does
    // nothing lets the file be replaced.
    EXPECT_EQ(sink.presetAnswer, kZemOverwrite);
    EXPECT_EQ(static_cast<bool>(s), c.stream);
    EXPECT_EQ(code_, c.code);
    if (s) {
      EXPECT_TRUE(s->Write("new!", 4));
      EXPECT_TRUE(s->Close(false));
    }
    // For the refusing answers this proves that the file was neither truncated nor removed before
    // the question was put.
    EXPECT_EQ(ReadFile(dir_ / "exists.txt"), BytesOf(c.contents));
  }
}

TEST_F(ExtractTarget, AnswerTwoWritesToExactlyTheNewPath) {
  tvx_test::WriteFile(dir_ / "exists.txt", std::string("old"));
  OverwriteSink sink;
  sink.reply = kZemWriteToNewPath;
  // Not joined to the destination, no device-name fix (the Linux layer has no
  // devices, so there the name can show it).
  const char* name = tvx_output_test::OnWindows() ? "renamed.txt" : "aux.txt";
  // Nothing here creates "elsewhere", so the callback has to make the missing parent folder of the
  // new path too.
  sink.newName = Wide(dir_ / "elsewhere" / name);
  Entry entry("exists.txt");
  auto s = Target(entry, At("exists.txt"), 0, &sink);
  ASSERT_TRUE(s);
  EXPECT_TRUE(s->Write("new!", 4));
  EXPECT_TRUE(s->Close(false));
  EXPECT_EQ(ReadFile(dir_ / "elsewhere" / name), BytesOf("new!"));
  // The file first asked about must stay untouched once the output goes elsewhere.
  EXPECT_EQ(ReadFile(dir_ / "exists.txt"), BytesOf("old"));
  // Answer 2 without a new path cannot be followed.
  sink.newName.clear();
  EXPECT_FALSE(Target(entry, At("exists.txt"), 0, &sink));
  EXPECT_EQ(code_, ZEM_ERR_CREATE_FILE);
}

TEST_F(ExtractTarget, NoQuestionWithoutASinkForFoldersOrForNewFiles) {
  tvx_test::WriteFile(dir_ / "exists.txt", std::string("old"));
  OverwriteSink sink;
  // Cancelling would make a wrongly asked question show up as a missing stream as well as in the
  // asked list.
  sink.reply = kZemCancelAll;
  Entry entry("exists.txt");
  auto s = Target(entry, At("exists.txt"), 0, nullptr);
  ASSERT_TRUE(s);
  EXPECT_TRUE(s->Close(false));
  // Closed without a write, the file has zero bytes: opening it had already cut off the old
  // contents.
  EXPECT_EQ(fs::file_size(dir_ / "exists.txt"), 0u);
  Entry fresh("fresh.txt");
  EXPECT_TRUE(Target(fresh, At("fresh.txt"), 0, &sink));
  Entry folder("folder\\", 0, zos::kAttrDirectory);
  // The folder exists beforehand, so this is the folder counterpart of an existing file, and still
  // no question may come.
  fs::create_directory(dir_ / "folder");
  EXPECT_TRUE(Target(folder, At("folder"), 1, &sink));
  EXPECT_TRUE(sink.asked.empty());
}

// Overwriting has to get past the read-only attribute, which would otherwise make opening the file
// for writing fail.
TEST_F(ExtractTarget, AReadOnlyExistingFileIsReplaced) {
  tvx_test::WriteFile(dir_ / "ro.txt", std::string("old"));
  ASSERT_TRUE(zos::SetFileAttributes(At("ro.txt").c_str(), zos::kAttrReadOnly));
  OverwriteSink sink;  // the overwrite box ticked: always 0
  Entry entry("ro.txt");
  auto s = Target(entry, At("ro.txt"), 0, &sink);
  ASSERT_TRUE(s) << code_;
  EXPECT_TRUE(s->Write("new!", 4));
  EXPECT_TRUE(s->Close(false));
  EXPECT_EQ(ReadFile(dir_ / "ro.txt"), BytesOf("new!"));
  // Clears the attribute in case it is still set, since Windows refuses to delete a read-only file
  // when the temporary folder is cleaned up.
  zos::SetFileAttributes(At("ro.txt").c_str(), zos::kAttrNormal);
}

TEST_F(ExtractTarget, AFolderInTheWayOfAFileGivesSystemError5WithoutAQuestion) {
  fs::create_directory(dir_ / "taken");
  OverwriteSink sink;
  Entry entry("taken");
  EXPECT_FALSE(Target(entry, At("taken"), 0, &sink));
  // The code is the system's own, not one of the ZEM_ERR values, and the sink is left out because
  // no answer could turn a folder into a file.
  EXPECT_EQ(code_, zos::kErrAccessDenied);
  EXPECT_TRUE(sink.asked.empty());
}

TEST_F(ExtractTarget, TheQuestionConcernsTheFileThatWouldBeReplaced) {
  // "a?b.txt" is written as "a_b.txt": that existing file is what is at stake.
  tvx_test::WriteFile(dir_ / "a_b.txt", std::string("old"));
  OverwriteSink sink;
  sink.reply = kZemKeepExisting;
  Entry entry("a?b.txt");
  // Path cleaning has to come before the check for an existing file. With the order reversed
  // "a?b.txt" would not be found, no question would be asked and "a_b.txt" would be lost.
  EXPECT_FALSE(Target(entry, At("a?b.txt"), 0, &sink));
  EXPECT_EQ(code_, ZEM_ERR_SKIPPED);
  ASSERT_EQ(sink.asked.size(), 1u);
  EXPECT_EQ(sink.asked[0], At("a_b.txt"));
  EXPECT_EQ(ReadFile(dir_ / "a_b.txt"), BytesOf("old"));
}

// The threshold itself still gets the direct stream, one byte more gets the buffered one, and an
// unknown size counts as large.
TEST_F(ExtractTarget, TheSizeChoosesTheDirectOrTheBufferedStream) {
  struct Case {
    uint64_t size;
    bool buffered;
  };
  const Case cases[] = {{0, false},
                        {kZemBufferedStreamThreshold, false},
                        {kZemBufferedStreamThreshold + 1, true},
                        {kZemUnknownSize, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    // Taken afresh on each pass and before the stream exists, so the difference below belongs to
    // this stream alone.
    const uint32_t threads = zos::testing::LiveThreadCount();
    Entry entry("sized.bin", c.size);
    auto s = Target(entry, At("sized.bin"), 0, nullptr);
    ASSERT_TRUE(s);
    // Both casts are checked, so that exactly one of the two classes must match.
    EXPECT_EQ(dynamic_cast<CZemBufOutFileStream*>(s.get()) != nullptr, c.buffered);
    EXPECT_EQ(dynamic_cast<CZemOutFileStream*>(s.get()) != nullptr, !c.buffered);
    // Counted while the stream is still open: the buffered stream runs one thread of its own, the
    // direct one none.
    EXPECT_EQ(zos::testing::LiveThreadCount(), threads + (c.buffered ? 1 : 0));
    EXPECT_TRUE(s->Close(false));
  }
}

TEST_F(ExtractTarget, DeviceNamesAreFixedInTheWholePath) {
  Entry entry("aux\\con.txt");
  auto s = Target(entry, At("aux\\con.txt"), 0, nullptr);
  ASSERT_TRUE(s) << code_;
  // The last letter of each device name becomes an underscore, in the folder part as well as in
  // the file part: aux gives au_, and con.txt gives co_.txt with its extension kept.
  EXPECT_EQ(std::u16string(s->GetPath()), At("au_\\co_.txt"));
  EXPECT_TRUE(s->Write("data", 4));
  EXPECT_TRUE(s->Close(false));
  EXPECT_EQ(ReadFile(dir_ / "au_" / "co_.txt"), BytesOf("data"));
}

TEST_F(ExtractTarget, FolderEntryGetsItsTimesAndAttributes) {
  const int64_t when = 1400000000;  // 2014-05-13
  struct Case {
    const char* name;
    uint32_t attributes;
    bool ntfsTimes;
  };
  // Not each file system keeps a read-only flag on folders, so the test asks first and expects the
  // flag only where it can last.
  const bool keepsReadOnly = tvx_output_test::KeepsReadOnlyFolders(dir_);
  for (const Case& c : {Case{"plain\\", zos::kAttrDirectory, false},
                        Case{"readonly\\", zos::kAttrDirectory | zos::kAttrReadOnly, true}}) {
    SCOPED_TRACE(c.name);
    Entry entry(c.name, 0, c.attributes);
    entry.e.modificationTime = when;
    if (c.ntfsTimes) {
      ZemFileTimes* times = entry.e.MakeTimes();
      // An hour later than modificationTime, so the check below can tell which source was used:
      // with NTFS times present, their last write wins.
      times->lastWrite = UnixToFileTime(when + 3600);
      times->creation = UnixToFileTime(when);
    }
    auto s = Target(entry, At(c.name), 1, nullptr);
    ASSERT_TRUE(s) << code_;
    // For a folder the returned object only signals success; it has no path and nothing is to be
    // written to it.
    EXPECT_EQ(s->GetPath(), nullptr) << "the stream is not opened";
    // Drops the trailing backslash of the entry name, which would not work as a separator in a
    // Linux path.
    const fs::path folder = dir_ / std::string(c.name, std::strlen(c.name) - 1);
    EXPECT_TRUE(fs::is_directory(folder));
    // Two seconds of slack allow for file systems that store times coarsely.
    EXPECT_NEAR(tvx_output_test::LastWriteUnix(folder), c.ntfsTimes ? when + 3600 : when, 2);
    const uint32_t a = zos::GetFileAttributes(Wide(folder).c_str());
    EXPECT_EQ((a & zos::kAttrReadOnly) != 0, keepsReadOnly && (c.attributes & zos::kAttrReadOnly));
    // Takes the read-only flag off again so that the temporary folder can be removed.
    zos::SetFileAttributes(Wide(folder).c_str(), zos::kAttrDirectory);
  }
}

TEST_F(ExtractTarget, FolderEntryWithoutANameCreatesNothing) {
  Entry entry("nameless\\", 0, zos::kAttrDirectory);
  entry.e.DropNames();
  // A nameless entry still counts as success, so the caller sees a stream object although no
  // folder is made, even with a usable path.
  EXPECT_TRUE(Target(entry, At("nameless\\"), 1, nullptr));
  EXPECT_FALSE(fs::exists(dir_ / "nameless"));
}

TEST_F(ExtractTarget, LinkFoldersAreRefusedLinkFilesWrittenAsFiles) {
  // The link bit turns a folder entry into an error before anything is created, while a file entry
  // with the same bit is written as ordinary data.
  Entry folder("link\\", 0, zos::kAttrDirectory | zos::kAttrReparsePoint);
  EXPECT_FALSE(Target(folder, At("link\\"), 1, nullptr));
  EXPECT_EQ(code_, ZEM_ERR_LINK);
  EXPECT_FALSE(fs::exists(dir_ / "link"));
  Entry file("linkfile", 4, zos::kAttrReparsePoint);
  auto s = Target(file, At("linkfile"), 0, nullptr);
  ASSERT_TRUE(s);
  EXPECT_TRUE(s->Write("data", 4));
  EXPECT_TRUE(s->Close(false));
  EXPECT_EQ(ReadFile(dir_ / "linkfile"), BytesOf("data"));
}

TEST_F(ExtractTarget, NoPathGivesNullAndLeavesTheCode) {
  Entry entry("x");
  uint32_t code = 77;
  // Called directly because Target would reset the code and always passes a path. The 77 must
  // survive, so a caller cannot count on a code when null comes back for want of a path.
  EXPECT_EQ(DefaultExtractTarget(&options_, &entry.e, nullptr, 0, 0, &code, nullptr), nullptr);
  EXPECT_EQ(code, 77u);
}

TEST_F(ExtractTarget, CreationFailureGivesTheStreamsCode) {
  // An ordinary file stands where the path needs a folder, so the output cannot be created.
  tvx_test::WriteFile(dir_ / "file", std::string("x"));
  Entry entry("file\\inner.txt");
  EXPECT_FALSE(Target(entry, At("file\\inner.txt"), 0, nullptr));
  // The exact code depends on the platform, so the test only asks that the marker was replaced by
  // some error.
  EXPECT_NE(code_, 0xDEADu);
  EXPECT_NE(code_, 0u);
}

}  // namespace
