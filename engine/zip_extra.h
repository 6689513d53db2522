// zip_extra.h - the extra fields of ZIP central records and local headers
//
// An extra field is a run of blocks: a 16-bit header ID, a 16-bit data size and
// that many data bytes (APPNOTE 4.5; the IDs are named in engine/zip_format.h).
// The blocks acted on, and what each changes in the entry:
//   0x0001 Zip64 extended information  64-bit sizes, local header offset, disk
//   0x000A NTFS times                  times block and modification time
//   0x0017 strong encryption header    encryption type 258..269 (refused later)
//   0x0064 size extension              high halves added to both sizes
//   0x5455 extended timestamp          the exact modification time
//   0x7075 Info-ZIP Unicode Path       UTF-8 wide name, when the name CRC matches
//   0x7875 Info-ZIP Unix UID/GID       a length check only
//   0x9901 WinZip AES                  encryption type 2..4 and the real method
// Every other block (0x5855, 0xE57A ...) is passed over.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/records.h"
#include "engine/zip_format.h"
#include "io/streams.h"

// Where the extra field was read.
enum class ZemExtraOrigin {
  kCentral,  // a central directory record
  kLocal,    // a local header (its Zip64 block holds the two sizes only)
};

// What ParseExtraFields needs from the reader besides the bytes and the entry.
struct ZemExtraContext {
  ZemExtraOrigin origin = ZemExtraOrigin::kCentral;
  // The reader's multi-volume interface, for GetVolumeOffset of a Zip64 disk
  // number; null for single-file input (volume offset 0). Not owned.
  IZemMultiInStream* multi = nullptr;
  // The reader's offset adjustment (0, or the base offset of an archive whose
  // offsets count from its own start); added to a Zip64 local header offset
  // as it is to the 32-bit one.
  int64_t offsetAdjust = 0;
  // From the central record being read (kCentral only): its 32-bit local
  // header offset and its disk number start, as stored.
  uint32_t centralLocalOffset = 0;
  uint16_t centralDisk = 0;
  // CRC-32 of the name bytes exactly as stored in the central record being
  // read, compared by a Unicode Path block; 0 for a local header, whose
  // block leaves the name alone: a listed entry's name is settled when its
  // record is read (scanned entries have no central record to compare with).
  uint32_t nameCrc = 0;
};

// Walks the extra field data[0, length) of a record of entry and applies the
// blocks to the entry:
//   Zip64 (only while both entry sizes are at most 0xFFFFFFFF): in the
//     standard order, each value only when present and in bounds —
//     uncompressed size (8) when the entry has no central record or its central
//     32-bit uncompressed size was 0xFFFFFFFF (centralSizeMarked), taken only
//     when the entry's size is exactly 0xFFFFFFFF; compressed size (8)
//     likewise (centralCompressedMarked); and, in a central record only,
//     local header offset (8) when there is no central record or the
//     context's central offset is 0xFFFFFFFF, and disk number (4) when there
//     is no central record or the context's disk is 0xFFFF and exactly 4
//     bytes remain. A 64-bit offset
//     read becomes the local header offset (+ volume offset of the disk +
//     offsetAdjust); without one, a disk number above 0xFFFF moves the central
//     32-bit offset to that volume the same way.
//   NTFS times: data size >= 32 and attribute size 24 (the tag is not
//     compared): the entry's times block (made when missing) gets last write,
//     creation and last access, and the modification time becomes
//     FileTimeToUnix of the last write time.
//   Strong encryption: an entry whose encryption type is 0 ends the walk
//     (true) at once; otherwise the algorithm ID gives the type 258..269.
//   Size extension: data size exactly 8; the two 16-bit values x 2^32 are
//     added to the compressed and the uncompressed size.
//   Extended timestamp: data size >= 5 and flag bit 0: the modification time
//     becomes the block's (seconds since 1970 UTC), unless it is 0 or the
//     entry has NTFS times.
//   Unicode Path: data size >= 10, and not when the name is already UTF-8 by
//     flag bit 11; when the entry has a name and context.nameCrc equals the
//     block's CRC-32, ApplyUnicodePath with the block's text.
//   WinZip AES: strength 1, 2, 3 give ZEM_CRYPT_AES128/192/256 (others leave
//     the type), and a method of 99 becomes the block's actual method.
// Returns true when the walk reached the end of the field (or a strong
// encryption block on an unencrypted entry). False when data or entry is null
// or length is below 5 (nothing done), or a block is malformed: fewer than 4
// bytes left for a header, a data size running past the field, an AES block
// under 7 data bytes, a strong-encryption block under 4, a UID/GID block whose
// sizes run past it. A malformed block ends the walk; what earlier blocks
// applied stays. Nothing is read outside data[0, length).
bool ParseExtraFields(const uint8_t* data, size_t length, ZemEntry* entry, const ZemExtraContext& context);

// The encryption type for a strong-encryption algorithm ID (APPNOTE 7.2.3.2):
// 258..268 for the known algorithms, 269 for any other.
int32_t StrongEncryptionType(uint16_t algorithmId);
