// input_tree_test.cpp - entry names from the inputs, their order, and the names the user will get
#include "builder/input_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>

#include "tests/builder/build_report.h"
#include "tests/support/test_util.h"

namespace {

namespace fs = tvx_test::fs;
using tvx_test::TempDir;
using tvx_test::Wide;

using Collect = tvx_test::BuildReport;

// Reduces the items to their names in the order collected, so one comparison checks presence,
// order and repeats. Folder entries are recognised by the '/' at their end.
std::vector<std::string> Names(const std::vector<ZemBuildItem>& items) {
  std::vector<std::string> n;
  for (const auto& i : items) n.push_back(i.name);
  return n;
}

// docs/{b.txt, a/x.txt, a.txt, empty/}, made in an order that is not the
// sorted one.
void MakeTree(const TempDir& dir) {
  fs::create_directories(dir / "docs" / "empty");
  tvx_test::WriteFile(dir / "docs" / "b.txt", "b");
  fs::create_directories(dir / "docs" / "a");
  tvx_test::WriteFile(dir / "docs" / "a" / "x.txt", "x");
  tvx_test::WriteFile(dir / "docs" / "a.txt", "a");
}

// A folder is followed at once by its contents, and siblings are ordered by whole name:
// docs/a/x.txt comes before docs/a.txt, although '.' sorts before '/' as a character. A '/' behind
// the input changes nothing, while "/." takes the contents without an entry for the folder itself.
TEST(InputTree, NamesRelativeToTheInputsParentInOrder) {
  TempDir dir;
  MakeTree(dir);
  const std::u16string docs = Wide(dir / "docs");
  struct Case {
    std::u16string input;
    std::vector<std::string> names;
  } cases[] = {
      {docs, {"docs/", "docs/a/", "docs/a/x.txt", "docs/a.txt", "docs/b.txt", "docs/empty/"}},
      {docs + u"/", {"docs/", "docs/a/", "docs/a/x.txt", "docs/a.txt", "docs/b.txt", "docs/empty/"}},
      {docs + u"/.", {"a/", "a/x.txt", "a.txt", "b.txt", "empty/"}},
      {docs + u"/a/x.txt", {"x.txt"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(tvx_test::Narrow(c.input));
    std::vector<ZemBuildItem> items;
    Collect report;
    std::string error;
    ASSERT_TRUE(CollectInputs({c.input}, &items, &report, &error)) << error;
    EXPECT_EQ(Names(items), c.names);
    EXPECT_TRUE(report.warnings.empty());
  }
}

// The two inputs have the same last part, bin, so their entries fall under one prefix. The test
// then adds one conflict at a time to the same folders.
TEST(InputTree, FoldersMergeFilesMayNotRepeat) {
  TempDir dir;
  fs::create_directories(dir / "one" / "bin");
  fs::create_directories(dir / "two" / "bin");
  tvx_test::WriteFile(dir / "one" / "bin" / "a.exe", "a");
  tvx_test::WriteFile(dir / "two" / "bin" / "b.exe", "b");
  std::vector<ZemBuildItem> items;
  Collect report;
  std::string error;
  ASSERT_TRUE(CollectInputs({Wide(dir / "one" / "bin"), Wide(dir / "two" / "bin")}, &items, &report, &error));
  // The folder entry bin/ appears once, although both inputs supply it.
  EXPECT_EQ(Names(items), (std::vector<std::string>{"bin/", "bin/a.exe", "bin/b.exe"}));

  // From here both inputs yield bin/a.exe, and neither may silently win over the other.
  tvx_test::WriteFile(dir / "two" / "bin" / "a.exe", "another a");
  EXPECT_FALSE(
      CollectInputs({Wide(dir / "one" / "bin"), Wide(dir / "two" / "bin")}, &items, &report, &error));
  EXPECT_NE(error.find("'bin/a.exe' is given twice"), std::string::npos) << error;

  // This file yields the entry bin, which collides with bin/ from the first input even though the
  // two strings differ by the slash.
  tvx_test::WriteFile(dir / "bin", "a file named like the folder");
  EXPECT_FALSE(CollectInputs({Wide(dir / "one" / "bin"), Wide(dir / "bin")}, &items, &report, &error));
  EXPECT_NE(error.find("as a file and as a folder"), std::string::npos) << error;
}

TEST(InputTree, UnreadableInputs) {
  TempDir dir;
  tvx_test::WriteFile(dir / "file.txt", "x");
  std::vector<ZemBuildItem> items;
  Collect report;
  std::string error;
  EXPECT_FALSE(CollectInputs({Wide(dir / "missing")}, &items, &report, &error));
  EXPECT_NE(error.find("missing': not found"), std::string::npos) << error;
  // "/." asks for the contents of a folder, so it must fail on a file instead of falling back to
  // the file itself.
  EXPECT_FALSE(CollectInputs({Wide(dir / "file.txt") + u"/."}, &items, &report, &error));
  EXPECT_NE(error.find("not a folder"), std::string::npos) << error;
}

// Such names exist on a POSIX file system only.
#ifndef _WIN32
TEST(InputTree, NamesThatCannotBeStored) {
  TempDir dir;
  fs::create_directories(dir / "in");
  // Set once a name really reached the folder. Without it the test would pass on a file system
  // that refuses both names, having checked nothing.
  bool made = false;
  for (const char* name : {"tab\x01here.txt", "back\\slash.txt"}) {
    { std::ofstream f(dir.path() / "in" / name); }
    std::vector<ZemBuildItem> items;
    Collect report;
    std::string error;
    // The folder is listed back, because a file system may refuse the name or store it changed,
    // and then there is nothing to reject.
    zos::FindData d;
    zos::FindHandle* f = zos::FindFirstFile((Wide(dir / "in") + u"/*").c_str(), &d);
    bool listed = false;
    for (bool more = f != nullptr; more; more = zos::FindNextFile(f, &d))
      if (std::u16string(d.name).find_first_of(u"\x01\\") != std::u16string::npos) listed = true;
    zos::FindClose(f);
    if (!listed) continue;
    made = true;
    EXPECT_FALSE(CollectInputs({Wide(dir / "in")}, &items, &report, &error)) << name;
    EXPECT_TRUE(error.find("U+0001") != std::string::npos || error.find("backslash") != std::string::npos)
        << error;
    // Empties the folder between rounds; a first name left behind would make the second round fail
    // for the wrong reason.
    fs::remove_all(dir / "in");
    fs::create_directories(dir / "in");
  }
  EXPECT_TRUE(made) << "the file system refused control characters and backslashes in names";
}
#endif  // _WIN32

// Device names lose their third letter to '_', with or without an extension: lpt1.log becomes
// lp_1.log, but console.txt is no device. Trailing dots and blanks are dropped from the last part,
// yet replaced in a folder's name: "name." becomes name, "a../b" becomes a__/b. The control
// character before cod.exe becomes three underscores, one for each of its UTF-8 bytes, while
// Korean letters and emoji stay.
TEST(InputTree, TheNameTheUserWillGet) {
  struct Case {
    const char* entry;
    const char* got;
  } cases[] = {
      {"readme.txt", "readme.txt"},
      {"con", "co_"},
      {"Con.txt", "Co_.txt"},
      {"a/nul/b.txt", "a/nu_/b.txt"},
      {"lpt1.log", "lp_1.log"},
      {"console.txt", "console.txt"},
      {"a:b.txt", "a_b.txt"},
      {"what?.txt", "what_.txt"},
      {"pipe|star*.txt", "pipe_star_.txt"},
      {"dir /file ", "dir_/file"},
      {"name.", "name"},
      {"a../b", "a__/b"},
      {"././m", "m"},
      {"a//b", "a/b"},
      {"\xE2\x80\xAE"
       "cod.exe",
       "___cod.exe"},
      {"\xED\x95\x9C \xF0\x9F\x98\x80.txt", "\xED\x95\x9C \xF0\x9F\x98\x80.txt"},
  };
  // In the table the literal before cod.exe is split in two because 'c' is a hex digit and would
  // otherwise be read as part of the \xAE escape.
  for (const auto& c : cases) EXPECT_EQ(PredictOutputName(c.entry), c.got) << c.entry;
}

// Windows keeps such names off its disks (aux.h is a device there), so
// only a POSIX file system gives them to the builder.
#ifndef _WIN32
// The names a folder listing gives.
std::vector<std::u16string> Listed(const fs::path& folder) {
  std::vector<std::u16string> names;
  zos::FindData d;
  zos::FindHandle* f = zos::FindFirstFile((Wide(folder) + u"/*").c_str(), &d);
  // A null handle skips the loop, so a folder that cannot be listed gives an empty vector. Each
  // name is copied at once, since the next find reuses the same structure.
  for (bool more = f != nullptr; more; more = zos::FindNextFile(f, &d)) names.push_back(d.name);
  zos::FindClose(f);
  return names;
}

TEST(InputTree, WarningsShowWhatWindowsMakesOfTheNames) {
  TempDir dir;
  fs::create_directories(dir / "in" / "Sub");
  tvx_test::WriteFile(dir / "in" / "Sub" / "README", "1");
  { std::ofstream f(dir.path() / "in" / "aux.h"); }
  const auto names = Listed(dir / "in");
  // Read from the listing and not from the stream's state, so that the test expects a warning only
  // for a name that is really there.
  const bool deviceName = std::find(names.begin(), names.end(), u"aux.h") != names.end();
  // Must be evaluated before in/sub is made below: only Sub exists yet, so finding it as sub means
  // that the file system ignores case.
  const bool caseSensitive = !fs::exists(dir / "in" / "sub");
  if (caseSensitive) {
    fs::create_directories(dir / "in" / "sub");
    tvx_test::WriteFile(dir / "in" / "sub" / "readme", "2");
    // A file without a counterpart in Sub: it must cause no warning when the two folders merge.
    tvx_test::WriteFile(dir / "in" / "sub" / "other", "3");
  }
  // With neither property there would be no warning to look for, so the test fails rather than
  // pass empty.
  ASSERT_TRUE(deviceName || caseSensitive) << "this file system took no name that Windows would change";
  std::vector<ZemBuildItem> items;
  Collect report;
  std::string error;
  ASSERT_TRUE(CollectInputs({Wide(dir / "in")}, &items, &report, &error)) << error;
  if (deviceName) {
    EXPECT_TRUE(report.Has("'in/aux.h' is extracted as 'in/au_.h'"));
  }
  if (caseSensitive) {
    EXPECT_TRUE(report.Has("'in/Sub/README' and 'in/sub/readme' are one name on Windows"));
    EXPECT_FALSE(report.Has("'in/Sub' and 'in/sub'")) << "folders of one name merge";
  }
  // The exact count rules out extra warnings, such as one for sub/other or for the folder pair.
  // With both properties present it is 2.
  EXPECT_EQ(report.warnings.size(), (deviceName ? 1u : 0u) + (caseSensitive ? 1u : 0u));
}
#endif  // _WIN32

// Symbolic links: the Windows build runs under wine, which makes none.
#ifndef _WIN32
// A link to a file of the inputs is followed; a link to a file elsewhere
// (notes.txt -> ../elsewhere/secret.txt), to nothing or to a folder is left
// out with a warning: the archive never carries a file from outside.
TEST(InputTree, LinksToFilesOfTheInputsAreFollowedOthersAreNot) {
  TempDir dir;
  fs::create_directories(dir / "in" / "real");
  fs::create_directories(dir / "elsewhere");
  fs::create_directories(dir / "other");
  tvx_test::WriteFile(dir / "in" / "real" / "f.txt", "data");
  tvx_test::WriteFile(dir / "elsewhere" / "secret.txt", "secret");
  tvx_test::WriteFile(dir / "other" / "given.txt", "given");
  std::error_code ec;
  fs::create_directory_symlink(dir / "in" / "real", dir / "in" / "loop", ec);
  // Each link is made only if the ones before it succeeded. A later success would clear ec and
  // hide the failure from the assertion below.
  if (!ec) fs::create_symlink(dir / "in" / "real" / "f.txt", dir / "in" / "alias.txt", ec);
  // A relative target is resolved from the folder that holds the link, so this one leads out of
  // in.
  if (!ec) fs::create_symlink("../elsewhere/secret.txt", dir / "in" / "notes.txt", ec);
  if (!ec) fs::create_symlink("real/gone.txt", dir / "in" / "dangling.txt", ec);
  if (!ec) fs::create_symlink("../other/given.txt", dir / "in" / "to-given.txt", ec);
  ASSERT_FALSE(ec) << "no symbolic link made: " << ec.message();
  std::vector<ZemBuildItem> items;
  Collect report;
  std::string error;
  ASSERT_TRUE(CollectInputs({Wide(dir / "in")}, &items, &report, &error)) << error;
  // to-given.txt is missing here because other is not an input of this call; it appears once that
  // folder is given too. Nothing is listed below loop either.
  EXPECT_EQ(Names(items), (std::vector<std::string>{"in/", "in/alias.txt", "in/real/", "in/real/f.txt"}));
  EXPECT_TRUE(report.Has("in/loop': a link to a folder is not followed"));
  EXPECT_TRUE(
      report.Has("in/notes.txt': a link to a file outside the inputs (or to nothing) is not followed"))
      << report.All();
  // A link to nothing gets the same warning as one that leads outside.
  EXPECT_TRUE(report.Has("in/dangling.txt': a link to a file outside the inputs")) << report.All();
  // Item 1 is in/alias.txt. Its size is that of the file behind it, the 4 bytes of "data", not the
  // length of the link's text.
  EXPECT_EQ(items[1].info.size, 4u);
  // A file that another input gives counts as one of the inputs.
  ASSERT_TRUE(CollectInputs({Wide(dir / "in"), Wide(dir / "other")}, &items, &report, &error)) << error;
  // The items of the first call are gone: each call fills the list anew, and no name appears
  // twice.
  EXPECT_EQ(Names(items), (std::vector<std::string>{"in/", "in/alias.txt", "in/real/", "in/real/f.txt",
                                                    "in/to-given.txt", "other/", "other/given.txt"}));
  // An input named itself is followed, wherever it points.
  ASSERT_TRUE(CollectInputs({Wide(dir / "in" / "notes.txt")}, &items, &report, &error)) << error;
  // The same link was left out when met inside the folder. Its entry takes the link's own name,
  // not that of secret.txt.
  EXPECT_EQ(Names(items), std::vector<std::string>{"notes.txt"});
}

// With storeLinks every link is an entry of its own holding its text, never
// what it points to: to a file or a folder, inside the inputs or not, to
// nothing, met in a folder or named as an input; "link/" is the folder.
TEST(InputTree, StoredLinksHoldTheirTextNeverTheTarget) {
  TempDir dir;
  fs::create_directories(dir / "in" / "real");
  fs::create_directories(dir / "elsewhere");
  tvx_test::WriteFile(dir / "in" / "real" / "f.txt", "data");
  tvx_test::WriteFile(dir / "elsewhere" / "secret.txt", "secret");
  std::error_code ec;
  // Some targets are relative and some absolute, so that the comparison below shows the text is
  // stored exactly as the link holds it.
  fs::create_directory_symlink("real", dir / "in" / "loop", ec);
  if (!ec) fs::create_symlink("real/f.txt", dir / "in" / "alias.txt", ec);
  if (!ec) fs::create_symlink("../elsewhere/secret.txt", dir / "in" / "notes.txt", ec);
  if (!ec) fs::create_symlink("real/gone.txt", dir / "in" / "dangling.txt", ec);
  if (!ec) fs::create_directory_symlink(dir / "elsewhere", dir / "in" / "away", ec);
  if (!ec) fs::create_symlink("/dev/null", dir / "in" / "device", ec);
  if (!ec) fs::create_directory_symlink("in/real", dir / "given", ec);
  ASSERT_FALSE(ec) << "no symbolic link made: " << ec.message();
  std::vector<ZemBuildItem> items;
  Collect report;
  std::string error;
  // The last argument turns storeLinks on; the calls in the tests above leave it out and get the
  // following behaviour.
  ASSERT_TRUE(CollectInputs({Wide(dir / "in")}, &items, &report, &error, true)) << error;
  // away and loop point to folders, yet they have no '/' at the end and no entries below them,
  // because they are stored as links.
  EXPECT_EQ(Names(items),
            (std::vector<std::string>{"in/", "in/alias.txt", "in/away", "in/dangling.txt", "in/device",
                                      "in/loop", "in/notes.txt", "in/real/", "in/real/f.txt"}));
  // The links to nothing, to a device and to places outside are silent here, since no target is
  // read and nothing is left out.
  EXPECT_TRUE(report.warnings.empty()) << report.All();
  const std::map<std::string, std::string> texts = {{"in/alias.txt", "real/f.txt"},
                                                    {"in/away", (dir / "elsewhere").u8string()},
                                                    {"in/dangling.txt", "real/gone.txt"},
                                                    {"in/device", "/dev/null"},
                                                    {"in/loop", "real"},
                                                    {"in/notes.txt", "../elsewhere/secret.txt"}};
  for (const ZemBuildItem& item : items) {
    SCOPED_TRACE(item.name);
    const auto text = texts.find(item.name);
    // Checks both directions: each name in the map must be a link entry, and real/ and its file
    // must not be.
    EXPECT_EQ(item.linkEntry, text != texts.end());
    if (text == texts.end()) continue;
    EXPECT_EQ(item.linkText, text->second);
    // The size is the byte length of the text, for example 10 for "real/f.txt", whatever the
    // target's size is.
    EXPECT_EQ(item.info.size, text->second.size());
    // Holds for loop and away as well: pointing to a folder does not make the entry a folder.
    EXPECT_FALSE(item.folder || item.link);
  }
  // Named as an input: the link itself, or with a '/' behind it the folder.
  ASSERT_TRUE(CollectInputs({Wide(dir / "given")}, &items, &report, &error, true)) << error;
  // An assertion, because the next line reads the first item.
  ASSERT_EQ(Names(items), std::vector<std::string>{"given"});
  EXPECT_EQ(items[0].linkText, "in/real");
  ASSERT_TRUE(CollectInputs({Wide(dir / "given") + u"/"}, &items, &report, &error, true)) << error;
  // The contents are listed under the name that was given, not under real, the folder the link
  // leads to.
  EXPECT_EQ(Names(items), (std::vector<std::string>{"given/", "given/f.txt"}));
}
#endif  // _WIN32

// (Named pipes and sockets: a POSIX file system's.)
#ifndef _WIN32
// A named pipe would make the build wait forever, a socket or a device give
// no file: in a folder or named as an input, each is left out with a
// warning and never opened.
TEST(InputTree, PipesSocketsAndDevicesAreLeftOutWithAWarning) {
  TempDir dir;
  fs::create_directories(dir / "in");
  // An ordinary file beside the special ones shows that these are skipped without losing the rest
  // of the folder.
  tvx_test::WriteFile(dir / "in" / "f.txt", "data");
  const std::string fifo = (dir / "in" / "pipe").u8string();
  const std::string socket = (dir / "in" / "sock").u8string();
  // The shell runs this line, so the path is quoted against blanks in the temporary folder's name.
  const std::string makeFifo = "mkfifo '" + fifo + "' 2>/dev/null";
  // Binding creates the socket's file, and that file stays in the folder after the python process
  // has ended.
  const std::string makeSocket =
      "python3 -c \"import socket; socket.socket(socket.AF_UNIX).bind('" + socket + "')\"";
  // The commands run in order and stop at the first that fails. A machine without mkfifo or
  // python3 fails the test instead of skipping it.
  if (std::system(makeFifo.c_str()) != 0 || std::system(makeSocket.c_str()) != 0 ||
      !fs::exists(dir / "in" / "pipe"))
    FAIL() << "no named pipe or socket made";
  std::vector<ZemBuildItem> items;
  Collect report;
  std::string error;
  // The device is named directly as an input, and the call must still succeed: leaving it out is a
  // warning, not an error.
  ASSERT_TRUE(CollectInputs({Wide(dir / "in"), u"/dev/null"}, &items, &report, &error)) << error;
  EXPECT_EQ(Names(items), (std::vector<std::string>{"in/", "in/f.txt"}));
  EXPECT_TRUE(report.Has("in/pipe': a named pipe, socket or device is not a file"));
  EXPECT_TRUE(report.Has("in/sock': a named pipe, socket or device is not a file"));
  EXPECT_TRUE(report.Has("/dev/null': a named pipe, socket or device is not a file"));
}
#endif  // _WIN32

}  // namespace
