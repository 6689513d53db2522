// unzip_listed.cpp - a second reader opened with the first one's listing; the streamed listing
#include <cstdint>

#include "engine/unzip.h"
#include "engine/zip_format.h"
#include "engine/zip_names.h"
#include "platform/result_codes.h"

// Opens a second stream using the directory offset, flags and end record values copied from an
// already listed reader and borrowing its entries, so no directory is parsed here. If borrowing
// fails, the memory error is set after Close.
bool CZemUnZip::OpenListed(IZemInStream* stream, int64_t base, const CZemUnZip& listed) {
  if (!AttachStream(stream, base)) return false;
  void* multi = nullptr;
  if (stream_->QueryInterface(IID_IZemMultiInStream, &multi) == kZemOk)
    multi_.Attach(static_cast<IZemMultiInStream*>(multi));
  centralOffset_ = listed.centralOffset_;
  offsetAdjust_ = listed.offsetAdjust_;
  centralEncrypted_ = listed.centralEncrypted_;
  macosxSeen_ = listed.macosxSeen_;
  endInfo_ = listed.endInfo_;
  encryptedSeen_ = listed.encryptedSeen_;
  if (!entries_.Borrow(listed.entries_)) {
    Close();
    result_ = ZEM_ERR_NO_MEMORY;
    return false;
  }
  return true;
}

// The streamed listing: a check pass over the whole directory that keeps
// only what the overlap rule needs, then the pass that hands entries over.
struct ZemStreamedListing {
  // The overlap rule of MarkOverlaps, for entries met in the order of their
  // local headers: the sweep's state, and whether some entry is left
  // unmarked. An entry's mark is final at its own step unless it becomes
  // the entry reaching furthest, whose mark is final when another takes
  // its place.
  struct Sweep {
    uint64_t count = 0, lastStart = 0;
    bool sorted = true;
    bool reaching = false, reachMarked = false;
    uint64_t reachStart = 0, reachEnd = 0;
    uint64_t dirStart = 0;
    bool unmarked = false;         // an unmarked entry ends in front of the directory
    bool behindCandidate = false;  // an entry unmarked unless the directory reaches it
    uint64_t behindStart = 0;      // the latest start of those

    void Final(uint64_t start, uint64_t end, bool marked) {
      if (marked) return;
      if (end <= dirStart) {
        unmarked = true;
      } else if (!behindCandidate || start > behindStart) {
        behindCandidate = true;
        behindStart = start;
      }
    }
    void Add(uint64_t start, uint64_t span) {
      if (count++ > 0 && start < lastStart) sorted = false;
      lastStart = start;
      const uint64_t end = start > UINT64_MAX - span ? UINT64_MAX : start + span;
      const bool marked = reaching && start < reachEnd;
      if (marked) reachMarked = true;
      if (!reaching || end > reachEnd) {
        if (reaching) Final(reachStart, reachEnd, reachMarked);
        reaching = true;
        reachStart = start;
        reachEnd = end;
        reachMarked = marked;
      } else {
        Final(start, end, marked);
      }
    }
    // True when the archive is refused: two entries or more, every one marked.
    bool Refused(uint64_t dirEnd) {
      if (reaching) Final(reachStart, reachEnd, reachMarked);
      reaching = false;
      if (behindCandidate && behindStart >= dirEnd) unmarked = true;
      return count >= 2 && !unmarked;
    }
  };

  static bool Check(CZemUnZip* zip, ZemEntry* entry) {
    Sweep* sweep = static_cast<Sweep*>(zip->streamState_);
    if (sweep->sorted) sweep->Add(entry->localHeaderOffset, CZemUnZip::LeastSpan(entry));
    return true;
  }

  static bool Hand(CZemUnZip* zip, ZemEntry* entry) {
    zip->listedThrough_ = true;
    const int64_t at = zip->stream_->GetPosition();
    const bool go = zip->listed_(zip->listedContext_, entry);
    // The listing may have read an entry's data; the directory goes on here.
    if (zip->stream_->GetPosition() != at) zip->stream_->Seek(at, zos::kSeekBegin);
    if (!go) {
      zip->SetResult(ZEM_ERR_CANCELLED);
      return false;
    }
    return zip->ReportOpening(entry);
  }

  static bool Read(CZemUnZip* zip) {
    Sweep sweep;
    sweep.dirStart = zip->centralOffset_ + static_cast<uint64_t>(zip->offsetAdjust_);
    zip->streamState_ = &sweep;
    zip->streamEntry_ = Check;
    const bool whole = zip->ReadCentralDirectory(CZemUnZip::kStream);
    zip->streamState_ = nullptr;
    if (!whole) return false;
    const uint64_t dirEnd = static_cast<uint64_t>(zip->stream_->GetPosition()) - kZemSigSize;
    const ZemStreamOptions* options = zip->options_;
    const bool redecode =
        options && options->macosxRedecode && zip->nameCodePage_ != kZemCpMacUtf8 && zip->macosxSeen_;
    if (!sweep.sorted || redecode) return zip->ReadCentralDirectory();
    if (sweep.Refused(dirEnd)) {
      zip->SetResult(ZEM_ERR_OVERLAP);
      return false;
    }
    zip->SetResult(0);
    zip->streamEntry_ = Hand;
    return zip->ReadCentralDirectory(CZemUnZip::kStream);
  }
};

void CZemUnZip::StreamListing(ListedFn listed, void* context) {
  listed_ = listed;
  listedContext_ = context;
  streamedReader_ = listed ? ZemStreamedListing::Read : nullptr;
}
