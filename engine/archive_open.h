// archive_open.h - opening an archive given by path, with its volume set
//
// OpenArchiveStream opens the file, recognises from its name and first bytes
// whether it belongs to a split set (DetectVolumeScheme) and, when it does,
// returns a multi-volume stream over the whole set instead of the file
// stream. The formats named here are only recognised and joined; this system
// reads ZIP archives only.
#pragma once

#include <cstdint>

#include "engine/records.h"
#include "io/multi_in_stream.h"
#include "io/streams.h"

// The volume search's callback for a host's sink: each volume found is an
// OnOpening (no entry, 0.0, its path, the number found so far); a cancel
// there ends the search.
class ZemVolumesToSink : public IZemVolumeFound {
 public:
  explicit ZemVolumesToSink(IZemEvent* sink) : sink_(sink) {}
  virtual ~ZemVolumesToSink() = default;
  bool OnVolumeFound(const char16_t* path, uint32_t found) override {
    int32_t cancel = 0;
    sink_->OnOpening(nullptr, 0.0f, path, found, &cancel);
    return cancel == 0;
  }

 private:
  IZemEvent* sink_;
};

// Opens the archive at `path` (or at `narrowPath` in code page `codePage`
// when that is given) and returns its stream with reference count 0 for the
// caller to own: the file stream itself for a single file, else a
// CZemMultiInFileStream over the volumes found (also when the search found
// fewer than the scheme expects). Null when the file cannot be opened
// (*error = the file stream's error code, 0 when it recorded none), when the
// sink cancelled the volume search (*error = 1223, ERROR_CANCELLED), or
// when memory runs out (*error = 8), or when the file is an image whose
// certificate table or volume record does not add up (*error =
// ZEM_ERR_STRUCTURE). A signed image (a self-extractor or not) is read only
// in front of its certificate table. `sink` may be null; it hears of every
// volume found through OnOpening. `error` may be null; it is 0 on success.
IZemInStream* OpenArchiveStream(const ZemStreamOptions* options, const char16_t* path, const char* narrowPath,
                                uint32_t codePage, IZemEvent* sink, uint32_t* error);

// The volume naming scheme (0 .. 16, io/volume_names.h) of the open file
// `stream` named `path`, from its extension and its first and last 32 bytes;
// 0 for a single file, a null path or a null stream. Moves the stream's
// position; the caller seeks back.
uint32_t DetectVolumeScheme(const char16_t* path, IZemInStream* stream);

// What the main header behind a RAR 5 signature says.
enum : int {
  kZemRar5Other = 0,             // not a first volume, or not readable from these bytes
  kZemRar5FirstVolume = 1,       // a main header with the volume flag and no volume number
  kZemRar5EncryptedHeaders = 2,  // the archive's headers are encrypted (header type 4)
};
// Reads the variable-length integers of the header that follows the 8-byte
// signature and the 4-byte header CRC in `first32`, the file's first 32
// bytes: header size, type, flags, the extra-area size when flag 0x01 is set,
// then the archive flags. Nothing past byte 31 is read.
int ProbeRar5Header(const uint8_t* first32);

// True for a file-list self-extractor: behind the image end `imageEnd` of
// `stream`, at imageEnd + 765, a 32-bit length below 0xFFFF, and that many
// bytes plus 12 after it the text "FILE:LIST". Moves the stream's position.
bool IsFileListSfx(IZemInStream* stream, int64_t imageEnd);
