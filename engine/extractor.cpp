// extractor.cpp - opening, the extraction loop, progress and error reporting
#include "engine/extractor.h"

#include <new>

#include "engine/archive_open.h"
#include "engine/extract_target.h"
#include "io/out_path.h"
#include "platform/result_codes.h"

CZemExtractorImpl::CZemExtractorImpl(const ZemStreamOptions* options)
    : options_(options), target_(DefaultExtractTarget) {}

CZemExtractorImpl::~CZemExtractorImpl() {
  // The reader's destructor has closed the archive and freed its decoders;
  // what is left is ours.
  entries_.Clear();
}

bool CZemExtractorImpl::ReadExact(void* buffer, uint32_t n) {
  if (stream_->Read(buffer, n)) return true;
  streamEnded_ = stream_->IsEnd();
  return false;
}

void CZemExtractorImpl::SetCodePages(uint32_t first, uint32_t names, uint32_t comment, uint32_t password) {
  codePageFirst_ = first;
  nameCodePage_ = names;
  commentCodePage_ = comment;
  passwordCodePage_ = password;
}

void CZemExtractorImpl::SetPassword(const char16_t* password, uint32_t codePage) {
  crypto_.SetPassword(password, codePage);
}

void CZemExtractorImpl::SetPasswordNarrow(const char* password) {
  crypto_.SetPasswordBytes(password, passwordCodePage_);
}

bool CZemExtractorImpl::AttachStream(IZemInStream* stream, int64_t base) {
  Close();
  if (!stream) return false;
  void* in = nullptr;
  if (stream->QueryInterface(IID_IZemInStream, &in) != kZemOk) return false;
  stream_.Attach(static_cast<IZemInStream*>(in));
  void* multi = nullptr;
  if (stream->QueryInterface(IID_IZemMultiInStream, &multi) == kZemOk)
    extractorMulti_.Attach(static_cast<IZemMultiInStream*>(multi));
  base_ = base;
  stream_->Seek(base, zos::kSeekBegin);
  return true;
}

bool CZemExtractorImpl::Open(IZemInStream* stream, int64_t base) {
  if (!AttachStream(stream, base)) return false;
  bool ok;
  // The reader's one allocation that can throw is its offset index; in a
  // build without exceptions (the stub) the runtime's handler for memory
  // running out ends the process there instead, with the opening's failure
  // text (app/sfx_runtime.cpp).
#if __cpp_exceptions
  try {
    ok = OpenArchive();
  } catch (const std::bad_alloc&) {
    entries_.Clear();
    CloseArchive();
    result_ = ZEM_ERR_NO_MEMORY;
    return false;
  }
#else
  ok = OpenArchive();
#endif
  if (ok) return true;
  if (result_ == 0) result_ = ZEM_ERR_OPEN;
  // A list cut short by memory running out is no list of the archive.
  if (ZemIsMemoryCode(result_)) {
    entries_.Clear();
    CloseArchive();
  }
  return false;
}

bool CZemExtractorImpl::OpenFile(const char16_t* path, int32_t base) {
  uint32_t error = 0;
  IZemInStream* s = OpenArchiveStream(options_, path, nullptr, 0, sink_, &error);
  if (!s) {
    Close();
    result_ = ZEM_ERR_OPEN_FILE;
    return false;
  }
  ZemRef<IZemInStream> hold(s);  // the extractor takes its own references
  return Open(s, base);
}

bool CZemExtractorImpl::OpenFileNarrow(const char* path, uint32_t codePage) {
  uint32_t error = 0;
  IZemInStream* s = OpenArchiveStream(options_, nullptr, path, codePage, sink_, &error);
  if (!s) {
    Close();
    result_ = ZEM_ERR_OPEN_FILE;
    return false;
  }
  ZemRef<IZemInStream> hold(s);
  return Open(s, 0);
}

void CZemExtractorImpl::Close() {
  extractorMulti_.Reset();
  if (stream_) stream_->Close();
  stream_.Reset();
  entries_.Clear();
  CloseArchive();
  result_ = 0;
  skip_ = cancel_ = 0;
  streamEnded_ = false;
  encryptedSeen_ = false;
  base_ = 0;
  comment_.Clear();
  progress_ = ZemProgress{};
  ResetArchive();
}

uint32_t CZemExtractorImpl::GetVolumeScheme(uint32_t* count) {
  if (count) *count = 1;
  if (!stream_ || !extractorMulti_) return 0;
  if (count) *count = extractorMulti_->GetVolumeCount();
  return extractorMulti_->GetVolumeScheme();
}

bool CZemExtractorImpl::ExtractAllTo(const char16_t* folder) {
  const size_t count = entries_.Count();
  if (count == 0) return true;
  uint32_t* list = new (std::nothrow) uint32_t[count];
  if (!list) {
    result_ = ZEM_ERR_NO_MEMORY;
    return false;
  }
  for (size_t i = 0; i < count; ++i) list[i] = static_cast<uint32_t>(i);
  bool ok = ExtractList(list, static_cast<uint32_t>(count), folder, nullptr);
  delete[] list;
  ReleaseDecoders();
  return ok;
}

namespace {
// done of total in whole percent, 0 to 100, in integers: declared sizes near
// 2^64 neither wrap nor overflow a conversion. 100 for a total of 0.
uint32_t PercentOf(uint64_t done, uint64_t total) {
  if (total == 0 || done >= total) return 100;
  while (total > UINT64_MAX / 100) {
    total >>= 1;
    done >>= 1;
  }
  return static_cast<uint32_t>(done * 100 / total);
}

// a + b, held at the largest value instead of wrapping.
uint64_t SaturatingAdd(uint64_t a, uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

bool StartsWith(const char16_t* s, const char16_t* prefix) {
  while (*prefix)
    if (*s++ != *prefix++) return false;
  return true;
}

}  // namespace

uint32_t ZemLinkBelowDestination(const char16_t* base, const char16_t* path, bool folderEntry) {
  if (!base || !*base || !path || !StartsWith(path, base)) return 0;
  const size_t found = zos::FindLinkBelow(base, path + ZemWcsLen(base), folderEntry);
  if (found == zos::kLinkWalkNoMemory) return ZEM_ERR_NO_MEMORY;
  return found != 0 ? static_cast<uint32_t>(ZEM_ERR_LINK_IN_PATH) : 0u;
}

bool CZemExtractorImpl::ExtractList(const uint32_t* indices, uint32_t count, const char16_t* folder,
                                    const char16_t* prefix) {
  if (!indices) {
    result_ = ZEM_ERR_INDEX;
    return false;
  }
  result_ = 0;
  ZemWideString base;
  // Without the folder the names would be taken from the current folder.
  if (folder && (!base.Assign(folder) || (!base.Empty() && !base.AppendSeparator()))) {
    result_ = ZEM_ERR_NO_MEMORY;
    return false;
  }
  // The folders below the destination are opened without following a link
  // as the entries are written, where the OS layer can: a folder swapped for
  // a link after ZemLinkBelowDestination looked is not followed either. The
  // base is spelled as the files will be created.
  const ZemWideString createdBase = ZemCreatedBase(folder);
  if (folder && *folder && !createdBase.OwnsMemory()) {
    result_ = ZEM_ERR_NO_MEMORY;
    return false;
  }
  const zos::NoLinksBelow noLinks(createdBase.OrNull());
  skip_ = cancel_ = 0;
  fullDisk_ = false;
  failedLater_ = false;
  deferred_ = false;
  progress_ = ZemProgress{};
  for (uint32_t i = 0; i < count; ++i) {
    const ZemEntry* e = entries_.GetEntry(indices[i]);
    if (!e || (e->attributes & ZEM_ATTR_FOLDER)) continue;
    progress_.runCompressedTotal = SaturatingAdd(progress_.runCompressedTotal, e->compressedSize);
    // A total that reaches the largest value is unknown: a percentage of it
    // would mean nothing.
    if (e->uncompressedSize == kZemUnknownSize || progress_.runUncompressedTotal == kZemUnknownSize)
      progress_.runUncompressedTotal = kZemUnknownSize;
    else
      progress_.runUncompressedTotal = SaturatingAdd(progress_.runUncompressedTotal, e->uncompressedSize);
  }

  bool result = true;
  for (uint32_t i = 0; i < count && cancel_ == 0 && result_ != ZEM_ERR_DISK_FULL && !fullDisk_; ++i) {
    const uint32_t index = indices[i];
    ZemEntry* entry = entries_.GetEntry(index);
    if (!entry) {
      SettlePending();
      result_ = ZEM_ERR_INDEX;
      return false;
    }
    EntryOutcome outcome;
#if __cpp_exceptions
    try {
      outcome = ExtractEntryToFolder(entry, index, base, createdBase.OrNull(), prefix);
    } catch (const std::bad_alloc&) {
      // What the C++ library could not allocate on the way (the Linux OS
      // layer's path strings) fails this entry only. The stub, built
      // without exceptions, ends with the opening's failure text instead.
      ReportError(ZEM_ERR_NO_MEMORY, entry);
      outcome = kEntryFailed;
    }
#else
    outcome = ExtractEntryToFolder(entry, index, base, createdBase.OrNull(), prefix);
#endif
    if (outcome == kEntryStop) {
      SettlePending();
      DropFailedFolders();
      return false;
    }
    if (outcome == kEntryFailed) result = false;
    DropFailedFolders();
    if (deferred_) {
      // Completed once the writer has ended its file (SettlePending).
      deferred_ = false;
    } else {
      SettlePending();
      CompleteEntry();
    }
  }
  const uint32_t last = result_;
  SettlePending();
  DropFailedFolders();
  if (failedLater_) result = false;
  if (cancel_ != 0 || last == ZEM_ERR_DISK_FULL || fullDisk_) return false;
  ReleaseDecoders();
  return result;
}

CZemExtractorImpl::EntryOutcome CZemExtractorImpl::ExtractEntryToFolder(ZemEntry* entry, uint32_t index,
                                                                        const ZemWideString& base,
                                                                        const char16_t* createdBase,
                                                                        const char16_t* prefix) {
  const char16_t* name = entry->name ? entry->name : u"";
  if (prefix && *prefix && StartsWith(name, prefix)) name += ZemWcsLen(prefix);
  ZemWideString path;
  const bool pathMade = path.Assign(base.c_str()) && path.Append(name);

  const int32_t folderFlag = (entry->attributes & ZEM_ATTR_FOLDER) ? 1 : 0;
  if (!pathMade) {
    // Half a path would name another file.
    ReportError(ZEM_ERR_NO_MEMORY, entry);
    return kEntryFailed;
  } else if (!StartEntry(entry, index, &path)) {
    // skipped or cancelled by the sink
  } else {
    // Made once from the path the sink saw (or gave), for the check and
    // the target alike.
    const ZemWideString created = ZemCreatedPath(nullptr, path.c_str(), folderFlag != 0);
    const uint32_t refused = created.OwnsMemory()
                                 ? ZemLinkBelowDestination(createdBase, created.c_str(), folderFlag != 0)
                                 : ZEM_ERR_NO_MEMORY;
    if (refused) {
      ReportError(refused, entry);
      return kEntryFailed;
    }
    uint32_t code = 0;
    // The default target leaves the large files to the writer too.
    const uint32_t context = writer_ && target_ == DefaultExtractTarget
                                 ? targetContext_ | kZemTargetThroughWriter
                                 : targetContext_;
    IZemOutStream* out =
        target_ ? target_(options_, entry, created.c_str(), context, folderFlag, &code, sink_) : nullptr;
    if (!out) {
      if (code == ZEM_ERR_CANCELLED) {
        result_ = code;
        return kEntryStop;
      }
      if (code != ZEM_ERR_SKIPPED) {
        // The system's own number for a path it cannot take says "file name"
        // on both systems; what is too long is the whole path.
        ReportError(code == zos::kErrFilenameExcedRange ? static_cast<uint32_t>(ZEM_ERR_PATH_TOO_LONG) : code,
                    entry);
        return kEntryFailed;
      }
    } else {
      ZemRef<IZemOutStream> hold;
      hold.Attach(out);  // the callback's reference
      if (!folderFlag) {
        IZemQueuedOut* queued = nullptr;
        void* q = nullptr;
        if (writer_ && out->QueryInterface(IID_IZemQueuedOut, &q) == kZemOk &&
            static_cast<IZemQueuedOut*>(q)->UseWriter(writer_))
          queued = static_cast<IZemQueuedOut*>(q);
        int64_t written = 0;
        if (!ExtractFileEntry(out, queued, entry, index, &written)) return kEntryFailed;
      }
    }
  }
  return kEntryDone;
}

bool CZemExtractorImpl::StartEntry(ZemEntry* entry, uint32_t index, ZemWideString* path) {
  result_ = 0;
  skip_ = 0;
  progress_.entryCompressedSize = entry->compressedSize;
  progress_.entryUncompressedSize = entry->uncompressedSize;
  progress_.entryCompressedRead = 0;
  progress_.entryUncompressedWritten = 0;
  if (sink_) {
    CSetStr setter(path);
    sink_->OnStartFile(entry, &skip_, &cancel_, index, path->c_str(), &setter);
    if (skip_ || cancel_) {
      result_ = ZEM_ERR_CANCELLED;
      return false;
    }
  }
  return true;
}

bool CZemExtractorImpl::ExtractFileEntry(IZemOutStream* out, IZemQueuedOut* queued, ZemEntry* entry,
                                         uint32_t index, int64_t* written) {
  *written = 0;
  if (entry->uncompressedSize == 0 && static_cast<int64_t>(entry->compressedSize) <= 0)
    return FinishOutput(entry, out, queued);
  if (SkipOrCancel()) return false;
  if (!out->SetExpectedSize(entry->uncompressedSize)) {
    ReportError(ZEM_ERR_OUTPUT_SIZE, entry);
    return false;
  }
  // A file that failed any check is removed again (an existing file it was
  // to replace stays as it was): what is left would only mislead.
  if (!ExtractEntry(index, entry, out)) {
    *written = out->GetPosition();
    out->Close(true);
    return false;
  }
  *written = out->GetPosition();
  const uint64_t size = entry->uncompressedSize;
  const uint64_t got = static_cast<uint64_t>(*written);
  if (size != kZemUnknownSize && size != got) {
    out->Close(true);
    ReportError(ZEM_ERR_SIZE, entry);
    return false;
  }
  return FinishOutput(entry, out, queued);
}

uint64_t CZemExtractorImpl::OutputLimit(const ZemEntry* entry) const { return entry->uncompressedSize; }

void CZemExtractorImpl::ReportWriteFailure(IZemOutStream* out, ZemEntry* entry) {
  if (result_ == 0)
    ReportError(out->GetErrorCode() == zos::kErrDiskFull ? ZEM_ERR_DISK_FULL : ZEM_ERR_WRITE, entry);
}

bool CZemExtractorImpl::FinishOutput(ZemEntry* entry, IZemOutStream* out, IZemQueuedOut* queued) {
  // The files the writer has ended are settled; with the most waiting, the
  // oldest is waited for.
  SettleEnded();
  if (pendingCount_ == kZemMaxPendingFiles) SettleOne();
  if (fullDisk_) {
    out->Close(true);
    if (result_ == 0) result_ = ZEM_ERR_CANCELLED;
    return false;
  }
  if (entry->modificationTime != 0 && !(entry->attributes & zos::kAttrReparsePoint))
    out->SetFileTimes(entry->modificationTime, entry->Times());
  const uint32_t keep = entry->attributes & (ZEM_ATTR_READONLY | ZEM_ATTR_HIDDEN | ZEM_ATTR_SYSTEM);
  if (keep) out->SetAttributes(keep);
  // Through the writer the file is ended there while the next entry is
  // decoded; its outcome is settled before that entry completes.
  if (queued && queued->EndQueued()) {
    Pending& p = pending_[(pendingFirst_ + pendingCount_++) % kZemMaxPendingFiles];
    p.out.Reset(out);
    p.queued = queued;
    p.entry = entry;
    p.compressed = progress_.entryCompressedSize;
    p.uncompressed = progress_.entryUncompressedSize;
    deferred_ = true;
    return true;
  }
  // Everything must have reached the file before it is kept: a file cut
  // short by a full disk is removed like any other that failed.
  if (!out->Flush()) {
    const uint32_t e = out->GetErrorCode();
    out->Close(true);
    if (result_ == 0) ReportError(e == zos::kErrDiskFull ? ZEM_ERR_DISK_FULL : ZEM_ERR_WRITE, entry);
    return false;
  }
  if (!out->Close(false)) {
    if (result_ == 0)
      ReportError(out->GetErrorCode() == zos::kErrDiskFull ? ZEM_ERR_DISK_FULL : ZEM_ERR_WRITE, entry);
    return false;
  }
  return true;
}

bool CZemExtractorImpl::IsPending(const ZemEntry* entry) const {
  for (uint32_t i = 0; i < pendingCount_; ++i)
    if (pending_[(pendingFirst_ + i) % kZemMaxPendingFiles].entry == entry) return true;
  return false;
}

void CZemExtractorImpl::SettlePending() {
  while (pendingCount_ > 0) SettleOne();
}

void CZemExtractorImpl::SettleEnded() {
  while (pendingCount_ > 0 && pending_[pendingFirst_].queued->QueuedEnded()) SettleOne();
}

void CZemExtractorImpl::SettleOne() {
  if (pendingCount_ == 0) return;
  Pending& front = pending_[pendingFirst_];
  Pending p;
  p.out = front.out;
  p.queued = front.queued;
  p.entry = front.entry;
  p.compressed = front.compressed;
  p.uncompressed = front.uncompressed;
  front.out.Reset();
  front.queued = nullptr;
  front.entry = nullptr;
  pendingFirst_ = (pendingFirst_ + 1) % kZemMaxPendingFiles;
  --pendingCount_;
  // Once the disk was full the run ends there: what came after is not kept.
  const bool discard = fullDisk_;
  uint32_t error = 0;
  const bool ok = p.queued->Settle(&error, discard);
  // The entry being extracted keeps its own result.
  const uint32_t current = result_;
  result_ = 0;
  settling_ = true;
  if (discard) {
    result_ = ZEM_ERR_CANCELLED;
  } else if (!ok) {
    const uint32_t code =
        error == zos::kErrDiskFull ? static_cast<uint32_t>(ZEM_ERR_DISK_FULL) : ZEM_ERR_WRITE;
    ReportError(code, p.entry);
    failedLater_ = true;
    if (code == ZEM_ERR_DISK_FULL) fullDisk_ = true;
  }
  settling_ = false;
  if ((discard || !ok) && failedCount_ < kZemMaxPendingFiles) {
    Pending& f = failed_[failedCount_++];
    f.out = p.out;
    f.queued = p.queued;
  }
  CompleteEarlier(p.compressed, p.uncompressed, result_);
  result_ = current;
}

void CZemExtractorImpl::DropFailedFolders() {
  // Only once no file of a later entry is waiting in them; the newest
  // first: a later file's folders lie inside or beside an earlier one's.
  if (pendingCount_ > 0) return;
  while (failedCount_ > 0) {
    Pending& f = failed_[--failedCount_];
    f.queued->RemoveFolders();
    f.queued = nullptr;
    f.out.Reset();
  }
}

void CZemExtractorImpl::CompleteEarlier(uint64_t compressed, uint64_t uncompressed, uint32_t code) {
  if (!sink_) return;
  ZemProgress& p = progress_;
  p.doneCompressed = SaturatingAdd(p.doneCompressed, compressed);
  p.doneUncompressed = SaturatingAdd(p.doneUncompressed, uncompressed);
  ComputePercentages();
  sink_->OnCompleteFile(&progress_, code);
}

void CZemExtractorImpl::ComputePercentages() {
  ZemProgress& p = progress_;
  const bool byBytes = p.entryUncompressedSize != kZemUnknownSize;
  uint32_t entry;
  if (byBytes)
    entry = PercentOf(p.entryUncompressedWritten, p.entryUncompressedSize);
  else
    entry = PercentOf(p.entryCompressedRead, p.entryCompressedSize);
  uint32_t total;
  if (p.runUncompressedTotal != kZemUnknownSize)
    total = PercentOf(SaturatingAdd(p.entryUncompressedWritten, p.doneUncompressed), p.runUncompressedTotal);
  else
    total = p.runCompressedTotal == 0
                ? 0
                : PercentOf(SaturatingAdd(p.entryCompressedRead, p.doneCompressed), p.runCompressedTotal);
  p.entryPercent = static_cast<float>(entry);
  p.totalPercent = static_cast<float>(total);
}

bool CZemExtractorImpl::ReportProgress(uint64_t consumed, uint64_t produced, IZemOutStream* out) {
  SettleEnded();
  if (consumed == kZemUnknownSize)
    progress_.entryCompressedRead = kZemUnknownSize;
  else if (progress_.entryCompressedRead != kZemUnknownSize)
    progress_.entryCompressedRead = SaturatingAdd(progress_.entryCompressedRead, consumed);
  progress_.entryUncompressedWritten = SaturatingAdd(progress_.entryUncompressedWritten, produced);
  progress_.lastBlock = static_cast<uint32_t>(produced);
  if (!sink_) return true;
  ComputePercentages();
  sink_->OnProgressFile(&progress_, &skip_, &cancel_);
  bool go = true;
  if (SkipOrCancel()) {
    result_ = ZEM_ERR_CANCELLED;
    if (options_ && options_->deleteOnCancel && out) out->Close(true);
    go = false;
  }
  if (extractorMulti_ && extractorMulti_->TakeVolumeChanged())
    sink_->OnMultiVolumeChange(extractorMulti_->GetCurrentVolumePath());
  return go;
}

void CZemExtractorImpl::CompleteEntry() {
  if (!sink_) return;
  ZemProgress& p = progress_;
  p.doneCompressed = SaturatingAdd(p.doneCompressed, p.entryCompressedSize);
  p.doneUncompressed = SaturatingAdd(p.doneUncompressed, p.entryUncompressedSize);
  p.entryCompressedSize = p.entryUncompressedSize = 0;
  p.entryCompressedRead = p.entryUncompressedWritten = 0;
  ComputePercentages();
  sink_->OnCompleteFile(&progress_, result_);
}

void CZemExtractorImpl::ReportError(uint32_t code, ZemEntry* entry) {
  // The earlier entries' outcomes are told first.
  if (pendingCount_ > 0 && !settling_ && !IsPending(entry)) SettlePending();
  // One of them found the disk full: the run ended there, and what this
  // entry met after it (most likely the same full disk) is no failure of
  // its own.
  if (fullDisk_ && !settling_) {
    result_ = ZEM_ERR_CANCELLED;
    return;
  }
  result_ = code;
  if (sink_) sink_->OnError(code, entry, 0, &cancel_);
}
