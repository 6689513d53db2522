// cmd_list.cpp - tvsfx list: a header, one line per entry, a totals line
#include <cinttypes>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "engine/zip_format.h"
#include "platform/result_codes.h"
#include "tools/commands.h"
#include "tools/entry_select.h"
#include "tools/messages.h"
#include "tools/open_archive.h"
#include "tools/parallel_extract.h"
#include "tools/text_out.h"

namespace {

enum ListOption : int { kOptVerbose, kOptJson, kOptNameEncoding };

const ToolOption kListOptions[] = {
    {kOptVerbose, u"-v", u"--verbose", nullptr,
     "also the CRC-32, the method with its level or dictionary,\nthe host that made the entry and its Unix "
     "mode",
     false},
    {kOptJson, nullptr, u"--json", nullptr, "the same as one JSON document (see below)", false},
    NameEncodingOption(kOptNameEncoding),
};

const char kListNotes[] =
    "FILE is a .zip, one file of a split set, or a self-extractor .exe.\n"
    "PATTERN picks entries as for extract; without PATTERN every entry.\n"
    "\n"
    "The columns, each right- or left-aligned in a fixed width and two spaces\n"
    "apart, so that a script may split a line on runs of spaces; the name is\n"
    "the rest of the line behind the last column before it (it may hold spaces):\n"
    "  Size        12, right: bytes, '-' when the archive gives none\n"
    "  Compressed  12, right: bytes stored, encryption included\n"
    "  Ratio        5, right: the space saved, 1 - Compressed / Size ('-')\n"
    "  Modified    19: local time, YYYY-MM-DD hh:mm:ss (19 '-' when none)\n"
    "  Attr         5: D folder, R read-only, H hidden, S system, A archive\n"
    "  Method       9, left (-v: 19): Store, Deflate ... (-v: Deflate:max,\n"
    "               LZMA:16M, XZ:8M; Deflate's level is normal, max, fast or\n"
    "               superfast, LZMA's and XZ's the dictionary)\n"
    "  Encryption  10, left: -, ZipCrypto, AES-128, AES-192, AES-256, strong\n"
    "  CRC-32       8 (-v only): hexadecimal\n"
    "  Host         8, left (-v only): FAT, Unix, NTFS, macOS ...\n"
    "  Mode        10 (-v only): -rwxr-xr-x as ls shows it, l for a link, d for\n"
    "               a folder; '-' for an entry not made on Unix\n"
    "  Name: '/' between folders\n"
    "A header line and a line of dashes come first; a line of dashes and the\n"
    "totals line (size, compressed size, ratio, \"N entries\") last.\n"
    "\n"
    "--json prints {\"archive\": ..., \"entries\": [...], \"totals\": {...}},\n"
    "an entry as {\"name\", \"size\" (null when not given), \"compressed\",\n"
    "\"ratio\" (percent saved, null), \"modified\" (UTC, ISO 8601, null),\n"
    "\"folder\", \"attributes\", \"method\", \"method_detail\", \"encryption\" (null),\n"
    "\"crc32\", \"host\", \"mode\" (null when not made on Unix), \"link\"}, the\n"
    "totals as {\"entries\", \"size\", \"compressed\", \"ratio\"}.\n"
    "Exit status: 0 listed; 1 some PATTERN matched no entry; 2 FILE could not\n"
    "be opened or the command line is wrong.";

constexpr const char* kHosts[] = {"FAT",  "Amiga",  "VMS",  "Unix",   "VM/CMS", "AtariST", "HPFS",
                                  "Mac",  "Z-Sys",  "CP/M", "NTFS",   "MVS",    "VSE",     "Acorn",
                                  "VFAT", "altMVS", "BeOS", "Tandem", "OS/400", "macOS"};

std::string HostName(uint8_t host) {
  if (host < sizeof(kHosts) / sizeof(kHosts[0])) return kHosts[host];
  return "host" + std::to_string(host);
}

// "-rwxr-xr-x" as ls shows an st_mode, or "-" when the entry has none.
std::string ModeText(const ZemEntry* e) {
  if (e->unixMode == 0) return "-";
  const uint16_t m = e->unixMode;
  char s[11];
  switch (m & kZemUnixTypeMask) {
    case kZemUnixLink:
      s[0] = 'l';
      break;
    case kZemUnixFolder:
      s[0] = 'd';
      break;
    case 0020000:
      s[0] = 'c';
      break;
    case 0060000:
      s[0] = 'b';
      break;
    case 0010000:
      s[0] = 'p';
      break;
    case 0140000:
      s[0] = 's';
      break;
    default:
      s[0] = '-';
  }
  const char* rwx = "rwxrwxrwx";
  for (int i = 0; i < 9; ++i) s[1 + i] = (m & (0400 >> i)) ? rwx[i] : '-';
  if (m & 04000) s[3] = (m & 0100) ? 's' : 'S';
  if (m & 02000) s[6] = (m & 0010) ? 's' : 'S';
  if (m & 01000) s[9] = (m & 0001) ? 't' : 'T';
  s[10] = 0;
  return s;
}

// 16M, 64K, or bytes.
std::string SizeUnit(uint64_t n) {
  if (n >= (1u << 20) && n % (1u << 20) == 0) return std::to_string(n >> 20) + "M";
  if (n >= 1024 && n % 1024 == 0) return std::to_string(n >> 10) + "K";
  return std::to_string(n);
}

// "Deflate:max", "LZMA:16M", "XZ:8M", or the method's name.
std::string MethodDetail(CZemUnZip* zip, const ZemEntry* e) {
  const std::string name = MethodName(e->method);
  const bool readable = e->encryptionType == ZEM_CRYPT_NONE && !(e->flags & 1) && e->compressedSize > 0;
  if (e->method == kZemMethodDeflate || e->method == kZemMethodDeflate64) {
    // Bits 1 and 2 of the flags: the compressor's setting.
    static const char* const kLevels[] = {"normal", "max", "fast", "superfast"};
    return name + ":" + kLevels[(e->flags >> 1) & 3];
  }
  if ((e->method == kZemMethodLzma || e->method == kZemMethodXz) && readable) {
    const uint64_t d = zip->StoredDictionary(e);
    if (d) return name + ":" + SizeUnit(d);
  }
  return name;
}

// The space saved in whole percent, rounded towards zero.
bool Ratio(uint64_t size, uint64_t compressed, int* percent) {
  if (size == kZemUnknownSize) return false;
  if (size == 0) {
    *percent = 0;
    return true;
  }
  const double saved = 1.0 - static_cast<double>(compressed) / static_cast<double>(size);
  *percent = static_cast<int>(saved * 100.0);
  return true;
}

std::string RatioText(uint64_t size, uint64_t compressed) {
  int p = 0;
  return Ratio(size, compressed, &p) ? std::to_string(p) + "%" : "-";
}

std::string SizeText(uint64_t size) { return size == kZemUnknownSize ? "-" : std::to_string(size); }

std::string JsonString(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char u[8];
      std::snprintf(u, sizeof u, "\\u%04x", c);
      out += u;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

std::string JsonNumber(uint64_t n) { return n == kZemUnknownSize ? "null" : std::to_string(n); }

std::string JsonRatio(uint64_t size, uint64_t compressed) {
  int p = 0;
  return Ratio(size, compressed, &p) ? std::to_string(p) : "null";
}

std::string UtcTime(int64_t t) {
  if (t == 0 || t == -1) return "null";
  time_t tt = static_cast<time_t>(t);
  struct tm parts;
  struct tm* tm = std::gmtime(&tt);
  if (!tm) return "null";
  parts = *tm;
  char out[32];
  std::strftime(out, sizeof out, "\"%Y-%m-%dT%H:%M:%SZ\"", &parts);
  return out;
}

// Prints the listing one entry at a time, as the reader hands the entries
// over (or as the table holds them): the header before the first, the
// totals after the last, so that nothing of an entry is kept.
class Listing {
 public:
  Listing(CZemUnZip* zip, const std::u16string& file, const std::vector<std::u16string>& include, bool json,
          bool verbose)
      : zip_(zip),
        file_(file),
        include_(include),
        used_(include.size(), false),
        json_(json),
        verbose_(verbose) {}

  // Prints the entry when the patterns pick it.
  void Entry(const ZemEntry* e) {
    if (!Picks(e)) return;
    Begin();
    ++entries_;
    compressed_ += e->compressedSize;
    if (e->uncompressedSize == kZemUnknownSize)
      sizeKnown_ = false;
    else
      size_ += e->uncompressedSize;
    if (json_)
      JsonEntry(e);
    else
      TableEntry(e);
  }
  // The totals; the status: 1 when some pattern matched no entry.
  int End() {
    Begin();
    const uint64_t size = sizeKnown_ ? size_ : kZemUnknownSize;
    if (json_) {
      Out("%s],\n \"totals\": {\"entries\": %" PRIu64 ", \"size\": %s, \"compressed\": %" PRIu64
          ", \"ratio\": %s}}\n",
          entries_ == 0 ? "" : "\n ", entries_, JsonNumber(size).c_str(), compressed_,
          JsonRatio(size, compressed_).c_str());
    } else {
      Out("------------  ------------  -----  %*s----\n", Middle(), "");
      Out("%12s  %12" PRIu64 "  %5s  %*s%" PRIu64 " %s\n", SizeText(size).c_str(), compressed_,
          RatioText(size, compressed_).c_str(), Middle(), "", entries_, entries_ == 1 ? "entry" : "entries");
    }
    bool unmatched = false;
    for (size_t p = 0; p < include_.size(); ++p) {
      if (used_[p]) continue;
      Err("tvsfx: %s: no entry matches this pattern\n", ToUtf8(include_[p]).c_str());
      unmatched = true;
    }
    return unmatched ? 1 : 0;
  }
  static bool Listed(void* context, const ZemEntry* e) {
    static_cast<Listing*>(context)->Entry(e);
    return true;
  }

 private:
  int MethodWidth() const { return verbose_ ? 19 : 9; }
  // The columns between Ratio and Name, as wide as the totals line leaves blank.
  int Middle() const {
    return 19 + 2 + 5 + 2 + MethodWidth() + 2 + 10 + 2 + (verbose_ ? 8 + 2 + 8 + 2 + 10 + 2 : 0);
  }

  // Every entry when there is no pattern; else one that a pattern matches,
  // each pattern that does noted as used.
  bool Picks(const ZemEntry* e) {
    if (include_.empty()) return true;
    std::u16string name = e->name ? e->name : u"";
    for (char16_t& c : name)
      if (c == u'\\') c = u'/';
    bool any = false;
    for (size_t p = 0; p < include_.size(); ++p) {
      if (!MatchEntryPattern(include_[p], name)) continue;
      any = true;
      used_[p] = true;
    }
    return any;
  }

  void Begin() {
    if (begun_) return;
    begun_ = true;
    if (json_) {
      Out("{\"archive\": %s,\n \"entries\": [", JsonString(ToUtf8(file_)).c_str());
      return;
    }
    const int methodWidth = MethodWidth();
    Out("%12s  %12s  %5s  %-19s  %-5s  %-*s  %-10s  ", "Size", "Compressed", "Ratio", "Modified", "Attr",
        methodWidth, "Method", "Encryption");
    if (verbose_) Out("%-8s  %-8s  %-10s  ", "CRC-32", "Host", "Mode");
    Out("Name\n");
    const std::string dashes(methodWidth, '-');
    Out("------------  ------------  -----  -------------------  -----  %s  ----------  ", dashes.c_str());
    if (verbose_) Out("--------  --------  ----------  ");
    Out("----\n");
  }

  void JsonEntry(const ZemEntry* e) {
    char attrs[6];
    AttributeLetters(e->attributes, attrs);
    char crc[16];
    std::snprintf(crc, sizeof crc, "%08" PRIx32, e->crc32);
    Out("%s\n  {\"name\": %s, \"size\": %s, \"compressed\": %" PRIu64
        ", \"ratio\": %s, \"modified\": %s, \"folder\": %s, \"attributes\": \"%s\", \"method\": %s, "
        "\"method_detail\": %s, \"encryption\": %s, \"crc32\": \"%s\", \"host\": %s, \"mode\": %s, "
        "\"link\": %s}",
        entries_ == 1 ? "" : ",", JsonString(DisplayName(e->name)).c_str(),
        JsonNumber(e->uncompressedSize).c_str(), e->compressedSize,
        JsonRatio(e->uncompressedSize, e->compressedSize).c_str(), UtcTime(e->modificationTime).c_str(),
        (e->attributes & ZEM_ATTR_FOLDER) ? "true" : "false", attrs,
        JsonString(MethodName(e->method)).c_str(), JsonString(MethodDetail(zip_, e)).c_str(),
        e->encryptionType == ZEM_CRYPT_NONE ? "null" : JsonString(EncryptionName(e->encryptionType)).c_str(),
        crc, JsonString(HostName(e->host)).c_str(), e->unixMode ? JsonString(ModeText(e)).c_str() : "null",
        ZemIsUnixLink(e) ? "true" : "false");
  }

  void TableEntry(const ZemEntry* e) {
    char attrs[6], when[32];
    AttributeLetters(e->attributes, attrs);
    FormatTime(e->modificationTime, when);
    const std::string method = verbose_ ? MethodDetail(zip_, e) : MethodName(e->method);
    Out("%12s  %12" PRIu64 "  %5s  %-19s  %-5s  %-*s  %-10s  ", SizeText(e->uncompressedSize).c_str(),
        e->compressedSize, RatioText(e->uncompressedSize, e->compressedSize).c_str(), when, attrs,
        MethodWidth(), method.c_str(), EncryptionName(e->encryptionType));
    if (verbose_)
      Out("%08" PRIx32 "  %-8s  %-10s  ", e->crc32, HostName(e->host).c_str(), ModeText(e).c_str());
    Out("%s\n", DisplayName(e->name).c_str());
  }

  CZemUnZip* zip_;
  const std::u16string& file_;
  const std::vector<std::u16string>& include_;
  std::vector<bool> used_;
  const bool json_, verbose_;
  bool begun_ = false;
  uint64_t entries_ = 0, size_ = 0, compressed_ = 0;
  bool sizeKnown_ = true;
};

int List(const ToolCommand&, const ToolArgs& args) {
  const std::u16string& file = args.operands[0];
  uint32_t codePage = 0;
  if (const std::u16string* cp = args.Last(kOptNameEncoding)) {
    std::string message;
    if (!ParseCodePage(*cp, &codePage, &message)) {
      Err("tvsfx: %s\n", message.c_str());
      return 2;
    }
  }
  ZemStreamOptions options;
  CZemUnZip zip(&options);
  if (codePage) zip.SetCodePages(0, codePage, codePage, zos::kCpAnsi);
  const std::vector<std::u16string> include(args.operands.begin() + 1, args.operands.end());
  Listing listing(&zip, file, include, args.Has(kOptJson), args.Has(kOptVerbose));
  // The entries are printed as the central directory is read, and kept nowhere.
  zip.StreamListing(Listing::Listed, &listing);
  uint32_t code = 0, sys = 0;
  if (!OpenArchiveForTool(&zip, &options, file.c_str(), nullptr, &code, &sys)) {
    ReportOpenFailure(file.c_str(), code, sys);
    return 2;
  }
  // A listing the reader could not stream (the scan of local headers, a
  // directory out of order) is in the table.
  const ZemEntryTable* table = zip.GetEntryTable();
  for (size_t i = 0; i < table->Count(); ++i) listing.Entry(table->GetEntry(static_cast<int64_t>(i)));
  return listing.End();
}

}  // namespace

const ToolCommand kListCommand = {
    "list",
    "FILE [PATTERN...]",
    "A header, one line per entry (size, compressed size, ratio, modification\n"
    "time, attributes, method, encryption, name) and a totals line; -v adds\n"
    "the CRC-32, the method's level or dictionary, the host and the Unix mode.",
    kListOptions,
    sizeof(kListOptions) / sizeof(kListOptions[0]),
    1,
    kToolAnyOperands,
    kListNotes,
    List,
};
