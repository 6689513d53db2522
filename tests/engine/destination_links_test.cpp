// destination_links_test.cpp - links already in the destination are never followed
//
// A folder "elsewhere" beside the destination stands for what a planted link
// could reach; whatever happens to the entries, it keeps exactly what it held.
// The Windows build runs the cases with folder links under wine, whose file
// system is the Unix one: the links are Unix links, made by ln (wine makes
// none itself), as another process could plant them.
#include <gtest/gtest.h>

#include <string>
#include <system_error>
#include <vector>

#include "engine/extract_target.h"
#include "engine/unzip.h"
#include "platform/os.h"
#include "platform/result_codes.h"
#include "tests/support/folder_links.h"
#include "tests/support/quiet_events.h"
#include "tests/support/test_util.h"
#include "tests/support/zip_builder.h"

namespace {

namespace fs = tvx_test::fs;

class AnswerSink : public tvx_test::QuietEvents {
 public:
  // The test sets this before extracting; each overwrite question then gets the same answer.
  int32_t overwriteAnswer = 0;
  std::vector<uint32_t> errors;
  void OnAskOverwrite(ZemEntry*, const char16_t*, int32_t* answer, ISetStr*) override {
    *answer = overwriteAnswer;
  }
  void OnError(uint32_t code, ZemEntry*, uint32_t, int32_t*) override { errors.push_back(code); }
};

// Where the link stands: in place of a folder in an entry's path, at a file's name with an
// existing or a missing target, or at the name of a folder entry.
enum class Link { kFolder, kFile, kDangling, kFolderEntry };

struct Case {
  const char* what;
  Link link;
  bool overwrite;
};

// Makes a symbolic link; false when it could not. The Windows build makes
// links to folders only.
bool MakeLink(const fs::path& target, const fs::path& link, bool folder) {
  if (folder) return tvx_test::MakeFolderLink(target, link);
#ifndef _WIN32
  std::error_code ec;
  fs::create_symlink(target, link, ec);
  return !ec && fs::is_symlink(fs::symlink_status(link));
#else
  return false;
#endif
}

#ifndef _WIN32
// (The Windows build's table runs against tvsfx.exe under wine:
// tests/tools/tvsfx_extract_test.py.)
TEST(DestinationLinks, NothingIsWrittenThroughALink) {
  const Case cases[] = {
      {"link in a folder position", Link::kFolder, true},
      {"link at a folder entry's name", Link::kFolderEntry, true},
      {"link to a file, overwriting", Link::kFile, true},
      {"link to a file, keeping", Link::kFile, false},
      {"dangling link, overwriting", Link::kDangling, true},
      {"dangling link, keeping", Link::kDangling, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    tvx_test::TempDir root;
    const fs::path dest = root.path() / "dest";
    const fs::path elsewhere = root.path() / "elsewhere";
    fs::create_directories(dest);
    fs::create_directories(elsewhere);
    tvx_test::WriteFile(elsewhere / "victim.txt", tvx_test::BytesOf("the victim"));

    std::vector<tvx_test::ZipEntrySpec> entries;
    fs::path link;
    bool made = false;
    switch (c.link) {
      case Link::kFolder:
        link = dest / "a";
        made = MakeLink(elsewhere, link, true);
        entries.push_back(tvx_test::Stored("a/x.txt", "through the folder link"));
        break;
      case Link::kFolderEntry: {
        link = dest / "a";
        made = MakeLink(elsewhere, link, true);
        tvx_test::ZipEntrySpec folder = tvx_test::Stored("a/", "");
        folder.externalAttributes = 0x10;
        entries.push_back(folder);
        entries.push_back(tvx_test::Stored("a/x.txt", "through the folder link"));
        break;
      }
      case Link::kFile:
        link = dest / "x.txt";
        made = MakeLink(elsewhere / "victim.txt", link, false);
        entries.push_back(tvx_test::Stored("x.txt", "the new file"));
        break;
      case Link::kDangling:
        link = dest / "y.txt";
        made = MakeLink(elsewhere / "new.txt", link, false);
        entries.push_back(tvx_test::Stored("y.txt", "the new file"));
        break;
    }
    ASSERT_TRUE(made) << "no symbolic link made";
    const fs::path archive = root.path() / "a.zip";
    tvx_test::WriteFile(archive, tvx_test::BuildZip(entries, tvx_test::ZipLayout()));

    ZemStreamOptions options;
    CZemUnZip zip(&options);
    AnswerSink sink;
    sink.overwriteAnswer = c.overwrite ? kZemOverwrite : kZemKeepExisting;
    zip.SetEvent(&sink);
    ASSERT_TRUE(zip.OpenFile(tvx_test::Wide(archive).c_str(), 0));
    const bool ok = zip.ExtractAllTo(tvx_test::Wide(dest).c_str());

    std::vector<std::string> outside;
    for (auto& e : fs::directory_iterator(elsewhere)) outside.push_back(e.path().filename().u8string());
    EXPECT_EQ(outside, std::vector<std::string>{"victim.txt"}) << "nothing new beside the victim";
    EXPECT_EQ(tvx_test::ReadFile(elsewhere / "victim.txt"), tvx_test::BytesOf("the victim"));
    switch (c.link) {
      case Link::kFolder:
      case Link::kFolderEntry:
        EXPECT_FALSE(ok);
        ASSERT_FALSE(sink.errors.empty());
        EXPECT_EQ(sink.errors[0], ZEM_ERR_LINK_IN_PATH);
        EXPECT_TRUE(fs::is_symlink(fs::symlink_status(link)));
        break;
      case Link::kFile:
      case Link::kDangling:
        EXPECT_TRUE(ok);
        EXPECT_TRUE(sink.errors.empty());
        if (c.overwrite) {
          EXPECT_FALSE(fs::is_symlink(fs::symlink_status(link))) << "the link itself is replaced";
          EXPECT_EQ(tvx_test::ReadFile(link), tvx_test::BytesOf("the new file"));
        } else {
          EXPECT_TRUE(fs::is_symlink(fs::symlink_status(link))) << "the link is left alone";
        }
        break;
    }
    std::vector<std::string> inDest;
    for (auto& e : fs::directory_iterator(dest)) inDest.push_back(e.path().filename().u8string());
    EXPECT_EQ(inDest.size(), 1u) << "no temporary file left";
  }
}
#endif

// A folder below the destination swapped for a link after the walk looked at
// it, as another process could at that moment (the OS layer's hook runs in
// between): the folders are opened one by one without following a link, so
// the entry fails and nothing reaches the link's target.
struct SwapAfterWalk {
  fs::path folder;  // made a link ...
  fs::path target;  // ... to this
  // Set by the callback, so the test can tell a swap that took place from a hook that did not run.
  bool done = false;
};

void Swap(void* arg) {
  auto* s = static_cast<SwapAfterWalk*>(arg);
  // The real folder must be moved away first, because the link takes over its name. It is kept
  // under the new name beside it.
  fs::rename(s->folder, s->folder.string() + "-moved");
  s->done = MakeLink(s->target, s->folder, true);
}

TEST(DestinationLinks, AFolderSwappedForALinkAfterTheCheckIsNotFollowed) {
  struct Swapped {
    const char* what;
    const char* folder;  // of dest/a/b, the one that becomes a link
    const char* target;  // below elsewhere, where the entry would land
    const char* entry;   // the one entry: a file, or a read-only folder ("/" at its end)
  };
  const Swapped cases[] = {
      {"the first folder", "a", "", "a/b/x.txt"},
      {"a folder below it", "a/b", "b", "a/b/x.txt"},
      // The name's own separator must not take its times and attributes
      // through the link: "a/b/" names what a link "a/b" points to.
      {"the folder entry itself", "a/b", "b", "a/b/"},
  };
  for (const Swapped& c : cases) {
    SCOPED_TRACE(c.what);
    tvx_test::TempDir root;
    tvx_test::FolderLinkSweep sweep;
    const fs::path dest = root.path() / "dest";
    const fs::path elsewhere = root.path() / "elsewhere";
    fs::create_directories(dest / "a" / "b");
    fs::create_directories(elsewhere / "b");
    const auto timeBefore = fs::last_write_time(elsewhere / "b");
    const auto modeBefore = fs::status(elsewhere / "b").permissions();
    tvx_test::ZipEntrySpec spec = tvx_test::Stored(c.entry, "through the swapped link");
    const bool folderEntry = spec.name.back() == '/';
    if (folderEntry) {
      spec = tvx_test::Stored(c.entry, "");
      spec.externalAttributes = 0x11;  // a read-only folder
    }
    const fs::path archive = root.path() / "a.zip";
    tvx_test::WriteFile(archive, tvx_test::BuildZip({spec}, tvx_test::ZipLayout()));
    ZemStreamOptions options;
    CZemUnZip zip(&options);
    AnswerSink sink;
    zip.SetEvent(&sink);
    ASSERT_TRUE(zip.OpenFile(tvx_test::Wide(archive).c_str(), 0));
    SwapAfterWalk swap{dest / fs::u8path(c.folder), elsewhere / fs::u8path(c.target)};
    zos::testing::AfterNextLinkWalk(Swap, &swap);
    const bool ok = zip.ExtractAllTo(tvx_test::Wide(dest).c_str());
    zos::testing::AfterNextLinkWalk(nullptr, nullptr);
    ASSERT_TRUE(swap.done) << "the swap happened";
    if (!folderEntry) {
      EXPECT_FALSE(ok);
      EXPECT_EQ(sink.errors.size(), 1u);
    }
    std::vector<std::string> reached;
    for (auto& e : fs::recursive_directory_iterator(elsewhere))
      reached.push_back(fs::relative(e.path(), elsewhere).generic_u8string());
    EXPECT_EQ(reached, std::vector<std::string>{"b"}) << "nothing written through the link";
    EXPECT_TRUE(fs::last_write_time(elsewhere / "b") == timeBefore) << "no time set through the link";
    EXPECT_TRUE(fs::status(elsewhere / "b").permissions() == modeBefore)
        << "no attribute set through the link";
  }
}

// A folder that an earlier entry's walk went through, swapped for a link
// before a later entry of it is written: the later entry goes into the
// folder that was walked (wherever it now is) or fails, never through the
// link.
class SwapAtEntry : public AnswerSink {
 public:
  SwapAtEntry(uint32_t at, SwapAfterWalk* swap) : at_(at), swap_(swap) {}
  void OnStartFile(ZemEntry*, int32_t*, int32_t*, uint32_t index, const char16_t*, ISetStr*) override {
    if (index == at_) zos::testing::AfterNextLinkWalk(Swap, swap_);
  }

 private:
  uint32_t at_;
  SwapAfterWalk* swap_;
};

// Extracts archive into dest with the swap made right after the walk of
// entry at; the errors reported.
std::vector<uint32_t> ExtractSwappingAt(const fs::path& archive, const fs::path& dest, uint32_t at,
                                        SwapAfterWalk* swap) {
  ZemStreamOptions options;
  CZemUnZip zip(&options);
  SwapAtEntry sink(at, swap);
  zip.SetEvent(&sink);
  EXPECT_TRUE(zip.OpenFile(tvx_test::Wide(archive).c_str(), 0));
  zip.ExtractAllTo(tvx_test::Wide(dest).c_str());
  zos::testing::AfterNextLinkWalk(nullptr, nullptr);
  return sink.errors;
}

// What is below the folder, '/' between names.
std::vector<std::string> Below(const fs::path& folder) {
  std::vector<std::string> names;
  for (auto& e : fs::recursive_directory_iterator(folder))
    names.push_back(fs::relative(e.path(), folder).generic_u8string());
  return names;
}

TEST(DestinationLinks, AFolderSwappedAfterAnEarlierEntryWalkedItIsNotFollowed) {
  tvx_test::TempDir root;
  tvx_test::FolderLinkSweep sweep;
  const fs::path dest = root.path() / "dest";
  const fs::path elsewhere = root.path() / "elsewhere";
  fs::create_directories(dest);
  fs::create_directories(elsewhere / "b");
  const fs::path archive = root.path() / "a.zip";
  tvx_test::WriteFile(archive, tvx_test::BuildZip({tvx_test::Stored("a/b/x1.txt", "first"),
                                                   tvx_test::Stored("a/b/x2.txt", "second"),
                                                   tvx_test::Stored("a/y.txt", "third")},
                                                  tvx_test::ZipLayout()));
  SwapAfterWalk swap{dest / "a", elsewhere};
  const std::vector<uint32_t> errors = ExtractSwappingAt(archive, dest, 1, &swap);
  ASSERT_TRUE(swap.done) << "the swap happened";
  EXPECT_EQ(Below(elsewhere), std::vector<std::string>{"b"}) << "nothing written through the link";
  EXPECT_EQ(tvx_test::ReadFile(dest / "a-moved" / "b" / "x1.txt"), tvx_test::BytesOf("first"));
  // The third entry's folder is the link now: refused, as at the first entry.
  ASSERT_FALSE(errors.empty());
  EXPECT_EQ(errors.back(), ZEM_ERR_LINK_IN_PATH);
}

// The same for a folder entry after a file of that folder: its own name
// ends in a separator, and "a/b/" would name what a link "a/b" points to, so
// neither its times nor its attributes may be set through that name.
TEST(DestinationLinks, AFolderEntrySwappedAfterAFileInItWasWrittenIsNotFollowed) {
  tvx_test::TempDir root;
  const fs::path dest = root.path() / "dest";
  const fs::path elsewhere = root.path() / "elsewhere";
  fs::create_directories(dest);
  fs::create_directories(elsewhere / "b");
  const auto timeBefore = fs::last_write_time(elsewhere / "b");
  const auto modeBefore = fs::status(elsewhere / "b").permissions();
  tvx_test::ZipEntrySpec folder = tvx_test::Stored("a/b/", "");
  folder.externalAttributes = 0x11;  // a read-only folder
  const fs::path archive = root.path() / "a.zip";
  tvx_test::WriteFile(
      archive, tvx_test::BuildZip({tvx_test::Stored("a/b/x1.txt", "first"), folder}, tvx_test::ZipLayout()));
  SwapAfterWalk swap{dest / "a" / "b", elsewhere / "b"};
  ExtractSwappingAt(archive, dest, 1, &swap);
  ASSERT_TRUE(swap.done) << "the swap happened";
  EXPECT_EQ(Below(elsewhere), std::vector<std::string>{"b"}) << "nothing written through the link";
  EXPECT_TRUE(fs::last_write_time(elsewhere / "b") == timeBefore) << "no time set through the link";
  EXPECT_TRUE(fs::status(elsewhere / "b").permissions() == modeBefore) << "no attribute set through the link";
  EXPECT_EQ(tvx_test::ReadFile(dest / "a" / "b-moved" / "x1.txt"), tvx_test::BytesOf("first"));
}

// Where the OS layer keeps the folders it walked open, the entries of one
// folder are created in it without walking to it again: the folders opened
// grow with the folders of the archive, not with its entries.
TEST(DestinationLinks, TheFoldersOfAPathAreWalkedOnceForAllItsEntries) {
  tvx_test::TempDir root;
  const fs::path dest = root.path() / "dest";
  fs::create_directories(dest);
  std::vector<tvx_test::ZipEntrySpec> entries;
  for (int i = 0; i < 40; ++i)
    entries.push_back(tvx_test::Stored("a/b/c/f" + std::to_string(i) + ".txt", "x"));
  for (int i = 0; i < 40; ++i) entries.push_back(tvx_test::Stored("a/d/g" + std::to_string(i) + ".txt", "y"));
  const fs::path archive = root.path() / "a.zip";
  tvx_test::WriteFile(archive, tvx_test::BuildZip(entries, tvx_test::ZipLayout()));
  ZemStreamOptions options;
  CZemUnZip zip(&options);
  ASSERT_TRUE(zip.OpenFile(tvx_test::Wide(archive).c_str(), 0));
  const uint64_t before = zos::GetCallCounters().folderOpens;
  ASSERT_TRUE(zip.ExtractAllTo(tvx_test::Wide(dest).c_str()));
  const uint64_t opened = zos::GetCallCounters().folderOpens - before;
  // a, a/b, a/b/c, a/d: each made and opened once, plus the walks to them.
  EXPECT_LE(opened, 10u);
  EXPECT_EQ(tvx_test::ReadFile(dest / "a" / "b" / "c" / "f39.txt"), tvx_test::BytesOf("x"));
  EXPECT_EQ(tvx_test::ReadFile(dest / "a" / "d" / "g0.txt"), tvx_test::BytesOf("y"));
}

// The destination folder itself may be a link: the user chose it.
TEST(DestinationLinks, TheDestinationItselfMayBeALink) {
  tvx_test::TempDir root;
  tvx_test::FolderLinkSweep sweep;
  const fs::path real = root.path() / "real";
  fs::create_directories(real);
  ASSERT_TRUE(MakeLink(real, root.path() / "dest", true)) << "no symbolic link made";
  const fs::path archive = root.path() / "a.zip";
  tvx_test::WriteFile(archive,
                      tvx_test::BuildZip({tvx_test::Stored("sub/x.txt", "inside")}, tvx_test::ZipLayout()));
  ZemStreamOptions options;
  CZemUnZip zip(&options);
  ASSERT_TRUE(zip.OpenFile(tvx_test::Wide(archive).c_str(), 0));
  EXPECT_TRUE(zip.ExtractAllTo(tvx_test::Wide(root.path() / "dest").c_str()));
  EXPECT_EQ(tvx_test::ReadFile(real / "sub" / "x.txt"), tvx_test::BytesOf("inside"));
}

}  // namespace
