// split_set.cpp - naming the missing piece of a split archive
#include "tools/split_set.h"

#include "engine/unzip.h"
#include "io/in_file_stream.h"

namespace {

bool Exists(const std::u16string& p) { return IsExistingFile(p.c_str()); }

// ".z07", ".007": the number, or -1.
int PieceNumber(const std::u16string& ext, size_t digitsFrom) {
  if (ext.size() <= digitsFrom || ext.size() - digitsFrom > 3) return -1;
  int n = 0;
  for (size_t i = digitsFrom; i < ext.size(); ++i) {
    if (ext[i] < u'0' || ext[i] > u'9') return -1;
    n = n * 10 + (ext[i] - u'0');
  }
  return n;
}

std::u16string Numbered(const std::u16string& stem, const char16_t* prefix, int n, size_t width) {
  std::u16string digits;
  for (int v = n; v > 0 || digits.empty(); v /= 10)
    digits.insert(digits.begin(), static_cast<char16_t>(u'0' + v % 10));
  while (digits.size() < width) digits.insert(digits.begin(), u'0');
  return stem + prefix + digits;
}

// The number of the last piece as X.zip's end record gives it, or -1.
int LastDisk(const std::u16string& zip) {
  ZemStreamOptions options;
  CZemInFileStream* file = new CZemInFileStream(&options);
  ZemRef<IZemInStream> hold(file);
  if (!file->Open(zip.c_str())) return -1;
  CZemUnZip reader(&options);
  reader.LocateArchive(file, 0);
  const ZemEndRecordInfo& e = reader.GetEndRecordInfo();
  if (e.offset < 0 || e.thisDisk == 0xFFFF) return -1;
  return e.thisDisk;
}

bool InfoZipMissing(const std::u16string& stem, const char16_t* zipExt, std::u16string* missing) {
  const std::u16string zip = stem + zipExt;
  if (!Exists(zip)) {
    *missing = zip;
    return true;
  }
  const int last = LastDisk(zip);
  for (int k = 1; k <= last && k < 1000; ++k) {
    const std::u16string piece = Numbered(stem, zipExt[1] == u'Z' ? u".Z" : u".z", k, 2);
    if (!Exists(piece)) {
      *missing = piece;
      return true;
    }
  }
  return false;
}

bool SevenZipMissing(const std::u16string& stem, size_t width, std::u16string* missing) {
  int k = 1;
  while (k < 1000 && Exists(Numbered(stem, u".", k, width))) ++k;
  // Either a gap before a later piece, or the end: the set is cut short, so
  // the piece after the last one is what it lacks.
  *missing = Numbered(stem, u".", k, width);
  return k < 1000;
}

}  // namespace

bool FindMissingPiece(const std::u16string& path, std::u16string* missing) {
  const size_t dot = path.find_last_of(u'.');
  const size_t slash = path.find_last_of(u"/\\");
  if (dot == std::u16string::npos || (slash != std::u16string::npos && dot < slash)) return false;
  const std::u16string stem = path.substr(0, dot);
  const std::u16string ext = path.substr(dot + 1);
  if ((ext[0] == u'z' || ext[0] == u'Z') && PieceNumber(ext, 1) > 0)
    return InfoZipMissing(stem, ext[0] == u'Z' ? u".ZIP" : u".zip", missing);
  if (ext == u"zip" || ext == u"ZIP") {
    // A plain .zip is a set when its end record says so.
    if (LastDisk(path) <= 0) return false;
    return InfoZipMissing(stem, ext == u"ZIP" ? u".ZIP" : u".zip", missing);
  }
  if (PieceNumber(ext, 0) > 0) return SevenZipMissing(stem, ext.size(), missing);
  return false;
}
