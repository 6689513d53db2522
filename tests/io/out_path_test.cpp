// out_path_test.cpp - device names, sanitised paths, folder and file creation
#include "io/out_path.h"

#include <gtest/gtest.h>

#include <string>

#include "io/in_file_stream.h"
#include "io/streams.h"
#include "platform/result_codes.h"
#include "tests/io/output_test_support.h"
#include "tests/support/test_util.h"

namespace {

using tvx_test::TempDir;
using tvx_test::Wide;
namespace fs = std::filesystem;

using tvx_output_test::OnWindows;

// FixDeviceNames changes the text in place, so it gets a writable copy. For an empty string &s[0]
// is the terminator, which makes that case valid too.
std::u16string Fixed(const char16_t* path) {
  std::u16string s(path);
  FixDeviceNames(&s[0]);
  return s;
}

std::u16string Sanitized(const char16_t* path) {
  const ZemWideString s = SanitizePath(path);
  // A result without memory becomes a marker text, so it can't be mistaken for an empty path.
  return s.OwnsMemory() ? std::u16string(s.c_str()) : std::u16string(u"<null>");
}

struct PathCase {
  const char16_t* in;
  const char16_t* out;
};

TEST(DeviceNames, ReservedComponentsGetAnUnderscore) {
  // The third character of the device name is replaced, so the length never changes: con becomes
  // co_, lpt1 becomes lp_1. The part before the first dot decides, which is why aux.tar.gz is
  // caught. COM and LPT need exactly one digit: com10 and lpt.txt stay.
  const PathCase cases[] = {
      {u"C:\\out\\con", u"C:\\out\\co_"},
      {u"C:\\out\\Con.txt", u"C:\\out\\Co_.txt"},
      {u"C:\\out\\lpt1.log", u"C:\\out\\lp_1.log"},
      {u"C:\\out\\aux.tar.gz", u"C:\\out\\au_.tar.gz"},
      {u"C:\\out\\a\\nul\\b.txt", u"C:\\out\\a\\nu_\\b.txt"},
      {u"C:\\aux\\x.txt", u"C:\\au_\\x.txt"},  // the destination too
      {u"C:/out/PRN/x", u"C:/out/PR_/x"},
      {u"COM9", u"CO_9"},
      {u"nul.", u"nu_."},
      {u"x\\con .txt", u"x\\co_ .txt"},  // blanks before the dot still name the device
      {u"x\\lpt2  ", u"x\\lp_2  "},
      // Not devices.
      {u"C:\\out\\console.txt", u"C:\\out\\console.txt"},
      {u"C:\\out\\com10", u"C:\\out\\com10"},
      {u"C:\\out\\lpt.txt", u"C:\\out\\lpt.txt"},
      {u"C:\\out\\comx", u"C:\\out\\comx"},
      {u"C:\\out\\auxiliary", u"C:\\out\\auxiliary"},
      {u"C:\\out\\con_x", u"C:\\out\\con_x"},
      {u"co\\nu\\a", u"co\\nu\\a"},
      {u"", u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(tvx_test::Narrow(c.in));
    EXPECT_EQ(Fixed(c.in), c.out);
  }
  // Null is accepted and there is nothing to check but the return.
  FixDeviceNames(nullptr);
}

TEST(SanitizePath, InvalidCharactersAndTrailingBlanks) {
  // Characters are replaced one for one and none are removed, so "x \r\n" becomes "x___". For ':'
  // the index counts: in "ab:" it is at 2 and stays, in "abc:" at 3 and is replaced. Dots alone,
  // or mixed with blanks, are replaced when they make up the whole last component, while "x."
  // keeps its dot.
  const PathCase cases[] = {
      {u"C:\\out\\a:b.txt", u"C:\\out\\a_b.txt"},
      {u"C:\\out\\a?b", u"C:\\out\\a_b"},
      {u"C:\\o\"u*t\\<a>|b", u"C:\\o_u_t\\_a__b"},
      {u"C:\\out\\a\tb", u"C:\\out\\a_b"},
      {u"ab:", u"ab:"},  // a ':' among the first three characters stays
      {u"abc:", u"abc_"},
      {u"C:\\out\\dir \\file ", u"C:\\out\\dir_\\file_"},
      {u"C:\\out\\x \r\n", u"C:\\out\\x___"},
      {u"C:\\out\\a b\\c", u"C:\\out\\a b\\c"},        // inner blanks stay
      {u"C:\\out\\a\nb", u"C:\\out\\a\nb"},            // inner line breaks stay
      {u"C:\\out\\dots.\\x.", u"C:\\out\\dots.\\x."},  // trailing dots stay
      {u"dir /x", u"dir /x"},                          // '/' does not start a run
      {u" ", u" "},                                    // the first character never changes
      {u"C:\\out\\..", u"C:\\out\\__"},                // a last ".." would leave the folder
      {u"..", u"__"},
      {u"..\\out\\x", u"..\\out\\x"},  // elsewhere ".." stays
      {u"C:\\out\\a\\..\\", u"C:\\out\\a\\..\\"},
      {u"C:\\out\\...", u"C:\\out\\___"},
      {u"C:\\out\\. .", u"C:\\out\\___"},
      {u"C:\\out\\.", u"C:\\out\\_"},
      {u"C:\\out\\.x.", u"C:\\out\\.x."},
      {u"", u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(tvx_test::Narrow(c.in));
    EXPECT_EQ(Sanitized(c.in), c.out);
    // A path may therefore pass through more than one function that sanitises and still name the
    // same file.
    EXPECT_EQ(Sanitized(Sanitized(c.in).c_str()), c.out) << "sanitising again changes nothing";
  }
  // Null gives null, but an empty path gives an empty string with memory of its own; OrNull tells
  // the two apart.
  EXPECT_EQ(SanitizePath(nullptr).OrNull(), nullptr);
  EXPECT_NE(SanitizePath(u"").OrNull(), nullptr);
}

// The one path an entry is created at: one separator between destination
// and name, the rules over the whole of it, a folder's separator gone.
TEST(CreatedPath, JoinsOnceAppliesTheRulesAndEndsAFolderAtItsName) {
  struct Case {
    const char16_t* base;
    const char16_t* name;
    bool folder;
    const char16_t* created;
  };
  // A null or empty base adds no separator, so the name stands as the whole path. Sanitising comes
  // before the cut: in "a\dir \\" the blank precedes a separator and becomes '_', then both
  // separators go. A lone "\" stays even for a folder, as cutting it would leave an empty path.
  const Case cases[] = {
      {u"C:\\out", u"a\\b.txt", false, u"C:\\out\\a\\b.txt"},
      {u"C:\\out\\", u"a\\b.txt", false, u"C:\\out\\a\\b.txt"},
      {u"/tmp/out/", u"x", false, u"/tmp/out/x"},
      {u"C:\\aux", u"con.txt", false, u"C:\\au_\\co_.txt"},  // the destination's devices too
      {u"C:\\out", u"a?b \\c:d", false, u"C:\\out\\a_b_\\c_d"},
      {u"C:\\out", u"..", false, u"C:\\out\\__"},
      {u"C:\\out", u"dir\\", true, u"C:\\out\\dir"},
      {u"C:\\out", u"dir\\", false, u"C:\\out\\dir\\"},
      {u"C:\\out", u"a\\dir \\\\", true, u"C:\\out\\a\\dir_"},
      {u"C:\\out", u"", true, u"C:\\out"},  // a folder entry with no name: the destination
      {u"C:\\out", u"", false, u"C:\\out\\"},
      {nullptr, u"C:\\given\\nul", false, u"C:\\given\\nu_"},  // a path the sink gave, whole
      {u"", u"x\\", true, u"x"},
      {nullptr, u"\\", true, u"\\"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(tvx_test::Narrow(c.base ? c.base : u"(none)") + " + " + tvx_test::Narrow(c.name));
    const ZemWideString created = ZemCreatedPath(c.base, c.name, c.folder);
    ASSERT_TRUE(created.OwnsMemory());
    EXPECT_EQ(std::u16string(created.c_str()), c.created);
    // The length follows the separators cut behind a folder.
    EXPECT_EQ(created.Length(), ZemWcsLen(c.created));
  }
  // Gives the destination the same treatment and ends it with one separator, so it matches the
  // beginning of the paths created under it.
  EXPECT_EQ(std::u16string(ZemCreatedBase(u"C:\\aux\\out").c_str()), u"C:\\au_\\out\\");
  // With no destination, null or empty, there is no base at all, rather than a lone separator.
  EXPECT_EQ(ZemCreatedBase(nullptr).OrNull(), nullptr);
  EXPECT_EQ(ZemCreatedBase(u"").OrNull(), nullptr);
}

TEST(MakeDirs, CreatesEveryParentButNotTheLastComponent) {
  TempDir dir;
  std::u16string file = Wide(dir / "a" / "b" / "c" / "file.txt");
  // Starts at 99 to show that success sets the code to 0.
  uint32_t code = 99;
  ASSERT_TRUE(MakeDirs(&code, file.c_str(), 0));
  EXPECT_EQ(code, 0u);
  EXPECT_TRUE(fs::is_directory(dir / "a" / "b" / "c"));
  // The last component is taken as a file name and left for CreateForWrite.
  EXPECT_FALSE(fs::exists(dir / "a" / "b" / "c" / "file.txt"));
  // Existing folders are passed over; '/' separates as well as '\'.
  std::u16string mixed = Wide(dir.path()) + u"/a/b\\d/x";
  ASSERT_TRUE(MakeDirs(&code, mixed.c_str(), 0));
  EXPECT_TRUE(fs::is_directory(dir / "a" / "b" / "d"));
}

TEST(MakeDirs, CreatesUnderTheSanitisedName) {
  TempDir dir;
  // '?' and the blank before the separator are replaced, giving "sub_dir_". The folder must get
  // the name that the sanitised file path will use, or creating the file would not find it.
  std::u16string file = Wide(dir.path()) + u"\\sub?dir \\f";
  uint32_t code = 0;
  ASSERT_TRUE(MakeDirs(&code, file.c_str(), 0));
  EXPECT_TRUE(fs::is_directory(dir / "sub_dir_"));
}

TEST(MakeDirs, FailsWithTheSystemErrorWhenAFileIsInTheWay) {
  TempDir dir;
  tvx_test::WriteFile(dir / "blocker", std::string("x"));
  // "blocker" is a file, so "inner" can't be created below it.
  std::u16string file = Wide(dir / "blocker" / "inner" / "f.txt");
  uint32_t code = 0;
  EXPECT_FALSE(MakeDirs(&code, file.c_str(), 0));
  EXPECT_NE(code, 0u);
  EXPECT_NE(code, ZEM_ERR_CREATE_FOLDER) << "the system's error is passed on";
  EXPECT_FALSE(fs::exists(dir / "blocker" / "inner"));
}

TEST(MakeDirs, NullOrEmptyPathFailsWithCodeZero) {
  uint32_t code = 7;
  EXPECT_FALSE(MakeDirs(&code, nullptr, 0));
  // False together with code 0 means that there was no path to work on, and no system call whose
  // error could be passed on.
  EXPECT_EQ(code, 0u);
  code = 7;
  EXPECT_FALSE(MakeDirs(&code, u"", 0));
  EXPECT_EQ(code, 0u);
}

TEST(MakeDirs, DeepPathIsCreatedLevelByLevel) {
  TempDir dir;
  // Each level adds 15 characters, 180 for the twelve, on top of the temporary folder's own path.
  std::u16string path = Wide(dir.path());
  // Twelve levels, kept under the 248 characters of a plain folder path.
  for (int i = 0; i < 12; ++i)
    path += u"\\level" + std::u16string(1, static_cast<char16_t>(u'a' + i)) + u"xxxxxxxx";
  // If the temporary folder's path is very long, the test stops here instead of blaming MakeDirs
  // for a path over the limit.
  ASSERT_LT(path.size(), kZemLongFolderPath);
  std::u16string file = path + u"\\f.bin";
  uint32_t code = 0;
  ASSERT_TRUE(MakeDirs(&code, file.c_str(), 0)) << code;
  EXPECT_TRUE(zos::PathIsDirectory(path.c_str()));
  // Creating a file at the bottom shows that the last level exists and can be used, not just the
  // upper ones.
  zos::FileHandle h = CreateForWrite(file.c_str(), &code, 0);
  ASSERT_NE(h, zos::kInvalidFile) << code;
  zos::CloseFile(h);
}

TEST(LongPaths, FlagIsOffByDefault) {
  ZemStreamOptions options;
  EXPECT_EQ(options.longPaths, 0u);
}

// A path of about `length` characters under dir.
std::u16string DeepPath(const TempDir& dir, size_t length) {
  // Each round adds 40 characters with the separator, so a single component stays far below the
  // 255 that file systems commonly allow. The result can exceed `length` by up to 39, plus 9 for
  // the file name.
  std::u16string path = Wide(dir.path());
  for (int i = 0; path.size() < length; ++i)
    path +=
        u"\\segment-of-forty-characters-0000000000" + std::u16string(1, static_cast<char16_t>(u'a' + i % 26));
  return path + u"\\file.txt";
}

TEST(LongPaths, WithoutTheFlagATooLongPathFailsWithTheSystemError) {
  TempDir dir;
  // Longer than Windows takes without the long form (260) and than Linux
  // (and wine, which has no limit of its own) takes at all (4,096 bytes).
  std::u16string file = DeepPath(dir, 4200);
  uint32_t code = 0;
  EXPECT_FALSE(MakeDirs(&code, file.c_str(), 0));
  EXPECT_NE(code, 0u);
  EXPECT_NE(code, ZEM_ERR_CREATE_FOLDER);
  code = 0;
  EXPECT_EQ(CreateForWrite(file.c_str(), &code, 0), zos::kInvalidFile);
  // Which of the two codes comes depends on the system, so either one is accepted.
  EXPECT_TRUE(code == zos::kErrPathNotFound || code == zos::kErrFilenameExcedRange) << code;
}

// The "\\?\" form exists on Windows only.
#ifdef _WIN32
TEST(LongPaths, WithTheFlagWindowsCreatesThemInTheLongForm) {
  TempDir dir;
  // Beyond MAX_PATH (260); wine takes it in either form, Windows only in the
  // long one.
  std::u16string file = DeepPath(dir, 300);
  uint32_t code = 0;
  // The flag has to be given to both calls: folders made in the long form are of no use if the
  // file is then opened by the plain path.
  ASSERT_TRUE(MakeDirs(&code, file.c_str(), 1)) << code;
  zos::FileHandle h = CreateForWrite(file.c_str(), &code, 1);
  ASSERT_NE(h, zos::kInvalidFile) << code;
  zos::CloseFile(h);
  // The attributes are asked for through the long form, since the plain path is beyond what
  // Windows takes here.
  const ZemWideString longForm = MakeLongPath(file.c_str());
  ASSERT_TRUE(longForm.OwnsMemory());
  EXPECT_NE(zos::GetFileAttributes(longForm.c_str()), zos::kInvalidAttributes);
}
#endif  // _WIN32

TEST(CreateFolderEntry, CreatesTheFolderItselfWithItsParents) {
  TempDir dir;
  std::u16string folder = Wide(dir / "x" / "y");
  uint32_t code = 0;
  // In contrast to MakeDirs, the last component is a folder and is created too.
  ASSERT_TRUE(CreateFolderEntry(folder.c_str(), zos::kAttrDirectory, 0, &code));
  EXPECT_TRUE(fs::is_directory(dir / "x" / "y"));
  // A trailing separator changes nothing; existing folders are fine.
  std::u16string withSeparator = folder + u"\\";
  EXPECT_TRUE(CreateFolderEntry(withSeparator.c_str(), zos::kAttrDirectory, 0, &code));
  EXPECT_FALSE(CreateFolderEntry(nullptr, 0, 0, &code));
  EXPECT_FALSE(CreateFolderEntry(u"", 0, 0, &code));
}

TEST(CreateFolderEntry, ReadOnlyFolderIsMadeReadOnlyAndStillTakesFiles) {
  TempDir dir;
  std::u16string folder = Wide(dir / "ro");
  uint32_t code = 0;
  ASSERT_TRUE(CreateFolderEntry(folder.c_str(), zos::kAttrDirectory | zos::kAttrReadOnly, 0, &code));
  uint32_t a = zos::GetFileAttributes(folder.c_str());
  ASSERT_NE(a, zos::kInvalidAttributes);
  EXPECT_TRUE(a & zos::kAttrDirectory);
  // Not every system keeps the attribute on a folder, so it is checked just where a probe in the
  // same folder shows that it is kept.
  if (tvx_output_test::KeepsReadOnlyFolders(dir)) {
    EXPECT_TRUE(a & zos::kAttrReadOnly);
  }
  std::u16string file = folder + u"\\inside.txt";
  // On Windows the read-only attribute of a folder does not stop files being created in it, so
  // entries that come after the folder can still be written.
  zos::FileHandle h = CreateForWrite(file.c_str(), &code, 0);
  ASSERT_NE(h, zos::kInvalidFile) << code;
  zos::CloseFile(h);
  // Windows won't remove a read-only folder, so the attribute is cleared before the cleanup.
  zos::SetFileAttributes(folder.c_str(), zos::kAttrDirectory);
}

TEST(CreateFolderEntry, FolderWithABlankAtItsEndGetsItsAttributesUnderTheNameCreated) {
  TempDir dir;
  std::u16string folder = Wide(dir.path()) + u"\\name ";
  uint32_t code = 0;
  ASSERT_TRUE(CreateFolderEntry(folder.c_str(), zos::kAttrDirectory | zos::kAttrHidden, 0, &code));
  EXPECT_TRUE(fs::is_directory(dir / "name_"));
  if (OnWindows()) {
    // Windows drops a blank at the end of a name, so setting the attributes by the name as given
    // would look for "name" and miss "name_".
    EXPECT_TRUE(zos::GetFileAttributes(Wide(dir / "name_").c_str()) & zos::kAttrHidden);
  }
}

TEST(CreateForWrite, CreatesAndTruncates) {
  TempDir dir;
  tvx_test::WriteFile(dir / "f.txt", std::string("old contents"));
  std::u16string file = Wide(dir / "f.txt");
  uint32_t code = 0;
  zos::FileHandle h = CreateForWrite(file.c_str(), &code, 0);
  ASSERT_NE(h, zos::kInvalidFile);
  zos::CloseFile(h);
  // Opening alone empties the file; nothing was written here.
  EXPECT_EQ(fs::file_size(dir / "f.txt"), 0u);
}

TEST(CreateForWrite, ReplacesAnExistingReadOnlyFile) {
  TempDir dir;
  // Whether the attribute blocks writing depends on the system and the account, root on Linux
  // being an exception. It is probed first, because it decides which way CreateForWrite takes.
  const bool refuses = tvx_output_test::ReadOnlyRefusesWriting(dir);
  tvx_test::WriteFile(dir / "ro.txt", std::string("keep me?"));
  std::u16string file = Wide(dir / "ro.txt");
  ASSERT_TRUE(zos::SetFileAttributes(file.c_str(), zos::kAttrReadOnly));
  uint32_t code = 0;
  zos::FileHandle h = CreateForWrite(file.c_str(), &code, 0);
  ASSERT_NE(h, zos::kInvalidFile) << code;
  uint32_t written = 0;
  EXPECT_TRUE(zos::WriteFile(h, "new", 3, &written));
  zos::CloseFile(h);
  // Holds on either way: the file was overwritten in place, or removed and created again.
  EXPECT_EQ(tvx_test::ReadFile(dir / "ro.txt"), tvx_test::BytesOf("new"));
  if (refuses) {
    // The file was removed and made anew, without the old attributes.
    EXPECT_FALSE(zos::GetFileAttributes(file.c_str()) & zos::kAttrReadOnly);
  }
}

TEST(CreateForWrite, AnExistingFolderFailsWithAccessDenied) {
  TempDir dir;
  fs::create_directory(dir / "taken");
  std::u16string path = Wide(dir / "taken");
  uint32_t code = 0;
  EXPECT_EQ(CreateForWrite(path.c_str(), &code, 0), zos::kInvalidFile);
  EXPECT_EQ(code, zos::kErrAccessDenied);
  // The step that removes a blocking read-only file must not touch a folder of the same name.
  EXPECT_TRUE(fs::is_directory(dir / "taken"));
}

TEST(CreateForWrite, AMissingFolderFailsWithPathNotFound) {
  TempDir dir;
  std::u16string path = Wide(dir / "missing" / "f.txt");
  uint32_t code = 0;
  // CreateForWrite makes no folders, so MakeDirs has to come first; otherwise this is the error a
  // caller gets.
  EXPECT_EQ(CreateForWrite(path.c_str(), &code, 0), zos::kInvalidFile);
  EXPECT_EQ(code, zos::kErrPathNotFound);
}

}  // namespace
