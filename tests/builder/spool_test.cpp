// spool_test.cpp - what spills to disk is private and gives no plaintext away
#include "builder/spool.h"

#include <gtest/gtest.h>

#include <string>
#include <system_error>
#include <vector>

#include "tests/support/test_util.h"

namespace {

namespace fs = tvx_test::fs;
using tvx_test::Bytes;

// The files this process holds open whose name holds marker: found through
// /proc/self/fd, where a file without a name still shows (Linux only).
std::vector<fs::path> OpenFilesNamed(const std::string& marker) {
  std::vector<fs::path> found;
  std::error_code ec;
  for (auto& e : fs::directory_iterator("/proc/self/fd", ec)) {
    std::error_code lec;
    const fs::path target = fs::read_symlink(e.path(), lec);
    if (!lec && target.u8string().find(marker) != std::string::npos) found.push_back(e.path());
  }
  return found;
}

TEST(Spool, TheFilePartIsNamelessPrivateAndHoldsNoPlaintext) {
  tvx_test::TempDir dir;
  std::string plain;
  while (plain.size() < 300000) plain += "the plaintext of an entry, before its own encryption. ";
  CZemMemoryBudget budget(0);  // nothing fits in memory: every byte goes to the file
  CZemSpoolFiles files(tvx_test::Wide(dir.path() / "out.exe.tmp"));
  CZemSpool spool;
  spool.Init(&budget, &files, 0);
  uint32_t error = 0;
  ASSERT_TRUE(spool.Append(reinterpret_cast<const uint8_t*>(plain.data()), plain.size(), &error)) << error;
  ASSERT_FALSE(spool.InMemory());

  std::vector<std::string> names;
  for (auto& e : fs::directory_iterator(dir.path())) names.push_back(e.path().filename().u8string());
  const std::vector<fs::path> open = OpenFilesNamed("out.exe.tmp.spool");
  if (open.empty()) {
    // Windows: the file keeps its name until it is closed, opened for no one else.
    EXPECT_EQ(names.size(), 1u);
  } else {
    EXPECT_TRUE(names.empty()) << "the file has no name another process could open";
    ASSERT_EQ(open.size(), 1u);
    const Bytes onDisk = tvx_test::ReadFile(open[0]);
    EXPECT_EQ(onDisk.size(), plain.size());
    EXPECT_EQ(std::string(onDisk.begin(), onDisk.end()).find("plaintext"), std::string::npos);
    const fs::perms p = fs::status(open[0]).permissions();
    EXPECT_EQ(p & (fs::perms::group_all | fs::perms::others_all), fs::perms::none) << "private to its owner";
  }

  std::string back;
  uint8_t buffer[4096];
  ASSERT_TRUE(spool.Drain(
      [&](const uint8_t* d, size_t n) {
        back.append(reinterpret_cast<const char*>(d), n);
        return true;
      },
      buffer, sizeof buffer, &error));
  EXPECT_TRUE(back == plain) << "read back as written";
  spool.Release();
  EXPECT_TRUE(OpenFilesNamed("out.exe.tmp.spool").empty());
  EXPECT_TRUE(fs::is_empty(dir.path())) << "nothing left behind";
}

}  // namespace
