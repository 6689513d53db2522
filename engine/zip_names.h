// zip_names.h - entry names: clean-up, code page, path-trick defences, re-decoding
//
// Turns the name bytes stored in a ZIP record into the entry's raw name (the
// cleaned bytes, '\' separators) and its wide name, from which output paths
// are built as destination + '\' + name. After the clean-up no name begins
// with a separator and no component of it is "..", so no output path climbs
// above the destination. Drive letters (C:x), device names and characters the
// file system refuses are left to the output path rules, which see the whole
// path.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/records.h"
#include "engine/zip_format.h"
#include "io/streams.h"

// The code page the "__MACOSX/" re-decoding asks for; no converter knows it,
// so that decoding fails (see FinishNames).
constexpr uint32_t kZemCpMacUtf8 = 65002;

// The code page for an entry's name and comment: nameCodePage (the reader's
// name code page, by default 1 = OEM); UTF-8 when flag bit 11 is set and
// nameCodePage is not 65002; then UTF-8 when options->unixNamesUtf8 is set,
// the host in versionMadeBy is Unix (3) and the code page so far is 0 or 1.
// A null options counts as all options off.
uint32_t ChooseNameCodePage(uint32_t nameCodePage, uint16_t flags, uint16_t versionMadeBy,
                            const ZemStreamOptions* options);

// True when the stored name begins with "__MACOSX/" (case-sensitive); such
// entries mark an archive made by macOS's Archive Utility. Null gives false.
bool IsMacosxName(const char* stored);

// Decodes the NUL-terminated stored name bytes into entry->RawName(), ->name and
// ->nameIsUtf8. A code page with its top bit set (a negative one) counts as 0.
//   - A leading "./" or ".\" is skipped once, then every leading '/' and '\'.
//   - The rest becomes the raw name: '/' turned into '\'; with code page
//     65001 each E2 80 AE (U+202E, right-to-left override) becomes "___";
//     trailing '\n', '\r' and ' ' removed.
//   - The raw name is decoded with BytesToWide in the code page; nameIsUtf8 =
//     (code page is 65001).
//   - The dot-dot guard runs over both names: two dots directly followed by
//     '/' or '\' become "__", and so does a last component that is exactly
//     ".."; other dots at the end ("a..") stay.
// Results:
//   true   the entry holds the new raw and wide names (which may be empty,
//          for a stored name that was only separators or blanks).
//   false  no bytes, or an empty string: the entry's names are left as they
//          are, but an entry without a name gets the wide name "?" and an
//          empty raw name, so every entry carries a name.
//   false  the decoding failed: the raw name is the cleaned bytes, the wide
//          name is "?" and nameIsUtf8 false; the reader sets ZEM_ERR_NAME.
//   false  no memory: both names may be null.
// The previous names are freed (except in the first false case).
bool DecodeEntryName(uint32_t codePage, const char* stored, ZemEntry* entry);

// Replaces the entry's wide name by the NUL-terminated UTF-8 text of a
// Unicode Path extra field, cleaned as in DecodeEntryName (U+202E always
// replaced) and guarded; the raw name stays, nameIsUtf8 becomes true.
// False (nothing changed) for a null text or entry, a failed decoding or no
// memory.
bool ApplyUnicodePath(const char* utf8, ZemEntry* entry);

// The whole-archive step run when the end of the central directory is met.
// Only when options->macosxRedecode is set, nameCodePage is not 65002 and the
// archive holds "__MACOSX/" entries (hasMacosxEntries): every entry's name is
// decoded again, in table order, first as UTF-8 (names not yet UTF-8) and
// then with code page 65002 from the resulting raw name. The new names are
// taken only when every entry decoded; when one fails (always, since no
// converter knows 65002) or memory runs out, every entry keeps the names,
// raw names and UTF-8 marks it had before the call. A null table or options
// does nothing.
void FinishNames(ZemEntryTable* table, const ZemStreamOptions* options, uint32_t nameCodePage,
                 bool hasMacosxEntries);
