// no_loss_test.cpp - an entry that fails leaves the destination as it was
//
// Every way an entry can fail after its file was opened (a damaged entry, a
// full disk, a cancel, a wrong password that passes the one-byte check),
// into a fresh destination and over an existing file: the old file keeps its
// bytes, and nothing new is left behind (no partial file, no temporary file,
// no folder made for the entry). Each directly and through a file writer,
// which ends the file on its own thread after the entry has been decoded.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "crypto/zip_crypto.h"
#include "engine/unzip.h"
#include "io/file_writer.h"
#include "platform/result_codes.h"
#include "tests/support/quiet_events.h"
#include "tests/support/test_util.h"
#include "tests/support/zip_builder.h"

namespace {

namespace fs = tvx_test::fs;
using tvx_test::Bytes;

constexpr char kRight[] = "right password";

enum class Fault { kDamaged, kDiskFull, kCancel, kWrongPassword };

// Every file under root with its bytes, by path relative to root; folders
// as entries with the text "<folder>".
std::map<std::string, std::string> Tree(const fs::path& root) {
  std::map<std::string, std::string> t;
  for (auto& e : fs::recursive_directory_iterator(root)) {
    const std::string rel = fs::relative(e.path(), root).generic_u8string();
    if (e.is_directory()) {
      t[rel] = "<folder>";
    } else {
      const Bytes b = tvx_test::ReadFile(e.path());
      t[rel] = std::string(b.begin(), b.end());
    }
  }
  return t;
}

// A stored entry under the traditional cipher with kRight: the 12-byte
// header (11 bytes and the CRC's high byte as the check byte), then the data.
tvx_test::ZipEntrySpec Encrypted(const std::string& name, const Bytes& plain) {
  tvx_test::ZipEntrySpec e;
  e.name = name;
  e.flags = 1;
  const uint32_t crc = tvx_test::Crc32(plain.data(), plain.size());
  e.crc = crc;
  e.uncompressedSize = static_cast<uint32_t>(plain.size());
  e.data = Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, static_cast<uint8_t>(crc >> 24)};
  e.data.insert(e.data.end(), plain.begin(), plain.end());
  CZemZipCrypto keys;
  keys.InitKeys(kRight);
  keys.EncryptBuffer(e.data.data(), static_cast<uint32_t>(e.data.size()));
  return e;
}

// A password other than kRight whose decrypted header ends in the check
// byte, as about one wrong password in 256 does.
std::string WrongPasswordPassingTheCheck(const tvx_test::ZipEntrySpec& e) {
  for (int i = 0; i < 100000; ++i) {
    const std::string candidate = "wrong " + std::to_string(i);
    CZemZipCrypto keys;
    keys.InitKeys(candidate.c_str());
    if (keys.CheckHeader(e.data.data(), static_cast<uint8_t>(*e.crc >> 24))) return candidate;
  }
  return std::string();
}

class CancelSink : public tvx_test::QuietEvents {
 public:
  bool cancel = false;
  std::vector<uint32_t> errors;
  void OnProgressFile(const ZemProgress*, int32_t*, int32_t* cancelFlag) override {
    if (cancel) *cancelFlag = 1;
  }
  void OnError(uint32_t code, ZemEntry* entry, uint32_t, int32_t*) override {
    errors.push_back(code);
    failed.push_back(entry && entry->name ? entry->name : u"");
  }
  std::vector<std::u16string> failed;  // the entries the errors name
};

struct Case {
  Fault fault;
  size_t size;  // above 5 MiB the buffered stream writes the entry
  const char* what;
};

class NoLossTest : public testing::TestWithParam<Case> {};

TEST_P(NoLossTest, AFailedEntryLeavesTheDestinationAsItWas) {
  const Case c = GetParam();
  const Bytes plain = tvx_test::Pattern(c.size, 7);
  tvx_test::ZipEntrySpec e;
  if (c.fault == Fault::kWrongPassword) {
    e = Encrypted("sub/deeper/f.bin", plain);
  } else {
    e.name = "sub/deeper/f.bin";
    e.data = plain;
    if (c.fault == Fault::kDamaged) e.crc = tvx_test::Crc32(plain.data(), plain.size()) ^ 1;
  }
  const std::string wrong = c.fault == Fault::kWrongPassword ? WrongPasswordPassingTheCheck(e) : "";
  if (c.fault == Fault::kWrongPassword) {
    ASSERT_FALSE(wrong.empty());
  }

  for (const bool existing : {false, true})
    for (const bool throughWriter : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (existing ? ", over an existing file" : ", fresh destination") +
                   (throughWriter ? ", through the writer" : ""));
      tvx_test::TempDir root;
      const fs::path archive = root.path() / "a.zip";
      tvx_test::WriteFile(archive, tvx_test::BuildZip({e}, tvx_test::ZipLayout()));
      const fs::path dest = root.path() / "dest";
      fs::create_directories(dest);
      if (existing) {
        fs::create_directories(dest / "sub" / "deeper");
        tvx_test::WriteFile(dest / "sub" / "deeper" / "f.bin", tvx_test::BytesOf("the old contents"));
      }
      const auto before = Tree(dest);

      ZemStreamOptions options;
      CZemFileWriter writer;
      CZemUnZip zip(&options);
      CancelSink sink;
      zip.SetEvent(&sink);
      if (throughWriter) {
        ASSERT_TRUE(writer.Start());
        zip.SetFileWriter(&writer);
      }
      ASSERT_TRUE(zip.OpenFile(tvx_test::Wide(archive).c_str(), 0));
      if (c.fault == Fault::kWrongPassword) zip.SetPasswordNarrow(wrong.c_str());
      sink.cancel = c.fault == Fault::kCancel;
      if (c.fault == Fault::kDiskFull) zos::testing::FailWritesAfter(c.size / 2, zos::kErrDiskFull);
      const bool ok = zip.ExtractAllTo(tvx_test::Wide(dest).c_str());
      zos::testing::ClearWriteFailure();

      EXPECT_FALSE(ok);
      EXPECT_EQ(Tree(dest), before) << "the old file unchanged, no partial or temporary file, no new folder";
      if (c.fault == Fault::kDiskFull) {
        ASSERT_EQ(sink.errors.size(), 1u);
        EXPECT_EQ(sink.errors[0], ZEM_ERR_DISK_FULL);
      }
    }
}

INSTANTIATE_TEST_SUITE_P(
    EveryFault, NoLossTest,
    testing::Values(Case{Fault::kDamaged, 20000, "damaged entry"}, Case{Fault::kDiskFull, 20000, "disk full"},
                    Case{Fault::kDiskFull, 6 << 20, "disk full, buffered stream"},
                    Case{Fault::kCancel, 20000, "cancel"},
                    Case{Fault::kWrongPassword, 20000, "wrong password passing the check"}));

// The new contents take the old file's place only once complete, also over
// a read-only file; no temporary file stays beside it.
TEST(NoLoss, AGoodEntryReplacesTheOldFileWhole) {
  for (const bool throughWriter : {false, true}) {
    SCOPED_TRACE(throughWriter ? "through the writer" : "directly");
    tvx_test::TempDir root;
    const fs::path archive = root.path() / "a.zip";
    tvx_test::WriteFile(archive, tvx_test::BuildZip({tvx_test::Stored("f.txt", "new contents"),
                                                     tvx_test::Stored("ro.txt", "new read-only")},
                                                    tvx_test::ZipLayout()));
    const fs::path dest = root.path() / "dest";
    fs::create_directories(dest);
    tvx_test::WriteFile(dest / "f.txt", tvx_test::BytesOf("old contents, longer than the new"));
    tvx_test::WriteFile(dest / "ro.txt", tvx_test::BytesOf("old"));
    ASSERT_TRUE(zos::SetFileAttributes(tvx_test::Wide(dest / "ro.txt").c_str(), zos::kAttrReadOnly));
    ZemStreamOptions options;
    CZemFileWriter writer;
    CZemUnZip zip(&options);
    if (throughWriter) {
      ASSERT_TRUE(writer.Start());
      zip.SetFileWriter(&writer);
    }
    ASSERT_TRUE(zip.OpenFile(tvx_test::Wide(archive).c_str(), 0));
    EXPECT_TRUE(zip.ExtractAllTo(tvx_test::Wide(dest).c_str()));
    const std::map<std::string, std::string> expected = {{"f.txt", "new contents"},
                                                         {"ro.txt", "new read-only"}};
    EXPECT_EQ(Tree(dest), expected);
  }
}

// Through the writer an entry's bytes may reach the disk after the next
// entry has begun: a full disk met there is still the entry's whose bytes
// met it, reported once, and ends the run there; the entries before it are
// whole, nothing of it or of a later one is left.
TEST(NoLoss, AFullDiskMetByTheWriterIsTheEntrysWhoseBytesMetIt) {
  // Small files, each one write: the writer is always a file behind.
  std::vector<tvx_test::ZipEntrySpec> specs;
  for (int i = 0; i < 40; ++i)
    specs.push_back(
        tvx_test::Stored("d/f" + std::to_string(i) + ".bin", std::string(1000 + i, 'a' + i % 26)));
  tvx_test::TempDir root;
  const fs::path archive = root.path() / "a.zip";
  tvx_test::WriteFile(archive, tvx_test::BuildZip(specs, tvx_test::ZipLayout()));
  for (const int full : {0, 17, 39}) {
    SCOPED_TRACE("full in entry " + std::to_string(full));
    const fs::path dest = root.path() / ("dest" + std::to_string(full));
    fs::create_directories(dest);
    ZemStreamOptions options;
    CZemFileWriter writer;
    ASSERT_TRUE(writer.Start());
    CZemUnZip zip(&options);
    CancelSink sink;
    zip.SetEvent(&sink);
    zip.SetFileWriter(&writer);
    ASSERT_TRUE(zip.OpenFile(tvx_test::Wide(archive).c_str(), 0));
    uint64_t before = 0;
    for (int i = 0; i < full; ++i) before += specs[static_cast<size_t>(i)].data.size();
    zos::testing::FailWritesAfter(before + 500, zos::kErrDiskFull);
    const bool ok = zip.ExtractAllTo(tvx_test::Wide(dest).c_str());
    zos::testing::ClearWriteFailure();
    EXPECT_FALSE(ok);
    ASSERT_EQ(sink.errors.size(), 1u);
    EXPECT_EQ(sink.errors[0], ZEM_ERR_DISK_FULL);
    EXPECT_EQ(sink.failed[0], u"d\\f" + tvx_test::Wide(std::to_string(full)) + u".bin");
    std::map<std::string, std::string> expected;
    for (int i = 0; i < full; ++i) {
      const auto& s = specs[static_cast<size_t>(i)];
      expected[s.name] = std::string(s.data.begin(), s.data.end());
    }
    if (full > 0) expected["d"] = "<folder>";
    EXPECT_EQ(Tree(dest), expected);
  }
}

}  // namespace
