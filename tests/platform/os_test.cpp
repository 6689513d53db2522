// os_test.cpp - the OS layer keeps the Win32 meanings the engine relies on
#include "platform/os.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "io/convert.h"
#include "tests/support/test_util.h"

namespace {

using tvx_test::TempDir;
using tvx_test::Wide;

// Every failure is checked in two steps: the returned value first, then GetLastError straight
// after it, since another call in between could replace the number.
TEST(OsLayer, ErrorNumbersOfFailedOpens) {
  TempDir dir;
  const std::u16string missing = Wide(dir / "missing.txt");
  EXPECT_EQ(zos::CreateFile(missing.c_str(), zos::kGenericRead, zos::kShareRead, zos::kOpenExisting, 0),
            zos::kInvalidFile);
  EXPECT_EQ(zos::GetLastError(), zos::kErrFileNotFound);
  // Here the parent folder is missing as well as the file. The layer has to tell this from the
  // case above, where only the last name was missing.
  const std::u16string noFolder = Wide(dir / "none" / "x.txt");
  EXPECT_EQ(zos::CreateFile(noFolder.c_str(), zos::kGenericRead, zos::kShareRead, zos::kOpenExisting, 0),
            zos::kInvalidFile);
  EXPECT_EQ(zos::GetLastError(), zos::kErrPathNotFound);
  tvx_test::WriteFile(dir / "there.txt", "x");
  const std::u16string there = Wide(dir / "there.txt");
  EXPECT_EQ(zos::CreateFile(there.c_str(), zos::kGenericWrite, 0, zos::kCreateNew, 0), zos::kInvalidFile);
  EXPECT_EQ(zos::GetLastError(), zos::kErrFileExists);
  // A folder cannot be opened as a file for writing.
  EXPECT_EQ(zos::CreateFile(Wide(dir.path()).c_str(), zos::kGenericWrite, 0, zos::kCreateAlways, 0),
            zos::kInvalidFile);
  EXPECT_EQ(zos::GetLastError(), zos::kErrAccessDenied);
  // An existing folder gives a different number from an existing file refused by kCreateNew:
  // kErrAlreadyExists here, kErrFileExists above.
  EXPECT_FALSE(zos::CreateDirectory(Wide(dir.path()).c_str()));
  EXPECT_EQ(zos::GetLastError(), zos::kErrAlreadyExists);
}

TEST(OsLayer, CreatingDispositionsOnNewAndExistingFiles) {
  TempDir dir;
  struct Case {
    const char* name;
    bool exists;
    uint32_t disposition;
    bool opens;
    const char* contentAfter;  // after writing "new" when the open succeeds
  };
  const Case cases[] = {
      {"always-new.txt", false, zos::kCreateAlways, true, "new"},
      {"always-old.txt", true, zos::kCreateAlways, true, "new"},  // truncated
      {"create-new.txt", false, zos::kCreateNew, true, "new"},
      {"create-old.txt", true, zos::kCreateNew, false, "old content"},
      {"open-always-new.txt", false, zos::kOpenAlways, true, "new"},
      {"open-always-old.txt", true, zos::kOpenAlways, true, "new content"},  // kept, written over
  };
  for (const Case& c : cases) {
    if (c.exists) tvx_test::WriteFile(dir / c.name, "old content");
    const std::u16string p = Wide(dir / c.name);
    zos::FileHandle h = zos::CreateFile(p.c_str(), zos::kGenericWrite, zos::kShareRead, c.disposition, 0);
    EXPECT_EQ(h != zos::kInvalidFile, c.opens) << c.name;
    if (h != zos::kInvalidFile) {
      uint32_t written = 0;
      EXPECT_TRUE(zos::WriteFile(h, "new", 3, &written));
      zos::CloseFile(h);
    }
    EXPECT_EQ(tvx_test::ReadFile(dir / c.name), tvx_test::BytesOf(c.contentAfter)) << c.name;
  }
  const std::u16string noFolder = Wide(dir / "none" / "x.txt");
  EXPECT_EQ(zos::CreateFile(noFolder.c_str(), zos::kGenericWrite, 0, zos::kCreateAlways, 0),
            zos::kInvalidFile);
  EXPECT_EQ(zos::GetLastError(), zos::kErrPathNotFound);
}

// The substitute's: the Windows build runs under wine as root here, and wine
// maps the attribute to mode bits that root ignores.
#ifndef _WIN32
TEST(OsLayer, ReadOnlyAttributeRefusesWritingAndDeletion) {
  TempDir dir;
  tvx_test::WriteFile(dir / "ro.txt", "keep");
  const std::u16string ro = Wide(dir / "ro.txt");
  ASSERT_TRUE(zos::SetFileAttributes(ro.c_str(), zos::kAttrReadOnly));
  EXPECT_TRUE(zos::GetFileAttributes(ro.c_str()) & zos::kAttrReadOnly);
  zos::FileHandle h = zos::CreateFile(ro.c_str(), zos::kGenericWrite, zos::kShareRead, zos::kOpenExisting, 0);
  EXPECT_EQ(h, zos::kInvalidFile);
  EXPECT_EQ(zos::GetLastError(), zos::kErrAccessDenied);
  EXPECT_EQ(zos::CreateFile(ro.c_str(), zos::kGenericWrite, zos::kShareRead, zos::kCreateAlways, 0),
            zos::kInvalidFile);
  EXPECT_EQ(zos::GetLastError(), zos::kErrAccessDenied);
  EXPECT_FALSE(zos::DeleteFile(ro.c_str()));
  EXPECT_EQ(zos::GetLastError(), zos::kErrAccessDenied);
  EXPECT_EQ(tvx_test::ReadFile(dir / "ro.txt"), tvx_test::BytesOf("keep"));
  ASSERT_TRUE(zos::SetFileAttributes(ro.c_str(), zos::kAttrNormal));
  EXPECT_FALSE(zos::GetFileAttributes(ro.c_str()) & zos::kAttrReadOnly);
  EXPECT_TRUE(zos::DeleteFile(ro.c_str()));
}
#endif  // _WIN32

TEST(OsLayer, FileTimesWithAndWithoutMembers) {
  TempDir dir;
  const std::u16string p = Wide(dir / "t.txt");
  zos::FileHandle h = zos::CreateFile(p.c_str(), zos::kGenericWrite, 0, zos::kCreateAlways, 0);
  ASSERT_NE(h, zos::kInvalidFile);
  // Null for all three times is a valid request that succeeds, not an error.
  EXPECT_TRUE(zos::SetFileTime(h, nullptr, nullptr, nullptr));
  // The low half leaves room for the minute added below. 0xD53E8000 is 3,577,643,008; 60 seconds
  // of 10,000,000 units are 600,000,000; the sum 4,177,643,008 is still below 2^32, so the high
  // half needs no carry. A larger low half could wrap and break the test.
  zos::FileTime when{0xD53E8000u, 0x01D8A1B2u};  // some day in 2022
  ASSERT_TRUE(zos::SetFileTime(h, nullptr, nullptr, &when));
  ASSERT_TRUE(zos::CloseFile(h));
  auto t = tvx_test::fs::last_write_time(dir / "t.txt");
  // Cutting to whole seconds is harmless: the two times differ by exactly a minute, so both lose
  // the same fraction and the difference stays 60.
  auto fromFs = std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
  // Compare through the file clock's own epoch difference to 1601: the
  // difference between two writes is what must agree.
  zos::FileTime later{when.low + 10000000u * 60u, when.high};  // one minute later
  h = zos::CreateFile(p.c_str(), zos::kGenericWrite, 0, zos::kOpenExisting, 0);
  ASSERT_TRUE(zos::SetFileTime(h, nullptr, nullptr, &later));
  zos::CloseFile(h);
  auto t2 = tvx_test::fs::last_write_time(dir / "t.txt");
  EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(t2.time_since_epoch()).count() - fromFs, 60);
}

// The one conversion between Unix times and FileTimes every layer uses:
// the values are worked out by hand from the 1601-to-1970 distance.
TEST(OsLayer, UnixTimesAndFileTimes) {
  struct Case {
    int64_t unix;
    uint32_t units;
    uint64_t fileTime;
  } cases[] = {
      {0, 0, 116444736000000000ull},
      {1, 0, 116444736010000000ull},
      {1614834367, 1234567, 132593079671234567ull},  // 2021-03-04 05:06:07.1234567 UTC
      {-11644473600LL, 0, 0},                        // 1601-01-01, where FileTimes begin
      {-1, 9999999, 116444735999999999ull},          // the last unit before 1970
  };
  for (const auto& c : cases) {
    const zos::FileTime t = zos::FileTimeFromUnix(c.unix, c.units);
    EXPECT_EQ((static_cast<uint64_t>(t.high) << 32) | t.low, c.fileTime) << c.unix;
    uint32_t units = 12345;
    EXPECT_EQ(zos::UnixFromFileTime(t, &units), c.unix) << c.unix;
    EXPECT_EQ(units, c.units) << c.unix;
  }
}

// Symbolic links: the Windows build runs under wine, which makes none.
#ifndef _WIN32
// A link's text comes back as it is stored, never resolved; a text longer
// than the buffer and a name that is no link are failures of their own.
TEST(OsLayer, ReadSymbolicLinkGivesTheStoredText) {
  TempDir dir;
  tvx_test::WriteFile(dir / "file", "x");
  const std::string longText(300, 'a');
  std::error_code ec;
  tvx_test::fs::create_symlink("../elsewhere/./x", dir / "rel", ec);
  if (!ec) tvx_test::fs::create_symlink(longText, dir / "long", ec);
  ASSERT_FALSE(ec) << ec.message();
  char buf[300];
  uint32_t n = 0;
  ASSERT_TRUE(zos::ReadSymbolicLink(Wide(dir / "rel").c_str(), buf, sizeof buf, &n));
  EXPECT_EQ(std::string(buf, n), "../elsewhere/./x");
  ASSERT_TRUE(zos::ReadSymbolicLink(Wide(dir / "long").c_str(), buf, 300, &n));
  EXPECT_EQ(std::string(buf, n), longText);
  EXPECT_FALSE(zos::ReadSymbolicLink(Wide(dir / "long").c_str(), buf, 299, &n));
  EXPECT_EQ(zos::GetLastError(), zos::kErrInsufficientBuffer);
  EXPECT_FALSE(zos::ReadSymbolicLink(Wide(dir / "file").c_str(), buf, sizeof buf, &n));
  EXPECT_EQ(zos::GetLastError(), zos::kErrInvalidParameter);
  EXPECT_FALSE(zos::ReadSymbolicLink(Wide(dir / "missing").c_str(), buf, sizeof buf, &n));
  EXPECT_EQ(zos::GetLastError(), zos::kErrFileNotFound);
}
#endif  // _WIN32

TEST(OsLayer, EventsThreadsAndCriticalSection) {
  zos::Event ev;
  ASSERT_TRUE(ev.Valid());
  // A wait of 0 only polls: it returns at once with a timeout while the event is not set.
  EXPECT_EQ(ev.Wait(0), zos::kWaitTimeout);
  ev.Set();
  EXPECT_EQ(ev.Wait(0), zos::kWaitObject0);
  EXPECT_EQ(ev.Wait(0), zos::kWaitTimeout);  // auto-reset
  struct Shared {
    zos::CriticalSection cs;
    zos::Event started;
    int counter = 0;
  } shared;
  // The lambda captures nothing, so it can be passed as a plain function pointer; all it shares
  // with the test goes through arg.
  auto proc = [](void* arg) -> unsigned {
    auto* s = static_cast<Shared*>(arg);
    // Signalled before the loop, so that the main thread starts counting while this one may still
    // be at it and the two contend for the lock.
    s->started.Set();
    for (int i = 0; i < 10000; ++i) {
      // The increment of a plain int is a read, an add and a write. Without the lock two threads
      // could read the same value and lose a count, leaving the total below 20000.
      s->cs.Enter();
      ++s->counter;
      s->cs.Leave();
    }
    return 0;
  };
  zos::Thread* t = zos::StartThread(proc, &shared);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(shared.started.Wait(5000), zos::kWaitObject0);
  for (int i = 0; i < 10000; ++i) {
    shared.cs.Enter();
    ++shared.counter;
    shared.cs.Leave();
  }
  // The thread holds a pointer to shared, which lives on this stack, so it must have ended before
  // the test returns. Only after this wait may counter be read without the lock.
  EXPECT_TRUE(zos::WaitThread(t, zos::kInfinite));
  zos::CloseThread(t);
  EXPECT_EQ(shared.counter, 20000);
}

TEST(OsLayer, PageMemoryAndEnvironment) {
  void* p = zos::PageAlloc(65536);
  ASSERT_NE(p, nullptr);
  // Writing the last byte shows that the whole 64 KiB can be used, not just its beginning.
  static_cast<unsigned char*>(p)[65535] = 1;
  zos::PageFree(p, 65536);
  ASSERT_TRUE(zos::SetEnvironmentVariable(u"TVX_OS_TEST", u"\uD55C value"));
  char16_t buf[32];
  // The length counts UTF-16 units without the NUL: one for U+D55C and six for " value" make 7.
  // Counted in UTF-8 it would be 9.
  EXPECT_EQ(zos::GetEnvironmentVariable(u"TVX_OS_TEST", buf, 32), 7u);
  EXPECT_EQ(std::u16string(buf), u"\uD55C value");
  // The two results differ in meaning: 7 is the length copied, 8 is the size a buffer needs. A
  // caller sees that 3 was too small because the result is not below it.
  EXPECT_EQ(zos::GetEnvironmentVariable(u"TVX_OS_TEST", buf, 3), 8u);  // room needed, NUL included
  // A null value removes the variable, and looking up a missing one gives 0.
  zos::SetEnvironmentVariable(u"TVX_OS_TEST", nullptr);
  EXPECT_EQ(zos::GetEnvironmentVariable(u"TVX_OS_TEST", buf, 32), 0u);
}

TEST(OsLayer, LocalTimeConversionLeavesTheEnvironmentAsItWas) {
  // Converting local times must not show up in the environment, whatever
  // the layer does to convert them quickly; a TZ of the user's stays.
  char16_t saved[256] = {};
  const uint32_t had = zos::GetEnvironmentVariable(u"TZ", saved, 256);
  // A result of 256 or more would mean that the value did not fit into saved, and the test could
  // not put it back at the end.
  ASSERT_LT(had, 256u);
  zos::CalendarTime t{0, 0, 12, 1, 5, 120, 0, 0, -1};  // 2020-06-01 12:00:00
  const int64_t before = zos::MakeLocalTime(&t);
  zos::SetEnvironmentVariable(u"TZ", nullptr);
  // A second value rather than t again, since the conversion takes a pointer and could change what
  // it points to.
  zos::CalendarTime u{0, 0, 12, 1, 5, 120, 0, 0, -1};
  const int64_t after = zos::MakeLocalTime(&u);
  // Only without a TZ at the start do both conversions surely use the same zone. With one,
  // removing it may have changed the zone, so the results are not compared.
  if (had == 0) {
    EXPECT_EQ(after, before);  // the same zone: the machine's
  }
  char16_t buf[256];
  // Read after a conversion made with TZ removed: the layer may not leave one of its own behind.
  EXPECT_EQ(zos::GetEnvironmentVariable(u"TZ", buf, 256), 0u);
  if (had != 0) {
    ASSERT_TRUE(zos::SetEnvironmentVariable(u"TZ", saved));
    EXPECT_EQ(zos::GetEnvironmentVariable(u"TZ", buf, 256), had);
    EXPECT_EQ(std::u16string(buf), std::u16string(saved));
  }
}

TEST(OsLayer, FolderListingFileInformationAndRename) {
  TempDir dir;
  tvx_test::WriteFile(dir / "a.txt", "12345");
  // The name is U+D55C in UTF-8, three bytes. The listing must give it back as one UTF-16 unit, as
  // checked below.
  tvx_test::WriteFile(dir / "\xED\x95\x9C.txt", "");
  tvx_test::fs::create_directory(dir / "sub");
  zos::FindData d;
  zos::FindHandle* f = zos::FindFirstFile((Wide(dir.path()) + u"/*").c_str(), &d);
  ASSERT_NE(f, nullptr);
  std::map<std::u16string, zos::FileInfo> seen;
  // FindFirstFile has already filled d with the first entry, so it is stored before the next one
  // is asked for; a plain while loop would lose it.
  do {
    seen[d.name] = d.info;
  } while (zos::FindNextFile(f, &d));
  // Read before FindClose, which could replace the number. It tells the normal end of a listing
  // from a failure.
  EXPECT_EQ(zos::GetLastError(), zos::kErrNoMoreFiles);
  zos::FindClose(f);
  // The entry is counted first because operator[] would quietly insert an empty record for a
  // missing name.
  ASSERT_EQ(seen.count(u"a.txt"), 1u);
  EXPECT_EQ(seen[u"a.txt"].size, 5u);
  EXPECT_EQ(seen[u"a.txt"].attributes & zos::kAttrDirectory, 0u);
  EXPECT_TRUE(IsTimePresent(seen[u"a.txt"].lastWrite));
  EXPECT_EQ(seen.count(u"\uD55C.txt"), 1u);
  ASSERT_EQ(seen.count(u"sub"), 1u);
  EXPECT_NE(seen[u"sub"].attributes & zos::kAttrDirectory, 0u);
  EXPECT_EQ(zos::FindFirstFile((Wide(dir / "none") + u"/*").c_str(), &d), nullptr);

  // The information of a path and of an open file agree.
  const std::u16string a = Wide(dir / "a.txt");
  zos::FileInfo info;
  ASSERT_TRUE(zos::GetFileInfo(a.c_str(), &info));
  EXPECT_EQ(info.size, 5u);
  zos::FileHandle h = zos::CreateFile(a.c_str(), zos::kGenericRead, zos::kShareRead, zos::kOpenExisting, 0);
  ASSERT_NE(h, zos::kInvalidFile);
  zos::FileTime written{0, 0};
  ASSERT_TRUE(zos::GetFileTime(h, nullptr, nullptr, &written));
  zos::CloseFile(h);
  EXPECT_EQ(written.low, info.lastWrite.low);
  EXPECT_EQ(written.high, info.lastWrite.high);
  EXPECT_FALSE(zos::GetFileInfo(Wide(dir / "none.txt").c_str(), &info));
  EXPECT_EQ(zos::GetLastError(), zos::kErrFileNotFound);

  // Two names of one file share its id; another file has its own.
  tvx_test::fs::create_hard_link(dir / "a.txt", dir / "sub" / "link.txt");
  zos::FileId id1{}, id2{}, id3{};
  ASSERT_TRUE(zos::GetFileId(a.c_str(), &id1));
  ASSERT_TRUE(zos::GetFileId(Wide(dir / "sub" / "link.txt").c_str(), &id2));
  ASSERT_TRUE(zos::GetFileId(Wide(dir / "\xED\x95\x9C.txt").c_str(), &id3));
  EXPECT_TRUE(id1 == id2);
  EXPECT_FALSE(id1 == id3);
  EXPECT_FALSE(zos::GetFileId(Wide(dir / "none.txt").c_str(), &id3));
  EXPECT_EQ(zos::GetLastError(), zos::kErrFileNotFound);

  // A rename replaces a file of the new name.
  tvx_test::WriteFile(dir / "b.txt", "old");
  const std::u16string b = Wide(dir / "b.txt");
  ASSERT_TRUE(zos::MoveFile(a.c_str(), b.c_str()));
  EXPECT_EQ(tvx_test::ReadFile(dir / "b.txt"), tvx_test::BytesOf("12345"));
  EXPECT_FALSE(tvx_test::fs::exists(dir / "a.txt"));
}

TEST(OsLayer, RandomBytesAndProcessorCount) {
  // 64 random bytes are all zero, or equal to the next 64, with a
  // probability of 2^-512.
  unsigned char a[64] = {}, b[64] = {};
  ASSERT_TRUE(zos::GenRandom(a, sizeof a));
  ASSERT_TRUE(zos::GenRandom(b, sizeof b));
  EXPECT_NE(std::memcmp(a, b, sizeof a), 0);
  // Compared with zeros as well, since a first call that wrote nothing would still differ from a
  // second one that worked.
  unsigned char zero[64] = {};
  EXPECT_NE(std::memcmp(a, zero, sizeof a), 0);
  EXPECT_TRUE(zos::GenRandom(nullptr, 0));
  EXPECT_GE(zos::GetProcessorCount(), 1u);
}

}  // namespace
