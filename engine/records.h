// records.h - the records and the event interface the whole engine shares
//
// ZemEntry (one per listed entry) and the entry table that owns the entries,
// the progress record handed to the event sink, the extract-target callback
// type, the string setter and IZemEvent, through which the engine reports to
// its host and asks it questions. Every pointer handed to the sink or to the
// callback is valid only during the call.
#pragma once

#include <cstddef>
#include <cstdint>

#include "io/convert.h"
#include "io/streams.h"

// Encryption types of an entry.
enum : int32_t {
  ZEM_CRYPT_NONE = 0,
  ZEM_CRYPT_ZIP = 1,     // traditional PKWARE
  ZEM_CRYPT_AES128 = 2,  // WinZip AES
  ZEM_CRYPT_AES192 = 3,
  ZEM_CRYPT_AES256 = 4,
  ZEM_CRYPT_STRONG_FIRST = 258,  // PKWARE strong encryption: refused
  ZEM_CRYPT_STRONG_LAST = 269,
};

// Windows attribute bits as entries carry them.
enum : uint32_t {
  ZEM_ATTR_READONLY = 0x01,
  ZEM_ATTR_HIDDEN = 0x02,
  ZEM_ATTR_SYSTEM = 0x04,
  ZEM_ATTR_FOLDER = 0x10,
  ZEM_ATTR_ARCHIVE = 0x20,
};

// An uncompressed size the archive does not give.
constexpr uint64_t kZemUnknownSize = ~0ull;

// The members of an entry that few entries have, kept apart so that an
// entry without them pays one null pointer.
struct ZemEntryRare {
  char16_t* comment = nullptr;  // owned, may be null
  ZemFileTimes times = {};      // valid when hasTimes
  bool hasTimes = false;
  bool hasCheckByte = false;
  uint8_t checkByte = 0;  // see ZemEntry::CheckByte
};

// One listed entry. A million of them are listed in one run, so an entry
// takes 64 bytes on a 64-bit build: its two names share one block (in the
// table's name store once the table holds it), the members few entries have
// sit behind one pointer, and small values take small types. An entry
// holds only what the engine reads back; where the reader found its
// records is not kept (nothing asks for it).
struct ZemEntry {
  ZemEntry()
      : nameIsUtf8(false),
        overlaps(false),
        hasCentralRecord(false),
        centralSizeMarked(false),
        centralCompressedMarked(false),
        localHeaderRead(false),
        namesInStore(false) {}
  ~ZemEntry();
  ZemEntry(const ZemEntry&) = delete;

  // The decoded name; the output path is built from it. The raw name (the
  // name bytes after clean-up, '\' separators) follows its terminator in
  // the same block: RawName. Both null when the entry has no name.
  char16_t* name = nullptr;
  ZemEntryRare* rare = nullptr;   // owned, null while the entry has none of its members
  int64_t modificationTime = 0;   // seconds since 1970 UTC, 0 = none
  uint64_t compressedSize = 0;    // encryption overhead included
  uint64_t uncompressedSize = 0;  // kZemUnknownSize when not given
  uint64_t localHeaderOffset = 0;
  uint32_t crc32 = 0;  // 0: no comparison
  uint16_t method = 0;
  uint16_t flags = 0;  // general purpose flags
  int16_t encryptionType = ZEM_CRYPT_NONE;
  // The st_mode (file type and permission bits) of an entry made on a Unix
  // host, from the high half of the external attributes; 0 otherwise.
  uint16_t unixMode = 0;
  uint16_t attributes = 0;  // ZEM_ATTR_* bits
  // The system that made it: the high byte of the central record's "version
  // made by" (0 MS-DOS/FAT, 3 Unix, 10 NTFS, 19 macOS ...).
  uint8_t host = 0;
  bool nameIsUtf8 : 1;
  bool overlaps : 1;  // its records share bytes with another entry's or the directory
  bool hasCentralRecord : 1;
  // The central record's 32-bit uncompressed or compressed size was
  // 0xFFFFFFFF: the local header's Zip64 block then carries that size.
  bool centralSizeMarked : 1;
  bool centralCompressedMarked : 1;
  bool localHeaderRead : 1;  // its local extra field has been applied
  bool namesInStore : 1;     // the name block is the table's, not the entry's own

  // Null without a name.
  const char* RawName() const;
  char* RawName();
  // The entry comment, or null.
  const char16_t* Comment() const { return rare ? rare->comment : nullptr; }
  // The byte compared with the twelfth decrypted header byte of a
  // traditionally encrypted entry, once its local header has been read: the
  // high byte of the CRC-32, or, for an entry written with a data
  // descriptor (flag bit 3), the one SetCheckByte kept (the high byte of
  // the local header's MS-DOS time; 0 when none was kept).
  uint8_t CheckByte() const {
    if (rare && rare->hasCheckByte) return rare->checkByte;
    return (flags & 0x0008) ? 0 : static_cast<uint8_t>(crc32 >> 24);
  }
  // False without memory.
  bool SetCheckByte(uint8_t byte);
  // The NTFS times, or null.
  const ZemFileTimes* Times() const { return rare && rare->hasTimes ? &rare->times : nullptr; }
  // The times block, made (zeroed) when missing; null when there is no memory.
  ZemFileTimes* MakeTimes();
  // Takes comment (allocated with new[]); false (comment freed) without memory.
  bool SetComment(char16_t* comment);
  // Replaces both names by copies of wide and raw (raw as it stands, wide up
  // to its terminator) in a block of the entry's own; false with the names
  // unchanged when there is no memory. (A name block of the entry's own is
  // freed with it; one set directly, without the raw name behind it, must
  // not be asked for RawName.)
  bool SetNames(const char16_t* wide, const char* raw);
  // Frees the names (when the entry's own) and leaves none.
  void DropNames();

 private:
  friend class ZemEntryTable;
  // Every member as it stands, the pointers included: for the table, which
  // then gives the names and the rare members one owner.
  ZemEntry& operator=(const ZemEntry&) = default;
};

// Small values in small types: the whole entry fits one cache line.
static_assert(sizeof(void*) != 8 || sizeof(ZemEntry) <= 64, "ZemEntry has grown past 64 bytes");

// The st_mode file types an entry made on a Unix host may carry.
constexpr uint16_t kZemUnixTypeMask = 0170000, kZemUnixRegular = 0100000, kZemUnixFolder = 0040000,
                   kZemUnixLink = 0120000;

// True, with the read, write and execute bits (0777) in *bits, for a regular
// file (or one without a type) made on a Unix host: the bits its file gets.
// A link is extracted as a plain file, and its 0777 would make that
// executable; a folder keeps the folder's default.
inline bool ZemFilePermissionBits(const ZemEntry* e, uint16_t* bits) {
  const uint16_t type = e->unixMode & kZemUnixTypeMask;
  if (e->unixMode == 0 || (type != kZemUnixRegular && type != 0)) return false;
  *bits = e->unixMode & 0777;
  return true;
}

// True for a symbolic link made on a Unix host (its data is the target).
inline bool ZemIsUnixLink(const ZemEntry* e) { return (e->unixMode & kZemUnixTypeMask) == kZemUnixLink; }

// The listed entries, in listing order. The reader's entries sit in blocks
// of kBlockEntries, their names in the table's name store (blocks of
// kNameBlockUnits UTF-16 units; a long name gets a block of its own), so
// that a million entries take a few hundred allocations. An entry keeps its
// address while the table holds it.
class ZemEntryTable {
 public:
  static constexpr size_t kBlockEntries = 4096;
  static constexpr size_t kNameBlockUnits = 32768;
  // The pointer array of a table that adopts entries (Add) starts with room
  // for this many and doubles when full.
  static constexpr size_t kInitialCapacity = 1024;

  ZemEntryTable() = default;
  ~ZemEntryTable() { Clear(); }
  ZemEntryTable(const ZemEntryTable&) = delete;
  ZemEntryTable& operator=(const ZemEntryTable&) = delete;

  // Moves the members of from into a new entry at the end (its names into
  // the name store: from's names must have been set by SetNames) and leaves
  // from empty; the new entry, or null (from unchanged) when there is no
  // memory.
  ZemEntry* Append(ZemEntry* from);
  // Takes ownership of entry (made with new), which keeps its address;
  // false (the entry is not taken) when the table cannot grow. A table that
  // adopts entries keeps an array of pointers besides.
  bool Add(ZemEntry* entry);
  // Null for index < 0 or >= Count().
  ZemEntry* GetEntry(int64_t index) const;
  size_t Count() const { return count_; }
  // The entries the table holds room for.
  size_t Capacity() const { return items_ ? itemCapacity_ : blockCount_ * kBlockEntries; }
  // Destroys every entry (unless borrowed) and frees the blocks.
  void Clear();
  // Empties this table, then lists the entries of from, in its order,
  // without owning them: Clear forgets them, from destroys them. For a
  // second reader of the same archive; from must outlive this table, and
  // an entry is used by one of the readers at a time. False when memory
  // runs out (the table stays empty).
  bool Borrow(const ZemEntryTable& from);

 private:
  // Room for units UTF-16 units in the name store; null without memory.
  char16_t* NameRoom(size_t units);
  // Room for one more pointer in items_ (made from the blocks when missing).
  bool ItemRoom();

  ZemEntry** blocks_ = nullptr;  // each kBlockEntries entries
  size_t blockCount_ = 0, blockCapacity_ = 0;
  size_t blockUsed_ = 0;  // entries taken from the blocks
  size_t count_ = 0;
  ZemEntry** items_ = nullptr;  // every entry, once one has been adopted; else null
  size_t itemCapacity_ = 0;
  ZemEntry** adopted_ = nullptr;  // the adopted entries, destroyed one by one
  size_t adoptedCount_ = 0, adoptedCapacity_ = 0;
  char16_t** names_ = nullptr;  // the name store's blocks; the last one is being filled
  size_t nameBlockCount_ = 0, nameBlockCapacity_ = 0;
  size_t nameUsed_ = 0, nameRoom_ = 0;  // units used and held in the last block
  bool borrowed_ = false;               // the entries belong to another table
};

struct ZemProgress {
  float entryPercent;
  float totalPercent;
  uint32_t reserved1;
  float reserved2;
  uint32_t lastBlock;  // bytes produced by the latest decoding step
  uint32_t reserved3;
  uint64_t runCompressedTotal;    // of the run's file entries
  uint64_t runUncompressedTotal;  // kZemUnknownSize when any size is not given
  uint64_t entryCompressedSize;
  uint64_t entryUncompressedSize;
  uint64_t doneCompressed;  // of the entries already completed
  uint64_t doneUncompressed;
  uint64_t entryCompressedRead;  // kZemUnknownSize when the decoder does not say
  uint64_t entryUncompressedWritten;
};

// A percentage of ZemProgress as a whole number 0 to 100: a value out of
// range (or not a number) from another producer of the record cannot
// overflow the conversion.
inline int ZemWholePercent(float percent) {
  if (!(percent > 0.0f)) return 0;
  if (percent >= 100.0f) return 100;
  return static_cast<int>(percent);
}

// Replaces the text of a string object the engine owns.
class ISetStr {
 public:
  virtual void SetStr(const char16_t* text) = 0;

 protected:
  ~ISetStr() = default;
};

class CSetStr : public ISetStr {
 public:
  explicit CSetStr(ZemWideString* target) : target_(target) {}
  virtual ~CSetStr() = default;
  void SetStr(const char16_t* text) override {
    if (target_ && text) target_->Assign(text);
  }

 private:
  ZemWideString* target_;
};

// The host's side of an extraction. No destructor slot, no reference count:
// the host keeps the sink alive while it is installed. Flags and answers point
// to 32-bit integers the engine owns and presets; the sink writes only
// through them.
class IZemEvent {
 public:
  // After each listed entry (entry, listing percent, 0, 0), and for each volume
  // the multi-volume opener finds (null entry, 0.0, the volume's path, the
  // number of volumes so far). A non-zero *cancel cancels.
  virtual void OnOpening(ZemEntry* entry, float percent, const void* value1, uintptr_t value2,
                         int32_t* cancel) = 0;  // 0
  // Before the output stream is asked for; either flag ends the entry
  // (cancel also the run); setPath replaces the output path.
  virtual void OnStartFile(ZemEntry* entry, int32_t* skip, int32_t* cancel, uint32_t index,
                           const char16_t* outputPath, ISetStr* setPath) = 0;  // 1
  // After every decoded block.
  virtual void OnProgressFile(const ZemProgress* progress, int32_t* skip, int32_t* cancel) = 0;  // 2
  // After every entry that reached its start, with its result code.
  virtual void OnCompleteFile(const ZemProgress* progress, uint32_t result) = 0;  // 3
  // A failure; a non-zero *cancel ends the run.
  virtual void OnError(uint32_t code, ZemEntry* entry, uint32_t reserved, int32_t* cancel) = 0;  // 4
  // The multi-volume input moved to the volume at path.
  virtual void OnMultiVolumeChange(const char16_t* path) = 0;  // 5
  // The output file exists; *answer and setName as the target callback asks.
  virtual void OnAskOverwrite(ZemEntry* entry, const char16_t* outputPath, int32_t* answer,
                              ISetStr* setName) = 0;  // 6
  // A password is needed (retry: the last one was wrong).
  virtual void OnAskPassword(ZemEntry* entry, int32_t retry, int32_t* answer,
                             ISetStr* setPassword) = 0;  // 7

 protected:
  ~IZemEvent() = default;
};

// Gives the output stream for an entry, carrying one reference for the
// caller, or null with *code set (ZEM_ERR_CANCELLED ends the run,
// ZEM_ERR_SKIPPED skips the entry silently, anything else is reported).
using ZemTargetCallback = IZemOutStream* (*)(const ZemStreamOptions* options, ZemEntry* entry,
                                             const char16_t* outputPath, uint32_t context, int32_t folder,
                                             uint32_t* code, IZemEvent* sink);
