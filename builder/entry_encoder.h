// entry_encoder.h - one entry's stored bytes: read, checked, compressed, encrypted
//
// A CZemEntryEncoder belongs to one compressing thread and keeps its LZMA
// encoder between entries. It reads a file once, computing its CRC-32 while
// LZMA (method 14: the 4-byte version and properties-size header, the 5
// property bytes, raw LZMA1 without an end marker), XZ (method 95: a whole
// XZ stream) or Deflate (method 8: a raw zlib stream, for archives any unzip
// opens) compresses it into the entry's spool. An entry that does not
// get smaller is stored instead. Large stored entries are not spooled: the
// writer reads them from their file again, checking the CRC-32 as it goes.
// Encryption (traditional PKWARE or WinZip AES, AE-2) runs over the spool in
// memory; entries whose bytes are not all in memory are encrypted by the
// writer as it copies them.
#pragma once

#include <lzma.h>
#include <zlib.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "builder/spool.h"
#include "crypto/winzip_aes.h"
#include "crypto/zip_crypto.h"
#include "engine/zip_format.h"
#include "io/convert.h"

enum class ZemCipher { kNone, kZipCrypto, kAes128, kAes192, kAes256 };

// The encryption of one entry.
class CZemSourceFile;

class CZemEntryCipher {
 public:
  CZemEntryCipher() = default;
  CZemEntryCipher(const CZemEntryCipher&) = delete;
  CZemEntryCipher& operator=(const CZemEntryCipher&) = delete;

  // Keys the cipher and writes the bytes that stand in front of the data: the
  // 12-byte header of the traditional cipher (11 random bytes and the high
  // byte of crc32, encrypted), or the WinZip AES salt (fresh random bytes)
  // and password verifier. False when the system's random generator fails.
  bool Begin(ZemCipher cipher, const std::string& password, uint32_t crc32, std::vector<uint8_t>* header);
  // Encrypts data in place, continuing from the last call.
  void Encrypt(uint8_t* data, size_t n);
  // The bytes behind the data: the WinZip AES authentication code (10
  // bytes), nothing for the traditional cipher. The keys are wiped.
  void End(std::vector<uint8_t>* trailer);

 private:
  ZemCipher cipher_ = ZemCipher::kNone;
  CZemZipCrypto zip_;
  CZemAesCrypto aes_;
};

// The 1..3 of WinZip AES for a cipher, 0 for the others.
uint8_t ZemAesStrength(ZemCipher cipher);

struct ZemEncodeSettings {
  uint16_t method = kZemMethodLzma;  // Store, Deflate, LZMA or XZ
  uint32_t level = 5;                // liblzma preset or zlib level, 0..9
  ZemCipher cipher = ZemCipher::kNone;
  std::string password;  // the password bytes
  // Stored entries larger than this are read from their file again by the
  // writer rather than spooled.
  uint64_t spoolLimit = 16 << 20;
  // XZ: an entry of at least xzThreadedMinimum bytes is written as a stream
  // of independent blocks, compressed by up to xzThreads threads of
  // liblzma's own; the bytes are the same whatever the thread count.
  uint32_t xzThreads = 1;
  uint64_t xzThreadedMinimum = 8ull << 20;
};

// The block size of a threaded XZ stream for an entry: twice its
// dictionary, 4 MiB at least, so a block keeps most of what one stream
// would find and a large entry still splits into many.
uint64_t ZemXzBlockSize(uint32_t level, uint64_t size);
// The threads a threaded XZ encoder of the level may use within memory
// bytes, at most wanted (1 at least).
uint32_t ZemXzThreadsWithin(uint32_t level, uint64_t size, uint32_t wanted, uint64_t memory);

// What an entry became.
struct ZemEncodedEntry {
  uint16_t method = kZemMethodStore;  // what was written: Store, Deflate, LZMA or XZ
  uint32_t crc32 = 0;                 // of the file's bytes
  uint64_t size = 0;                  // the file's bytes
  ZemFileTimes times{};               // of the file, from the open handle
  CZemSpool data;                     // the stored bytes between header and trailer
  bool fromSource = false;            // stored, not spooled: the writer reads the file again
  std::vector<uint8_t> header;        // encryption header
  std::vector<uint8_t> trailer;       // authentication code
  uint32_t trailerSize = 0;           // bytes of the trailer, known before it is made
  // Set when the writer still has to encrypt the data as it copies them.
  std::unique_ptr<CZemEntryCipher> cipher;
  uint64_t StoredSize() const { return header.size() + (fromSource ? size : data.Size()) + trailerSize; }
};

class CZemEntryEncoder {
 public:
  // Room for one read of the input file.
  static constexpr size_t kReadSize = 1 << 20;

  CZemEntryEncoder();
  ~CZemEntryEncoder();
  CZemEntryEncoder(const CZemEntryEncoder&) = delete;
  CZemEntryEncoder& operator=(const CZemEntryEncoder&) = delete;

  // Encodes the file at path into *out (whose spool is set up here).
  // False with *error (UTF-8, naming the file) when it cannot be read or
  // changes while it is read, the encoder fails, or the spool cannot be
  // written.
  bool Encode(const std::u16string& path, const ZemEncodeSettings& settings, CZemMemoryBudget* budget,
              CZemSpoolFiles* spoolFiles, ZemEncodedEntry* out, std::string* error);
  // Stores bytes held in memory (a link's text) as an entry of those times:
  // never compressed, encrypted as a file would be.
  bool EncodeBytes(const std::string& bytes, const ZemFileTimes& times, const ZemEncodeSettings& settings,
                   CZemMemoryBudget* budget, CZemSpoolFiles* spoolFiles, ZemEncodedEntry* out,
                   std::string* error);

 private:
  // Reads the file into the spool as it stands (method 0), or only its
  // CRC-32 when it is to come from the source.
  bool Store(CZemSourceFile& file, uint64_t size, bool spool, ZemEncodedEntry* out, std::string* error);
  // Compresses; *smaller false when the result is not smaller than the file
  // (then out->crc32 is valid only when the whole file was read: crcValid_).
  bool Compress(CZemSourceFile& file, uint64_t size, const ZemEncodeSettings& s, ZemEncodedEntry* out,
                bool* smaller, std::string* error);
  bool Finish(const ZemEncodeSettings& s, ZemEncodedEntry* out, std::string* error);
  // Sets up the compressor of s for an entry of size bytes, writing the
  // LZMA header into the spool.
  bool Begin(const ZemEncodeSettings& s, uint64_t size, ZemEncodedEntry* out, std::string* error);
  // What is left of the input and of the output room.
  struct Window {
    const uint8_t* in;
    size_t inSize;
    uint8_t* out;
    size_t outSize;
  };
  // One step of the compressor of s over w; finish when no more input
  // follows. 1: the stream ended, 0: more to do, -1: failed (*failure says
  // the library's error).
  int Step(const ZemEncodeSettings& s, bool finish, Window* w, std::string* failure);

  lzma_stream lzma_ = LZMA_STREAM_INIT;
  z_stream deflate_{};
  int deflateLevel_ = -1;  // the level deflate_ is set up for; -1: none
  std::vector<uint8_t> in_;
  std::vector<uint8_t> outBuffer_;
  // The first read of the file, kept so that a file that fits in one read
  // and does not compress is stored without reading it again.
  size_t firstReadBytes_ = 0;
  bool crcValid_ = false;
};

// The memory one encoder of the method and level needs at most.
uint64_t ZemEncoderMemory(uint16_t method, uint32_t level);
