// entry_pipe.cpp - the entry input, the entry output and the codec steps
#include "engine/entry_pipe.h"

#include <lzma.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "crypto/crc32.h"
#include "engine/entry_crypto.h"
#include "engine/extractor.h"
#include "engine/zip_format.h"
#include "io/buf_out_file_stream.h"
#include "io/le.h"
#include "platform/limits.h"
#include "platform/result_codes.h"

bool ZemEntryInput::Read(uint8_t* buffer, uint32_t n, uint32_t* got) {
  *got = 0;
  const uint32_t want = remaining_ < static_cast<int64_t>(n) ? static_cast<uint32_t>(remaining_) : n;
  if (want == 0) return true;
  uint32_t delivered = 0;
  if (!stream_->ReadPartial(buffer, want, &delivered) || delivered == 0 || delivered > want) return false;
  crypto_->Decrypt(buffer, delivered);
  remaining_ -= delivered;
  *got = delivered;
  return true;
}

bool ZemEntryInput::ReadExact(uint8_t* buffer, uint32_t n) {
  if (static_cast<int64_t>(n) > remaining_) return false;
  while (n > 0) {
    uint32_t got = 0;
    if (!Read(buffer, n, &got)) return false;
    buffer += got;
    n -= got;
  }
  return true;
}

bool ZemEntryInput::ReadRest() {
  uint8_t scratch[4096];
  uint32_t got = 1;
  while (got > 0)
    if (!Read(scratch, sizeof scratch, &got)) return false;
  return true;
}

bool ZemEntryOutput::Put(const uint8_t* data, uint32_t n, uint64_t consumed) {
  bool over = false;
  if (limit_ != kZemUnknownSize && n > limit_ - written_) {
    n = static_cast<uint32_t>(limit_ - written_);
    over = true;
  }
  if (n > 0) {
    if (!out_->Write(data, n)) {
      extractor_->ReportWriteFailure(out_, entry_);
      return false;
    }
    crc_ = CrcUpdate(crc_, data, n);
    written_ += n;
  }
  if (over) {
    extractor_->ReportError(ZEM_ERR_SIZE, entry_);
    return false;
  }
  return extractor_->ReportProgress(consumed, n, out_);
}

uint8_t* ZemEntryOutput::Space(uint32_t want, uint32_t* got) {
  *got = 0;
  if (!asked_) {
    asked_ = true;
    void* q = nullptr;
    if (out_->QueryInterface(IID_IZemQueuedOut, &q) == kZemOk) queued_ = static_cast<IZemQueuedOut*>(q);
  }
  return queued_ ? queued_->GetSpace(want, got) : nullptr;
}

bool ZemEntryOutput::PutInPlace(uint8_t* data, uint32_t n, uint64_t consumed) {
  bool over = false;
  if (limit_ != kZemUnknownSize && n > limit_ - written_) {
    n = static_cast<uint32_t>(limit_ - written_);
    over = true;
  }
  crc_ = CrcUpdate(crc_, data, n);
  queued_->CommitSpace(n);
  written_ += n;
  if (over) {
    extractor_->ReportError(ZEM_ERR_SIZE, entry_);
    return false;
  }
  return extractor_->ReportProgress(consumed, n, out_);
}

namespace {

// Store reads straight into the buffer it writes from, so each byte is copied
// once on its way (by the system's read). Blocks of 1 MiB are large enough
// that the input stream hands them over without its own buffer in between
// (only the bytes it already holds behind the local header are copied from
// it). Entries beyond the buffered writer's queue limit are read in blocks
// just above that limit, which the writer takes straight to the file instead
// of copying them into its queue and out again.
constexpr uint32_t kStoreBlock = 1 << 20;
constexpr uint32_t kStoreLargeBlock = CZemBufOutFileStream::kQueueLimit + 65536;
constexpr uint32_t kLzmaBuffer = 65536;
constexpr uint32_t kLzmaHeader = 9;  // version (2), properties size (2), properties (5)
constexpr uint32_t kLzmaFirstRead = 16;
constexpr uint32_t kXzBuffer = 65536;
constexpr uint32_t kDeflateBuffer = 65536;
// Deflate in ZIP is a raw stream (no zlib header) with a window of 32 KiB.
constexpr int kDeflateWindowBits = -15;
// The most memory an entry's decoder may ask for: beyond what any real
// archiver needs, and within what a 32-bit process can give. A hostile header
// asking more fails the entry instead of exhausting the machine.
constexpr uint64_t kMaxDecoderMemory = kZemCoderMemoryBudget;
constexpr uint32_t kMinDictionary = 4096;

// A buffer of n bytes for one entry; null when the allocation fails.
class Buffer : public CZemAutoByte {
 public:
  explicit Buffer(size_t n) : CZemAutoByte(CZemAutoByte::Empty()) { Alloc(n); }
};

uint32_t DecodeStore(ZemEntryInput& in, ZemEntryOutput& out) {
  const int64_t total = in.Remaining();
  if (total <= 0) return 0;
  // Through a file writer the bytes are read into its ring and written from
  // there: one copy on their way (the system's read), the CRC-32 taken as
  // they pass.
  for (;;) {
    const uint32_t want = in.Remaining() < kStoreBlock ? static_cast<uint32_t>(in.Remaining()) : kStoreBlock;
    if (want == 0) return 0;
    uint32_t room = 0;
    uint8_t* space = out.Space(want, &room);
    if (!space) break;
    uint32_t got = 0;
    if (!in.Read(space, room, &got)) return ZEM_ERR_READ_DATA;
    if (!out.PutInPlace(space, got, got)) return 0;
  }
  if (in.Remaining() <= 0) return 0;
  const uint32_t block = total > CZemBufOutFileStream::kQueueLimit ? kStoreLargeBlock : kStoreBlock;
  const uint32_t size = total < block ? static_cast<uint32_t>(total) : block;
  Buffer buf(size);
  if (!buf.get()) return ZEM_ERR_BUFFER_MEMORY;
  while (in.Remaining() > 0) {
    uint32_t got = 0;
    if (!in.Read(buf.get(), size, &got)) return ZEM_ERR_READ_DATA;
    if (!out.Put(buf.get(), got, got)) break;
  }
  return 0;
}

class XzDecoder {
 public:
  XzDecoder() = default;
  ~XzDecoder() { lzma_end(&strm); }
  XzDecoder(const XzDecoder&) = delete;
  XzDecoder& operator=(const XzDecoder&) = delete;
  lzma_stream strm = LZMA_STREAM_INIT;
};

uint32_t DecodeXz(ZemEntryInput& in, ZemEntryOutput& out) {
  Buffer inBuf(kXzBuffer), outBuf(kXzBuffer);
  if (!inBuf.get() || !outBuf.get()) return ZEM_ERR_BUFFER_MEMORY;
  XzDecoder xz;
  if (lzma_stream_decoder(&xz.strm, kMaxDecoderMemory, 0) != LZMA_OK) return ZEM_ERR_LZMA_INIT;
  uint32_t pos = 0, fill = 0, outFill = 0;
  bool inputEnded = false;
  // The output goes into the file writer's ring where there is one.
  uint8_t* dest = outBuf.get();
  uint32_t cap = kXzBuffer;
  bool inPlace = false;
  for (;;) {
    if (pos == fill) {
      pos = 0;
      if (!in.Read(inBuf.get(), kXzBuffer, &fill)) return ZEM_ERR_READ_DATA;
      inputEnded = fill == 0;
    }
    if (outFill == 0) {
      uint32_t room = 0;
      uint8_t* space = out.Space(kXzBuffer, &room);
      inPlace = space != nullptr;
      dest = inPlace ? space : outBuf.get();
      cap = inPlace ? room : kXzBuffer;
    }
    xz.strm.next_in = inBuf.get() + pos;
    xz.strm.avail_in = fill - pos;
    xz.strm.next_out = dest + outFill;
    xz.strm.avail_out = cap - outFill;
    const lzma_ret r = lzma_code(&xz.strm, inputEnded ? LZMA_FINISH : LZMA_RUN);
    const uint32_t consumed = (fill - pos) - static_cast<uint32_t>(xz.strm.avail_in);
    const uint32_t produced = (cap - outFill) - static_cast<uint32_t>(xz.strm.avail_out);
    pos += consumed;
    outFill += produced;
    // The stream asks for more memory than this process can give (a large
    // dictionary in a 32-bit process): say so rather than fail the CRC.
    if (r == LZMA_MEM_ERROR || r == LZMA_MEMLIMIT_ERROR) return ZEM_ERR_LZMA_INIT;
    const bool done = (consumed == 0 && produced == 0) || r != LZMA_OK;
    if (outFill == cap || done) {
      const uint32_t n = outFill;
      outFill = 0;
      if (n > 0 && !(inPlace ? out.PutInPlace(dest, n, kZemUnknownSize) : out.Put(dest, n, kZemUnknownSize)))
        break;
    }
    if (done) break;
  }
  return 0;
}

}  // namespace

// Raw LZMA1, set up again from each entry's properties on the same stream,
// so that liblzma keeps its allocations from one entry to the next.
struct ZemEntryCodecs::Lzma {
  ~Lzma() { lzma_end(&strm); }
  uint32_t Decode(const ZemEntry& entry, ZemEntryInput& in, ZemEntryOutput& out);
  lzma_stream strm = LZMA_STREAM_INIT;
};

uint32_t ZemEntryCodecs::Lzma::Decode(const ZemEntry& entry, ZemEntryInput& in, ZemEntryOutput& out) {
  Buffer inBuf(kLzmaBuffer), outBuf(kLzmaBuffer);
  if (!inBuf.get() || !outBuf.get()) return ZEM_ERR_BUFFER_MEMORY;

  const uint32_t first =
      in.Remaining() < kLzmaFirstRead ? static_cast<uint32_t>(in.Remaining()) : kLzmaFirstRead;
  uint8_t head[kLzmaFirstRead];
  if (first < kLzmaHeader || !in.ReadExact(head, first) || ZemLe16(head + 2) != 5) return ZEM_ERR_LZMA_HEADER;
  uint32_t fill = first - kLzmaHeader, pos = 0;
  std::memcpy(inBuf.get(), head + kLzmaHeader, fill);

  // Raw LZMA1 with the size the entry gives (an end marker may follow it or
  // stand in for it): the decoder stops exactly at the end of the data.
  const bool sizeKnown = entry.uncompressedSize != kZemUnknownSize;
  lzma_filter filters[2];
  filters[0].id = LZMA_FILTER_LZMA1EXT;
  filters[0].options = nullptr;
  filters[1].id = LZMA_VLI_UNKNOWN;
  filters[1].options = nullptr;
  if (lzma_properties_decode(&filters[0], nullptr, head + 4, 5) != LZMA_OK) return ZEM_ERR_LZMA_INIT;
  auto* opt = static_cast<lzma_options_lzma*>(filters[0].options);
  opt->ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
  const uint64_t size = sizeKnown ? entry.uncompressedSize : UINT64_MAX;
  opt->ext_size_low = static_cast<uint32_t>(size);
  opt->ext_size_high = static_cast<uint32_t>(size >> 32);
  // No match reaches further back than the output itself: a dictionary
  // larger than the entry is never used.
  if (sizeKnown && opt->dict_size > size)
    opt->dict_size = size < kMinDictionary ? kMinDictionary : static_cast<uint32_t>(size);
  const lzma_ret init = lzma_raw_decoder_memusage(filters) > kMaxDecoderMemory
                            ? LZMA_MEMLIMIT_ERROR
                            : lzma_raw_decoder(&strm, filters);
  std::free(opt);
  if (init != LZMA_OK) return ZEM_ERR_LZMA_INIT;

  // The output is handed on when the buffer is full or the entry ends, not
  // after every step of the decoder: the first step, on the few bytes read
  // with the header, would otherwise cost a small file a write of its own.
  uint64_t outLeft = entry.uncompressedSize;
  uint32_t held = 0;
  uint64_t heldInput = 0;
  // Where the output goes: room in the file writer's ring where there is
  // one (decoded in place, no copy on the way), else the output buffer.
  uint8_t* dest = outBuf.get();
  uint32_t cap = kLzmaBuffer;
  bool inPlace = false;
  for (;;) {
    if (pos == fill) {
      pos = 0;
      if (!in.Read(inBuf.get(), kLzmaBuffer, &fill)) return ZEM_ERR_READ_DATA;
    }
    if (held == 0) {
      const uint32_t want = sizeKnown && outLeft < kLzmaBuffer ? static_cast<uint32_t>(outLeft) : kLzmaBuffer;
      uint32_t room = 0;
      uint8_t* space = want > 0 ? out.Space(want, &room) : nullptr;
      inPlace = space != nullptr;
      dest = inPlace ? space : outBuf.get();
      cap = inPlace ? room : kLzmaBuffer;
    }
    uint32_t limit = cap;
    if (sizeKnown && outLeft < cap - held) limit = held + static_cast<uint32_t>(outLeft);
    strm.next_in = inBuf.get() + pos;
    strm.avail_in = fill - pos;
    strm.next_out = dest + held;
    strm.avail_out = limit - held;
    const lzma_ret r = lzma_code(&strm, LZMA_RUN);
    const uint32_t consumed = (fill - pos) - static_cast<uint32_t>(strm.avail_in);
    const uint32_t produced = (limit - held) - static_cast<uint32_t>(strm.avail_out);
    pos += consumed;
    if (sizeKnown) outLeft -= produced;
    held += produced;
    heldInput += consumed;
    // A decoder error ends the entry; the CRC-32 and the size check judge it.
    const bool end = r != LZMA_OK || (sizeKnown && outLeft == 0) || (consumed == 0 && produced == 0);
    if (held == limit || end) {
      const bool go = inPlace ? out.PutInPlace(dest, held, heldInput) : out.Put(dest, held, heldInput);
      held = 0;
      heldInput = 0;
      if (!go) break;
    }
    if (end) break;
  }
  return 0;
}

// zlib's inflater, reset for each entry: its state and window are allocated
// once per run.
struct ZemEntryCodecs::Inflate {
  ~Inflate() {
    if (ready) inflateEnd(&strm);
  }
  uint32_t Decode(ZemEntryInput& in, ZemEntryOutput& out);
  z_stream strm{};
  bool ready = false;
};

uint32_t ZemEntryCodecs::Inflate::Decode(ZemEntryInput& in, ZemEntryOutput& out) {
  if (!ready) {
    if (inflateInit2(&strm, kDeflateWindowBits) != Z_OK) return ZEM_ERR_BUFFER_MEMORY;
    ready = true;
  } else if (inflateReset(&strm) != Z_OK) {
    return ZEM_ERR_BUFFER_MEMORY;
  }
  Buffer inBuf(kDeflateBuffer), outBuf(kDeflateBuffer);
  if (!inBuf.get() || !outBuf.get()) return ZEM_ERR_BUFFER_MEMORY;
  uint32_t pos = 0, fill = 0;
  for (;;) {
    if (pos == fill) {
      pos = 0;
      if (!in.Read(inBuf.get(), kDeflateBuffer, &fill)) return ZEM_ERR_READ_DATA;
    }
    strm.next_in = inBuf.get() + pos;
    strm.avail_in = fill - pos;
    strm.next_out = outBuf.get();
    strm.avail_out = kDeflateBuffer;
    const int r = inflate(&strm, Z_NO_FLUSH);
    const uint32_t consumed = (fill - pos) - strm.avail_in;
    const uint32_t produced = kDeflateBuffer - strm.avail_out;
    pos += consumed;
    if (!out.Put(outBuf.get(), produced, consumed)) return 0;
    if (r == Z_STREAM_END) return 0;
    // Damaged data, or a stream that ends before its last block: the entry
    // fails whatever its CRC-32 field says (it may be 0, as in AES entries).
    if (r == Z_DATA_ERROR || (r == Z_BUF_ERROR && fill == 0)) return ZEM_ERR_CHECK;
    if (r == Z_MEM_ERROR) return ZEM_ERR_BUFFER_MEMORY;
    if (r != Z_OK && r != Z_BUF_ERROR) return ZEM_ERR_CHECK;
  }
}

namespace {

uint64_t LzmaDictionary(const uint8_t* head, size_t n) {
  if (n < kLzmaHeader || ZemLe16(head + 2) != 5) return 0;
  lzma_filter filter{LZMA_FILTER_LZMA1EXT, nullptr};
  if (lzma_properties_decode(&filter, nullptr, head + 4, 5) != LZMA_OK) return 0;
  const uint64_t d = static_cast<lzma_options_lzma*>(filter.options)->dict_size;
  std::free(filter.options);
  return d;
}

// Through liblzma's own decoders of the stream header and the block header.
uint64_t XzDictionary(const uint8_t* head, size_t n) {
  lzma_stream_flags flags;
  if (n <= LZMA_STREAM_HEADER_SIZE || lzma_stream_header_decode(&flags, head) != LZMA_OK) return 0;
  const uint8_t* b = head + LZMA_STREAM_HEADER_SIZE;
  if (b[0] == 0) return 0;  // the index: a stream without blocks
  lzma_filter filters[LZMA_FILTERS_MAX + 1];
  lzma_block block{};
  block.version = 0;
  block.check = flags.check;
  block.header_size = lzma_block_header_size_decode(b[0]);
  block.filters = filters;
  if (LZMA_STREAM_HEADER_SIZE + block.header_size > n ||
      lzma_block_header_decode(&block, nullptr, b) != LZMA_OK)
    return 0;
  uint64_t d = 0;
  for (size_t i = 0; filters[i].id != LZMA_VLI_UNKNOWN; ++i) {
    if (filters[i].id == LZMA_FILTER_LZMA2 && filters[i].options)
      d = static_cast<lzma_options_lzma*>(filters[i].options)->dict_size;
    std::free(filters[i].options);
  }
  return d;
}

}  // namespace

uint64_t ZemEntryCodecs::DictionaryOf(uint32_t method, const uint8_t* head, size_t n) {
  if (method == kZemMethodLzma) return LzmaDictionary(head, n);
  if (method == kZemMethodXz) return XzDictionary(head, n);
  return 0;
}

bool ZemEntryCodecs::Supports(uint32_t method) {
  return method == kZemMethodStore || method == kZemMethodDeflate || method == kZemMethodLzma ||
         method == kZemMethodXz;
}

uint32_t ZemEntryCodecs::Decode(const ZemEntry& entry, ZemEntryInput& in, ZemEntryOutput& out) {
  switch (entry.method) {
    case kZemMethodStore:
      return DecodeStore(in, out);
    case kZemMethodXz:
      return DecodeXz(in, out);
    case kZemMethodDeflate:
      if (!inflate_) inflate_ = new (std::nothrow) Inflate;
      return inflate_ ? inflate_->Decode(in, out) : ZEM_ERR_BUFFER_MEMORY;
    case kZemMethodLzma:
      if (!lzma_) lzma_ = new (std::nothrow) Lzma;
      return lzma_ ? lzma_->Decode(entry, in, out) : ZEM_ERR_BUFFER_MEMORY;
    default:
      return ZEM_ERR_METHOD;
  }
}

void ZemEntryCodecs::Release() {
  delete lzma_;
  lzma_ = nullptr;
  delete inflate_;
  inflate_ = nullptr;
}
