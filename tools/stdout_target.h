// stdout_target.h - extract -c: the entries' bytes to standard output
#pragma once

#include <cstdint>

#include "engine/records.h"

// A ZemTargetCallback whose stream writes a file entry's bytes to standard
// output as they are decoded, and makes nothing for a folder entry: no file
// or folder is created, no time or attribute set, and nothing is deleted
// for an entry that fails (its bytes so far have gone out).
IZemOutStream* StdoutTarget(const ZemStreamOptions*, ZemEntry*, const char16_t*, uint32_t, int32_t, uint32_t*,
                            IZemEvent*);
