// zip_builder.cpp - hand-built ZIP archives
#include "tests/support/zip_builder.h"

#include "engine/zip_format.h"

namespace tvx_test {

// Assembles a complete ZIP archive in memory, byte by byte, so a test can choose each offset, size
// and checksum it declares. BuildZip writes the prefix, then a local record with data for each
// entry, then the central directory, optional Zip64 records and the end record. The offsets noted
// during the first pass over the entries are written out in the second, so both passes must keep
// the same order. The Put helpers append numbers with the low byte first.
uint32_t Crc32(const uint8_t* data, size_t n) {
  uint32_t c = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; ++i) {
    c ^= data[i];
    // 0u - (c & 1) is all ones when the low bit is set and zero otherwise, so the polynomial is
    // applied without a branch.
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
  }
  return ~c;
}

void Put16(Bytes& b, uint16_t v) {
  // 0x1234 is stored as 34 12; Put32 and Put64 build on this order by writing their low half
  // first.
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(Bytes& b, uint32_t v) {
  Put16(b, static_cast<uint16_t>(v));
  Put16(b, static_cast<uint16_t>(v >> 16));
}
void Put64(Bytes& b, uint64_t v) {
  Put32(b, static_cast<uint32_t>(v));
  Put32(b, static_cast<uint32_t>(v >> 32));
}

ZipEntrySpec Stored(const std::string& name, const std::string& data) {
  ZipEntrySpec e;
  e.name = name;
  e.data = BytesOf(data);
  return e;
}

Bytes BuildZip(const std::vector<ZipEntrySpec>& entries, const ZipLayout& layout) {
  Bytes out = layout.prefix;
  // With a 100-byte prefix the first local record gets offset 100 when offsets are absolute and 0
  // when they count from the archive's start.
  const uint64_t shift = layout.absoluteOffsets ? layout.prefix.size() : 0;
  auto rel = [&](size_t at) { return static_cast<uint32_t>(at - layout.prefix.size() + shift); };
  std::vector<uint32_t> localOffsets;
  for (const auto& e : entries) {
    localOffsets.push_back(rel(out.size()));
    // A declared checksum or size replaces the computed one without touching the data. The central
    // loop makes the same choice, so both records agree.
    const uint32_t crc = e.crc ? *e.crc : Crc32(e.data.data(), e.data.size());
    const uint32_t plainSize =
        e.uncompressedSize ? *e.uncompressedSize : static_cast<uint32_t>(e.data.size());
    Put32(out, kZemSigLocal);
    Put16(out, kZemVersionDeflate);
    Put16(out, e.flags);
    Put16(out, e.method);
    Put32(out, e.dosTime);
    Put32(out, crc);
    // The compressed size is the real data length even when the uncompressed size is overridden.
    Put32(out, static_cast<uint32_t>(e.data.size()));
    Put32(out, plainSize);
    Put16(out, static_cast<uint16_t>(e.name.size()));
    Put16(out, static_cast<uint16_t>(e.localExtra.size()));
    out.insert(out.end(), e.name.begin(), e.name.end());
    out.insert(out.end(), e.localExtra.begin(), e.localExtra.end());
    out.insert(out.end(), e.data.begin(), e.data.end());
  }
  const size_t centralAt = out.size();
  for (size_t i = 0; i < entries.size(); ++i) {
    const auto& e = entries[i];
    const uint32_t crc = e.crc ? *e.crc : Crc32(e.data.data(), e.data.size());
    const uint32_t plainSize =
        e.uncompressedSize ? *e.uncompressedSize : static_cast<uint32_t>(e.data.size());
    Put32(out, kZemSigCentral);
    Put16(out, e.versionMadeBy);
    Put16(out, kZemVersionDeflate);
    Put16(out, e.flags);
    Put16(out, e.method);
    Put32(out, e.dosTime);
    Put32(out, crc);
    Put32(out, static_cast<uint32_t>(e.data.size()));
    Put32(out, plainSize);
    Put16(out, static_cast<uint16_t>(e.name.size()));
    Put16(out, static_cast<uint16_t>(e.centralExtra.size()));
    // These three zeros are the entry comment's length, the starting disk and the internal
    // attributes.
    Put16(out, 0);
    Put16(out, 0);
    Put16(out, 0);
    Put32(out, e.externalAttributes);
    Put32(out, localOffsets[i]);
    out.insert(out.end(), e.name.begin(), e.name.end());
    out.insert(out.end(), e.centralExtra.begin(), e.centralExtra.end());
  }
  const size_t centralSize = out.size() - centralAt;
  if (layout.zip64Records) {
    const size_t recordAt = out.size();
    Put32(out, kZemSigZip64Record);
    Put64(out, kZemZip64RecordSizeField);
    Put16(out, kZemVersionZip64);
    Put16(out, kZemVersionZip64);
    Put32(out, layout.thisDisk);
    Put32(out, layout.centralDisk);
    // The count is written twice: entries on this disk, then entries in total.
    Put64(out, entries.size());
    Put64(out, entries.size());
    Put64(out, centralSize);
    Put64(out, rel(centralAt));
    Put32(out, kZemSigZip64Locator);
    Put32(out, layout.centralDisk);
    Put64(out, rel(recordAt));
    Put32(out, 1);
  }
  Put32(out, kZemSigEnd);
  Put16(out, layout.thisDisk);
  Put16(out, layout.centralDisk);
  Put16(out, static_cast<uint16_t>(entries.size()));
  Put16(out, static_cast<uint16_t>(entries.size()));
  Put32(out, static_cast<uint32_t>(centralSize));
  // The marker sends a reader to the Zip64 record for the directory offset; the counts and size
  // above keep their real values.
  Put32(out, layout.zip64Records ? kZemZip64Marker32 : rel(centralAt));
  Put16(out, static_cast<uint16_t>(layout.comment.size()));
  out.insert(out.end(), layout.comment.begin(), layout.comment.end());
  return out;
}

}  // namespace tvx_test
