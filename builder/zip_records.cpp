// zip_records.cpp - byte images of the ZIP records the builder writes
#include "builder/zip_records.h"

#include "io/le.h"
#include "platform/os.h"

namespace {

// The Zip64 field of a local header: both sizes.
constexpr size_t kLocalZip64Data = 16;

void PutFileTime(std::vector<uint8_t>& b, const zos::FileTime& t) {
  ZemAppendLe32(b, t.low);
  ZemAppendLe32(b, t.high);
}

// ZIP marks a folder by the slash at the end of its name.
bool IsFolder(const ZemRecordEntry& e) { return !e.name.empty() && e.name.back() == '/'; }

// A local header carries both sizes in its Zip64 field when either needs it
// (APPNOTE 4.5.3).
bool LocalNeedsZip64(const ZemRecordEntry& e) {
  // A size equal to the marker must move to the Zip64 field too, since a reader would take it for
  // the marker.
  return e.uncompressedSize >= kZemZip64Marker32 || e.compressedSize >= kZemZip64Marker32;
}

// The central record's Zip64 field holds only the values that do not fit.
struct CentralZip64 {
  bool uncompressed, compressed, offset, disk;
  // An entry whose original size and offset are too large, but whose compressed size fits, needs 8
  // + 8 = 16 bytes. A result of 0 means that the record has no Zip64 field at all.
  size_t DataSize() const {
    return (uncompressed ? 8 : 0) + (compressed ? 8 : 0) + (offset ? 8 : 0) + (disk ? 4 : 0);
  }
};
CentralZip64 CentralFields(const ZemRecordEntry& e) {
  return CentralZip64{e.uncompressedSize >= kZemZip64Marker32, e.compressedSize >= kZemZip64Marker32,
                      e.localOffset >= kZemZip64Marker32, e.disk >= kZemZip64Marker16};
}

// Must stay in step with AppendSharedExtra, because the headers state this length before the
// fields are written.
size_t SharedExtraSize(const ZemRecordEntry& e) {
  return (e.hasTimes ? kZemExtraHeaderSize + kZemNtfsBlockSize : 0) +
         (e.aesStrength ? kZemExtraHeaderSize + kZemAesBlockSize : 0);
}

// Takes the highest version that any feature of the entry asks for. atLeast only raises the value,
// so the order of the checks doesn't matter.
uint16_t VersionNeeded(const ZemRecordEntry& e, bool zip64) {
  uint16_t v = kZemVersionDefault;
  auto atLeast = [&v](uint16_t w) {
    if (w > v) v = w;
  };
  if (IsFolder(e) || (e.flags & kZemFlagEncrypted) || e.method == kZemMethodDeflate)
    atLeast(kZemVersionDeflate);
  if (zip64) atLeast(kZemVersionZip64);
  if (e.aesStrength) atLeast(kZemVersionAes);
  if (e.method == kZemMethodLzma || e.method == kZemMethodXz) atLeast(kZemVersionLzma);
  return v;
}

// With AES the header names the encryption as the method, and the real one moves into the AES
// extra field, where AppendSharedExtra puts it.
uint16_t HeaderMethod(const ZemRecordEntry& e) {
  return e.aesStrength ? static_cast<uint16_t>(kZemMethodAes) : e.method;
}

void AppendSharedExtra(std::vector<uint8_t>& b, const ZemRecordEntry& e) {
  if (e.hasTimes) {
    ZemAppendLe16(b, kZemExtraNtfs);
    ZemAppendLe16(b, kZemNtfsBlockSize);
    ZemAppendLe32(b, 0);  // reserved
    ZemAppendLe16(b, kZemNtfsTimesTag);
    ZemAppendLe16(b, kZemNtfsTimesSize);
    PutFileTime(b, e.times.lastWrite);
    PutFileTime(b, e.times.lastAccess);
    PutFileTime(b, e.times.creation);
  }
  if (e.aesStrength) {
    ZemAppendLe16(b, kZemExtraWinZipAes);
    ZemAppendLe16(b, kZemAesBlockSize);
    ZemAppendLe16(b, kZemAesVersion2);  // AE-2: the CRC-32 field is 0
    ZemAppendLe16(b, kZemAesVendorId);
    b.push_back(e.aesStrength);
    ZemAppendLe16(b, e.method);
  }
}

}  // namespace

// Gives the length without building the header. Any change to the layout in AppendLocalHeader must
// be made here as well.
size_t LocalHeaderSize(const ZemRecordEntry& e) {
  return kZemLocalHeaderSize + e.name.size() +
         (LocalNeedsZip64(e) ? kZemExtraHeaderSize + kLocalZip64Data : 0) + SharedExtraSize(e);
}

size_t CentralRecordSize(const ZemRecordEntry& e) {
  const CentralZip64 z = CentralFields(e);
  const size_t zip64 = z.DataSize();
  return kZemCentralRecordSize + e.name.size() + (zip64 ? kZemExtraHeaderSize + zip64 : 0) +
         SharedExtraSize(e);
}

void AppendLocalHeader(std::vector<uint8_t>& b, const ZemRecordEntry& e) {
  const bool zip64 = LocalNeedsZip64(e);
  ZemAppendLe32(b, kZemSigLocal);
  ZemAppendLe16(b, VersionNeeded(e, zip64));
  ZemAppendLe16(b, e.flags);
  ZemAppendLe16(b, HeaderMethod(e));
  ZemAppendLe32(b, e.dosDateTime);  // time in the low half comes first
  ZemAppendLe32(b, e.crc32);
  ZemAppendLe32(b,
                zip64 ? static_cast<uint32_t>(kZemZip64Marker32) : static_cast<uint32_t>(e.compressedSize));
  ZemAppendLe32(b,
                zip64 ? static_cast<uint32_t>(kZemZip64Marker32) : static_cast<uint32_t>(e.uncompressedSize));
  ZemAppendLe16(b, static_cast<uint32_t>(e.name.size()));
  ZemAppendLe16(
      b, static_cast<uint32_t>((zip64 ? kZemExtraHeaderSize + kLocalZip64Data : 0) + SharedExtraSize(e)));
  b.insert(b.end(), e.name.begin(), e.name.end());
  if (zip64) {
    ZemAppendLe16(b, kZemExtraZip64);
    ZemAppendLe16(b, kLocalZip64Data);
    ZemAppendLe64(b, e.uncompressedSize);
    ZemAppendLe64(b, e.compressedSize);
  }
  AppendSharedExtra(b, e);
}

void AppendCentralRecord(std::vector<uint8_t>& b, const ZemRecordEntry& e) {
  const CentralZip64 z = CentralFields(e);
  const size_t zip64 = z.DataSize();
  ZemAppendLe32(b, kZemSigCentral);
  ZemAppendLe16(b, e.versionMadeBy);
  ZemAppendLe16(b, VersionNeeded(e, zip64 != 0 || LocalNeedsZip64(e)));
  ZemAppendLe16(b, e.flags);
  ZemAppendLe16(b, HeaderMethod(e));
  ZemAppendLe32(b, e.dosDateTime);
  ZemAppendLe32(b, e.crc32);
  ZemAppendLe32(
      b, z.compressed ? static_cast<uint32_t>(kZemZip64Marker32) : static_cast<uint32_t>(e.compressedSize));
  ZemAppendLe32(b, z.uncompressed ? static_cast<uint32_t>(kZemZip64Marker32)
                                  : static_cast<uint32_t>(e.uncompressedSize));
  ZemAppendLe16(b, static_cast<uint32_t>(e.name.size()));
  ZemAppendLe16(b, static_cast<uint32_t>((zip64 ? kZemExtraHeaderSize + zip64 : 0) + SharedExtraSize(e)));
  ZemAppendLe16(b, 0);  // comment length
  ZemAppendLe16(b, z.disk ? static_cast<uint32_t>(kZemZip64Marker16) : e.disk);
  ZemAppendLe16(b, 0);  // internal attributes
  ZemAppendLe32(b, e.externalAttributes);
  ZemAppendLe32(b,
                z.offset ? static_cast<uint32_t>(kZemZip64Marker32) : static_cast<uint32_t>(e.localOffset));
  b.insert(b.end(), e.name.begin(), e.name.end());
  if (zip64) {
    ZemAppendLe16(b, kZemExtraZip64);
    ZemAppendLe16(b, static_cast<uint32_t>(zip64));
    if (z.uncompressed) ZemAppendLe64(b, e.uncompressedSize);
    if (z.compressed) ZemAppendLe64(b, e.compressedSize);
    if (z.offset) ZemAppendLe64(b, e.localOffset);
    if (z.disk) ZemAppendLe32(b, e.disk);
  }
  AppendSharedExtra(b, e);
}

// One value at its marker is enough: 65,534 entries do without the Zip64 records, 65,535 need
// them.
bool NeedsZip64End(const ZemEndRecords& e) {
  return e.entries >= kZemZip64Marker16 || e.entriesOnLastDisk >= kZemZip64Marker16 ||
         e.centralSize >= kZemZip64Marker32 || e.centralOffset >= kZemZip64Marker32 ||
         e.centralDisk >= kZemZip64Marker16 || e.lastDisk >= kZemZip64Marker16;
}

size_t EndRecordsSize(const ZemEndRecords& e) {
  return (NeedsZip64End(e) ? kZemZip64RecordSize + kZemZip64LocatorSize : 0) + kZemEndRecordSize +
         e.comment.size();
}

void AppendEndRecords(std::vector<uint8_t>& b, const ZemEndRecords& e) {
  const bool zip64 = NeedsZip64End(e);
  if (zip64) {
    ZemAppendLe32(b, kZemSigZip64Record);
    ZemAppendLe64(b, kZemZip64RecordSizeField);
    ZemAppendLe16(b, kZemVersionMadeBy);
    ZemAppendLe16(b, kZemVersionZip64);
    ZemAppendLe32(b, e.lastDisk);
    ZemAppendLe32(b, e.centralDisk);
    ZemAppendLe64(b, e.entriesOnLastDisk);
    ZemAppendLe64(b, e.entries);
    ZemAppendLe64(b, e.centralSize);
    ZemAppendLe64(b, e.centralOffset);
    ZemAppendLe32(b, kZemSigZip64Locator);
    ZemAppendLe32(b, e.lastDisk);
    ZemAppendLe64(b, e.endOffset);
    ZemAppendLe32(b, e.lastDisk + 1);
  }
  auto clip16 = [zip64](uint64_t v) {
    return (zip64 && v >= kZemZip64Marker16) ? static_cast<uint32_t>(kZemZip64Marker16)
                                             : static_cast<uint32_t>(v);
  };
  auto clip32 = [zip64](uint64_t v) {
    return (zip64 && v >= kZemZip64Marker32) ? static_cast<uint32_t>(kZemZip64Marker32)
                                             : static_cast<uint32_t>(v);
  };
  ZemAppendLe32(b, kZemSigEnd);
  ZemAppendLe16(b, clip16(e.lastDisk));
  ZemAppendLe16(b, clip16(e.centralDisk));
  ZemAppendLe16(b, clip16(e.entriesOnLastDisk));
  ZemAppendLe16(b, clip16(e.entries));
  ZemAppendLe32(b, clip32(e.centralSize));
  ZemAppendLe32(b, clip32(e.centralOffset));
  ZemAppendLe16(b, static_cast<uint32_t>(e.comment.size()));
  b.insert(b.end(), e.comment.begin(), e.comment.end());
}

namespace {
// Days since 1970-01-01 to the proleptic Gregorian date (Howard Hinnant's
// civil-from-days).
void CivilFromDays(int64_t z, int* year, int* month, int* day) {
  // Moves day 0 to 0000-03-01. With years starting in March, the leap day comes last and doesn't
  // shift the other months.
  z += 719468;
  // An era is 400 years, or 146,097 days. The correction makes the division round down for
  // negative days as well.
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  // Removes the leap days before dividing by 365. Day 0 of Unix time has doe 135,080, which gives
  // yoe 369, doy 306 and mp 10: January 1. Era 4 then makes 1969, and the step for January and
  // February 1970.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  *day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  *month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  *year = static_cast<int>(yoe + era * 400 + (*month <= 2 ? 1 : 0));
}
}  // namespace

uint32_t UnixToDosDateTime(int64_t t, bool utc) {
  // 1980-01-01 less a day: earlier times are before 1980 in every time zone.
  constexpr int64_t kBeforeDosEpoch = 315532800 - 86400;
  // Year 0, month 1, day 1 in the upper half and midnight in the lower. MS-DOS can't express an
  // earlier time, so those all become this one.
  constexpr uint32_t kFirstDosTime = (1u << 5 | 1u) << 16;  // 1980-01-01 00:00:00
  if (t < kBeforeDosEpoch) return kFirstDosTime;
  int year, month, day, hour, minute, second;
  if (utc) {
    int64_t days = t / 86400, rest = t % 86400;
    if (rest < 0) {
      rest += 86400;
      --days;
    }
    CivilFromDays(days, &year, &month, &day);
    hour = static_cast<int>(rest / 3600);
    minute = static_cast<int>(rest / 60 % 60);
    second = static_cast<int>(rest % 60);
  } else {
    zos::CalendarTime c{};
    zos::FileTimeToLocalCalendar(UnixToFileTime(t), &c);
    // The calendar counts years from 1900 and months from 0, while CivilFromDays gives both as
    // written, so the two branches meet here.
    year = c.year + 1900;
    month = c.month + 1;
    day = c.day;
    hour = c.hour;
    minute = c.minute;
    second = c.second;
  }
  // MS-DOS dates count years from 1980 in 7 bits: 1980 to 2107.
  if (year < 1980) return kFirstDosTime;
  // Later times become the last one that can be stored, 2107-12-31 23:59:58.
  if (year > 2107) return ((127u << 9 | 12u << 5 | 31u) << 16) | (23u << 11 | 59u << 5 | 29u);
  // Seven bits of year, four of month and five of day: 2024-05-17 gives 44 << 9 | 5 << 5 | 17 =
  // 22,705.
  const uint32_t date = static_cast<uint32_t>((year - 1980) << 9 | month << 5 | day);
  // Seconds are kept in steps of two, so an odd second is rounded down: 59 is stored as 29 and
  // reads back as 58.
  const uint32_t time = static_cast<uint32_t>(hour << 11 | minute << 5 | second / 2);
  return date << 16 | time;
}
