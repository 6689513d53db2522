// zip_signatures.h - the four-byte signatures that open the ZIP format's records
#pragma once

#include <cstdint>

constexpr uint32_t kZipLocalSig = 0x04034B50;      // local file header
constexpr uint32_t kZipCentralSig = 0x02014B50;    // central directory header
constexpr uint32_t kZipEndSig = 0x06054B50;        // end of central directory record
constexpr uint32_t kZip64RecordSig = 0x06064B50;   // Zip64 end of central directory record
constexpr uint32_t kZip64LocatorSig = 0x07064B50;  // Zip64 end of central directory locator
constexpr uint32_t kZipDigitalSignatureSig = 0x05054B50;
constexpr uint32_t kZipDataDescriptorSig = 0x08074B50;
