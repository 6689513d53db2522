// stub_image.cpp - reading the stub's image and finding the default stub
#include "builder/stub_image.h"

#include "engine/payload.h"
#include "io/in_file_stream.h"
#include "io/le.h"

namespace {

// Offsets in a PE image (the Microsoft PE/COFF format).
constexpr size_t kLfanewOffset = 0x3C;        // e_lfanew in the DOS header
// 4 bytes of signature and 20 of file header.
constexpr size_t kOptionalHeaderOffset = 24;  // behind "PE\0\0" and the file header
constexpr uint16_t kMagicPe32 = 0x10B;
constexpr uint16_t kMagicPe32Plus = 0x20B;
// The data directories' count and first entry, from the optional header's start.
constexpr size_t kDirectoryCountPe32 = 92, kDirectoriesPe32 = 96;
// Both lie 16 bytes further than in PE32, because the four stack and heap sizes take 8 bytes each
// instead of 4.
constexpr size_t kDirectoryCountPe32Plus = 108, kDirectoriesPe32Plus = 112;
constexpr uint32_t kCertificateDirectory = 4;  // IMAGE_DIRECTORY_ENTRY_SECURITY

// Clears the certificate table entry when it points at bytes that were left
// out. True when it did.
bool ClearCertificateEntry(std::vector<uint8_t>& b) {
  // Each offset is checked against the buffer before it is read, as the values come from the stub
  // file itself.
  if (b.size() < kLfanewOffset + 4) return false;
  const uint32_t pe = ZemLe32(&b[kLfanewOffset]);
  const size_t opt = static_cast<size_t>(pe) + kOptionalHeaderOffset;
  if (opt + 2 > b.size()) return false;
  const uint16_t magic = ZemLe16(&b[opt]);
  size_t countAt, dirs;
  if (magic == kMagicPe32) {
    countAt = opt + kDirectoryCountPe32;
    dirs = opt + kDirectoriesPe32;
  } else if (magic == kMagicPe32Plus) {
    countAt = opt + kDirectoryCountPe32Plus;
    dirs = opt + kDirectoriesPe32Plus;
  } else {
    return false;
  }
  // The count must be at least 5 for entry 4 to exist. With fewer directories, those bytes belong
  // to whatever follows.
  if (countAt + 4 > b.size() || ZemLe32(&b[countAt]) <= kCertificateDirectory) return false;
  // Entries are 8 bytes, an address and a size, so this one starts 32 bytes into the table: opt +
  // 128 for PE32, opt + 144 for PE32+.
  const size_t entry = dirs + 8 * kCertificateDirectory;
  if (entry + 8 > b.size()) return false;
  // An entry that is already zero means there was no signature, so the caller's warning won't
  // mention one.
  if (ZemLe32(&b[entry]) == 0 && ZemLe32(&b[entry + 4]) == 0) return false;
  for (size_t i = 0; i < 8; ++i) b[entry + i] = 0;
  return true;
}

}  // namespace

bool LoadStubImage(const std::u16string& path, std::vector<uint8_t>* image, IZemBuildReport* report,
                   std::string* error) {
  ZemStreamOptions options;
  CZemInFileStream* file = new CZemInFileStream(&options);
  ZemRef<IZemInStream> hold(file);
  if (!file->Open(path.c_str())) {
    *error = "cannot read the stub " + ZemQuoted(path) + ": " + ZemSystemErrorText(file->GetErrorCode());
    return false;
  }
  const int64_t end = FindImageEnd(file);
  const int64_t size = file->GetSize();
  if (end <= 0 || end > size) {
    *error = "the stub " + ZemQuoted(path) + " is no Windows executable with section data";
    return false;
  }
  image->assign(static_cast<size_t>(end), 0);
  if (file->Seek(0, zos::kSeekBegin) != 0 || !file->Read(image->data(), static_cast<uint32_t>(end))) {
    *error = "cannot read the stub " + ZemQuoted(path);
    return false;
  }
  if (size > end) {
    const bool signature = ClearCertificateEntry(*image);
    report->Warning("the stub " + ZemQuoted(path) + " has " + std::to_string(size - end) +
                    " bytes behind its image, which are left out" +
                    (signature
                         ? std::string(" (its code signature: sign the finished self-extractor instead)")
                         : std::string()));
  }
  return true;
}

std::vector<std::u16string> DefaultStubCandidates() {
  char16_t self[4096];
  const uint32_t n = zos::GetModuleFileName(self, 4096);
  std::u16string folder;
  // A result of 0 is a failure and one of 4096 a path cut short by the buffer. Both fall back to
  // the current folder.
  if (n > 0 && n < 4096) {
    folder.assign(self, n);
    const size_t cut = folder.find_last_of(u"/\\");
    folder = cut == std::u16string::npos ? std::u16string(u".") : folder.substr(0, cut);
  } else {
    folder = u".";
  }
  // Follows the style of the program's own path: "C:\tools" gets backslashes, "/opt/bin" slashes.
  const char16_t sep = folder.find(u'\\') != std::u16string::npos ? u'\\' : u'/';
  const std::u16string s(1, sep);
  // The names are only composed here; whether either file exists is for the caller to find out.
  return {folder + s + u"torvanix-sfx.exe",
          folder + s + u".." + s + u"share" + s + u"torvanix-sfx" + s + u"torvanix-sfx.exe"};
}
