// extractor.h - the extractor interface and its format-independent part
//
// A host opens an archive with Open (a stream) or OpenFile (a path), asks
// IsEncrypted, gives a password, and runs ExtractAllTo or ExtractList on its
// own thread; progress, questions and errors arrive through the IZemEvent
// sink, synchronously from inside these calls. Operations return bool; the
// reason of a false result is GetLastError(). CZemExtractorImpl holds
// everything that does not depend on the format (options, the entry table,
// the extraction loop, progress, error reporting) and leaves the reader hooks
// to the format's class (CZemUnZip).
#pragma once

#include <cstdint>

#include "engine/archive_comment.h"
#include "engine/entry_crypto.h"
#include "engine/records.h"
#include "io/convert.h"
#include "io/file_writer.h"
#include "io/streams.h"

// The operations stand in fixed slots (the numbers on the right, counted on
// into the reader hooks of CZemExtractorImpl). Four slots have no operation
// any more and are kept only so that the later ones keep their numbers:
//   11  set a format code that relaxed the size checks (no format used it)
//   15  whether the archive is solid (a ZIP never is)
//   26  extract a solid block, 27  prepare one (the same)
class IZemExtractor {
 public:
  virtual ~IZemExtractor() = default;  // 0
  // Drops everything of a previous archive, takes references to the stream
  // (and its multi-volume interface), seeks to base and lists the archive.
  virtual bool Open(IZemInStream* stream, int64_t base) = 0;  // 1
  // Opens the file through the archive opener (volume sets and
  // self-extractors are recognised), then Open with the base offset.
  virtual bool OpenFile(const char16_t* path, int32_t base) = 0;         // 2
  virtual bool OpenFileNarrow(const char* path, uint32_t codePage) = 0;  // 3
  virtual void Close() = 0;                                              // 4
  // Extracts the listed entries into folder (may be null); names beginning
  // with prefix lose it. False when any entry failed or the run was ended.
  virtual bool ExtractList(const uint32_t* indices, uint32_t count, const char16_t* folder,
                           const char16_t* prefix) = 0;   // 5
  virtual bool ExtractAllTo(const char16_t* folder) = 0;  // 6
  virtual void SetCodePages(uint32_t first, uint32_t names, uint32_t comment,
                            uint32_t password) = 0;                                  // 7
  virtual bool SetEvent(IZemEvent* sink) = 0;                                        // 8
  virtual void SetPassword(const char16_t* password, uint32_t codePage) = 0;         // 9
  virtual void SetPasswordNarrow(const char* password) = 0;                          // 10
  virtual void ReservedSlot11() {}                                                   // 11
  virtual void SetTargetCallback(ZemTargetCallback callback, uint32_t context) = 0;  // 12
  virtual uint32_t GetLastError() = 0;                                               // 13
  virtual ZemEntryTable* GetEntryTable() = 0;                                        // 14
  virtual void ReservedSlot15() {}                                                   // 15
  virtual bool IsEncrypted() = 0;                                                    // 16
  virtual const char16_t* GetArchiveComment() = 0;                                   // 17
  virtual const char* GetArchiveCommentRaw() = 0;                                    // 18
  virtual void DecodeArchiveComment(uint32_t codePage) = 0;                          // 19
  virtual uint32_t GetVolumeScheme(uint32_t* count) = 0;                             // 20
  virtual IZemInStream* GetInStream() = 0;                                           // 21: no reference added
};

// Owning byte buffer; a failed allocation leaves it null.
template <class T>
class CZemAutoPtr {
 public:
  CZemAutoPtr() = default;
  explicit CZemAutoPtr(size_t n) { Alloc(n); }
  virtual ~CZemAutoPtr() { delete[] p_; }
  CZemAutoPtr(const CZemAutoPtr&) = delete;
  CZemAutoPtr& operator=(const CZemAutoPtr&) = delete;
  T* Alloc(size_t n) {
    delete[] p_;
    p_ = new (std::nothrow) T[n];
    return p_;
  }
  T* get() const { return p_; }

 private:
  T* p_ = nullptr;
};

class CZemAutoByte : public CZemAutoPtr<uint8_t> {
 public:
  static constexpr size_t kStandardSize = 65536;
  CZemAutoByte() : CZemAutoPtr<uint8_t>(kStandardSize) {}
  struct Empty {};
  explicit CZemAutoByte(Empty) {}
};

// Whether a folder on the created path below the created base (both as
// ZemCreatedPath and ZemCreatedBase give them; the entry's own name too
// when it is a folder entry) is a link: extraction never writes through one.
// A path outside base (one the sink moved out of the destination) is the
// user's choice and is not looked at; so is every path without a base.
// ZEM_ERR_LINK_IN_PATH for a link, ZEM_ERR_NO_MEMORY when the check could
// not be made, 0 otherwise. ExtractList asks it of every entry; a host that
// makes folders ahead of a run asks it first.
uint32_t ZemLinkBelowDestination(const char16_t* base, const char16_t* path, bool folderEntry);

// How many entries' files a writer may still be ending while the next entry
// is decoded: enough that small files are handed over in batches.
constexpr uint32_t kZemMaxPendingFiles = 16;

class CZemExtractorImpl : public IZemExtractor {
 public:
  explicit CZemExtractorImpl(const ZemStreamOptions* options);
  ~CZemExtractorImpl() override;
  CZemExtractorImpl(const CZemExtractorImpl&) = delete;
  CZemExtractorImpl& operator=(const CZemExtractorImpl&) = delete;

  bool Open(IZemInStream* stream, int64_t base) override;
  bool OpenFile(const char16_t* path, int32_t base) override;
  bool OpenFileNarrow(const char* path, uint32_t codePage) override;
  void Close() override;
  bool ExtractList(const uint32_t* indices, uint32_t count, const char16_t* folder,
                   const char16_t* prefix) override;
  bool ExtractAllTo(const char16_t* folder) override;
  void SetCodePages(uint32_t first, uint32_t names, uint32_t comment, uint32_t password) override;
  bool SetEvent(IZemEvent* sink) override {
    sink_ = sink;
    return true;
  }
  void SetPassword(const char16_t* password, uint32_t codePage) override;
  void SetPasswordNarrow(const char* password) override;
  void SetTargetCallback(ZemTargetCallback callback, uint32_t context) override {
    target_ = callback;
    targetContext_ = context;
  }
  uint32_t GetLastError() override { return result_; }
  ZemEntryTable* GetEntryTable() override { return &entries_; }
  bool IsEncrypted() override { return encryptedSeen_; }
  const char16_t* GetArchiveComment() override { return comment_.Text(); }
  const char* GetArchiveCommentRaw() override { return comment_.Raw(); }
  void DecodeArchiveComment(uint32_t codePage) override { comment_.Decode(codePage); }
  uint32_t GetVolumeScheme(uint32_t* count) override;
  IZemInStream* GetInStream() override { return stream_.get(); }

  // Files are written, stamped and closed through writer (running, owned by
  // the caller, outliving every run it is given to), or directly (null).
  // With a writer an entry's file may still be being written when the next
  // entry starts: its OnCompleteFile (after its OnError, when the writer
  // failed) may then come after the next entry's OnStartFile and its
  // OnProgressFile calls, but always before any OnError or OnCompleteFile
  // of that next entry; entries complete in the order they started, and
  // OnProgressFile is always of the newest one. A run returns once every
  // file is settled.
  void SetFileWriter(CZemFileWriter* writer) { writer_ = writer; }

  // Reader hooks, behind the interface's slots.
  virtual bool OpenArchive() = 0;                                                      // 22
  virtual void CloseArchive() = 0;                                                     // 23
  virtual void ResetArchive() = 0;                                                     // 24
  virtual bool ExtractEntry(uint32_t index, ZemEntry* entry, IZemOutStream* out) = 0;  // 25
  virtual void ReservedSlot26() {}                                                     // 26
  virtual void ReservedSlot27() {}                                                     // 27
  // Frees the decoder state kept from one entry to the next: at the end of a
  // run (ExtractAllTo, ExtractList at its normal end).
  virtual void ReleaseDecoders() {}  // 28

 protected:
  // Close, then take references to the stream and its multi-volume interface
  // and seek to base: the first steps of Open. False when it is no input stream.
  bool AttachStream(IZemInStream* stream, int64_t base);
  // One entry's way through the run.
  // One entry of ExtractList, its output made under the folder (where
  // ExtractEntry decodes into a stream it is given): written, failed
  // (reported), or the run is to stop (cancelled).
  enum EntryOutcome { kEntryDone, kEntryFailed, kEntryStop };
  EntryOutcome ExtractEntryToFolder(ZemEntry* entry, uint32_t index, const ZemWideString& base,
                                    const char16_t* createdBase, const char16_t* prefix);
  bool StartEntry(ZemEntry* entry, uint32_t index, ZemWideString* path);
  // queued: out's IZemQueuedOut when its file goes through the writer.
  bool ExtractFileEntry(IZemOutStream* out, IZemQueuedOut* queued, ZemEntry* entry, uint32_t index,
                        int64_t* written);
  bool FinishOutput(ZemEntry* entry, IZemOutStream* out, IZemQueuedOut* queued = nullptr);
  // The entries whose files the writer is still ending, oldest first: waits
  // for each, reports a failed write against its entry (the file removed)
  // and completes it. SettleOne does the oldest; SettleEnded those the
  // writer is done with, without waiting.
  void SettlePending();
  void SettleOne();
  void SettleEnded();
  bool IsPending(const ZemEntry* entry) const;
  // The folders of a file that failed at its settling go once the entry
  // that was being extracted then has ended too.
  void DropFailedFolders();
  // After each decoded block: counters, percentages, the sink; false when the
  // sink asked to skip or cancel (result ZEM_ERR_CANCELLED).
  bool ReportProgress(uint64_t consumed, uint64_t produced, IZemOutStream* out);
  void CompleteEntry();
  // OnCompleteFile of an entry of these sizes that ended earlier, with code.
  void CompleteEarlier(uint64_t compressed, uint64_t uncompressed, uint32_t code);
  // Stores code and tells the sink (OnError) when one is set.
  void ReportError(uint32_t code, ZemEntry* entry);
  void SetResult(uint32_t code) { result_ = code; }
  bool SkipOrCancel() const { return skip_ != 0 || cancel_ != 0 || fullDisk_; }
  // Read of exactly n bytes; on failure notes whether the input was at its end.
  bool ReadExact(void* buffer, uint32_t n);
  void ComputePercentages();
  // The most bytes an entry may produce while it is decoded: its declared
  // size, or kZemUnknownSize when that is not given (the size check then
  // accepts any size).
  uint64_t OutputLimit(const ZemEntry* entry) const;
  // A failed Write of out: ZEM_ERR_DISK_FULL or ZEM_ERR_WRITE, unless a
  // result is set already.
  void ReportWriteFailure(IZemOutStream* out, ZemEntry* entry);
  // The entry's pipe reports its writes, progress and failures through the
  // three calls above.
  friend class ZemEntryOutput;

  const ZemStreamOptions* options_;
  IZemEvent* sink_ = nullptr;
  uint32_t codePageFirst_ = 0;
  uint32_t nameCodePage_ = zos::kCpOem;
  uint32_t commentCodePage_ = zos::kCpAnsi;
  uint32_t passwordCodePage_ = zos::kCpAnsi;
  ZemEntryTable entries_;
  bool streamEnded_ = false;
  ZemRef<IZemInStream> stream_;
  ZemRef<IZemMultiInStream> extractorMulti_;
  bool encryptedSeen_ = false;
  CZemCrypto crypto_;
  int64_t base_ = 0;
  ZemArchiveComment comment_;
  ZemTargetCallback target_;
  uint32_t targetContext_ = 0;
  uint32_t result_ = 0;
  int32_t skip_ = 0;
  int32_t cancel_ = 0;
  ZemProgress progress_{};
  CZemFileWriter* writer_ = nullptr;
  // The entries whose file ends are with the writer (FinishOutput), oldest
  // first, until settled; deferred_: the entry just extracted is the newest.
  struct Pending {
    ZemRef<IZemOutStream> out;
    IZemQueuedOut* queued = nullptr;
    ZemEntry* entry = nullptr;
    uint64_t compressed = 0;
    uint64_t uncompressed = 0;
  };
  Pending pending_[kZemMaxPendingFiles];
  uint32_t pendingFirst_ = 0;
  uint32_t pendingCount_ = 0;
  // Settled and removed (failed, or after a full disk): their folders wait
  // for DropFailedFolders.
  Pending failed_[kZemMaxPendingFiles];
  uint32_t failedCount_ = 0;
  bool settling_ = false;
  bool deferred_ = false;
  // A settled file found the disk full: the run ends as on a full disk.
  bool fullDisk_ = false;
  // A settled file failed: the run's result is false.
  bool failedLater_ = false;
};
