// entry_encoder.cpp - reading, compressing and encrypting one entry
#include "builder/entry_encoder.h"

#include <cstring>

#include "builder/input_tree.h"
#include "crypto/crc32.h"
#include "engine/zip_format.h"

namespace {

// The LZMA-in-ZIP header: version of the encoder (2 bytes), size of the
// properties (2 bytes, always 5), then the properties: the lc/lp/pb byte
// and the 32-bit dictionary size.
constexpr size_t kLzmaHeaderSize = 4 + 5;
constexpr uint32_t kSmallestDictionary = 4096;  // LZMA_DICT_SIZE_MIN
constexpr size_t kOutSize = 256 * 1024;
// Deflate in ZIP: a raw stream (no zlib header or checksum), 32 KiB window,
// zlib's default memory level.
constexpr int kDeflateWindowBits = -15;
constexpr int kDeflateMemLevel = 8;

// A dictionary no larger than the entry needs: the encoder's tables grow
// with it, and clearing them costs more than compressing a small file.
uint32_t DictionaryFor(uint64_t size, uint32_t preset) {
  // Doubles from 4096 until the entry fits: 100,000 bytes get 131,072. The preset's own size is
  // the ceiling, and also the result when the doubling passes it.
  uint32_t d = kSmallestDictionary;
  while (d < size && d < preset) d <<= 1;
  return d < preset ? d : preset;
}

bool Options(uint32_t level, uint64_t size, lzma_options_lzma* opt) {
  // lzma_lzma_preset returns true on failure, so an unsupported level ends here and opt must not
  // be used by the caller.
  if (lzma_lzma_preset(opt, level)) return false;
  opt->dict_size = DictionaryFor(size, opt->dict_size);
  return true;
}

}  // namespace

// The 0 for other ciphers doubles as the test for "not AES" in CZemEntryCipher and in Finish.
uint8_t ZemAesStrength(ZemCipher c) {
  switch (c) {
    case ZemCipher::kAes128:
      return kZemAesStrength128;
    case ZemCipher::kAes192:
      return kZemAesStrength192;
    case ZemCipher::kAes256:
      return kZemAesStrength256;
    default:
      return 0;
  }
}

// Needs the final CRC-32 of the plain bytes for the traditional cipher's check byte, so it can run
// only once the whole file has been read. It must come before the first Encrypt, which continues
// from the state set up here.
bool CZemEntryCipher::Begin(ZemCipher cipher, const std::string& password, uint32_t crc32,
                            std::vector<uint8_t>* header) {
  cipher_ = cipher;
  header->clear();
  if (cipher == ZemCipher::kZipCrypto) {
    uint8_t h[kZemZipHeaderSize];
    if (!zos::GenRandom(h, kZemZipHeaderSize - 1)) return false;
    h[kZemZipHeaderSize - 1] = static_cast<uint8_t>(crc32 >> 24);  // the check byte
    zip_.InitKeys(password.c_str());
    // Encrypting the header also advances the keys. The data must follow with the same zip_
    // object, because a reader decrypts header and data as one run.
    zip_.EncryptBuffer(h, kZemZipHeaderSize);
    header->assign(h, h + kZemZipHeaderSize);
    return true;
  }
  const uint32_t mode = ZemAesStrength(cipher);
  // Without a cipher there is nothing to key: the header stays empty and the call succeeds.
  if (!mode) return true;
  uint8_t salt[16], verifier[kZemAesVerifierSize];
  const uint32_t saltLength = ZemAesSaltLength(mode);
  if (!zos::GenRandom(salt, saltLength)) return false;
  if (AesInit(mode, reinterpret_cast<const uint8_t*>(password.data()), static_cast<uint32_t>(password.size()),
              salt, verifier, &aes_) != kZemAesOk)
    return false;
  // The salt comes first, then the verifier; for AES-256 that is 16 + 2 = 18 bytes in front of the
  // data.
  header->assign(salt, salt + saltLength);
  header->insert(header->end(), verifier, verifier + kZemAesVerifierSize);
  return true;
}

void CZemEntryCipher::Encrypt(uint8_t* data, size_t n) {
  while (n > 0) {
    // The ciphers take 32-bit counts, so longer data goes through in pieces of at most 1 GiB. The
    // state carries over, and the split does not alter the result.
    const uint32_t part = static_cast<uint32_t>(n < (1u << 30) ? n : (1u << 30));
    if (cipher_ == ZemCipher::kZipCrypto)
      zip_.EncryptBuffer(data, part);
    else if (ZemAesStrength(cipher_))
      AesEncrypt(data, part, &aes_);
    data += part;
    n -= part;
  }
}

// Call it after the last Encrypt, since the authentication code covers all the encrypted bytes.
// Afterwards cipher_ is kNone, and Encrypt would leave data as it is until the next Begin.
void CZemEntryCipher::End(std::vector<uint8_t>* trailer) {
  trailer->clear();
  if (ZemAesStrength(cipher_)) {
    uint8_t code[kZemAesCodeSize];
    AesEnd(code, &aes_);
    trailer->assign(code, code + kZemAesCodeSize);
  }
  zip_.ClearKeys();
  cipher_ = ZemCipher::kNone;
}

// Deflate comes to 128 + 128 + 64 KiB = 320 KiB. The LZMA methods are figured with the preset's
// full dictionary, not one cut down to an entry, so the result is an upper bound for one
// single-threaded encoder. An unsupported level gives the largest possible value.
uint64_t ZemEncoderMemory(uint16_t method, uint32_t level) {
  // zlib's own figure: the window twice over and the hash chains.
  if (method == kZemMethodDeflate) return (1u << (15 + 2)) + (1u << (kDeflateMemLevel + 9)) + 65536;
  lzma_options_lzma opt;
  if (lzma_lzma_preset(&opt, level)) return ~0ull;
  lzma_filter f[2] = {{method == kZemMethodXz ? LZMA_FILTER_LZMA2 : LZMA_FILTER_LZMA1EXT, &opt},
                      {LZMA_VLI_UNKNOWN, nullptr}};
  return lzma_raw_encoder_memusage(f);
}

// Depends on level and size but not on the thread count, which is what keeps the output the same
// for any number of threads. At level 5 the preset dictionary is 8 MiB, so a 100 MiB entry gets 16
// MiB blocks; a 256 KiB dictionary would give 512 KiB and is raised to 4 MiB.
uint64_t ZemXzBlockSize(uint32_t level, uint64_t size) {
  lzma_options_lzma opt;
  if (!Options(level, size, &opt)) return 4ull << 20;
  const uint64_t block = 2ull * opt.dict_size;
  return block < (4ull << 20) ? 4ull << 20 : block;
}

// Tries wanted, then one thread fewer each time, and returns the first count whose estimate fits.
// The answer is 1 even if a single thread needs more than memory, or if wanted is 0. Block size,
// filter and check must match those in Begin, or the estimate describes another encoder.
uint32_t ZemXzThreadsWithin(uint32_t level, uint64_t size, uint32_t wanted, uint64_t memory) {
  lzma_options_lzma opt;
  if (!Options(level, size, &opt)) return 1;
  lzma_filter f[2] = {{LZMA_FILTER_LZMA2, &opt}, {LZMA_VLI_UNKNOWN, nullptr}};
  lzma_mt mt;
  memset(&mt, 0, sizeof mt);
  mt.block_size = ZemXzBlockSize(level, size);
  mt.filters = f;
  mt.check = LZMA_CHECK_CRC64;
  for (uint32_t n = wanted; n > 1; --n) {
    mt.threads = n;
    if (lzma_stream_encoder_mt_memusage(&mt) <= memory) return n;
  }
  return 1;
}

CZemEntryEncoder::CZemEntryEncoder() : in_(kReadSize), outBuffer_(kOutSize) {}

CZemEntryEncoder::~CZemEntryEncoder() {
  lzma_end(&lzma_);
  // deflate_ is set up only while deflateLevel_ is 0 or more; lzma_ can be ended even if it was
  // never used, thanks to LZMA_STREAM_INIT.
  if (deflateLevel_ >= 0) deflateEnd(&deflate_);
}

// Tries compression first and falls back to storing when that saves nothing. Each path sets
// method, crc32 and the spool before Finish adds the encryption, which depends on all three. The
// size taken here is the reference: a file that turns out longer or shorter while being read is an
// error.
bool CZemEntryEncoder::Encode(const std::u16string& path, const ZemEncodeSettings& s,
                              CZemMemoryBudget* budget, CZemSpoolFiles* spoolFiles, ZemEncodedEntry* out,
                              std::string* error) {
  CZemSourceFile file;
  if (!file.Open(path, error)) return false;
  int64_t size = 0;
  if (!zos::GetFileSize(file.Handle(), &size) ||
      !zos::GetFileTime(file.Handle(), &out->times.creation, &out->times.lastAccess, &out->times.lastWrite))
    return file.Failed(error);
  out->size = static_cast<uint64_t>(size);
  out->fromSource = false;
  firstReadBytes_ = 0;
  // For a file below one read, the data plus the 9-byte LZMA header and 64 bytes more: 1000 bytes
  // give 1073. Larger files pass 0.
  const uint64_t expected = out->size < kReadSize ? out->size + kLzmaHeaderSize + 64 : 0;
  out->data.Init(budget, spoolFiles, static_cast<size_t>(expected));
  // An empty file goes straight to Store, as any compressed form of it would be larger.
  if (out->size == 0 || s.method == kZemMethodStore) {
    out->method = kZemMethodStore;
    if (!Store(file, out->size, out->size <= s.spoolLimit, out, error)) return false;
    return Finish(s, out, error);
  }
  bool smaller = false;
  if (!Compress(file, out->size, s, out, &smaller, error)) return false;
  if (!smaller) {
    // Saved now because Store overwrites out->crc32. The value means something only if Compress
    // got through the whole file, hence the copy of crcValid_.
    const uint32_t crc = out->crc32;
    const bool compare = crcValid_;
    // Drops the compressed bytes and any LZMA header; otherwise the stored bytes would be appended
    // behind them.
    out->data.Release();
    out->data.Init(budget, spoolFiles, static_cast<size_t>(expected));
    out->method = kZemMethodStore;
    if (firstReadBytes_ == out->size) {
      // The whole file is still in the read buffer.
      uint32_t sys = 0;
      if (!out->data.Append(in_.data(), firstReadBytes_, &sys)) return ZemTempWriteFailed(sys, error);
      out->crc32 = CrcUpdate(0, in_.data(), firstReadBytes_);
    } else {
      if (!file.Rewind(error) || !Store(file, out->size, out->size <= s.spoolLimit, out, error)) return false;
      // The file was read twice, so an edit of equal length between the passes shows up only as a
      // different CRC-32.
      if (compare && out->crc32 != crc) return file.Changed(error);
    }
  }
  return Finish(s, out, error);
}

bool CZemEntryEncoder::EncodeBytes(const std::string& bytes, const ZemFileTimes& times,
                                   const ZemEncodeSettings& s, CZemMemoryBudget* budget,
                                   CZemSpoolFiles* spoolFiles, ZemEncodedEntry* out, std::string* error) {
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  out->size = bytes.size();
  out->times = times;
  out->method = kZemMethodStore;
  out->fromSource = false;
  out->data.Init(budget, spoolFiles, bytes.size());
  uint32_t sys = 0;
  if (!out->data.Append(data, bytes.size(), &sys)) return ZemTempWriteFailed(sys, error);
  out->crc32 = CrcUpdate(0, data, bytes.size());
  return Finish(s, out, error);
}

bool CZemEntryEncoder::Store(CZemSourceFile& file, uint64_t size, bool spool, ZemEncodedEntry* out,
                             std::string* error) {
  uint32_t crc = 0;
  uint64_t total = 0;
  for (;;) {
    uint32_t got = 0;
    if (!file.Read(in_.data(), static_cast<uint32_t>(in_.size()), &got, error)) return false;
    if (got == 0) break;
    crc = CrcUpdate(crc, in_.data(), got);
    total += got;
    // Stops at the first read beyond the expected size, before it is spooled, so a file that keeps
    // growing cannot hold the loop. The check after the loop reports both growth and shrinkage.
    if (total > size) break;
    uint32_t sys = 0;
    if (spool && !out->data.Append(in_.data(), got, &sys)) return ZemTempWriteFailed(sys, error);
  }
  if (total != size) return file.Changed(error);
  out->crc32 = crc;
  // Even an unspooled file has been read to its end by now, so its CRC-32 is known before Finish
  // keys the cipher.
  out->fromSource = !spool;
  return true;
}

bool CZemEntryEncoder::Begin(const ZemEncodeSettings& s, uint64_t size, ZemEncodedEntry* out,
                             std::string* error) {
  if (s.level > 9) {
    *error = "compression level " + std::to_string(s.level) + " is not supported";
    return false;
  }
  if (s.method == kZemMethodDeflate) {
    const int level = static_cast<int>(s.level);
    int r = Z_OK;
    if (deflateLevel_ == level) {
      // A reset keeps the allocated tables and the level, so successive entries of one level avoid
      // a new setup.
      r = deflateReset(&deflate_);
    } else {
      if (deflateLevel_ >= 0) deflateEnd(&deflate_);
      deflate_ = z_stream{};
      // Marked as not set up before trying, so that after a failed deflateInit2 the next entry
      // starts afresh and the destructor leaves the stream alone.
      deflateLevel_ = -1;
      r = deflateInit2(&deflate_, level, Z_DEFLATED, kDeflateWindowBits, kDeflateMemLevel,
                       Z_DEFAULT_STRATEGY);
      if (r == Z_OK) deflateLevel_ = level;
    }
    if (r != Z_OK) {
      *error = r == Z_MEM_ERROR ? "not enough memory for the compressor" : "the compressor cannot be set up";
      return false;
    }
    return true;
  }
  lzma_options_lzma opt;
  if (!Options(s.level, size, &opt)) {
    *error = "compression level " + std::to_string(s.level) + " is not supported";
    return false;
  }
  lzma_ret r;
  // The choice rests on the entry's size alone. With one thread a large entry still uses the
  // block-splitting encoder, as the plain one would give different bytes.
  if (s.method == kZemMethodXz && size >= s.xzThreadedMinimum) {
    lzma_filter f[2] = {{LZMA_FILTER_LZMA2, &opt}, {LZMA_VLI_UNKNOWN, nullptr}};
    lzma_mt mt;
    memset(&mt, 0, sizeof mt);
    mt.threads = s.xzThreads ? s.xzThreads : 1;
    mt.block_size = ZemXzBlockSize(s.level, size);
    mt.filters = f;
    mt.check = LZMA_CHECK_CRC64;
    r = lzma_stream_encoder_mt(&lzma_, &mt);
  } else if (s.method == kZemMethodXz) {
    lzma_filter f[2] = {{LZMA_FILTER_LZMA2, &opt}, {LZMA_VLI_UNKNOWN, nullptr}};
    r = lzma_stream_encoder(&lzma_, f, LZMA_CHECK_CRC64);
  } else {
    opt.ext_flags = 0;  // no end marker: the sizes stand in the headers
    lzma_filter f[2] = {{LZMA_FILTER_LZMA1EXT, &opt}, {LZMA_VLI_UNKNOWN, nullptr}};
    r = lzma_raw_encoder(&lzma_, f);
    // With the usual lc 3, lp 0 and pb 2 this is (2 * 5 + 0) * 9 + 3 = 93.
    const uint8_t props = static_cast<uint8_t>((opt.pb * 5 + opt.lp) * 9 + opt.lc);
    const uint8_t header[kLzmaHeaderSize] = {LZMA_VERSION_MAJOR,
                                             LZMA_VERSION_MINOR,
                                             5,
                                             0,
                                             props,
                                             static_cast<uint8_t>(opt.dict_size),
                                             static_cast<uint8_t>(opt.dict_size >> 8),
                                             static_cast<uint8_t>(opt.dict_size >> 16),
                                             static_cast<uint8_t>(opt.dict_size >> 24)};
    uint32_t sys = 0;
    // Must precede the first compressed byte in the spool. It also counts towards
    // out->data.Size(), so the comparison with the file's size includes these 9 bytes.
    if (r == LZMA_OK && !out->data.Append(header, kLzmaHeaderSize, &sys))
      return ZemTempWriteFailed(sys, error);
  }
  if (r != LZMA_OK) {
    *error = r == LZMA_MEM_ERROR ? "not enough memory for the compressor" : "the compressor cannot be set up";
    return false;
  }
  return true;
}

// Hides the difference between zlib and liblzma from Compress. The window's pointers and counts
// are copied in, and what the library left over is copied back, so the next call resumes there.
int CZemEntryEncoder::Step(const ZemEncodeSettings& s, bool finish, Window* w, std::string* failure) {
  if (s.method == kZemMethodDeflate) {
    // Both counts fit: the buffers are far below 4 GiB.
    deflate_.next_in = const_cast<uint8_t*>(w->in);
    deflate_.avail_in = static_cast<uInt>(w->inSize);
    deflate_.next_out = w->out;
    deflate_.avail_out = static_cast<uInt>(w->outSize);
    const int r = deflate(&deflate_, finish ? Z_FINISH : Z_NO_FLUSH);
    w->in = deflate_.next_in;
    w->inSize = deflate_.avail_in;
    w->out = deflate_.next_out;
    w->outSize = deflate_.avail_out;
    if (r == Z_STREAM_END) return 1;
    // Z_BUF_ERROR only says that no progress was possible with the present input and room;
    // Compress then refills or empties the buffers and calls again.
    if (r == Z_OK || r == Z_BUF_ERROR) return 0;
    *failure = "zlib error " + std::to_string(r);
    return -1;
  }
  lzma_.next_in = w->in;
  lzma_.avail_in = w->inSize;
  lzma_.next_out = w->out;
  lzma_.avail_out = w->outSize;
  const lzma_ret r = lzma_code(&lzma_, finish ? LZMA_FINISH : LZMA_RUN);
  w->in = lzma_.next_in;
  w->inSize = lzma_.avail_in;
  w->out = lzma_.next_out;
  w->outSize = lzma_.avail_out;
  if (r == LZMA_STREAM_END) return 1;
  if (r == LZMA_OK) return 0;
  *failure = "liblzma error " + std::to_string(r);
  return -1;
}

bool CZemEntryEncoder::Compress(CZemSourceFile& file, uint64_t size, const ZemEncodeSettings& s,
                                ZemEncodedEntry* out, bool* smaller, std::string* error) {
  *smaller = false;
  crcValid_ = false;
  if (!Begin(s, size, out, error)) return false;
  uint32_t sys = 0;
  auto append = [&](const uint8_t* p, size_t n) {
    // ZemTempWriteFailed always returns false, so a failed Append makes the whole expression false
    // with *error already set.
    return out->data.Append(p, n, &sys) || ZemTempWriteFailed(sys, error);
  };
  uint32_t crc = 0;
  uint64_t total = 0;
  bool eof = false, first = true;
  Window w{nullptr, 0, outBuffer_.data(), outBuffer_.size()};
  for (;;) {
    // Reads only once the compressor has used up the last block. The end is recognised by a read
    // of 0 bytes, so a file that fits in one read takes a second one; from then on Step runs with
    // finish set until the stream ends.
    if (w.inSize == 0 && !eof) {
      uint32_t got = 0;
      if (!file.Read(in_.data(), static_cast<uint32_t>(in_.size()), &got, error)) return false;
      if (first) firstReadBytes_ = got;
      first = false;
      crc = CrcUpdate(crc, in_.data(), got);
      total += got;
      if (total > size) break;
      eof = got == 0;
      w.in = in_.data();
      w.inSize = got;
    }
    std::string failure;
    const int r = Step(s, eof, &w, &failure);
    // Output reaches the spool when the 256 KiB buffer is full or the stream has ended. If the
    // spool is then as large as the file, the return below leaves *smaller and crcValid_ false,
    // and Encode stores the entry instead.
    if (w.outSize == 0 || r == 1) {
      if (!append(outBuffer_.data(), outBuffer_.size() - w.outSize)) return false;
      w.out = outBuffer_.data();
      w.outSize = outBuffer_.size();
      // What is written never shrinks: once it reaches the file's size,
      // the entry will be stored.
      if (out->data.Size() >= size) return true;
    }
    if (r == 1) break;
    if (r < 0) {
      *error = ZemQuoted(file.Path()) + ": the compressor failed (" + failure + ")";
      return false;
    }
  }
  if (total != size) return file.Changed(error);
  out->crc32 = crc;
  crcValid_ = true;
  out->method = s.method;
  *smaller = out->data.Size() < size;
  return true;
}

// Runs last, when the stored bytes and crc32 are final. It either encrypts at once or hands a
// keyed cipher to the writer.
bool CZemEntryEncoder::Finish(const ZemEncodeSettings& s, ZemEncodedEntry* out, std::string* error) {
  out->header.clear();
  out->trailer.clear();
  out->cipher.reset();
  if (s.cipher == ZemCipher::kNone) return true;
  auto cipher = std::make_unique<CZemEntryCipher>();
  if (!cipher->Begin(s.cipher, s.password, out->crc32, &out->header)) {
    *error = "the system's random number generator failed";
    return false;
  }
  // Set before the code exists, so StoredSize() is right even while encryption is pending: 1000
  // data bytes under AES-256 come to 18 + 1000 + 10 = 1028.
  out->trailerSize = ZemAesStrength(s.cipher) ? kZemAesCodeSize : 0;
  // Data wholly in memory is encrypted here, on the compressing thread, and End follows once every
  // byte has passed.
  if (!out->fromSource && out->data.InMemory()) {
    out->data.Transform([&cipher](uint8_t* p, size_t n) { cipher->Encrypt(p, n); });
    cipher->End(&out->trailer);
  } else {
    // The cipher goes along with its keys and state; whoever copies the data must encrypt it in
    // order and then call End for the trailer.
    out->cipher = std::move(cipher);
  }
  return true;
}
