// convert_test.cpp - code pages, times and string scans
#include "io/convert.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

std::u16string Decode(const char* bytes, uint32_t cp) {
  ZemWideString t;
  t.Adopt(BytesToWide(bytes, cp));
  return t.OwnsMemory() ? std::u16string(t.c_str()) : std::u16string(u"<null>");
}

std::string Encode(const char16_t* text, uint32_t cp) {
  ZemOwnedBytes b(WideToBytes(text, cp));
  return b ? std::string(b.get()) : std::string("<null>");
}

// Wine 8 has no GB18030 converter; real Windows and the Linux layer have.
bool HasGb18030() {
  char16_t buf[4];
  // A length of -1 converts the terminator too, so "a" needs two of the four units. A result of 0
  // means that the call failed.
  return zos::MultiByteToWideChar(54936, 0, "a", -1, buf, 4) != 0;
}

// Each row is used in both directions, so its bytes and text must map to each other without loss.
struct CodePageCase {
  uint32_t cp;
  const char* bytes;
  const char16_t* text;
};

TEST(CodePages, DecodeAndEncodeEachSupportedCodePage) {
  // A hex escape runs on for as long as hex digits follow. In "\x82t" the t ends it; a letter from
  // a to f there would become part of the escape.
  const CodePageCase cases[] = {
      {65001, "caf\xC3\xA9 \xF0\x9F\x98\x80", u"caf\u00E9 \U0001F600"},  // surrogate pair
      {0, "\x80 caf\xE9", u"\u20AC caf\u00E9"},                          // ANSI: 1252
      {1, "\x82t\xE9", u"\u00E9t\u0398"},                                // OEM: 437
      {949, "\xC7\xD1\xB1\xDB", u"\uD55C\uAE00"},                        // Korean
      {936, "\xD6\xD0\xCE\xC4", u"\u4E2D\u6587"},                        // GBK
      {54936, "\xD6\xD0\xCE\xC4", u"\u4E2D\u6587"},                      // GB18030
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cp);
    // Skips this one row, so the other code pages are still checked.
    if (c.cp == 54936 && !HasGb18030()) continue;
    EXPECT_EQ(Decode(c.bytes, c.cp), c.text);
    EXPECT_EQ(Encode(c.text, c.cp), c.bytes);
  }
}

TEST(CodePages, Utf8InvalidSequenceBecomesReplacementCharacter) {
  // The literal is split because b is a hex digit: written in one piece, "\xFFb" would be a single
  // escape that is out of range.
  EXPECT_EQ(Decode("a\xFF"
                   "b",
                   65001),
            u"a\uFFFDb");
  // E2 announces three bytes but the text ends after two. The cut sequence gives one replacement
  // character, not one for each byte.
  EXPECT_EQ(Decode("a\xE2\x82", 65001), u"a\uFFFD");
}

TEST(CodePages, Utf8StrictFlagFailsOnInvalidSequence) {
  char16_t buf[8];
  EXPECT_EQ(zos::MultiByteToWideChar(65001, zos::kMbErrInvalidChars, "a\xFF", -1, buf, 8), 0);
  EXPECT_EQ(zos::GetLastError(), zos::kErrNoUnicodeTranslation);
}

TEST(CodePages, CodePage65002Fails) {
  EXPECT_EQ(Decode("abc", 65002), u"<null>");
  EXPECT_EQ(Encode(u"abc", 65002), "<null>");
}

TEST(CodePages, EmptyTextGivesEmptyText) { EXPECT_EQ(Decode("", 65001), u""); }

// Natively through glibc's iconv, which has GB18030; wine has no such table.
#ifndef _WIN32
TEST(CodePages, Gb18030WithQuestionMarkIsDecodedAgainAsGbk) {
  // A '?' in the result, even one the text itself holds, makes the second
  // decoding as GBK give the result; for valid GBK text both agree.
  ASSERT_TRUE(HasGb18030());
  EXPECT_EQ(Decode("\xD6\xD0?", 54936), u"\u4E2D?");
}
#endif  // _WIN32

TEST(CodePages, UnpairedSurrogateEncodesAsReplacementInUtf8) {
  // 0xD800 opens a surrogate pair, but 'b' follows instead of the second half.
  const char16_t lone[] = {u'a', 0xD800, u'b', 0};
  EXPECT_EQ(Encode(lone, 65001),
            "a\xEF\xBF\xBD"
            "b");
  // With the strict flag the same text fails; a proper pair still converts.
  char buf[16];
  EXPECT_EQ(zos::WideCharToMultiByte(65001, zos::kWcErrInvalidChars, lone, -1, buf, sizeof buf), 0);
  EXPECT_EQ(zos::GetLastError(), zos::kErrNoUnicodeTranslation);
  const char16_t pair[] = {0xD83D, 0xDE00, 0};
  // Four UTF-8 bytes plus the terminator, which the length of -1 includes.
  EXPECT_EQ(zos::WideCharToMultiByte(65001, zos::kWcErrInvalidChars, pair, -1, buf, sizeof buf), 5);
  EXPECT_STREQ(buf, "\xF0\x9F\x98\x80");
}

TEST(Times, UnixToFileTime) {
  zos::FileTime ft = UnixToFileTime(1);
  uint64_t v = (static_cast<uint64_t>(ft.high) << 32) | ft.low;
  // 116444736000000000 units of 100 ns lie between 1601 and 1970; one second adds 10,000,000.
  EXPECT_EQ(v, 116444736010000000ull);
  ft = UnixToFileTime(0);
  // Time 0 is a special case: it gives an all-zero file time, not the value for 1970.
  EXPECT_EQ(ft.high | ft.low, 0u);
}

TEST(Times, DosTimeToUnixReadsLocalTimeAndCarries) {
  EXPECT_EQ(DosTimeToUnix(0), 0);
  // As in the C struct tm, months count from 0 and years from 1900; -1 leaves daylight saving to
  // the conversion.
  zos::CalendarTime midnight1980{0, 0, 0, 1, 0, 80, 0, 0, -1};
  const int64_t expected = zos::MakeLocalTime(&midnight1980);
  // The date is in the upper 16 bits: 0x21 is day 1, month 1 (1 << 5) and year 0 counted from
  // 1980.
  EXPECT_EQ(DosTimeToUnix(0x00210000u), expected);  // 1980-01-01 00:00:00
  // A minute field of 63 reads as 59.
  EXPECT_EQ(DosTimeToUnix(0x00210000u | (63u << 5)), expected + 59 * 60);
  // A seconds field of 30 is 60 seconds, carried into the next minute.
  EXPECT_EQ(DosTimeToUnix(0x00210000u | 30u), expected + 60);
}

TEST(Times, FileTimeToUnixRoundTrips) {
  const int64_t t = 1700000000;  // 2023-11-14, a winter date in most zones
  EXPECT_EQ(FileTimeToUnix(UnixToFileTime(t)), t);
}

TEST(Scans, FindDotFromEnd) {
  const char16_t* s = u"a.part1.rar";
  // The dots are at indexes 1 and 7, and the count starts at the last one.
  EXPECT_EQ(FindDotFromEnd(s, 1), s + 7);
  EXPECT_EQ(FindDotFromEnd(s, 2), s + 1);
  EXPECT_EQ(FindDotFromEnd(s, 3), nullptr);
  EXPECT_EQ(FindDotFromEnd(u"nodots", 1), nullptr);
  EXPECT_EQ(FindDotFromEnd(u"", 1), nullptr);
  EXPECT_EQ(FindDotFromEnd(nullptr, 1), nullptr);
}

TEST(Scans, FileNamePart) {
  EXPECT_EQ(std::u16string(FileNamePart(u"C:\\dir/sub\\x.zip")), u"x.zip");
  EXPECT_EQ(std::u16string(FileNamePart(u"plain")), u"plain");
  EXPECT_EQ(FileNamePart(nullptr), nullptr);
}

TEST(Scans, AppendBackslash) {
  // The call passes no size, so the array itself must leave room for one more character and the
  // terminator.
  char16_t a[8] = u"C:";
  EXPECT_TRUE(AppendBackslash(a));
  EXPECT_EQ(std::u16string(a), u"C:\\");
  EXPECT_TRUE(AppendBackslash(a));
  EXPECT_EQ(std::u16string(a), u"C:\\");
  char16_t b[8] = u"d/";
  AppendBackslash(b);
  // A forward slash does not count as an ending here, whereas AppendSeparator of ZemWideString
  // accepts it and leaves "dir/" alone.
  EXPECT_EQ(std::u16string(b), u"d/\\");
  char16_t e[4] = u"";
  AppendBackslash(e);
  EXPECT_EQ(std::u16string(e), u"\\");
  EXPECT_FALSE(AppendBackslash(nullptr));
}

TEST(Scans, TrimLineEndAndLastChar) {
  char s[] = "name \r\n \n";
  TrimLineEnd(s);
  EXPECT_STREQ(s, "name");
  EXPECT_EQ(LastChar("dir/"), '/');
  EXPECT_EQ(LastChar(""), 0);
  EXPECT_EQ(LastChar(nullptr), 0);
}

TEST(WideString, AssignAppendSeparatorClear) {
  ZemWideString s;
  EXPECT_FALSE(s.OwnsMemory());
  EXPECT_STREQ(reinterpret_cast<const char*>(s.c_str()), "");
  ASSERT_TRUE(s.Assign(u"C:\\out"));
  // Six characters and the terminator.
  EXPECT_EQ(s.Capacity(), 7u);
  ASSERT_TRUE(s.AppendSeparator());
  ASSERT_TRUE(s.Append(u"name.txt"));
  EXPECT_EQ(std::u16string(s.c_str()), u"C:\\out\\name.txt");
  ASSERT_TRUE(s.AppendSeparator());
  ASSERT_TRUE(s.AppendSeparator());
  EXPECT_EQ(std::u16string(s.c_str()), u"C:\\out\\name.txt\\");
  s.Assign(u"dir/");
  s.AppendSeparator();
  EXPECT_EQ(std::u16string(s.c_str()), u"dir/");
  // Appending the string's own text reads it before the buffer moves.
  s.Append(s.c_str());
  EXPECT_EQ(std::u16string(s.c_str()), u"dir/dir/");
  s.Clear();
  EXPECT_FALSE(s.OwnsMemory());
  EXPECT_EQ(s.Length(), 0u);
}

// A result handed over by move keeps its text and leaves the source empty,
// never freed twice (the sanitizers catch a double free); a text filled in
// through Allocate and cut with Truncate keeps a correct length; OrNull tells
// "no text" from an empty text that owns memory.
TEST(WideString, MoveAllocateTruncateOrNull) {
  ZemWideString a;
  EXPECT_EQ(a.OrNull(), nullptr);
  char16_t* p = a.Allocate(3);
  ASSERT_NE(p, nullptr);
  p[0] = u'a';
  p[1] = u'\\';
  p[2] = u'b';
  EXPECT_EQ(std::u16string(a.c_str()), u"a\\b");
  EXPECT_EQ(a.Length(), 3u);
  ZemWideString b(std::move(a));
  EXPECT_FALSE(a.OwnsMemory());
  EXPECT_EQ(a.OrNull(), nullptr);
  EXPECT_EQ(std::u16string(b.c_str()), u"a\\b");
  b.Truncate(1);
  EXPECT_EQ(std::u16string(b.c_str()), u"a");
  EXPECT_EQ(b.Length(), 1u);
  b.Truncate(5);
  EXPECT_EQ(b.Length(), 1u);
  // The length is right after a cut: appending goes after the cut.
  ASSERT_TRUE(b.Append(u"c"));
  EXPECT_EQ(std::u16string(b.c_str()), u"ac");
  ZemWideString c;
  ASSERT_TRUE(c.Assign(u"old"));
  c = std::move(b);
  EXPECT_EQ(std::u16string(c.c_str()), u"ac");
  EXPECT_FALSE(b.OwnsMemory());
  // A conversion's new[] text taken over is freed with the string; a failed
  // one (null) leaves it owning nothing.
  c.Adopt(BytesToWide("adopted", zos::kCpUtf8));
  EXPECT_EQ(std::u16string(c.c_str()), u"adopted");
  EXPECT_EQ(c.Length(), 7u);
  c.Adopt(nullptr);
  EXPECT_EQ(c.OrNull(), nullptr);
  ZemWideString empty;
  ASSERT_NE(empty.Allocate(0), nullptr);
  EXPECT_TRUE(empty.OwnsMemory());
  EXPECT_NE(empty.OrNull(), nullptr);
  EXPECT_EQ(empty.Length(), 0u);
}

}  // namespace
