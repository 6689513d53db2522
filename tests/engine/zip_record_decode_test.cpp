// zip_record_decode_test.cpp - the builder's records read back by the reader's decoders
#include "engine/zip_record_decode.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "builder/zip_records.h"
#include "engine/unzip.h"
#include "engine/zip_extra.h"
#include "io/le.h"
#include "tests/support/test_util.h"

namespace {

using tvx_test::Bytes;

// One archive's worth of records as the builder describes them.
struct RoundTripCase {
  // Passed to SCOPED_TRACE, so a failed check names its case.
  const char* what;
  uint64_t uncompressed, compressed, localOffset;
  // Nothing is stored at centralOffset: the records are encoded on their own, so a case can claim
  // 10 GiB without an archive of that length.
  uint64_t entries, centralOffset;
  size_t commentLength;
  bool zip64End;  // the end records need the Zip64 pair
};

constexpr uint64_t kGiB = 1ull << 30;

// The cases sit on both sides of each limit. 65,534 entries still fit the plain end record, while
// 65,535 equals the 16-bit marker and calls for the Zip64 pair. Large entry sizes alone don't:
// with 5 GiB sizes but the central directory at 2000, zip64End stays false, because the end
// records hold only counts, the directory's size and its offset.
const RoundTripCase kRoundTrips[] = {
    {"plain", 100, 50, 1000, 1, 2000, 0, false},
    {"Zip64 sizes", 5 * kGiB, 5 * kGiB + 7, 1000, 1, 10 * kGiB, 0, true},
    {"Zip64 sizes, the compressed one fits", 5 * kGiB, 123, 1000, 1, 2000, 0, false},
    {"Zip64 offset", 10, 10, 6 * kGiB, 2, 7 * kGiB, 0, true},
    {"65,535 entries", 1, 1, 0, 65535, 4000000, 0, true},
    {"65,534 entries", 1, 1, 0, 65534, 4000000, 0, false},
    {"the longest comment", 10, 10, 0, 1, 100, kZemMaxFieldLength, false},
};

// Only the sizes and the local offset vary by case. The other fields get fixed non-zero values, so
// a field that is dropped or read from the wrong place shows up in the comparison.
ZemRecordEntry EntryFor(const RoundTripCase& c) {
  ZemRecordEntry r;
  r.name = "folder/file.bin";
  r.method = kZemMethodLzma;
  r.flags = kZemFlagUtf8 | kZemFlagEncrypted;
  r.dosDateTime = 0x5A2B6C00;
  r.crc32 = 0xCAFEF00D;
  r.uncompressedSize = c.uncompressed;
  r.compressedSize = c.compressed;
  r.externalAttributes = ZEM_ATTR_ARCHIVE | ZEM_ATTR_READONLY;
  r.localOffset = c.localOffset;
  return r;
}

// The value expected in a 32-bit field: itself when it fits, else the marker that sends the reader
// to the extra field. 5 GiB is 0x140000000 and gives the marker, where a bare cast would leave
// 0x40000000; 123 stays 123.
uint32_t Fit32(uint64_t v) { return v >= kZemZip64Marker32 ? kZemZip64Marker32 : static_cast<uint32_t>(v); }

// The extra field's Zip64 values applied as the reader applies them, to an
// entry that holds the fixed part's 32-bit values.
// centralOffset: the 32-bit local header offset of the central record read.
ZemEntry& Complete(ZemEntry& e, const uint8_t* extra, size_t length, ZemExtraOrigin origin,
                   uint32_t centralOffset = 0) {
  // Without an extra field nothing is parsed, and the 32-bit values already in the entry stand as
  // the final ones.
  if (length) {
    ZemExtraContext context;
    context.origin = origin;
    context.centralLocalOffset = centralOffset;
    // EXPECT rather than ASSERT, since a fatal assertion can't be used in a function that returns
    // a value.
    EXPECT_TRUE(ParseExtraFields(extra, length, &e, context));
  }
  return e;
}

TEST(ZipRecordDecode, BuilderRecordsRoundTrip) {
  for (const auto& c : kRoundTrips) {
    SCOPED_TRACE(c.what);
    const ZemRecordEntry r = EntryFor(c);

    Bytes local;
    AppendLocalHeader(local, r);
    ZemLocalImage li;
    // Fatal, because all the checks below read li; a failure here also ends the remaining cases.
    ASSERT_TRUE(ZemDecodeLocalHeader(local.data(), local.size(), &li));
    EXPECT_EQ(li.method, kZemMethodLzma);
    EXPECT_EQ(li.flags, r.flags);
    // The LZMA version is expected in all the cases, including those whose sizes need Zip64.
    EXPECT_EQ(li.versionNeeded, kZemVersionLzma);
    EXPECT_EQ(li.dosDateTime, r.dosDateTime);
    EXPECT_EQ(li.crc32, r.crc32);
    EXPECT_EQ(li.nameLength, r.name.size());
    // The buffer holds the header alone, with no entry data behind it, so the fixed part, name and
    // extra field must add up to exactly its length.
    EXPECT_EQ(kZemLocalHeaderSize + li.nameLength + li.extraLength, local.size());
    EXPECT_EQ(
        std::string(local.begin() + kZemLocalHeaderSize, local.begin() + kZemLocalHeaderSize + li.nameLength),
        r.name);
    // Starts from the raw 32-bit fields, which may be markers; Complete then puts the 64-bit
    // values in their place, and only the result is compared with the case.
    ZemEntry fromLocal;
    fromLocal.uncompressedSize = li.uncompressedSize;
    fromLocal.compressedSize = li.compressedSize;
    Complete(fromLocal, local.data() + kZemLocalHeaderSize + li.nameLength, li.extraLength,
             ZemExtraOrigin::kLocal);
    EXPECT_EQ(fromLocal.uncompressedSize, c.uncompressed);
    EXPECT_EQ(fromLocal.compressedSize, c.compressed);

    Bytes central;
    AppendCentralRecord(central, r);
    ZemCentralRecord cr;
    ASSERT_TRUE(ZemDecodeCentralRecord(central.data(), central.size(), &cr));
    EXPECT_EQ(cr.versionMadeBy, kZemVersionMadeBy);
    // Both records describe the same entry, so the central one has to ask for the same version as
    // the local one.
    EXPECT_EQ(cr.image.versionNeeded, li.versionNeeded);
    EXPECT_EQ(cr.image.method, kZemMethodLzma);
    EXPECT_EQ(cr.image.flags, r.flags);
    EXPECT_EQ(cr.image.crc32, r.crc32);
    EXPECT_EQ(cr.image.uncompressedSize, Fit32(c.uncompressed));
    EXPECT_EQ(cr.image.compressedSize, Fit32(c.compressed));
    EXPECT_EQ(cr.localOffset, Fit32(c.localOffset));
    EXPECT_EQ(cr.externalAttributes, r.externalAttributes);
    EXPECT_EQ(cr.diskStart, 0u);
    EXPECT_EQ(cr.commentLength, 0u);
    EXPECT_EQ(kZemCentralRecordSize + cr.image.nameLength + cr.image.extraLength, central.size());
    ZemEntry fromCentral;
    // These members are preset from the central record because the extra field is parsed in their
    // light.
    fromCentral.hasCentralRecord = true;
    fromCentral.uncompressedSize = cr.image.uncompressedSize;
    fromCentral.compressedSize = cr.image.compressedSize;
    // The marks have to be taken from the raw fields before Complete overwrites the sizes. In the
    // case with sizes 5 GiB and 123, only the uncompressed size is marked and the compressed one
    // is already final.
    fromCentral.centralSizeMarked = cr.image.uncompressedSize == 0xFFFFFFFFu;
    fromCentral.centralCompressedMarked = cr.image.compressedSize == 0xFFFFFFFFu;
    fromCentral.localHeaderOffset = cr.localOffset;
    // The raw offset is passed separately as well, because the entry's own localHeaderOffset is
    // replaced by the 64-bit value when the field holds the marker, as for 6 GiB.
    Complete(fromCentral, central.data() + kZemCentralRecordSize + cr.image.nameLength, cr.image.extraLength,
             ZemExtraOrigin::kCentral, cr.localOffset);
    EXPECT_EQ(fromCentral.uncompressedSize, c.uncompressed);
    EXPECT_EQ(fromCentral.compressedSize, c.compressed);
    EXPECT_EQ(fromCentral.localHeaderOffset, c.localOffset);

    ZemEndRecords e;
    e.entries = e.entriesOnLastDisk = c.entries;
    e.centralOffset = c.centralOffset;
    // Computed as if the one encoded record were repeated for each entry; only the numbers reach
    // the end records.
    e.centralSize = c.entries * central.size();
    e.endOffset = c.centralOffset + e.centralSize;
    e.comment = std::string(c.commentLength, 'c');
    Bytes end;
    AppendEndRecords(end, e);
    // Fatal, since the offsets into end used below rest on this layout.
    ASSERT_EQ(end.size(), EndRecordsSize(e));
    // Where the plain end record starts in end: at 0, or behind the Zip64 record and its locator
    // when those come first.
    size_t at = 0;
    if (c.zip64End) {
      ZemZip64EndRecord z;
      ASSERT_TRUE(ZemDecodeZip64EndRecord(end.data(), end.size(), &z));
      // The stored size leaves out the record's first 12 bytes, the 4-byte signature and the
      // 8-byte size field itself.
      EXPECT_EQ(z.recordSize, kZemZip64RecordSize - 12);
      EXPECT_EQ(z.versionNeeded, kZemVersionZip64);
      EXPECT_EQ(z.entriesOnDisk, c.entries);
      EXPECT_EQ(z.totalEntries, c.entries);
      EXPECT_EQ(z.centralSize, e.centralSize);
      EXPECT_EQ(z.centralOffset, c.centralOffset);
      EXPECT_EQ(z.thisDisk, 0u);
      EXPECT_EQ(z.centralDisk, 0u);
      ZemZip64Locator l;
      ASSERT_TRUE(
          ZemDecodeZip64Locator(end.data() + kZemZip64RecordSize, end.size() - kZemZip64RecordSize, &l));
      EXPECT_EQ(l.recordDisk, 0u);
      // The locator points at the Zip64 end record, which starts right where the central directory
      // ends.
      EXPECT_EQ(l.recordOffset, e.endOffset);
      // A number of disks, hence 1, while the disk fields above are indexes that start at 0.
      EXPECT_EQ(l.diskCount, 1u);
      at = kZemZip64RecordSize + kZemZip64LocatorSize;
    } else {
      // With no Zip64 pair the buffer starts with the plain end record, whose signature this
      // decoder must refuse.
      ZemZip64EndRecord none;
      EXPECT_FALSE(ZemDecodeZip64EndRecord(end.data(), end.size(), &none));
    }
    ZemEndRecord er;
    ASSERT_TRUE(ZemDecodeEndRecord(end.data() + at, end.size() - at, &er));
    EXPECT_EQ(er.thisDisk, 0u);
    EXPECT_EQ(er.centralDisk, 0u);
    // 65,534 is stored as it is. For 65,535 the marker and the true count are the same number, so
    // only the Zip64 record tells them apart.
    const uint16_t count =
        c.entries >= kZemZip64Marker16 ? kZemZip64Marker16 : static_cast<uint16_t>(c.entries);
    EXPECT_EQ(er.entriesOnDisk, count);
    EXPECT_EQ(er.totalEntries, count);
    EXPECT_EQ(er.centralSize, Fit32(e.centralSize));
    EXPECT_EQ(er.centralOffset, Fit32(c.centralOffset));
    EXPECT_EQ(er.commentLength, c.commentLength);
    // The comment is the last thing written, so its length must lead exactly to the end of the
    // buffer.
    EXPECT_EQ(at + kZemEndRecordSize + er.commentLength, end.size());
  }
}

// Every decoder with too few bytes, no bytes or another record's signature
// fails and leaves its record as it was.
TEST(ZipRecordDecode, ShortOrForeignBytesFail) {
  ZemRecordEntry r;
  r.name = "x";
  ZemEndRecords ends;
  ends.entries = ends.entriesOnLastDisk = 70000;  // with the Zip64 pair
  Bytes local, central, end;
  AppendLocalHeader(local, r);
  AppendCentralRecord(central, r);
  AppendEndRecords(end, ends);
  // The end bytes are cut into their three records in the order written: Zip64 record, locator,
  // plain end record. Each decoder then gets a buffer that starts with its own signature.
  const Bytes zip64(end.begin(), end.begin() + kZemZip64RecordSize);
  const Bytes locator(end.begin() + kZemZip64RecordSize,
                      end.begin() + kZemZip64RecordSize + kZemZip64LocatorSize);
  const Bytes endRecord(end.begin() + kZemZip64RecordSize + kZemZip64LocatorSize, end.end());

  // Each decoder into a record preset to a sentinel; true when it decoded,
  // and *intact tells whether a failed call left the sentinel alone.
  using Decode = std::function<bool(const uint8_t*, size_t, bool* intact)>;
  struct Decoder {
    const char* what;
    // A reference to one of the vectors above, which therefore have to outlive the table.
    const Bytes& bytes;
    // Length of the record's fixed part, the fewest bytes its decoder accepts.
    size_t fixed;
    Decode decode;
  } decoders[] = {
      {"end record", endRecord, kZemEndRecordSize,
       [](const uint8_t* p, size_t n, bool* intact) {
         ZemEndRecord o;
         // One field stands for the whole record: intact is judged by this field alone, here and
         // in the other decoders.
         o.commentLength = 77;
         const bool ok = ZemDecodeEndRecord(p, n, &o);
         *intact = o.commentLength == 77;
         return ok;
       }},
      {"Zip64 locator", locator, kZemZip64LocatorSize,
       [](const uint8_t* p, size_t n, bool* intact) {
         ZemZip64Locator o;
         o.diskCount = 77;
         const bool ok = ZemDecodeZip64Locator(p, n, &o);
         *intact = o.diskCount == 77;
         return ok;
       }},
      {"Zip64 end record", zip64, kZemZip64RecordSize,
       [](const uint8_t* p, size_t n, bool* intact) {
         ZemZip64EndRecord o;
         o.centralOffset = 77;
         const bool ok = ZemDecodeZip64EndRecord(p, n, &o);
         *intact = o.centralOffset == 77;
         return ok;
       }},
      {"central record", central, kZemCentralRecordSize,
       [](const uint8_t* p, size_t n, bool* intact) {
         ZemCentralRecord o;
         o.localOffset = 77;
         const bool ok = ZemDecodeCentralRecord(p, n, &o);
         *intact = o.localOffset == 77;
         return ok;
       }},
      {"local header", local, kZemLocalHeaderSize,
       [](const uint8_t* p, size_t n, bool* intact) {
         ZemLocalImage o;
         o.extraLength = 77;
         const bool ok = ZemDecodeLocalHeader(p, n, &o);
         *intact = o.extraLength == 77;
         return ok;
       }},
  };
  for (const auto& d : decoders) {
    SCOPED_TRACE(d.what);
    // Keeps the next call, which passes d.fixed as the length, within the buffer.
    ASSERT_GE(d.bytes.size(), d.fixed);
    bool intact = false;
    EXPECT_TRUE(d.decode(d.bytes.data(), d.fixed, &intact));  // the fixed part is enough
    // No bytes, a cut signature, a signature with nothing behind it, and one byte short of the
    // fixed part.
    for (size_t n : {size_t{0}, size_t{3}, size_t{4}, d.fixed - 1}) {
      SCOPED_TRACE(n);
      EXPECT_FALSE(d.decode(d.bytes.data(), n, &intact));
      EXPECT_TRUE(intact);
    }
    // The length is sufficient here, so the decoder must refuse the null pointer itself.
    EXPECT_FALSE(d.decode(nullptr, d.fixed, &intact));
    EXPECT_TRUE(intact);
    // The same bytes under each other record's signature.
    for (const auto& other : decoders) {
      // Its own signature would make the record decode.
      if (&other == &d) continue;
      // A copy at full length with only the signature replaced, so the length can't be the reason
      // for the failure.
      Bytes foreign = d.bytes;
      std::copy(other.bytes.begin(), other.bytes.begin() + kZemSigSize, foreign.begin());
      EXPECT_FALSE(d.decode(foreign.data(), foreign.size(), &intact)) << other.what;
      EXPECT_TRUE(intact);
    }
  }
}

// 65,535 entries written by the builder's encoders, with the Zip64 end
// records they call for, listed whole by the reader from a real file.
TEST(ZipRecordDecode, ReaderListsTheBuildersLargestPlainCount) {
  constexpr uint64_t kEntries = 65535;
  Bytes zip;
  std::vector<ZemRecordEntry> entries;
  entries.reserve(kEntries);
  for (uint64_t i = 0; i < kEntries; ++i) {
    ZemRecordEntry r;
    r.name = std::to_string(i);
    // Read before the header is appended, while the size of zip is still the header's own offset.
    r.localOffset = zip.size();
    AppendLocalHeader(zip, r);
    // Kept for the second pass, because the central records follow all the local headers.
    entries.push_back(r);
  }
  ZemEndRecords e;
  e.entries = e.entriesOnLastDisk = kEntries;
  // Taken after the last local header and before the first central record; the size below is the
  // growth since then.
  e.centralOffset = zip.size();
  for (const auto& r : entries) AppendCentralRecord(zip, r);
  e.centralSize = zip.size() - e.centralOffset;
  e.endOffset = zip.size();
  e.comment = std::string(kZemMaxFieldLength - kZemEndRecordSize, 'c');  // the longest the search reaches
  AppendEndRecords(zip, e);

  tvx_test::TempDir dir;
  tvx_test::WriteFile(dir / "many.zip", zip);
  ZemStreamOptions options;
  // The reader is given the address of options, so options is declared first and outlives it. The
  // same order has dir destroyed after the reader.
  CZemUnZip reader(&options);
  ASSERT_TRUE(reader.OpenFile(tvx_test::Wide(dir / "many.zip").c_str(), 0));
  EXPECT_EQ(reader.GetEntryTable()->Count(), kEntries);
  // The 16-bit count field reads 65,535 too, so the entry count alone wouldn't show that the Zip64
  // record was found. This check and the next one do.
  EXPECT_TRUE(reader.GetEndRecordInfo().hasZip64Record);
  EXPECT_EQ(reader.GetEndRecordInfo().zip64TotalEntries, kEntries);
  EXPECT_EQ(reader.GetEndRecordInfo().commentLength, e.comment.size());
}

}  // namespace
