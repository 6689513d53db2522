// volume_names.h - the naming schemes of split archives and the next names in a set
//
// A split archive continues in sibling files whose names follow from the
// first one: X.001 -> X.002, X.z01 ... X.zip, X.alz -> X.a00, X.exe -> X.e01
// and so on. Each naming rule has a scheme number; 0 is a single file. This
// unit builds the candidate names of one scheme; which scheme a file has is
// decided by DetectVolumeScheme (engine/archive_open.h), and the multi-volume
// stream (io/multi_in_stream.h) tries the candidates one after the other.
#pragma once

#include <cstddef>
#include <cstdint>

#include "io/convert.h"
#include "io/streams.h"

// Volume naming schemes. The comment shows the given file and what follows it.
enum : uint32_t {
  kZemVolNone = 0,          // a single file
  kZemVolNumbered = 1,      // X.001 -> X.002, X.003, ...
  kZemVolSplitZip = 2,      // X.zip is the last volume: X.z01, X.z02, ..., X.zip
  kZemVolSplitZipx = 3,     // X.zipx is the last volume: X.zx01, ..., X.zipx
  kZemVolAlz = 4,           // X.alz -> X.a00, ..., X.a99, X.b00, ...
  kZemVolEgg = 5,           // X.vol1.egg -> X.vol2.egg, ...
  kZemVolRarParts = 6,      // RAR 4 X.part1.rar (or .exe) -> X.part2.rar, ...
  kZemVolRarOld = 7,        // RAR 4 X.rar (or .exe) -> X.r00, X.r01, ...
  kZemVolRar5Parts = 8,     // RAR 5 X.part1.rar -> X.part2.rar, ...
  kZemVolArj = 9,           // X.arj -> X.a01, X.a02, ...
  kZemVolFileListSfx = 10,  // file-list self-extractor X.exe -> X.002, X.003, ...
  kZemVolSfx = 11,          // this system's self-extractor X.exe -> X.e01, X.e02, ...
  kZemVolCab = 12,          // cabinets chained by the next-cabinet name in each header
  kZemVolIsz = 13,          // X.isz -> X.i01, X.i02, ...
  kZemVolIszPart2 = 14,     // X.part01.isz -> X.part02.isz, ...
  kZemVolIszPart3 = 15,     // X.part001.isz -> X.part002.isz, ...
  kZemVolIszI00 = 16,       // X.i00 -> X.i01, ...
  kZemVolLastScheme = 16,
};

// Volume numbers at or above this end a search.
constexpr uint32_t kZemVolNumberLimit = 100000000;

// The position in a file name of the last digit of its volume number
// ("X.part01.rar" -> the index of '1'). From the end: the last decimal digit
// (none: 0, the first character); back over the digits before it; then further
// back, a '.' ends the scan with that digit, and a digit of an earlier group
// ends it with that earlier digit when a '.' stands somewhere before it (with
// the digit already found when none does).
size_t FindVolumeDigits(const char16_t* fileName);

// Builds the candidate names of one scheme from the given path. Init once,
// then Build(n) for each volume number; Candidate() is the name built.
class ZemVolumeNamer {
 public:
  ZemVolumeNamer() = default;
  ZemVolumeNamer(const ZemVolumeNamer&) = delete;
  ZemVolumeNamer& operator=(const ZemVolumeNamer&) = delete;

  // False for a null path, one of fewer than 5 characters, or no memory. The
  // buffer holds max(520, length + 101) characters.
  bool Init(uint32_t scheme, const char16_t* path);
  // The name of volume number n by the scheme's rule (scheme 5 tests whether
  // "%d.egg" exists and otherwise keeps the given extension's letter case).
  // False when the rule cannot form a name from this path (no '.' where the
  // rule needs one, a scheme without a numbered rule, such as 0 and 12).
  bool Build(uint32_t n);
  // The name that follows a cabinet: the next-cabinet name read from the
  // cabinet `volume` (CabNextName) in place of the file name part of the
  // current candidate. False (and an empty candidate) when there is none.
  bool BuildCabinet(IZemInStream* volume, uint32_t codePage);

  const char16_t* Candidate() const { return buffer_.get(); }
  size_t Capacity() const { return capacity_; }

 private:
  // Writes the given pieces over the buffer from position `at` on.
  bool PutAt(size_t at, const char16_t* a, const char16_t* b = nullptr, const char16_t* c = nullptr);

  uint32_t scheme_ = kZemVolNone;
  ZemWideString path_;
  size_t length_ = 0;
  // The candidate is made in place in a buffer of capacity_ characters.
  std::unique_ptr<char16_t[]> buffer_;
  size_t capacity_ = 0;
  char16_t letter_ = 0;  // the third-last character, mapped for schemes 2, 3 and 7
  size_t lastDot_ = 0;   // position of the path's last '.'; hasDot_ says whether there is one
  bool hasDot_ = false;
  size_t fieldStart_ = 0;  // number field of schemes 6 and 8, as positions in the path
  size_t fieldWidth_ = 0;
};

// Reads the next cabinet's name from the cabinet header of `volume` and puts
// it, converted with `codePage`, in place of everything after the last '\' or
// '/' of `candidate` (capacity characters with the NUL; a longer name is cut).
// False when the header cannot be read, has no next cabinet (flag 0x0002), or
// a name is unreadable or longer than 259 bytes; the candidate is then
// unchanged. The volume's position is left inside its header.
bool CabNextName(IZemInStream* volume, uint32_t codePage, char16_t* candidate, size_t capacity);

// The bytes at the end of a cabinet file that lie behind the cabinet itself:
// the file size (capped at 0x7FFFFFFF) minus the cabinet size at offset 8 of
// the header. 0 when the header cannot be read; negative when the header
// claims more bytes than the file has.
int64_t CabTrailer(IZemInStream* volume);

// True when the name of an old-style RAR continuation exists beside path: the
// last two characters replaced by "00" (X.r00 for X.rar), else the third-last
// also by 'r', then by 'R' (X.exe -> X.e00, X.r00, X.R00).
bool HasOldRarContinuation(const char16_t* path);
