// unzip_decode.cpp - entry decoding: the local header, the decryption header, the entry's pipe
#include <algorithm>
#include <new>

#include "engine/entry_pipe.h"
#include "engine/unzip.h"
#include "engine/zip_format.h"
#include "engine/zip_record_decode.h"
#include "platform/result_codes.h"

namespace {

constexpr uint64_t kAssumedDictionary = 64ull << 20;  // what an unreadable header is taken to name
constexpr uint64_t kPeekAbove = 1ull << 20;           // smaller LZMA entries need no look
constexpr uint64_t kMinDictionary = 4096;

}  // namespace

uint32_t CZemUnZip::PeekEntryData(const ZemEntry* e, uint8_t* out, uint32_t n) {
  uint8_t raw[kZemLocalHeaderSize];
  ZemLocalImage image;
  const int64_t at = static_cast<int64_t>(e->localHeaderOffset);
  if (stream_->Seek(at, zos::kSeekBegin) != at || !stream_->Read(raw, sizeof(raw)) ||
      !ZemDecodeLocalHeader(raw, sizeof(raw), &image))
    return 0;
  const int64_t data = at + static_cast<int64_t>(kZemLocalHeaderSize) + image.nameLength + image.extraLength;
  if (e->compressedSize < n) n = static_cast<uint32_t>(e->compressedSize);
  return n > 0 && stream_->Seek(data, zos::kSeekBegin) == data && stream_->Read(out, n) ? n : 0;
}

uint64_t CZemUnZip::StoredDictionary(const ZemEntry* e) {
  if (e->encryptionType != ZEM_CRYPT_NONE || (e->flags & kZemFlagEncrypted)) return 0;
  uint8_t head[ZemEntryCodecs::kDictionaryPeek];
  const uint32_t got = PeekEntryData(e, head, sizeof(head));
  return ZemEntryCodecs::DictionaryOf(e->method, head, got);
}

uint64_t CZemUnZip::DecoderMemory(const ZemEntry* e) {
  if (e->method != kZemMethodLzma && e->method != kZemMethodXz) return 0;
  const bool known = e->uncompressedSize != kZemUnknownSize;
  const uint64_t size = known ? std::max(e->uncompressedSize, kMinDictionary) : kZemUnknownSize;
  if (e->encryptionType != ZEM_CRYPT_NONE || (e->flags & kZemFlagEncrypted))
    return std::min(size, kAssumedDictionary);
  if (e->method == kZemMethodLzma && known && e->uncompressedSize <= kPeekAbove) return size;
  const uint64_t d = StoredDictionary(e);
  if (e->method == kZemMethodXz) return d ? d : kAssumedDictionary;
  if (!d) return std::min(size, kAssumedDictionary);
  return std::min(size, std::max(d, kMinDictionary));
}

bool CZemUnZip::ExtractEntry(uint32_t index, ZemEntry* entry, IZemOutStream* out) {
  (void)index;
  if (entry->overlaps) {
    ReportError(ZEM_ERR_OVERLAP, entry);
    return false;
  }
  // The data follow the local header, read again for each extraction
  // (an entry keeps no data offset); its extra field counts once.
  const int64_t at = static_cast<int64_t>(entry->localHeaderOffset);
  const uint32_t sig = stream_->Seek(at, zos::kSeekBegin) == at ? ReadSignature() : 0;
  if ((sig != kZemSigLocal && sig != kZemSigEnd) || !ReadLocalHeader(entry, false)) {
    ReportError(ZEM_ERR_STRUCTURE, entry);
    return false;
  }
  if (!ZemEntryCodecs::Supports(entry->method)) {
    ReportError(ZEM_ERR_METHOD, entry);
    return false;
  }
  int64_t remaining = static_cast<int64_t>(entry->compressedSize);
  // An LZMA entry has at least its header: with no data it has nothing to
  // decode, and its empty output is judged by the size check.
  if (entry->method == kZemMethodLzma && (entry->compressedSize == kZemUnknownSize || remaining <= 0))
    return false;
  if (!crypto_.Prepare(sink_, entry, stream_.get(), &remaining, passwordCodePage_)) {
    ReportError(crypto_.GetError(), entry);
    return false;
  }
  if (!codecs_) codecs_ = new (std::nothrow) ZemEntryCodecs;
  if (!codecs_) {
    ReportError(ZEM_ERR_BUFFER_MEMORY, entry);
    return false;
  }
  ZemEntryInput input(stream_.get(), &crypto_, remaining);
  ZemEntryOutput output(this, entry, out, OutputLimit(entry));
  const uint32_t code = codecs_->Decode(*entry, input, output);
  if (code != 0 && result_ == 0) ReportError(code, entry);
  // The authentication code follows the data and covers all of it.
  if (result_ == 0 && crypto_.GetType() >= ZEM_CRYPT_AES128 && crypto_.GetType() <= ZEM_CRYPT_AES256 &&
      !input.ReadRest())
    ReportError(ZEM_ERR_READ_DATA, entry);
  return EndEntry(entry, output.Crc());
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

void CZemUnZip::ReleaseDecoders() {
  delete codecs_;
  codecs_ = nullptr;
}
