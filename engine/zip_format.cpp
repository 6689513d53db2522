// zip_format.cpp - the names of the compression methods
#include "engine/zip_format.h"

// Maps a method number to a string literal through one switch, with no state and no allocation, so
// the result stays valid for the whole run and must not be freed.
const char* ZemMethodName(uint32_t method) {
  // The names people know the format's methods by.
  switch (method) {
    case kZemMethodStore:
      return "Store";
    case kZemMethodShrink:
      return "Shrink";
    // The four numbers share one name, so a name can't be turned back into its number.
    case kZemMethodReduce1:
    case kZemMethodReduce2:
    case kZemMethodReduce3:
    case kZemMethodReduce4:
      return "Reduce";
    case kZemMethodImplode:
      return "Implode";
    case kZemMethodDeflate:
      return "Deflate";
    case kZemMethodDeflate64:
      return "Deflate64";
    case kZemMethodDclImplode:
      return "PKWARE DCL Implode";
    case kZemMethodBzip2:
      return "bzip2";
    case kZemMethodLzma:
      return "LZMA";
    case kZemMethodCmpsc:
      return "IBM z/OS CMPSC";
    case kZemMethodTerse:
      return "IBM TERSE";
    case kZemMethodLz77:
      return "IBM LZ77";
    case kZemMethodZstdOld:
    case kZemMethodZstd:
      return "zstd";
    case kZemMethodMp3:
      return "MP3";
    case kZemMethodXz:
      return "XZ";
    case kZemMethodJpeg:
      return "JPEG";
    case kZemMethodWavPack:
      return "WavPack";
    case kZemMethodPpmd:
      return "PPMd";
    case kZemMethodAes:
      return "WinZip AES";
    // Numbers without a case, such as 7, end here, so a caller has to test for null before
    // printing the result.
    default:
      return nullptr;
  }
}
