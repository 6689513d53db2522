// sfx_archive_open.cpp - the stub's archive opener: there is none
//
// The self-extractor reads the archive behind its own image, which it opens
// through the payload locator (engine/sfx_open.h); it never opens an archive
// by path. The extractor's OpenFile, which the stub never calls, is kept by
// its interface, and would otherwise bring the recognition of every split-set
// naming scheme along (engine/archive_open.cpp): in the stub it opens nothing.
#include "engine/archive_open.h"
#include "platform/result_codes.h"

IZemInStream* OpenArchiveStream(const ZemStreamOptions*, const char16_t*, const char*, uint32_t, IZemEvent*,
                                uint32_t* error) {
  if (error) *error = ZEM_ERR_OPEN_FILE;
  return nullptr;
}
