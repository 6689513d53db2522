// volume_names_test.cpp - candidate names of every scheme, volume digits, cabinet chains
#include "io/volume_names.h"

#include <gtest/gtest.h>

#include <string>

#include "io/in_file_stream.h"
#include "tests/io/volume_test_util.h"
#include "tests/support/test_util.h"

namespace {

using tvx_test::TempDir;
using tvx_test::Wide;

// One row: the path handed to Init, the number handed to Build, and the candidate name that must
// come out. What number counts depends on the scheme: 2 gives X.002 under kZemVolNumbered, but 1
// already gives X.002 under kZemVolFileListSfx, and kZemVolAlz starts at 0 with X.a00.
struct NameCase {
  uint32_t scheme;
  const char16_t* path;
  uint32_t number;
  const char16_t* expected;
};

TEST(VolumeNames, EachSchemeBuildsItsNames) {
  // Two kinds of overflow are pinned here. Some schemes widen the number (100 gives z100, 1000
  // gives .1000), while others carry into the letter: kZemVolAlz turns 100 into b00, and
  // kZemVolRarOld turns 101 into S01, one letter past R with 01 left over. Letters that are put in
  // follow the case of the given extension, so X.LHA leads to Z02; the mixed-case Exe is left as
  // it is.
  const NameCase cases[] = {
      {kZemVolNumbered, u"X.001", 2, u"X.002"},
      {kZemVolNumbered, u"X.001", 1000, u"X.1000"},
      {kZemVolSplitZip, u"X.zip", 1, u"X.z01"},
      {kZemVolSplitZip, u"X.jar", 1, u"X.z01"},
      {kZemVolSplitZip, u"X.LHA", 2, u"X.Z02"},
      {kZemVolSplitZip, u"X.zip", 100, u"X.z100"},
      {kZemVolSplitZipx, u"X.zipx", 1, u"X.zx01"},
      {kZemVolSplitZipx, u"X.ZIPX", 3, u"X.ZX03"},
      {kZemVolAlz, u"X.alz", 0, u"X.a00"},
      {kZemVolAlz, u"X.alz", 99, u"X.a99"},
      {kZemVolAlz, u"X.alz", 100, u"X.b00"},
      {kZemVolRarParts, u"X.part1.exe", 2, u"X.part2.rar"},
      {kZemVolRarParts, u"X.part01.rar", 2, u"X.part02.rar"},
      {kZemVolRarParts, u"X.part01.exe", 2, u"X.part02.rar"},
      {kZemVolRarParts, u"X.PART1.EXE", 2, u"X.PART2.RAR"},
      {kZemVolRarParts, u"X.part1.Exe", 2, u"X.part2.Exe"},
      {kZemVolRarParts, u"X.part1.rar", 10, u"X.part0.rar"},  // the field keeps its width
      {kZemVolRarParts, u"X.part001.rar", 12, u"X.part012.rar"},
      {kZemVolRarParts, u"d7\\X.part1.rar", 2, u"d7\\X.part2.rar"},
      {kZemVolRarOld, u"X.rar", 0, u"X.r00"},
      {kZemVolRarOld, u"X.exe", 0, u"X.r00"},
      {kZemVolRarOld, u"X.EXE", 101, u"X.S01"},
      {kZemVolRar5Parts, u"X.part1.rar", 3, u"X.part3.rar"},
      {kZemVolArj, u"X.arj", 1, u"X.a01"},
      {kZemVolFileListSfx, u"X.exe", 1, u"X.002"},
      {kZemVolSfx, u"X.exe", 1, u"X.e01"},
      {kZemVolSfx, u"X.exe", 2, u"X.e02"},
      {kZemVolSfx, u"X.exe", 100, u"X.e100"},
      {kZemVolIsz, u"X.isz", 1, u"X.i01"},
      {kZemVolIszPart2, u"X.part01.isz", 1, u"X.part02.isz"},
      {kZemVolIszPart3, u"X.part001.isz", 1, u"X.part002.isz"},
      {kZemVolIszI00, u"X.i00", 1, u"X.i01"},
      // Neither X.vol2.egg nor a file of the given case exists here.
      {kZemVolEgg, u"X.vol1.egg", 2, u"X.vol2.egg"},
      {kZemVolEgg, u"X.vol1.EGG", 2, u"X.vol2.EGG"},
      {kZemVolEgg, u"X.vol9.egg", 10, u"X.vol10.egg"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(tvx_test::Narrow(c.path) + " #" + std::to_string(c.number));
    ZemVolumeNamer namer;
    // ASSERT rather than EXPECT, because Candidate means nothing for this row unless both Init and
    // Build succeeded.
    ASSERT_TRUE(namer.Init(c.scheme, c.path));
    ASSERT_TRUE(namer.Build(c.number));
    EXPECT_EQ(std::u16string(namer.Candidate()), c.expected);
  }
}

// Failure can come at either stage: Init refuses a path it cannot use at all, while a scheme that
// merely has no name to offer passes Init and fails in Build. The one namer is initialised again
// for each rule.
TEST(VolumeNames, RulesThatCannotFormAName) {
  ZemVolumeNamer namer;
  EXPECT_FALSE(namer.Init(kZemVolNumbered, u"X.01"));  // fewer than 5 characters
  EXPECT_FALSE(namer.Init(kZemVolNumbered, nullptr));
  ASSERT_TRUE(namer.Init(kZemVolIszPart2, u"Xpart01isz"));  // no '.' to build at
  EXPECT_FALSE(namer.Build(1));
  ASSERT_TRUE(namer.Init(kZemVolNone, u"X.zip"));
  EXPECT_FALSE(namer.Build(1));
  ASSERT_TRUE(namer.Init(kZemVolCab, u"X.cab"));
  EXPECT_FALSE(namer.Build(1));  // cabinets name their successor themselves
}

TEST(VolumeNames, EggPrefersTheLowerCaseExtensionWhenThatFileExists) {
  TempDir dir;
  // Build looks at the disk for this scheme, so the file has to exist beforehand and Init needs
  // the full path. Without the file the upper-case extension is kept, as the X.vol1.EGG row of the
  // table above shows.
  tvx_test::WriteFile(dir / "X.vol2.egg", "x");
  ZemVolumeNamer namer;
  ASSERT_TRUE(namer.Init(kZemVolEgg, Wide(dir / "X.vol1.EGG").c_str()));
  ASSERT_TRUE(namer.Build(2));
  EXPECT_EQ(std::u16string(namer.Candidate()), Wide(dir / "X.vol2.egg"));
}

// The expected value is the zero-based index of the last digit of the chosen group, not of its
// first: in X.part01.rar the field 01 occupies 6 and 7, and the answer is 7.
TEST(VolumeNames, FindVolumeDigitsFindsTheNumberField) {
  struct Case {
    const char16_t* name;
    size_t expected;
  };
  const Case cases[] = {
      {u"X.part1.exe", 6},
      {u"X.part01.rar", 7},
      {u"a1b2.part3.rar", 9},
      {u"X12.rar", 2},
      {u"abc.rar", 0},              // no digit: the first character
      {u"data2017part1.rar", 12},   // no '.' before the earlier digits
      {u"x.data2017part1.rar", 9},  // an earlier group behind a '.'
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(tvx_test::Narrow(c.name));
    EXPECT_EQ(FindVolumeDigits(c.name), c.expected);
  }
}

TEST(VolumeNames, OldRarContinuationLooksForTheR00Name) {
  struct Case {
    const char* existing;  // beside the archive, or null
    const char* archive;
    bool expected;
  };
  const Case cases[] = {
      {nullptr, "X.rar", false}, {"X.r00", "X.rar", true}, {"X.r00", "X.exe", true},
      {"X.e00", "X.exe", true},  {"X.R00", "X.exe", true}, {"X.r01", "X.rar", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.archive) + " beside " + (c.existing ? c.existing : "nothing"));
    // A new folder for each case, so that a volume left by an earlier row cannot satisfy a later
    // one. The archive itself is never written; only its name matters.
    TempDir dir;
    if (c.existing) tvx_test::WriteFile(dir / c.existing, "x");
    EXPECT_EQ(HasOldRarContinuation(Wide(dir / c.archive).c_str()), c.expected);
  }
}

// Opens a cabinet written into dir and reads its next name into a candidate.
std::u16string NextCabinet(const TempDir& dir, const tvx_test::Bytes& cab, const std::u16string& start,
                           size_t capacity = 260) {
  tvx_test::WriteFile(dir / "c.cab", cab);
  CZemInFileStream s(nullptr);
  EXPECT_TRUE(s.Open(Wide(dir / "c.cab").c_str()));
  // Filled with NULs up to capacity, so a start name shorter than the buffer is already
  // terminated.
  std::u16string buf(capacity, u'\0');
  // The copy is unchecked: start must not be longer than capacity. "q/d.cab" with a capacity of 7
  // fills the buffer exactly, and the terminator is then the one the string keeps behind its last
  // character.
  std::copy(start.begin(), start.end(), buf.begin());
  if (!CabNextName(&s, 0, &buf[0], capacity)) return u"<none>";
  return std::u16string(buf.c_str());
}

// The new name replaces only what follows the last separator of the start path, whether that is
// '/' or '\', and the folder part stays as written.
TEST(VolumeNames, CabNextNameReadsTheNameBehindTheOptionalFields) {
  TempDir dir;
  using tvx_vol::Cab;
  EXPECT_EQ(NextCabinet(dir, Cab(0x0002, "", "b.cab", 80), u"d\\a.cab"), u"d\\b.cab");
  EXPECT_EQ(NextCabinet(dir, Cab(0x0003, "a.cab", "c.cab", 80), u"d/x\\b.cab"), u"d/x\\c.cab");
  EXPECT_EQ(NextCabinet(dir, Cab(0x0006, "", "e.cab", 80, 0, 20), u"d.cab"), u"e.cab");
  // All three flags are set, so the reserved area and the previous cabinet's strings both lie
  // before the next name and must be skipped to reach it.
  EXPECT_EQ(NextCabinet(dir, Cab(0x0007, "p.cab", "f.cab", 80, 0, 3), u"q/d.cab"), u"q/f.cab");
  // Cut to the buffer: 4 characters of the name and the NUL after "q/".
  EXPECT_EQ(NextCabinet(dir, Cab(0x0002, "", "long-name.cab", 80), u"q/d.cab", 7), u"q/long");
}

TEST(VolumeNames, CabNextNameFailsWithoutAReadableNextName) {
  TempDir dir;
  using tvx_vol::Cab;
  EXPECT_EQ(NextCabinet(dir, Cab(0x0001, "a.cab", "", 80), u"b.cab"), u"<none>");  // no next flag
  // A name of 260 characters is refused outright, not cut to the buffer as the long name with
  // capacity 7 is. The next check has the longest accepted name, 259, which with its NUL exactly
  // fills the default 260.
  EXPECT_EQ(NextCabinet(dir, Cab(0x0002, "", std::string(260, 'n'), 400), u"b.cab"), u"<none>");
  EXPECT_EQ(NextCabinet(dir, Cab(0x0002, "", std::string(259, 'n'), 600), u"b.cab"),
            std::u16string(259, u'n'));
  tvx_test::Bytes cut = Cab(0x0002, "", "b.cab", 0);
  // The fixed header takes 36 bytes, so only "b.ca" is left of the name, with no NUL to end it.
  cut.resize(40);  // the name runs into the end of the file
  EXPECT_EQ(NextCabinet(dir, cut, u"a.cab"), u"<none>");
  EXPECT_EQ(NextCabinet(dir, tvx_test::Bytes(20, 0), u"a.cab"), u"<none>");  // no header
}

// The result is the file length minus the size the header declares: 100 - 90 gives 10. It is not
// clamped, so a cabinet that claims 130 of 100 bytes gives -30. A result of 0 can mean an exact
// fit or a file too short to hold a header.
TEST(VolumeNames, CabTrailerIsWhatLiesBehindTheCabinet) {
  TempDir dir;
  struct Case {
    tvx_test::Bytes file;
    int64_t expected;
  };
  const Case cases[] = {
      {tvx_vol::Cab(0x0002, "", "b.cab", 100, 100), 0},
      {tvx_vol::Cab(0x0002, "", "b.cab", 100, 90), 10},
      {tvx_vol::Cab(0x0002, "", "b.cab", 100, 130), -30},
      {tvx_test::Bytes(30, 0), 0},  // too short for a header
  };
  for (const auto& c : cases) {
    tvx_test::WriteFile(dir / "t.cab", c.file);
    CZemInFileStream s(nullptr);
    ASSERT_TRUE(s.Open(Wide(dir / "t.cab").c_str()));
    EXPECT_EQ(CabTrailer(&s), c.expected);
  }
}

}  // namespace
