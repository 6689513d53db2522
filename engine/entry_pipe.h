// entry_pipe.h - one entry's way from the archive to its file: input, output, codec steps
//
// Every method runs the same pipe: ZemEntryInput hands out the entry's stored
// bytes (never more than its compressed count, decrypted as they are read),
// a codec step turns them into the entry's bytes, and ZemEntryOutput writes
// them, counts them, keeps the CRC-32 and reports progress. The codec steps
// know nothing of files, ciphers or the event sink; the input and the output
// know nothing of compression.
#pragma once

#include <cstdint>

#include "engine/records.h"
#include "io/file_writer.h"
#include "io/streams.h"

class CZemCrypto;
class CZemExtractorImpl;

// The entry's stored data after its encryption header: a bounded, decrypting
// view of the archive's input stream. Not thread-safe; lives for one entry.
class ZemEntryInput {
 public:
  // stream stands at the first data byte; remaining counts the bytes that
  // belong to the entry (the encryption header and code already taken off).
  // crypto decrypts every byte read (a no-op for an unencrypted entry).
  ZemEntryInput(IZemInStream* stream, CZemCrypto* crypto, int64_t remaining)
      : stream_(stream), crypto_(crypto), remaining_(remaining) {}

  // Up to n bytes, as many as the stream delivers in one read, never beyond
  // the entry's data. *got is 0 only when the data is used up (true). False
  // when bytes are owed but the read fails or delivers nothing: the data is
  // cut short (ZEM_ERR_READ_DATA).
  bool Read(uint8_t* buffer, uint32_t n, uint32_t* got);
  // Exactly n bytes (n <= Remaining()), over as many reads as it takes.
  bool ReadExact(uint8_t* buffer, uint32_t n);
  int64_t Remaining() const { return remaining_; }
  // Reads and decrypts what a codec step left unread (data behind an end
  // marker), so that the stream stands at the end of the entry's data and a
  // WinZip AES code covers every stored byte. False when it is cut short.
  bool ReadRest();

 private:
  IZemInStream* stream_;
  CZemCrypto* crypto_;
  int64_t remaining_;
};

// Where an entry's decoded bytes go: the output stream, with the written
// count, the running CRC-32 and a progress report after every block. The
// declared size bounds the output as it is made (where the archive's format
// trusts its sizes): a step that would write past it fails the entry with
// ZEM_ERR_SIZE instead of filling the disk. Failures are reported to the
// extractor's sink here; a false result tells the codec step to stop.
class ZemEntryOutput {
 public:
  // limit: the most bytes the entry may produce (kZemUnknownSize: no bound).
  ZemEntryOutput(CZemExtractorImpl* extractor, ZemEntry* entry, IZemOutStream* out, uint64_t limit)
      : extractor_(extractor), entry_(entry), out_(out), limit_(limit) {}

  // Writes n bytes (n may be 0), then reports progress with consumed input
  // bytes (kZemUnknownSize when the step cannot tell). False: stop, because
  // the write failed (ZEM_ERR_DISK_FULL or ZEM_ERR_WRITE reported), the size
  // bound was crossed (ZEM_ERR_SIZE reported) or the sink asked to skip or
  // cancel (ZEM_ERR_CANCELLED set).
  bool Put(const uint8_t* data, uint32_t n, uint64_t consumed);
  // Where the stream can take the next bytes in place (up to want, *got of
  // them): a file writer's ring, so that a step reads or decodes into it and
  // the bytes are not copied on their way; null when it cannot (Put then).
  // PutInPlace hands over n bytes made there, as Put would.
  uint8_t* Space(uint32_t want, uint32_t* got);
  bool PutInPlace(uint8_t* data, uint32_t n, uint64_t consumed);
  uint32_t Crc() const { return crc_; }
  uint64_t Written() const { return written_; }
  // How many more bytes the bound allows (kZemUnknownSize: no bound).
  uint64_t Room() const { return limit_ == kZemUnknownSize ? kZemUnknownSize : limit_ - written_; }

 private:
  CZemExtractorImpl* extractor_;
  ZemEntry* entry_;
  IZemOutStream* out_;
  uint64_t limit_;
  uint64_t written_ = 0;
  uint32_t crc_ = 0;
  IZemQueuedOut* queued_ = nullptr;  // out's, once Space has asked
  bool asked_ = false;
};

// The codec steps, one per supported method, with the decoder state that is
// worth keeping from one entry to the next (the LZMA decoder). One object
// per extracting thread.
class ZemEntryCodecs {
 public:
  ZemEntryCodecs() = default;
  ~ZemEntryCodecs() { Release(); }
  ZemEntryCodecs(const ZemEntryCodecs&) = delete;
  ZemEntryCodecs& operator=(const ZemEntryCodecs&) = delete;

  // True for the methods Decode handles.
  static bool Supports(uint32_t method);
  // The dictionary an entry's stored data names in its first bytes (head,
  // n of them): for LZMA the properties behind its header, for XZ the LZMA2
  // filter of the first block's header. 0 when the bytes do not say (too
  // few, damaged, another method); the decoder then finds out on its own.
  static uint64_t DictionaryOf(uint32_t method, const uint8_t* head, size_t n);
  // How many of the stored data's first bytes DictionaryOf reads at most.
  static constexpr uint32_t kDictionaryPeek = 12 + 1024;
  // Decodes the entry from in to out. 0: the step ran to its end, or stopped
  // because out said so (out has reported why), or the data is corrupt (the
  // CRC-32 and the size check judge it). Otherwise the code to report:
  // ZEM_ERR_READ_DATA, ZEM_ERR_LZMA_HEADER, ZEM_ERR_LZMA_INIT,
  // ZEM_ERR_BUFFER_MEMORY, ZEM_ERR_METHOD, and ZEM_ERR_CHECK for a damaged
  // Deflate stream.
  uint32_t Decode(const ZemEntry& entry, ZemEntryInput& in, ZemEntryOutput& out);
  // Frees the kept decoder state (the end of a run).
  void Release();

 private:
  struct Lzma;
  struct Inflate;
  Lzma* lzma_ = nullptr;        // owned; made by the first LZMA entry
  Inflate* inflate_ = nullptr;  // owned; made by the first Deflate entry
};
