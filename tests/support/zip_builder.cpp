// zip_builder.cpp - hand-built ZIP archives
#include "tests/support/zip_builder.h"

#include "engine/zip_format.h"
#include "io/le.h"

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

ZipEntrySpec Stored(const std::string& name, const std::string& data) {
  ZipEntrySpec e;
  e.name = name;
  e.data = BytesOf(data);
  return e;
}

Bytes BuildZip(const std::vector<ZipEntrySpec>& entries, const ZipLayout& layout) {
  Bytes out = layout.prefix;
  const uint64_t shift = layout.absoluteOffsets ? layout.prefix.size() : 0;
  auto rel = [&](size_t at) { return static_cast<uint32_t>(at - layout.prefix.size() + shift); };
  std::vector<uint32_t> localOffsets;
  for (const auto& e : entries) {
    localOffsets.push_back(rel(out.size()));
    const uint32_t crc = e.crc ? *e.crc : Crc32(e.data.data(), e.data.size());
    const uint32_t plainSize =
        e.uncompressedSize ? *e.uncompressedSize : static_cast<uint32_t>(e.data.size());
    ZemAppendLe32(out, kZemSigLocal);
    ZemAppendLe16(out, kZemVersionDeflate);
    ZemAppendLe16(out, e.flags);
    ZemAppendLe16(out, e.method);
    ZemAppendLe32(out, e.dosTime);
    ZemAppendLe32(out, crc);
    ZemAppendLe32(out, static_cast<uint32_t>(e.data.size()));
    ZemAppendLe32(out, plainSize);
    ZemAppendLe16(out, static_cast<uint16_t>(e.name.size()));
    ZemAppendLe16(out, static_cast<uint16_t>(e.localExtra.size()));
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
    ZemAppendLe32(out, kZemSigCentral);
    ZemAppendLe16(out, e.versionMadeBy);
    ZemAppendLe16(out, kZemVersionDeflate);
    ZemAppendLe16(out, e.flags);
    ZemAppendLe16(out, e.method);
    ZemAppendLe32(out, e.dosTime);
    ZemAppendLe32(out, crc);
    ZemAppendLe32(out, static_cast<uint32_t>(e.data.size()));
    ZemAppendLe32(out, plainSize);
    ZemAppendLe16(out, static_cast<uint16_t>(e.name.size()));
    ZemAppendLe16(out, static_cast<uint16_t>(e.centralExtra.size()));
    ZemAppendLe16(out, 0);
    ZemAppendLe16(out, 0);
    ZemAppendLe16(out, 0);
    ZemAppendLe32(out, e.externalAttributes);
    ZemAppendLe32(out, localOffsets[i]);
    out.insert(out.end(), e.name.begin(), e.name.end());
    out.insert(out.end(), e.centralExtra.begin(), e.centralExtra.end());
  }
  const size_t centralSize = out.size() - centralAt;
  if (layout.zip64Records) {
    const size_t recordAt = out.size();
    ZemAppendLe32(out, kZemSigZip64Record);
    ZemAppendLe64(out, kZemZip64RecordSizeField);
    ZemAppendLe16(out, kZemVersionZip64);
    ZemAppendLe16(out, kZemVersionZip64);
    ZemAppendLe32(out, layout.thisDisk);
    ZemAppendLe32(out, layout.centralDisk);
    ZemAppendLe64(out, entries.size());
    ZemAppendLe64(out, entries.size());
    ZemAppendLe64(out, centralSize);
    ZemAppendLe64(out, rel(centralAt));
    ZemAppendLe32(out, kZemSigZip64Locator);
    ZemAppendLe32(out, layout.centralDisk);
    ZemAppendLe64(out, rel(recordAt));
    ZemAppendLe32(out, 1);
  }
  ZemAppendLe32(out, kZemSigEnd);
  ZemAppendLe16(out, layout.thisDisk);
  ZemAppendLe16(out, layout.centralDisk);
  ZemAppendLe16(out, static_cast<uint16_t>(entries.size()));
  ZemAppendLe16(out, static_cast<uint16_t>(entries.size()));
  ZemAppendLe32(out, static_cast<uint32_t>(centralSize));
  ZemAppendLe32(out, layout.zip64Records ? kZemZip64Marker32 : rel(centralAt));
  ZemAppendLe16(out, static_cast<uint16_t>(layout.comment.size()));
  out.insert(out.end(), layout.comment.begin(), layout.comment.end());
  return out;
}

}  // namespace tvx_test
