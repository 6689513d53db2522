// unzip_decode.cpp - entry decoding: Store, LZMA (method 14) and XZ (method 95)
#include <cstdlib>
#include <cstring>

#include "crypto/crc32.h"
#include "io/le.h"
#include "engine/result_codes.h"
#include "engine/unzip.h"
#include "engine/zip_signatures.h"

namespace {

constexpr uint32_t kMethodStore = 0;
constexpr uint32_t kMethodLzma = 14;
constexpr uint32_t kMethodXz = 95;
constexpr uint32_t kStoreBlock = 8192;
constexpr uint32_t kLzmaBuffer = 65536;
constexpr uint32_t kLzmaHeader = 9;     // version (2), properties size (2), properties (5)
constexpr uint32_t kLzmaFirstRead = 16;
constexpr uint32_t kXzBuffer = 32768;
// The most memory an entry's decoder may ask for: beyond what any real
// archiver needs, and within what a 32-bit process can give. A hostile header
// asking more fails the entry instead of exhausting the machine.
constexpr uint64_t kMaxDecoderMemory = 1ull << 30;
constexpr uint32_t kMinDictionary = 4096;

// Removes the decryption filter from the input stream when the entry ends.
class FilterGuard {
 public:
  FilterGuard(IZemInStream* s, IZemStreamFilter* f) : s_(s) {
    if (f) s_->SetFilter(f);
  }
  ~FilterGuard() { s_->SetFilter(nullptr); }
  FilterGuard(const FilterGuard&) = delete;
  FilterGuard& operator=(const FilterGuard&) = delete;

 private:
  IZemInStream* s_;
};

class XzDecoder {
 public:
  XzDecoder() = default;
  ~XzDecoder() { lzma_end(&strm); }
  XzDecoder(const XzDecoder&) = delete;
  XzDecoder& operator=(const XzDecoder&) = delete;
  lzma_stream strm = LZMA_STREAM_INIT;
};

}  // namespace

void CZemUnZip::ReportWriteFailure(IZemOutStream* out, ZemEntry* entry) {
  if (result_ == 0) ReportError(out->GetErrorCode() == zos::kErrDiskFull ? ZEM_ERR_DISK_FULL : ZEM_ERR_WRITE, entry);
}

bool CZemUnZip::EndEntry(ZemEntry* entry, uint32_t crc) {
  if (result_ != 0) return false;
  if (!crypto_.Finish()) {
    ReportError(crypto_.GetError(), entry);
    return false;
  }
  if (entry->crc32 != 0 && entry->crc32 != crc) {
    ReportError(ZEM_ERR_CHECK, entry);
    return false;
  }
  return true;
}

bool CZemUnZip::ExtractEntry(uint32_t index, ZemEntry* entry, IZemOutStream* out) {
  (void)index;
  if (entry->overlaps) {
    ReportError(ZEM_ERR_OVERLAP, entry);
    return false;
  }
  if (entry->dataOffset == 0) {
    const int64_t at = static_cast<int64_t>(entry->localHeaderOffset);
    const uint32_t sig = stream_->Seek(at, zos::kSeekBegin) == at ? ReadSignature() : 0;
    if ((sig != kZipLocalSig && sig != kZipEndSig) || !ReadLocalHeader(entry, false)) {
      ReportError(ZEM_ERR_STRUCTURE, entry);
      return false;
    }
  }
  stream_->Seek(static_cast<int64_t>(entry->dataOffset), zos::kSeekBegin);
  switch (entry->method) {
    case kMethodStore: return DecodeStore(out, entry);
    case kMethodLzma: return DecodeLzma(out, entry);
    case kMethodXz: return DecodeXz(out, entry);
    default: ReportError(ZEM_ERR_METHOD, entry); return false;
  }
}

bool CZemUnZip::DecodeStore(IZemOutStream* out, ZemEntry* entry) {
  int64_t remaining = static_cast<int64_t>(entry->compressedSize);
  if (!crypto_.Prepare(sink_, entry, stream_.get(), &remaining, passwordCodePage_)) {
    ReportError(crypto_.GetError(), entry);
    return false;
  }
  uint8_t buf[kStoreBlock];
  uint32_t crc = 0;
  while (remaining > 0) {
    const uint32_t n = remaining < kStoreBlock ? static_cast<uint32_t>(remaining) : kStoreBlock;
    if (!ReadExact(buf, n)) {
      ReportError(ZEM_ERR_READ_DATA, entry);
      break;
    }
    crypto_.Decrypt(buf, n);
    crc = CrcUpdate(crc, buf, n);
    if (!out->Write(buf, n)) {
      ReportWriteFailure(out, entry);
      break;
    }
    remaining -= n;
    if (!ReportProgress(n, n, out)) break;
  }
  return EndEntry(entry, crc);
}

bool CZemUnZip::DecodeLzma(IZemOutStream* out, ZemEntry* entry) {
  const int64_t compressed = static_cast<int64_t>(entry->compressedSize);
  if (entry->compressedSize == kZemUnknownSize || compressed <= 0) return false;
  int64_t remaining = compressed;
  if (!crypto_.Prepare(sink_, entry, stream_.get(), &remaining, passwordCodePage_)) {
    ReportError(crypto_.GetError(), entry);
    return false;
  }
  CZemAutoByte in, outBuf;
  if (!in.get() || !outBuf.get()) {
    ReportError(ZEM_ERR_BUFFER_MEMORY, entry);
    return false;
  }
  FilterGuard filter(stream_.get(), entry->encryptionType != ZEM_CRYPT_NONE ? &crypto_ : nullptr);

  const uint32_t first = remaining < kLzmaFirstRead ? static_cast<uint32_t>(remaining) : kLzmaFirstRead;
  uint8_t head[kLzmaFirstRead];
  if (first < kLzmaHeader || !ReadExact(head, first) || ZemLe16(head + 2) != 5) {
    ReportError(ZEM_ERR_LZMA_HEADER, entry);
    return false;
  }
  remaining -= first;
  uint32_t fill = first - kLzmaHeader, pos = 0;
  std::memcpy(in.get(), head + kLzmaHeader, fill);

  // Raw LZMA1 with the size the entry gives (an end marker may follow it or
  // stand in for it): the decoder stops exactly at the end of the data.
  const bool sizeKnown = entry->uncompressedSize != kZemUnknownSize;
  lzma_filter filters[2];
  filters[0].id = LZMA_FILTER_LZMA1EXT;
  filters[0].options = nullptr;
  filters[1].id = LZMA_VLI_UNKNOWN;
  filters[1].options = nullptr;
  if (lzma_properties_decode(&filters[0], nullptr, head + 4, 5) != LZMA_OK) {
    ReportError(ZEM_ERR_LZMA_INIT, entry);
    return false;
  }
  auto* opt = static_cast<lzma_options_lzma*>(filters[0].options);
  opt->ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
  const uint64_t size = sizeKnown ? entry->uncompressedSize : UINT64_MAX;
  opt->ext_size_low = static_cast<uint32_t>(size);
  opt->ext_size_high = static_cast<uint32_t>(size >> 32);
  // No match reaches further back than the output itself: a dictionary
  // larger than the entry is never used.
  if (sizeKnown && opt->dict_size > size) opt->dict_size = size < kMinDictionary ? kMinDictionary : static_cast<uint32_t>(size);
  const lzma_ret init =
      lzma_raw_decoder_memusage(filters) > kMaxDecoderMemory ? LZMA_MEMLIMIT_ERROR : lzma_raw_decoder(&lzma_, filters);
  std::free(opt);
  if (init != LZMA_OK) {
    ReportError(ZEM_ERR_LZMA_INIT, entry);
    return false;
  }
  lzmaActive_ = true;

  int64_t outLeft = static_cast<int64_t>(entry->uncompressedSize);
  uint32_t crc = 0;
  for (;;) {
    if (pos == fill) {
      fill = remaining < kLzmaBuffer ? static_cast<uint32_t>(remaining) : kLzmaBuffer;
      if (!ReadExact(in.get(), fill)) {
        ReportError(ZEM_ERR_READ_DATA, entry);
        break;
      }
      remaining -= fill;
      pos = 0;
    }
    uint32_t limit = kLzmaBuffer;
    if (sizeKnown && outLeft < static_cast<int64_t>(kLzmaBuffer)) limit = static_cast<uint32_t>(outLeft);
    lzma_.next_in = in.get() + pos;
    lzma_.avail_in = fill - pos;
    lzma_.next_out = outBuf.get();
    lzma_.avail_out = limit;
    const lzma_ret r = lzma_code(&lzma_, LZMA_RUN);
    const uint32_t consumed = (fill - pos) - static_cast<uint32_t>(lzma_.avail_in);
    const uint32_t produced = limit - static_cast<uint32_t>(lzma_.avail_out);
    pos += consumed;
    outLeft -= produced;
    if (produced > 0) {
      if (!out->Write(outBuf.get(), produced)) {
        ReportWriteFailure(out, entry);
        break;
      }
      crc = CrcUpdate(crc, outBuf.get(), produced);
    }
    const bool go = ReportProgress(consumed, produced, out);
    // A decoder error ends the entry; the CRC-32 and the size check judge it.
    if (r != LZMA_OK) break;
    if (!go) break;
    if (sizeKnown && outLeft <= 0) break;
    if (consumed == 0 && produced == 0) break;
  }
  return EndEntry(entry, crc);
}

bool CZemUnZip::DecodeXz(IZemOutStream* out, ZemEntry* entry) {
  int64_t remaining = static_cast<int64_t>(entry->compressedSize);
  if (!crypto_.Prepare(sink_, entry, stream_.get(), &remaining, passwordCodePage_)) {
    ReportError(crypto_.GetError(), entry);
    return false;
  }
  CZemAutoByte in{CZemAutoByte::Empty()}, outBuf{CZemAutoByte::Empty()};
  if (!in.Alloc(kXzBuffer) || !outBuf.Alloc(kXzBuffer)) {
    ReportError(ZEM_ERR_BUFFER_MEMORY, entry);
    return false;
  }
  XzDecoder xz;
  if (lzma_stream_decoder(&xz.strm, kMaxDecoderMemory, 0) != LZMA_OK) {
    ReportError(ZEM_ERR_LZMA_INIT, entry);
    return false;
  }
  uint32_t pos = 0, fill = 0, outFill = 0, lastRead = 1;
  uint32_t crc = 0;
  for (;;) {
    if (pos == fill) {
      pos = fill = 0;
      const uint32_t want = remaining < kXzBuffer ? static_cast<uint32_t>(remaining) : kXzBuffer;
      if (want > 0 && !stream_->ReadPartial(in.get(), want, &fill)) {
        ReportError(ZEM_ERR_READ_DATA, entry);
        break;
      }
      remaining -= fill;
      lastRead = fill;
      crypto_.Decrypt(in.get(), fill);
    }
    xz.strm.next_in = in.get() + pos;
    xz.strm.avail_in = fill - pos;
    xz.strm.next_out = outBuf.get() + outFill;
    xz.strm.avail_out = kXzBuffer - outFill;
    const lzma_ret r = lzma_code(&xz.strm, lastRead == 0 ? LZMA_FINISH : LZMA_RUN);
    const uint32_t consumed = (fill - pos) - static_cast<uint32_t>(xz.strm.avail_in);
    const uint32_t produced = (kXzBuffer - outFill) - static_cast<uint32_t>(xz.strm.avail_out);
    pos += consumed;
    outFill += produced;
    if (r == LZMA_MEM_ERROR || r == LZMA_MEMLIMIT_ERROR) {
      // The stream asks for more memory than this process can give (a large
      // dictionary in a 32-bit process): say so rather than fail the CRC.
      ReportError(ZEM_ERR_LZMA_INIT, entry);
      break;
    }
    const bool done = (consumed == 0 && produced == 0) || r != LZMA_OK;
    bool go = true;
    if (outFill == kXzBuffer || done) {
      if (outFill > 0) {
        if (!out->Write(outBuf.get(), outFill)) {
          ReportWriteFailure(out, entry);
          break;
        }
        go = ReportProgress(kZemUnknownSize, outFill, out);
        crc = CrcUpdate(crc, outBuf.get(), outFill);
      }
      outFill = 0;
    }
    if (done || !go) break;
  }
  return EndEntry(entry, crc);
}
