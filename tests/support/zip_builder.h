// zip_builder.h - hand-built ZIP archives for tests of damaged and unusual input
//
// Real archives come from 7zz, Info-ZIP zip and Python at test time; this
// builder makes what no tool writes: chosen offsets, Zip64 records on small
// archives, split-disk numbers, comments of exact lengths.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/zip_format.h"
#include "tests/support/test_util.h"

namespace tvx_test {

uint32_t Crc32(const uint8_t* data, size_t n);

struct ZipEntrySpec {
  std::string name;
  Bytes data;  // stored as is (Store unless method is set)
  uint16_t method = kZemMethodStore;
  uint16_t flags = 0;
  uint32_t dosTime = 0x5A2B6C00;  // 2025-01-11 13:32:00
  Bytes localExtra;
  Bytes centralExtra;
  uint32_t externalAttributes = 0;
  uint16_t versionMadeBy = kZemVersionDeflate;
  // The CRC-32 and the uncompressed size the records declare, when they are
  // not those of data (an encrypted or deliberately damaged entry).
  std::optional<uint32_t> crc;
  std::optional<uint32_t> uncompressedSize;
};

struct ZipLayout {
  // Bytes in front of the archive (an image and marker); the archive's
  // offsets count from the file start when absoluteOffsets is set.
  Bytes prefix;
  bool absoluteOffsets = true;
  std::string comment;
  bool zip64Records = false;  // write a Zip64 end record and locator
  uint16_t thisDisk = 0;      // end record: number of this disk
  uint16_t centralDisk = 0;
};

// A stored entry with default fields.
ZipEntrySpec Stored(const std::string& name, const std::string& data);

Bytes BuildZip(const std::vector<ZipEntrySpec>& entries, const ZipLayout& layout);

}  // namespace tvx_test
