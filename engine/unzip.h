// unzip.h - CZemUnZip, the ZIP reader behind the extractor interface
//
// Opening: the end record (and the Zip64 locator and record) is found near the
// end of the input, the central directory is probed at the stored offset and,
// for archives appended behind an image with offsets relative to their own
// start, at base + offset; its records become the entry table. When no usable
// directory is found, the table is built by walking the local headers from
// the base offset instead. Extraction reads each entry's local header and
// decodes the entry through its pipe (engine/entry_pipe.h): Store, LZMA or
// XZ, decrypted through the extractor's decryption front.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/archive_comment.h"
#include "engine/entry_pipe.h"
#include "engine/extractor.h"
#include "engine/zip_record_decode.h"
#include "io/streams.h"

// What ReadEndRecord found, kept for diagnostics (tvsfx info).
struct ZemEndRecordInfo {
  int64_t offset = -1;  // of the end record's signature
  uint16_t thisDisk = 0;
  uint16_t centralDisk = 0;
  uint16_t entriesOnDisk = 0;
  uint16_t totalEntries = 0;
  uint32_t centralSize = 0;
  uint32_t centralOffset32 = 0;
  uint16_t commentLength = 0;
  bool hasLocator = false;
  int64_t locatorOffset = -1;
  uint32_t zip64RecordDisk = 0;
  uint64_t zip64RecordOffset = 0;  // as stored in the locator
  bool hasZip64Record = false;
  uint16_t zip64VersionNeeded = 0;
  uint32_t zip64CentralDisk = 0;
  uint64_t zip64EntriesOnDisk = 0;
  uint64_t zip64TotalEntries = 0;
  uint64_t zip64CentralSize = 0;
  uint64_t zip64CentralOffset = 0;
};

class CZemUnZip : public CZemExtractorImpl {
 public:
  explicit CZemUnZip(const ZemStreamOptions* options);
  ~CZemUnZip() override;

  // Diagnostics: finds and reads only the end records of the archive that
  // begins at base (no directory reading). False with GetLastError() set, or 0
  // when no end record was found.
  bool LocateArchive(IZemInStream* stream, int64_t base);

  int64_t GetBaseOffset() const { return base_; }
  uint64_t GetCentralDirectoryOffset() const { return centralOffset_; }
  int64_t GetOffsetAdjustment() const { return offsetAdjust_; }
  bool IsCentralDirectoryEncrypted() const { return centralEncrypted_; }
  const ZemEndRecordInfo& GetEndRecordInfo() const { return endInfo_; }

  // Opens the archive on stream (an open of its own of the same file or
  // volume set) with the entries that listed, an open reader of that
  // archive, has listed, instead of listing them again: a second extracting
  // thread's reader. The entries stay listed's (ZemEntryTable::Borrow):
  // listed must stay open while this reader is, and each entry is extracted
  // by one reader at a time. False with GetLastError() set
  // (ZEM_ERR_NO_MEMORY), or false for no stream.
  bool OpenListed(IZemInStream* stream, int64_t base, const CZemUnZip& listed);

  // A listing that keeps no table (tvsfx list of a million entries): the
  // next Open reads the central directory twice, first to check it whole
  // (every record, the end record, the overlap rule), then handing each
  // entry to listed (valid during the call only; its stored data may be
  // read through this reader) in directory order and forgetting it. A
  // directory that fails the check takes the usual way (the scan of local
  // headers, or the failure) before anything is handed over; one whose
  // entries do not come in the order of their local headers, or whose names
  // need re-decoding as a whole, is read into the table as usual. listed
  // returning false cancels (ZEM_ERR_CANCELLED). ListedThrough tells which
  // way the last Open took.
  using ListedFn = bool (*)(void* context, const ZemEntry* entry);
  void StreamListing(ListedFn listed, void* context);
  // True when the last Open handed entries to the listing function (the
  // table is then empty); after a failed Open, some may have been.
  bool ListedThrough() const { return listedThrough_; }

  // The most memory the entry's decoder takes: for LZMA and XZ the
  // dictionary its stored data names (LZMA: held to the entry's size, as the
  // decoder holds it), read through the reader's stream (its position
  // afterwards is undefined); for an encrypted entry, whose data cannot be
  // read ahead, its size held to 64 MiB; 0 for the other methods.
  uint64_t DecoderMemory(const ZemEntry* entry);
  // The dictionary an unencrypted LZMA or XZ entry's stored data names (XZ:
  // its first block's), read as DecoderMemory reads it; 0 when the data
  // does not say or cannot be read ahead.
  uint64_t StoredDictionary(const ZemEntry* entry);

  // Reader hooks.
  bool OpenArchive() override;
  void CloseArchive() override;
  void ResetArchive() override;
  bool ExtractEntry(uint32_t index, ZemEntry* entry, IZemOutStream* out) override;

 protected:
  // kStream: a new entry is handed to streamEntry_ instead of the table.
  enum RecordMode { kCreate, kProbeUpdate, kStream };

  // The end record; the stream stands just behind its signature.
  // zip64Search also reads the Zip64 locator and record in front of it.
  bool ReadEndRecord(bool zip64Search);
  // The end records, the probes and the directory; the scan when they fail.
  bool OpenFromDirectory();
  // Reads the end record nearest to the end whose central directory is where
  // it says (absolute, or relative to the base: offsetAdjust_ says which)
  // and ends in front of it, passing over signatures whose directory is not
  // there (a comment or the last entry's data may hold the four bytes), at
  // most kZemEndRecordTries of them; *directory true. Without such a record,
  // the nearest one whose directory is there at least (a tool may write the
  // size wrong). When no record's directory is there, the nearest record is
  // read as it stands, *directory false. False when there is no end-record
  // signature or the record read fails.
  bool ChooseEndRecord(bool* directory);
  // Clears the archive state and reads the end record whose signature is at `at`.
  bool ReadEndRecordAt(int64_t at);
  // A central record where the end record just read says the directory
  // begins, absolute or relative to the base; sets offsetAdjust_.
  bool ProbeDirectoryOfRecord();
  // kStream: no table; true at the end record without the overlap rule
  // (the caller applies it).
  bool ReadCentralDirectory(RecordMode mode = kCreate);
  // The bytes an entry's records take at least: the local header's fixed
  // part, its name and its data (saturating).
  static uint64_t LeastSpan(const ZemEntry* e);
  bool MarkOverlaps(ZemEntryTable* table, uint64_t dirStart, uint64_t dirEnd);
  // Behind a central record signature.
  bool ReadCentralRecord(RecordMode mode);
  bool ScanLocalHeaders();
  // Behind a local header signature at P = position - 4; entry null while
  // scanning. skipData seeks over the entry's data.
  bool ReadLocalHeader(ZemEntry* entry, bool skipData);
  // Fills a new entry e (not yet in the table) from a record; central: the
  // record the entry comes from, null for a scanned one. False when the
  // entry is left out ("__MACOSX/" entries, when asked) or with
  // ZEM_ERR_NO_MEMORY.
  bool FillEntry(ZemEntry* e, const ZemLocalImage& image, const ZemCentralRecord* central,
                 uint64_t localOffset, const char* rawName, const char* rawComment);
  // Moves fresh into the table (indexed: and into the offset index); the
  // table's entry, or null with ZEM_ERR_NO_MEMORY.
  ZemEntry* KeepEntry(ZemEntry* fresh, bool indexed);
  // False with ZEM_ERR_NO_MEMORY: every allocation failure of a new entry.
  bool NoMemoryForEntry();
  bool ReportOpening(ZemEntry* entry);
  // 4 bytes; 0xFFFFFFFF at the end of the input, 0 (ZEM_ERR_READ_SIGNATURE)
  // when the read failed elsewhere.
  uint32_t ReadSignature();
  // The rest of a fixed record whose signature has just been read: buffer
  // gets the signature, then size - 4 bytes from the stream, so that the
  // whole record can be decoded. False when the read fails.
  bool ReadBehindSignature(uint32_t signature, uint8_t* buffer, uint32_t size);
  // Reads and discards the fixed part of a Zip64 end record or locator met
  // inside a directory or a scan, the stream behind its signature.
  bool SkipZip64EndRecord(uint32_t signature);
  bool ProbeCentralDirectory(uint64_t offset);
  // Up to n of the first bytes of the entry's stored data, found through its
  // local header; the count read, 0 when the header or the data cannot be read.
  uint32_t PeekEntryData(const ZemEntry* entry, uint8_t* out, uint32_t n);
  void ClearEntries();

  // The end of every entry: Finish of the decryption front, then the CRC-32
  // comparison.
  bool EndEntry(ZemEntry* entry, uint32_t crc);
  void ReleaseDecoders() override;

  ZemRef<IZemMultiInStream> multi_;  // the reader's multi-volume interface
  uint64_t centralOffset_ = 0;
  int64_t offsetAdjust_ = 0;
  bool centralEncrypted_ = false;
  bool macosxSeen_ = false;
  ZemEndRecordInfo endInfo_;
  // The scan's entries by local header offset, ascending, one per offset
  // (the last made at it): a sorted array, where a hash map would bring the
  // library's hash table code into the self-extractor.
  struct IndexedEntry {
    uint64_t offset;
    ZemEntry* entry;
  };
  std::vector<IndexedEntry> offsetIndex_;
  IndexedEntry* FindIndexed(uint64_t offset);
  ZemEntryCodecs* codecs_ = nullptr;  // owned; made by the first entry decoded, freed at the end of a run
  // The streamed listing (StreamListing): the directory reader that takes
  // the place of ReadCentralDirectory, and what each pass does with an entry.
  bool (*streamedReader_)(CZemUnZip* zip) = nullptr;
  bool (*streamEntry_)(CZemUnZip* zip, ZemEntry* entry) = nullptr;
  ListedFn listed_ = nullptr;
  void* listedContext_ = nullptr;
  void* streamState_ = nullptr;  // the check pass's state, during it
  bool listedThrough_ = false;
  friend struct ZemStreamedListing;
};
