// overlap_test.cpp - entries that share their bytes are refused
//
// Archives built to make one piece of data come out many times: several
// central records pointing at one local record, and local records nested
// inside each other's stored data ("quoted" overlap). No tool writes them;
// the archives are built here byte by byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/unzip.h"
#include "io/le.h"
#include "platform/result_codes.h"
#include "tests/support/quiet_events.h"
#include "tests/support/test_util.h"
#include "tests/support/zip_builder.h"

namespace {

namespace fs = tvx_test::fs;
using tvx_test::Bytes;

struct Record {
  std::string name;
  uint32_t offset;  // of its local header
  uint32_t crc;
  uint32_t size;  // stored: compressed = uncompressed
};

void PutLocal(Bytes& out, const Record& r) {
  ZemAppendLe32(out, 0x04034B50);
  ZemAppendLe16(out, 20);
  ZemAppendLe16(out, 0);
  ZemAppendLe16(out, 0);
  ZemAppendLe32(out, 0x5A2B6C00);
  ZemAppendLe32(out, r.crc);
  ZemAppendLe32(out, r.size);
  ZemAppendLe32(out, r.size);
  ZemAppendLe16(out, static_cast<uint16_t>(r.name.size()));
  ZemAppendLe16(out, 0);
  out.insert(out.end(), r.name.begin(), r.name.end());
}

// Appends the central directory for records and the end record.
void PutDirectory(Bytes& out, const std::vector<Record>& records) {
  const uint32_t at = static_cast<uint32_t>(out.size());
  for (const Record& r : records) {
    ZemAppendLe32(out, 0x02014B50);
    ZemAppendLe16(out, 20);
    ZemAppendLe16(out, 20);
    ZemAppendLe16(out, 0);
    ZemAppendLe16(out, 0);
    ZemAppendLe32(out, 0x5A2B6C00);
    ZemAppendLe32(out, r.crc);
    ZemAppendLe32(out, r.size);
    ZemAppendLe32(out, r.size);
    ZemAppendLe16(out, static_cast<uint16_t>(r.name.size()));
    ZemAppendLe16(out, 0);
    ZemAppendLe16(out, 0);
    ZemAppendLe16(out, 0);
    ZemAppendLe16(out, 0);
    ZemAppendLe32(out, 0);
    ZemAppendLe32(out, r.offset);
    out.insert(out.end(), r.name.begin(), r.name.end());
  }
  const uint32_t size = static_cast<uint32_t>(out.size()) - at;
  ZemAppendLe32(out, 0x06054B50);
  ZemAppendLe16(out, 0);
  ZemAppendLe16(out, 0);
  ZemAppendLe16(out, static_cast<uint16_t>(records.size()));
  ZemAppendLe16(out, static_cast<uint16_t>(records.size()));
  ZemAppendLe32(out, size);
  ZemAppendLe32(out, at);
  ZemAppendLe16(out, 0);
}

// Appends a stored entry (local header and data) and gives its record.
Record PutEntry(Bytes& out, const std::string& name, const Bytes& data) {
  Record r{name, static_cast<uint32_t>(out.size()), tvx_test::Crc32(data.data(), data.size()),
           static_cast<uint32_t>(data.size())};
  PutLocal(out, r);
  out.insert(out.end(), data.begin(), data.end());
  return r;
}

class OverlapTest : public testing::Test {
 protected:
  class Sink : public tvx_test::QuietEvents {
   public:
    std::vector<uint32_t> errors;
    void OnError(uint32_t code, ZemEntry*, uint32_t, int32_t*) override { errors.push_back(code); }
  };
  bool Open(const Bytes& archive) {
    tvx_test::WriteFile(root_.path() / "a.zip", archive);
    zip_.SetEvent(&sink_);
    return zip_.OpenFile(tvx_test::Wide(root_.path() / "a.zip").c_str(), 0);
  }
  fs::path Dest() {
    fs::create_directories(root_.path() / "dest");
    return root_.path() / "dest";
  }
  tvx_test::TempDir root_;
  ZemStreamOptions options_;
  CZemUnZip zip_{&options_};
  Sink sink_;
};

// Twenty central records naming one local record: every entry overlaps, so
// the archive is refused; nothing is written.
TEST_F(OverlapTest, ManyRecordsOfOneLocalRecordRefuseTheArchive) {
  Bytes zip;
  const Record one = PutEntry(zip, "bomb.bin", tvx_test::Pattern(5000));
  std::vector<Record> records;
  for (int i = 0; i < 20; ++i) records.push_back(one);
  PutDirectory(zip, records);
  EXPECT_FALSE(Open(zip));
  EXPECT_EQ(zip_.GetLastError(), ZEM_ERR_OVERLAP);
}

// Local records nested inside each other's stored data: entry i's data is
// everything from entry i+1's local header to the end of the innermost data.
TEST_F(OverlapTest, QuotedLocalRecordsRefuseTheArchive) {
  const int kDepth = 8;
  const Bytes kernel = tvx_test::Pattern(4000);
  // Built from the inside out; the offsets are known once the outer headers are.
  std::vector<Bytes> blobs(kDepth + 1);
  blobs[kDepth] = kernel;
  std::vector<Record> records(kDepth);
  for (int i = kDepth - 1; i >= 0; --i) {
    records[i] =
        Record{"q" + std::to_string(i) + ".bin", 0, tvx_test::Crc32(blobs[i + 1].data(), blobs[i + 1].size()),
               static_cast<uint32_t>(blobs[i + 1].size())};
    Bytes b;
    PutLocal(b, records[i]);
    b.insert(b.end(), blobs[i + 1].begin(), blobs[i + 1].end());
    blobs[i] = b;
  }
  uint32_t offset = 0;
  for (int i = 0; i < kDepth; ++i) {
    records[i].offset = offset;
    offset += 30 + static_cast<uint32_t>(records[i].name.size());
  }
  Bytes zip = blobs[0];
  PutDirectory(zip, records);
  EXPECT_FALSE(Open(zip));
  EXPECT_EQ(zip_.GetLastError(), ZEM_ERR_OVERLAP);
}

// Only some entries overlap: those fail with the code, the rest extract.
// An entry whose data reaches into the central directory fails too.
TEST_F(OverlapTest, OverlappingEntriesFailAndTheOthersExtract) {
  Bytes zip;
  const Record good = PutEntry(zip, "good.txt", tvx_test::BytesOf("good"));
  const Record shared = PutEntry(zip, "shared.bin", tvx_test::Pattern(3000));
  Record again = shared;
  again.name = "again.bin";
  Record intoDirectory = PutEntry(zip, "long.bin", tvx_test::Pattern(100));
  intoDirectory.size += 40;  // its stated data runs into the directory behind it
  PutDirectory(zip, {good, shared, again, intoDirectory});
  ASSERT_TRUE(Open(zip));
  EXPECT_FALSE(zip_.ExtractAllTo(tvx_test::Wide(Dest()).c_str()));
  EXPECT_EQ(tvx_test::ReadFile(Dest() / "good.txt"), tvx_test::BytesOf("good"));
  EXPECT_FALSE(fs::exists(Dest() / "shared.bin"));
  EXPECT_FALSE(fs::exists(Dest() / "again.bin"));
  EXPECT_FALSE(fs::exists(Dest() / "long.bin"));
  EXPECT_EQ(sink_.errors, (std::vector<uint32_t>{ZEM_ERR_OVERLAP, ZEM_ERR_OVERLAP, ZEM_ERR_OVERLAP}));
}

}  // namespace
