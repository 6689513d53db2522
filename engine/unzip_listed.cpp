// unzip_listed.cpp - a second reader of an archive, opened with the first one's listing
#include "engine/unzip.h"
#include "platform/result_codes.h"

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
