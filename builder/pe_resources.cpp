// pe_resources.cpp - the resource section of a PE image: directory tree read and written, icons, version,
// manifest
#include "builder/pe_resources.h"

#include <algorithm>
#include <map>

#include "builder/build_text.h"
#include "builder/manifest_text.h"
#include "engine/payload.h"
#include "io/le.h"

namespace {

// Offsets in a PE image (the Microsoft PE/COFF format).
constexpr size_t kLfanewOffset = 0x3C;  // e_lfanew in the DOS header
constexpr size_t kFileHeaderSize = 20;
constexpr uint16_t kMagicPe32 = 0x10B;
constexpr uint16_t kMagicPe32Plus = 0x20B;
// Fields of the optional header, the same in PE32 and PE32+.
constexpr size_t kInitializedDataAt = 8;
constexpr size_t kSectionAlignmentAt = 32;
constexpr size_t kFileAlignmentAt = 36;
constexpr size_t kSizeOfImageAt = 56;
constexpr size_t kChecksumAt = 64;
// The data directories' count and first entry.
constexpr size_t kDirectoryCountPe32 = 92, kDirectoriesPe32 = 96;
constexpr size_t kDirectoryCountPe32Plus = 108, kDirectoriesPe32Plus = 112;
constexpr uint32_t kResourceDirectory = 2;    // IMAGE_DIRECTORY_ENTRY_RESOURCE
constexpr uint32_t kRelocationDirectory = 5;  // IMAGE_DIRECTORY_ENTRY_BASERELOC
// A section header and its fields.
constexpr size_t kSectionHeaderSize = 40;
constexpr size_t kVirtualSizeAt = 8, kVirtualAddressAt = 12, kRawSizeAt = 16, kRawPointerAt = 20;
// The resource directory: a 16-byte table header, then 8-byte entries; a
// set high bit marks a name string (in an entry's first word) or a
// subdirectory (in its second); a data entry is 16 bytes.
constexpr size_t kTableHeaderSize = 16, kTableEntrySize = 8, kDataEntrySize = 16;
constexpr uint32_t kHighBit = 0x80000000u;
constexpr size_t kDataAlignment = 8;

uint64_t Align(uint64_t v, uint64_t a) { return a ? (v + a - 1) / a * a : v; }

struct Section {
  size_t header;  // offset of its header in the image
  uint32_t virtualSize, virtualAddress, rawSize, rawPointer;
};

Section ReadSection(const std::vector<uint8_t>& b, size_t at) {
  return {at, ZemLe32(b.data() + at + kVirtualSizeAt), ZemLe32(b.data() + at + kVirtualAddressAt),
          ZemLe32(b.data() + at + kRawSizeAt), ZemLe32(b.data() + at + kRawPointerAt)};
}

// Reading the directory tree of one section.
class TreeReader {
 public:
  TreeReader(const std::vector<uint8_t>& image, const Section& s, std::vector<ZemResource>* out)
      : b_(image), s_(s), out_(out), size_(std::min(s.rawSize, s.virtualSize ? s.virtualSize : s.rawSize)) {}

  bool Read(std::string* error) {
    ZemResource r;
    if (Table(0, 0, &r)) return true;
    *error = "the stub's resource directory is damaged";
    return false;
  }

 private:
  bool In(uint64_t offset, uint64_t n) const { return offset <= size_ && n <= size_ - offset; }
  size_t At(uint32_t offset) const { return s_.rawPointer + offset; }

  bool Key(uint32_t word, ZemResourceKey* key) {
    key->text.clear();
    key->id = 0;
    if (!(word & kHighBit)) {
      if (word > 0xFFFF) return false;
      key->id = static_cast<uint16_t>(word);
      return true;
    }
    const uint32_t at = word & ~kHighBit;
    if (!In(at, 2)) return false;
    const uint16_t n = ZemLe16(b_.data() + At(at));
    if (n == 0 || !In(at + 2ull, 2ull * n)) return false;
    for (uint16_t i = 0; i < n; ++i)
      key->text += static_cast<char16_t>(ZemLe16(b_.data() + At(at + 2 + 2u * i)));
    return true;
  }

  // A table at offset, at depth 0 (types), 1 (names) or 2 (languages).
  bool Table(uint32_t offset, int depth, ZemResource* r) {
    if (!In(offset, kTableHeaderSize) || ++tables_ > 4096) return false;
    const uint32_t count =
        ZemLe16(b_.data() + At(offset + 12)) + static_cast<uint32_t>(ZemLe16(b_.data() + At(offset + 14)));
    if (!In(offset + kTableHeaderSize, static_cast<uint64_t>(count) * kTableEntrySize)) return false;
    for (uint32_t i = 0; i < count; ++i) {
      const uint32_t e = offset + kTableHeaderSize + i * static_cast<uint32_t>(kTableEntrySize);
      const uint32_t word = ZemLe32(b_.data() + At(e)), target = ZemLe32(b_.data() + At(e + 4));
      if (depth == 0 && !Key(word, &r->type)) return false;
      if (depth == 1 && !Key(word, &r->name)) return false;
      if (depth == 2) {
        if (word & kHighBit || word > 0xFFFF) return false;
        r->language = static_cast<uint16_t>(word);
      }
      const bool sub = (target & kHighBit) != 0;
      if (sub != (depth < 2)) return false;
      if (sub) {
        if (!Table(target & ~kHighBit, depth + 1, r)) return false;
      } else if (!Data(target, r)) {
        return false;
      }
    }
    return true;
  }

  bool Data(uint32_t offset, const ZemResource* r) {
    if (!In(offset, kDataEntrySize)) return false;
    const uint32_t rva = ZemLe32(b_.data() + At(offset)), n = ZemLe32(b_.data() + At(offset + 4));
    if (rva < s_.virtualAddress || !In(rva - s_.virtualAddress, n)) return false;
    ZemResource copy = *r;
    const size_t from = At(rva - s_.virtualAddress);
    copy.data.assign(b_.begin() + static_cast<std::ptrdiff_t>(from),
                     b_.begin() + static_cast<std::ptrdiff_t>(from + n));
    out_->push_back(std::move(copy));
    return true;
  }

  const std::vector<uint8_t>& b_;
  const Section& s_;
  std::vector<ZemResource>* out_;
  uint32_t size_;
  int tables_ = 0;
};

// The order of entries in a table: named ones first, by their text, then
// numbered ones by number.
bool KeyLess(const ZemResourceKey& a, const ZemResourceKey& b) {
  if (a.text.empty() != b.text.empty()) return !a.text.empty();
  if (!a.text.empty()) return a.text < b.text;
  return a.id < b.id;
}

struct KeyOrder {
  bool operator()(const ZemResourceKey& a, const ZemResourceKey& b) const { return KeyLess(a, b); }
};

// Writing the section: tables first, then the strings, the data entries
// and the data, so every offset is known before it is written.
std::vector<uint8_t> WriteTree(const std::vector<ZemResource>& resources, uint32_t sectionRva) {
  using Languages = std::map<uint16_t, const ZemResource*>;
  using Names = std::map<ZemResourceKey, Languages, KeyOrder>;
  std::map<ZemResourceKey, Names, KeyOrder> tree;
  for (const ZemResource& r : resources) tree[r.type][r.name][r.language] = &r;

  auto tableSize = [](size_t entries) { return kTableHeaderSize + entries * kTableEntrySize; };
  size_t tables = tableSize(tree.size()), leaves = 0;
  std::vector<std::u16string> strings;
  for (const auto& t : tree) {
    if (!t.first.text.empty()) strings.push_back(t.first.text);
    tables += tableSize(t.second.size());
    for (const auto& n : t.second) {
      if (!n.first.text.empty()) strings.push_back(n.first.text);
      tables += tableSize(n.second.size());
      leaves += n.second.size();
    }
  }
  size_t stringBytes = 0;
  for (const auto& s : strings) stringBytes += 2 + 2 * s.size();
  const size_t entriesAt = Align(tables + stringBytes, kDataAlignment);
  size_t dataAt = entriesAt + leaves * kDataEntrySize;

  std::vector<uint8_t> out(dataAt, 0);
  size_t nextTable = 0, nextString = tables, nextEntry = entriesAt;
  auto header = [&out](size_t at, size_t named, size_t numbered) {
    ZemPutLe16(out, at + 12, static_cast<uint32_t>(named));
    ZemPutLe16(out, at + 14, static_cast<uint32_t>(numbered));
  };
  auto keyWord = [&](const ZemResourceKey& k) -> uint32_t {
    if (k.text.empty()) return k.id;
    const size_t at = nextString;
    ZemPutLe16(out, at, static_cast<uint32_t>(k.text.size()));
    for (size_t i = 0; i < k.text.size(); ++i) ZemPutLe16(out, at + 2 + 2 * i, k.text[i]);
    nextString += 2 + 2 * k.text.size();
    return static_cast<uint32_t>(at) | kHighBit;
  };
  auto named = [](const auto& map) {
    size_t n = 0;
    for (const auto& e : map) n += !e.first.text.empty();
    return n;
  };
  // Breadth by level: the type table, then each type's name table followed
  // by its names' language tables.
  const size_t typeTable = nextTable;
  nextTable += tableSize(tree.size());
  header(typeTable, named(tree), tree.size() - named(tree));
  size_t typeEntry = typeTable + kTableHeaderSize;
  std::vector<uint8_t> data;
  for (const auto& t : tree) {
    const size_t nameTable = nextTable;
    nextTable += tableSize(t.second.size());
    ZemPutLe32(out, typeEntry, keyWord(t.first));
    ZemPutLe32(out, typeEntry + 4, static_cast<uint32_t>(nameTable) | kHighBit);
    typeEntry += kTableEntrySize;
    header(nameTable, named(t.second), t.second.size() - named(t.second));
    size_t nameEntry = nameTable + kTableHeaderSize;
    for (const auto& n : t.second) {
      const size_t languageTable = nextTable;
      nextTable += tableSize(n.second.size());
      ZemPutLe32(out, nameEntry, keyWord(n.first));
      ZemPutLe32(out, nameEntry + 4, static_cast<uint32_t>(languageTable) | kHighBit);
      nameEntry += kTableEntrySize;
      header(languageTable, 0, n.second.size());
      size_t languageEntry = languageTable + kTableHeaderSize;
      for (const auto& l : n.second) {
        ZemPutLe32(out, languageEntry, l.first);
        ZemPutLe32(out, languageEntry + 4, static_cast<uint32_t>(nextEntry));
        languageEntry += kTableEntrySize;
        const std::vector<uint8_t>& bytes = l.second->data;
        ZemPutLe32(out, nextEntry, sectionRva + static_cast<uint32_t>(dataAt + data.size()));
        ZemPutLe32(out, nextEntry + 4, static_cast<uint32_t>(bytes.size()));
        nextEntry += kDataEntrySize;
        data.insert(data.end(), bytes.begin(), bytes.end());
        data.resize(Align(data.size(), kDataAlignment), 0);
      }
    }
  }
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

}  // namespace

bool CZemPeResources::Load(const std::vector<uint8_t>& image, std::string* error) {
  resources_.clear();
  image_ = image;
  const std::vector<uint8_t>& b = image_;
  auto bad = [error](const char* why) {
    *error = std::string("the stub ") + why;
    return false;
  };
  if (b.size() < kLfanewOffset + 4 || b[0] != 'M' || b[1] != 'Z') return bad("is no Windows executable");
  const size_t pe = ZemLe32(b.data() + kLfanewOffset);
  if (pe > b.size() || b.size() - pe < 4 + kFileHeaderSize + 2 || ZemLe32(b.data() + pe) != 0x00004550)
    return bad("is no Windows executable");
  const size_t sections = ZemLe16(b.data() + pe + 6), optionalSize = ZemLe16(b.data() + pe + 20);
  optionalHeader_ = pe + 4 + kFileHeaderSize;
  const uint16_t magic = ZemLe16(b.data() + optionalHeader_);
  size_t countAt, dirs;
  if (magic == kMagicPe32) {
    countAt = kDirectoryCountPe32;
    dirs = kDirectoriesPe32;
  } else if (magic == kMagicPe32Plus) {
    countAt = kDirectoryCountPe32Plus;
    dirs = kDirectoriesPe32Plus;
  } else {
    return bad("is no Windows executable");
  }
  const size_t table = optionalHeader_ + optionalSize;
  if (optionalSize < dirs || table + sections * kSectionHeaderSize > b.size())
    return bad("is no Windows executable");
  if (ZemLe32(b.data() + optionalHeader_ + countAt) <= kResourceDirectory ||
      optionalSize < dirs + 8 * (kResourceDirectory + 1))
    return bad("has no resources");
  directoryEntry_ = optionalHeader_ + dirs + 8 * kResourceDirectory;
  const uint32_t rva = ZemLe32(b.data() + directoryEntry_);
  if (rva == 0) return bad("has no resources");
  const bool haveRelocations = ZemLe32(b.data() + optionalHeader_ + countAt) > kRelocationDirectory &&
                               optionalSize >= dirs + 8 * (kRelocationDirectory + 1);
  const uint32_t relocations =
      haveRelocations ? ZemLe32(b.data() + optionalHeader_ + dirs + 8 * kRelocationDirectory) : 0;

  std::vector<Section> all;
  for (size_t i = 0; i < sections; ++i) all.push_back(ReadSection(b, table + i * kSectionHeaderSize));
  size_t found = all.size();
  for (size_t i = 0; i < all.size(); ++i)
    if (all[i].virtualAddress == rva) found = i;
  if (found == all.size()) return bad("keeps its resources elsewhere than at the start of a section");
  const Section& s = all[found];
  if (static_cast<uint64_t>(s.rawPointer) + s.rawSize > b.size()) return bad("is cut short");
  // Behind the resources only the base relocations may follow, which
  // nothing but their directory entry points at: they move along.
  for (size_t i = found + 1; i < all.size(); ++i) {
    if (all[i].virtualAddress != relocations || all[i].rawPointer < s.rawPointer ||
        all[i].virtualAddress < s.virtualAddress)
      return bad("has sections other than its base relocations behind its resources");
    if (static_cast<uint64_t>(all[i].rawPointer) + all[i].rawSize > b.size()) return bad("is cut short");
  }
  for (size_t i = 0; i < found; ++i)
    if (all[i].virtualAddress > s.virtualAddress || all[i].rawPointer > s.rawPointer)
      return bad("has sections other than its base relocations behind its resources");
  sectionHeader_ = s.header;
  TreeReader reader(b, s, &resources_);
  return reader.Read(error);
}

ZemResource* CZemPeResources::Find(uint16_t type, uint16_t name) {
  for (ZemResource& r : resources_)
    if (r.type.text.empty() && r.type.id == type && r.name.text.empty() && r.name.id == name) return &r;
  return nullptr;
}

bool CZemPeResources::Store(std::vector<uint8_t>* image, std::string* error) const {
  std::vector<uint8_t> b = image_;
  const Section s = ReadSection(b, sectionHeader_);
  const uint32_t fileAlign = ZemLe32(b.data() + optionalHeader_ + kFileAlignmentAt);
  const uint32_t sectionAlign = ZemLe32(b.data() + optionalHeader_ + kSectionAlignmentAt);
  const std::vector<uint8_t> tree = WriteTree(resources_, s.virtualAddress);
  const uint64_t raw = Align(tree.size(), fileAlign);
  if (raw > 0x7FFFFFFF) {
    *error = "the resources are too large";
    return false;
  }
  // What follows the resources: the base relocations, moved behind the new section.
  const size_t pe = ZemLe32(b.data() + kLfanewOffset);
  const size_t sections = ZemLe16(b.data() + pe + 6);
  const size_t table = optionalHeader_ + ZemLe16(b.data() + pe + 20);
  std::vector<uint8_t> out(b.begin(), b.begin() + s.rawPointer);
  out.insert(out.end(), tree.begin(), tree.end());
  out.resize(s.rawPointer + raw, 0);
  uint64_t nextVa = s.virtualAddress + Align(tree.size(), sectionAlign);
  uint64_t end = nextVa;
  const uint16_t magic = ZemLe16(b.data() + optionalHeader_);
  const size_t dirs = optionalHeader_ + (magic == kMagicPe32 ? kDirectoriesPe32 : kDirectoriesPe32Plus);
  for (size_t i = 0; i < sections; ++i) {
    const size_t h = table + i * kSectionHeaderSize;
    const Section o = ReadSection(b, h);
    if (o.virtualAddress <= s.virtualAddress) continue;
    // A base relocation section behind the resources.
    const size_t at = out.size();
    out.insert(out.end(), b.begin() + o.rawPointer, b.begin() + o.rawPointer + o.rawSize);
    ZemPutLe32(out, h + kVirtualAddressAt, static_cast<uint32_t>(nextVa));
    ZemPutLe32(out, h + kRawPointerAt, static_cast<uint32_t>(o.rawSize ? at : 0));
    ZemPutLe32(out, dirs + 8 * kRelocationDirectory, static_cast<uint32_t>(nextVa));
    nextVa += Align(std::max(o.virtualSize, o.rawSize), sectionAlign);
    end = nextVa;
  }
  ZemPutLe32(out, sectionHeader_ + kVirtualSizeAt, static_cast<uint32_t>(tree.size()));
  ZemPutLe32(out, sectionHeader_ + kRawSizeAt, static_cast<uint32_t>(raw));
  ZemPutLe32(out, directoryEntry_, s.virtualAddress);
  ZemPutLe32(out, directoryEntry_ + 4, static_cast<uint32_t>(tree.size()));
  ZemPutLe32(out, optionalHeader_ + kSizeOfImageAt, static_cast<uint32_t>(end));
  const uint32_t initialized = ZemLe32(b.data() + optionalHeader_ + kInitializedDataAt);
  ZemPutLe32(out, optionalHeader_ + kInitializedDataAt, static_cast<uint32_t>(initialized - s.rawSize + raw));
  ZemPutLe32(out, optionalHeader_ + kChecksumAt, ZemPeChecksum(out));
  *image = std::move(out);
  return true;
}

uint32_t ZemPeChecksum(const std::vector<uint8_t>& b) {
  size_t field = ~size_t{0};
  if (b.size() >= kLfanewOffset + 4) {
    const size_t pe = ZemLe32(b.data() + kLfanewOffset);
    if (pe + 4 + kFileHeaderSize + kChecksumAt + 4 <= b.size())
      field = pe + 4 + kFileHeaderSize + kChecksumAt;
  }
  uint64_t sum = 0;
  for (size_t i = 0; i < b.size(); i += 2) {
    if (i >= field && i < field + 4) continue;
    sum += b[i] | (i + 1 < b.size() ? b[i + 1] << 8 : 0);
    sum = (sum & 0xFFFF) + (sum >> 16);
  }
  sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<uint32_t>(sum + b.size());
}

const char16_t* const kZemVersionKeys[9] = {u"CompanyName",  u"FileDescription", u"FileVersion",
                                            u"InternalName", u"LegalCopyright",  u"OriginalFilename",
                                            u"ProductName",  u"ProductVersion",  u"Comments"};

bool ZemCheckVersionKey(const std::u16string& given, std::u16string* key, std::string* error) {
  for (const char16_t* k : kZemVersionKeys) {
    const std::u16string known(k);
    bool same = known.size() == given.size();
    for (size_t i = 0; same && i < known.size(); ++i) {
      char16_t a = known[i], c = given[i];
      if (a >= u'A' && a <= u'Z') a = static_cast<char16_t>(a + 32);
      if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
      same = a == c;
    }
    if (same) {
      *key = known;
      return true;
    }
  }
  std::string list;
  for (const char16_t* k : kZemVersionKeys) list += (list.empty() ? "" : ", ") + ZemUtf8(k);
  *error = "unknown version key '" + ZemUtf8(given) + "' (" + list + ")";
  return false;
}

bool ZemParseVersionNumber(const std::u16string& text, uint32_t* high, uint32_t* low) {
  uint32_t parts[4] = {0, 0, 0, 0};
  size_t count = 0, i = 0;
  while (count < 4) {
    uint32_t n = 0;
    const size_t start = i;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
      n = n * 10 + static_cast<uint32_t>(text[i] - u'0');
      if (n > 0xFFFF) return false;
    }
    if (i == start) return false;
    parts[count++] = n;
    if (i == text.size()) break;
    if (text[i] != u'.') return false;
    ++i;
  }
  if (i != text.size()) return false;
  *high = (parts[0] << 16) | parts[1];
  *low = (parts[2] << 16) | parts[3];
  return true;
}

namespace {

// One node of a version resource: length, value length, type (1 text, 0
// binary), key, padding to 4, value, padding, children. Both lengths are 16
// bits: false (the node cut) when it is longer.
bool Node(std::vector<uint8_t>& out, const std::u16string& key, const std::vector<uint8_t>& value,
          size_t valueLength, bool textValue, const std::vector<uint8_t>& children) {
  if (valueLength > kMaxNodeLength) return false;
  const size_t start = out.size();
  ZemAppendLe16(out, 0);
  ZemAppendLe16(out, valueLength);
  ZemAppendLe16(out, textValue ? 1 : 0);
  for (char16_t c : key) ZemAppendLe16(out, c);
  ZemAppendLe16(out, 0);
  out.resize(Align(out.size() - start, 4) + start, 0);
  out.insert(out.end(), value.begin(), value.end());
  if (!children.empty()) {
    out.resize(Align(out.size() - start, 4) + start, 0);
    out.insert(out.end(), children.begin(), children.end());
  }
  if (out.size() - start > kMaxNodeLength) return false;
  ZemPutLe16(out, start, static_cast<uint32_t>(out.size() - start));
  out.resize(Align(out.size() - start, 4) + start, 0);
  return true;
}

bool TooLong(size_t bytes, std::string* error) {
  *error = "the --version-info values take " + std::to_string(bytes) +
           " bytes, too many for a version resource: its length is 16 bits (at most " +
           std::to_string(kMaxNodeLength) + " bytes in all)";
  return false;
}

}  // namespace

bool ZemVersionResource(const std::vector<std::pair<std::u16string, std::u16string>>& strings,
                        std::vector<uint8_t>* resource, std::string* error) {
  uint32_t fileHigh = 0, fileLow = 0, productHigh = 0, productLow = 0;
  std::vector<uint8_t> table;
  for (const auto& kv : strings) {
    if (kv.first == u"FileVersion") ZemParseVersionNumber(kv.second, &fileHigh, &fileLow);
    if (kv.first == u"ProductVersion") ZemParseVersionNumber(kv.second, &productHigh, &productLow);
    std::vector<uint8_t> value;
    for (char16_t c : kv.second) ZemAppendLe16(value, c);
    ZemAppendLe16(value, 0);
    if (!Node(table, kv.first, value, kv.second.size() + 1, true, {})) {
      *error = "--version-info " + ZemUtf8(kv.first) + " is " + std::to_string(kv.second.size()) +
               " characters long: a version resource holds at most about " +
               std::to_string(kMaxVersionValue) + " characters of a key and its value";
      return false;
    }
  }
  std::vector<uint8_t> stringTable, stringInfo, translation, varInfo, children, fixed;
  // U.S. English, Unicode
  if (!Node(stringTable, u"040904B0", {}, 0, true, table) ||
      !Node(stringInfo, u"StringFileInfo", {}, 0, true, stringTable)) {
    return TooLong(table.size(), error);
  }
  std::vector<uint8_t> pair;
  ZemAppendLe16(pair, 0x0409);
  ZemAppendLe16(pair, 1200);
  Node(translation, u"Translation", pair, 4, false, {});
  Node(varInfo, u"VarFileInfo", {}, 0, true, translation);
  children = stringInfo;
  children.insert(children.end(), varInfo.begin(), varInfo.end());
  // VS_FIXEDFILEINFO: signature, structure version 1.0, the numbers, flags
  // mask, flags, VOS_NT_WINDOWS32, VFT_APP, no subtype, no date.
  for (uint32_t v : {0xFEEF04BDu, 0x00010000u, fileHigh, fileLow, productHigh, productLow, 0x3Fu, 0u,
                     0x40004u, 1u, 0u, 0u, 0u})
    ZemAppendLe32(fixed, v);
  std::vector<uint8_t> out;
  if (!Node(out, u"VS_VERSION_INFO", fixed, fixed.size(), false, children)) {
    return TooLong(table.size(), error);
  }
  *resource = std::move(out);
  return true;
}

namespace {

// The images of an .ico file and the group entries that name them.
bool ReadIcon(const std::vector<uint8_t>& ico, const std::string& name,
              std::vector<std::vector<uint8_t>>* images, std::vector<std::vector<uint8_t>>* entries,
              std::string* error) {
  auto bad = [&](const std::string& why) {
    *error = (name.empty() ? std::string("the icon") : name) + " " + why;
    return false;
  };
  // ICONDIR: reserved 0, type 1, count; then 16 bytes per image: width,
  // height, colours, reserved, planes, bit count, bytes, offset.
  if (ico.size() < 6 || ZemLe16(ico.data() + 0) != 0 || ZemLe16(ico.data() + 2) != 1)
    return bad("is no .ico file");
  const size_t count = ZemLe16(ico.data() + 4);
  if (count == 0) return bad("holds no image");
  const size_t directory = 6 + 16 * count;
  if (ico.size() < directory) return bad("is cut short");
  // Every image lies behind the directory, within the file, and no two
  // share bytes: the images together are never more than the file (an
  // .ico whose 65,535 entries all name the whole file would otherwise ask
  // for 65,535 copies of it).
  std::vector<std::pair<uint32_t, uint32_t>> spans;  // offset, size
  for (size_t i = 0; i < count; ++i) {
    const size_t e = 6 + 16 * i;
    const uint32_t n = ZemLe32(ico.data() + e + 8), at = ZemLe32(ico.data() + e + 12);
    if (n == 0 || at > ico.size() || n > ico.size() - at) return bad("is cut short");
    if (at < directory) return bad("has an image inside its directory");
    spans.emplace_back(at, n);
  }
  std::sort(spans.begin(), spans.end());
  for (size_t i = 1; i < spans.size(); ++i)
    if (spans[i].first - spans[i - 1].first < spans[i - 1].second) return bad("has images that overlap");
#if __cpp_exceptions
  try {
#endif
    images->reserve(count);
    entries->reserve(count);
    for (size_t i = 0; i < count; ++i) {
      const size_t e = 6 + 16 * i;
      const uint32_t n = ZemLe32(ico.data() + e + 8), at = ZemLe32(ico.data() + e + 12);
      images->emplace_back(ico.begin() + at, ico.begin() + at + n);
      entries->emplace_back(ico.begin() + static_cast<std::ptrdiff_t>(e),
                            ico.begin() + static_cast<std::ptrdiff_t>(e + 12));
    }
#if __cpp_exceptions
  } catch (const std::bad_alloc&) {
    images->clear();
    entries->clear();
    return bad("does not fit in memory");
  }
#endif
  return true;
}

}  // namespace

bool ZemBrandImage(const ZemBranding& branding, std::vector<uint8_t>* image, std::string* error) {
  if (branding.Empty()) return true;
  std::vector<std::vector<uint8_t>> images, entries;
  if (!branding.icon.empty() && !ReadIcon(branding.icon, branding.iconName, &images, &entries, error))
    return false;
  CZemPeResources pe;
  if (!pe.Load(*image, error)) return false;
  std::vector<ZemResource>& all = pe.Resources();
  if (!branding.icon.empty()) {
    uint16_t language = 0x0409;
    std::vector<ZemResourceKey> groups;
    std::vector<uint16_t> languages;
    for (const ZemResource& r : all) {
      if (r.type.text.empty() && r.type.id == kZemRtGroupIcon) {
        groups.push_back(r.name);
        languages.push_back(r.language);
      }
    }
    if (!languages.empty()) language = languages[0];
    all.erase(std::remove_if(all.begin(), all.end(),
                             [](const ZemResource& r) {
                               return r.type.text.empty() &&
                                      (r.type.id == kZemRtIcon || r.type.id == kZemRtGroupIcon);
                             }),
              all.end());
    if (groups.empty()) {
      groups.push_back(ZemResourceKey{1, {}});
      languages.push_back(language);
    }
    // GRPICONDIR: reserved 0, type 1, count; then 14 bytes per image: the
    // .ico entry's first 12 bytes and the icon's resource number.
    std::vector<uint8_t> group;
    ZemAppendLe16(group, 0);
    ZemAppendLe16(group, 1);
    ZemAppendLe16(group, static_cast<uint32_t>(images.size()));
    for (size_t i = 0; i < images.size(); ++i) {
      ZemResource icon;
      icon.type.id = kZemRtIcon;
      icon.name.id = static_cast<uint16_t>(i + 1);
      icon.language = language;
      icon.data = images[i];
      all.push_back(std::move(icon));
      group.insert(group.end(), entries[i].begin(), entries[i].end());
      ZemAppendLe16(group, static_cast<uint32_t>(i + 1));
    }
    for (size_t g = 0; g < groups.size(); ++g) {
      ZemResource r;
      r.type.id = kZemRtGroupIcon;
      r.name = groups[g];
      r.language = languages[g];
      r.data = group;
      all.push_back(std::move(r));
    }
  }
  if (!branding.version.empty()) {
    uint16_t language = 0x0409;
    ZemResourceKey name{1, {}};
    for (const ZemResource& r : all) {
      if (r.type.text.empty() && r.type.id == kZemRtVersion) {
        language = r.language;
        name = r.name;
        break;
      }
    }
    all.erase(std::remove_if(
                  all.begin(), all.end(),
                  [](const ZemResource& r) { return r.type.text.empty() && r.type.id == kZemRtVersion; }),
              all.end());
    ZemResource v;
    v.type.id = kZemRtVersion;
    v.name = name;
    v.language = language;
    if (!ZemVersionResource(branding.version, &v.data, error)) return false;
    all.push_back(std::move(v));
  }
  if (!branding.volumeTexts.empty()) {
    all.erase(std::remove_if(all.begin(), all.end(),
                             [](const ZemResource& r) {
                               return r.type.text.empty() && r.type.id == kZemRtRcData &&
                                      r.name.text.empty() && r.name.id == kZemVolumeTextsResource;
                             }),
              all.end());
    ZemResource t;
    t.type.id = kZemRtRcData;
    t.name.id = kZemVolumeTextsResource;
    t.data = branding.volumeTexts;
    all.push_back(std::move(t));
  }
  if (branding.admin || !branding.version.empty()) {
    ZemResource* m = nullptr;
    for (ZemResource& r : all)
      if (r.type.text.empty() && r.type.id == kZemRtManifest && !m) m = &r;
    std::string text = m ? std::string(m->data.begin(), m->data.end()) : std::string();
    if (!ZemBrandManifest(branding.version, branding.admin, &text, error)) return false;
    if (m) m->data.assign(text.begin(), text.end());
  }
  return pe.Store(image, error);
}
