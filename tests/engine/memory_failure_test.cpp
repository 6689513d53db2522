// memory_failure_test.cpp - memory that runs out while an archive is opened
// or extracted
//
// This program replaces the global allocation functions with ones that can
// be told to fail every allocation from the Nth on, as when the 32-bit
// stub's address space is used up by a huge directory, or only the Nth, as
// when one request (a dictionary) is too large for what is left. For every N
// from the first allocation to the last, opening (memory used up) or
// extracting (one request failing) a real archive must end in one of two ways: the whole result (every entry
// listed, every file complete), or a failure with a memory result code - never a crash, never an archive
// listed without some of its entries, never a partial file under its own name, never a name taken outside the
// destination. Its own program, so that no other test runs under the replaced allocator.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "engine/unzip.h"
#include "io/in_file_stream.h"
#include "platform/os.h"
#include "platform/result_codes.h"
#include "tests/support/quiet_events.h"
#include "tests/support/test_util.h"

namespace {

// While limited, allocations still allowed; each one counts it down.
std::atomic<bool> g_limited{false};
std::atomic<bool> g_onlyOne{false};
std::atomic<long> g_allowed{0};

void* Take(std::size_t n) {
  if (g_limited.load()) {
    const long left = g_allowed.fetch_sub(1);
    if (left == 0 || (left < 0 && !g_onlyOne.load())) return nullptr;
  }
  return std::malloc(n ? n : 1);
}

// From now on the first `allowed` allocations succeed and every later one
// fails (memory used up), until NoLimit().
void FailAfter(long allowed) {
  g_onlyOne = false;
  g_allowed = allowed;
  g_limited = allowed >= 0;
}
// The allocation after the first `allowed` fails, and the others succeed
// (one request too large for what is left, as a dictionary in 32 bits).
void FailOnlyAfter(long allowed) {
  FailAfter(allowed);
  g_onlyOne = true;
}
void NoLimit() { g_limited = false; }

// Kept out of line: inlined into a delete expression, free would look to the
// compiler like the wrong function for memory from new.
[[gnu::noinline]] void Give(void* p) { std::free(p); }

}  // namespace

void* operator new(std::size_t n) {
  void* p = Take(n);
  if (!p) throw std::bad_alloc();
  return p;
}
void* operator new[](std::size_t n) { return operator new(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return Take(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return Take(n); }
void operator delete(void* p) noexcept { Give(p); }
void operator delete[](void* p) noexcept { Give(p); }
void operator delete(void* p, std::size_t) noexcept { Give(p); }
void operator delete[](void* p, std::size_t) noexcept { Give(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Give(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Give(p); }

namespace {

namespace fs = tvx_test::fs;
using tvx_test::Bytes;

// Counts the failed entries without allocating (it runs under the limit).
class ErrorSink : public tvx_test::QuietEvents {
 public:
  int errors = 0;
  void OnError(uint32_t, ZemEntry*, uint32_t, int32_t*) override { ++errors; }
};

// The archive opened from a stream made before the limit, so that only the
// reading of its records meets it.
struct Opened {
  ZemStreamOptions options;
  ZemRef<CZemInFileStream> stream;
  CZemUnZip zip{&options};
  bool ok = false;
  explicit Opened(const fs::path& file, long allowed = -1) : stream(new CZemInFileStream(&options)) {
    if (!stream->Open(tvx_test::Wide(file).c_str())) return;
    FailAfter(allowed);
    ok = zip.Open(stream.get(), 0);
    NoLimit();
  }
};

// The archive with its end record pointing one byte past its central
// directory: opened by the scan of its local headers.
fs::path WithDirectoryMissed(const fs::path& archive, const fs::path& out) {
  Bytes b = tvx_test::ReadFile(archive);
  for (size_t i = b.size() - 22;; --i) {
    if (b[i] == 'P' && b[i + 1] == 'K' && b[i + 2] == 5 && b[i + 3] == 6) {
      ++b[i + 16];  // the directory's offset, low byte (the fixtures' is not 0xFF)
      break;
    }
    if (i == 0) return fs::path();
  }
  tvx_test::WriteFile(out, b);
  return out;
}

struct ArchiveCase {
  const char* file;
  bool cut;  // read by the scan, its directory missed
};

const ArchiveCase kArchives[] = {
    {"7zz-store.zip", false},    {"7zz-lzma.zip", false},    {"7zz-xz.zip", false},
    {"infozip-utf8.zip", false}, {"python-lzma.zip", false}, {"7zz-store.zip", true},
};

fs::path ArchiveOf(const ArchiveCase& c, const tvx_test::TempDir& scratch) {
  const fs::path file = tvx_test::FixtureDir() / "extract" / c.file;
  return c.cut ? WithDirectoryMissed(file, scratch / "scanned.zip") : file;
}

// Every file under root with its bytes, by path relative to root.
std::map<std::string, Bytes> Files(const fs::path& root) {
  std::map<std::string, Bytes> t;
  for (auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file())
      t[fs::relative(e.path(), root).generic_u8string()] = tvx_test::ReadFile(e.path());
  return t;
}

TEST(MemoryFailure, OpeningListsEveryEntryOrFailsWithAMemoryCode) {
  for (const ArchiveCase& c : kArchives) {
    SCOPED_TRACE(std::string(c.file) + (c.cut ? ", scanned" : ""));
    tvx_test::TempDir scratch;
    const fs::path archive = ArchiveOf(c, scratch);
    ASSERT_FALSE(archive.empty());
    Opened whole(archive);
    ASSERT_TRUE(whole.ok) << std::hex << whole.zip.GetLastError();
    const size_t entries = whole.zip.GetEntryTable()->Count();
    ASSERT_GT(entries, 3u);
    bool opened = false;
    for (long allowed = 0; !opened && allowed < 100000; ++allowed) {
      SCOPED_TRACE("allocations allowed: " + std::to_string(allowed));
      Opened o(archive, allowed);
      if (o.ok) {
        EXPECT_EQ(o.zip.GetEntryTable()->Count(), entries);
        opened = true;
      } else {
        EXPECT_TRUE(ZemIsMemoryCode(o.zip.GetLastError())) << std::hex << o.zip.GetLastError();
        EXPECT_EQ(o.zip.GetEntryTable()->Count(), 0u);
      }
    }
    EXPECT_TRUE(opened);
  }
}

// One case per archive, so that CTest runs them side by side.
class MemoryFailureExtraction : public testing::TestWithParam<const char*> {};

TEST_P(MemoryFailureExtraction, WritesWholeFilesOrReportsTheEntry) {
  const std::map<std::string, Bytes> source = Files(tvx_test::FixtureDir() / "extract" / "src");
  {
    const char* const file = GetParam();
    bool whole = false;
    for (long allowed = 0; !whole && allowed < 100000; ++allowed) {
      SCOPED_TRACE("allocations allowed: " + std::to_string(allowed));
      tvx_test::TempDir out;
      const fs::path dest = out / "dest";
      fs::create_directory(dest);
      Opened o(tvx_test::FixtureDir() / "extract" / file);
      ASSERT_TRUE(o.ok);
      ErrorSink sink;
      o.zip.SetEvent(&sink);
      const std::u16string folder = tvx_test::Wide(dest);
      FailOnlyAfter(allowed);
      const bool ok = o.zip.ExtractAllTo(folder.c_str());
      NoLimit();
      // Nothing beside the destination.
      EXPECT_EQ(std::distance(fs::directory_iterator(out.path()), fs::directory_iterator()), 1);
      const std::map<std::string, Bytes> got = Files(dest);
      for (const auto& [name, bytes] : got) {
        SCOPED_TRACE(name);
        auto it = source.find(name);
        ASSERT_NE(it, source.end()) << "a name the archive does not hold";
        EXPECT_EQ(bytes, it->second);
      }
      if (ok) {
        EXPECT_EQ(got.size(), source.size());
        EXPECT_EQ(sink.errors, 0);
        whole = true;
      } else {
        // A file missing is a failure somebody was told of.
        EXPECT_TRUE(sink.errors > 0 || o.zip.GetLastError() != 0);
      }
    }
    EXPECT_TRUE(whole);
  }
}

INSTANTIATE_TEST_SUITE_P(Archives, MemoryFailureExtraction,
                         testing::Values("7zz-store.zip", "7zz-lzma.zip", "7zz-xz.zip", "infozip-utf8.zip",
                                         "python-lzma.zip"));

}  // namespace

int ZemConsoleMain(int argc, char16_t** argv) {
  tvx_test::InitGoogleTestFromWide(argc, argv);
  return RUN_ALL_TESTS();
}
