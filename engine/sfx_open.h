// sfx_open.h - the archive stream of a self-extractor: its own data, or its signed volume set
//
// A self-extractor whose own file holds a whole archive is read alone: a file
// named like one of its continuation volumes (X.e01 beside X.exe) is never
// joined to it. Only a file whose own archive is incomplete, as the sets that
// `tvsfx make --volume-size` writes, is joined with X.e01, X.e02, ... When the
// file carries the volume record (engine/payload.h), every volume is checked
// against it before the archive is opened: a missing, replaced, truncated or
// extra volume fails the opening.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/payload.h"
#include "engine/records.h"
#include "io/streams.h"

// Why OpenPayloadStream failed, and on which file.
struct ZemPayloadProblem {
  // ZEM_ERR_MISSING_VOLUME (a volume of the set is not there),
  // ZEM_ERR_TRUNCATED (a volume is shorter or longer than recorded),
  // ZEM_ERR_CHECK (a volume's digest differs), ZEM_ERR_STRUCTURE (a volume
  // beyond the recorded ones is present), ZEM_ERR_CANCELLED (the sink
  // cancelled the search), ZEM_ERR_NO_MEMORY, or a system error number
  // while a volume was read.
  uint32_t code = 0;
  std::u16string path;  // the volume concerned; empty when none is
};

// A file of a checked set as it was checked: its path, which file it was
// (zos::FileId of the handle it was read through) and its size.
struct ZemCheckedFile {
  std::u16string path;
  zos::FileId id{};
  int64_t size = 0;
};

// What another reader needs to read a checked set again without hashing it:
// the self-extractor itself, where its data ends, and its volumes in order.
struct ZemCheckedSet {
  ZemCheckedFile head;
  int64_t dataEnd = 0;
  int64_t base = 0;  // where the archive begins in the stream
  std::vector<ZemCheckedFile> volumes;
};

// The stream to open the archive of the self-extractor `file` from, `layout`
// being FindPayloadBase's answer for it (true, not refused), with one
// reference the caller takes over (ZemRef::Attach). The file's data ends at layout.dataEnd: the
// certificate table and the volume record are never part of the stream.
// Null with *problem filled when a volume of a set is missing or does not
// match the record. `sink` may be null; it hears of every volume found.
// `checked` (may be null) receives the volumes checked against the record.
IZemInStream* OpenPayloadStream(const ZemStreamOptions* options, IZemInStream* file,
                                const ZemPayloadLayout& layout, IZemEvent* sink, ZemPayloadProblem* problem,
                                std::vector<ZemCheckedFile>* checked = nullptr);

// The stream of a set checked before (OpenPayloadStream's, as `set`
// describes it) for another reader: every file is opened again by its path
// and taken only when it is the very file that was checked (the same
// zos::FileId) with the same size; nothing is hashed again. The
// checked reader keeps its handles open, so the checked file cannot be
// another by now; a path that names another file (replaced, moved) or none
// fails with *problem as OpenPayloadStream would: ZEM_ERR_MISSING_VOLUME
// when the path names nothing, ZEM_ERR_TRUNCATED for another size,
// ZEM_ERR_CHECK for another file. One reference for the caller.
IZemInStream* ReopenCheckedSet(const ZemStreamOptions* options, const ZemCheckedSet& set,
                               ZemPayloadProblem* problem);

// What OpenSelfExtractor found.
struct ZemSfxOpening {
  ZemPayloadLayout layout;  // FindPayloadBase's answer
  // True when the file is a self-extractor of ours or an image with a
  // certificate table: the stream (or its failure) is the answer. False for
  // anything else (a .zip, a piece of a split set, an unsigned image of
  // another tool), which the caller opens its own way.
  bool handled = false;
  int64_t base = 0;  // where the archive begins in the stream
  ZemPayloadProblem problem;
  // The volumes checked against the volume record, in order; empty when
  // the stream is the file's own data alone.
  std::vector<ZemCheckedFile> checked;
};

// The opening of a program file by tvsfx and by the engine's opener by
// path, `file` being the open file (its position moves):
// - a self-extractor of ours (an image with the marker behind it):
//   OpenPayloadStream, base behind the marker;
// - any other image with a certificate table (another tool's signed
//   self-extractor): its data in front of the table alone, never joined,
//   base at the image end. The table is not covered by the signature, so
//   nothing in it is archive data, marker or not;
// - a certificate table or volume record that does not add up: null,
//   problem.code ZEM_ERR_STRUCTURE.
// The stream comes with one reference the caller takes over
// (ZemRef::Attach). Null with handled false when the file is none of these.
IZemInStream* OpenSelfExtractor(const ZemStreamOptions* options, IZemInStream* file, IZemEvent* sink,
                                ZemSfxOpening* opening);
