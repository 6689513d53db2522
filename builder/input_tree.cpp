// input_tree.cpp - walking the inputs, naming and ordering the entries, checking the names
#include "builder/input_tree.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>

#include "engine/records.h"
#include "engine/zip_names.h"
#include "io/out_path.h"

namespace {

// Why a named pipe, a socket or a device among the inputs is left out.
constexpr const char* kNotAFile = "a named pipe, socket or device is not a file: left out, never opened";

bool IsSeparator(char16_t c) { return c == u'/' || c == u'\\'; }

// The separator to join names to a path with: the one the path itself uses.
char16_t SeparatorOf(const std::u16string& path) {
  return path.find(u'\\') != std::u16string::npos && path.find(u'/') == std::u16string::npos ? u'\\' : u'/';
}

std::u16string Join(const std::u16string& folder, const std::u16string& name) {
  if (folder.empty()) return name;
  if (IsSeparator(folder.back())) return folder + name;
  return folder + SeparatorOf(folder) + name;
}

std::string Quote(const std::string& s) { return "'" + s + "'"; }

// A name component as found on disk, checked for what cannot be stored.
bool CheckComponent(const std::u16string& component, const std::u16string& path, std::string* utf8,
                    std::string* error) {
  if (!WideToUtf8Strict(component, utf8)) {
    *error = ZemQuoted(path) + ": the name is not valid Unicode and cannot be stored";
    return false;
  }
  for (char16_t c : component) {
    if (c == 0xFFFD) {
      *error = ZemQuoted(path) + ": the name is not valid UTF-8 (or holds U+FFFD) and cannot be stored";
      return false;
    }
    if (c == u'\\') {
      *error = ZemQuoted(path) +
               ": the name holds a backslash, which the self-extractor takes for a folder separator";
      return false;
    }
    if (c < 0x20 && c != u'\t') {
      char hex[8];
      std::snprintf(hex, sizeof hex, "%04X", static_cast<unsigned>(c));
      *error = ZemQuoted(path) + ": the name holds the control character U+" + hex +
               ", which Windows refuses in file names";
      return false;
    }
  }
  return true;
}

// The longest link text stored; the system's own limit for a path.
constexpr uint32_t kMostLinkText = 4096;

struct Walker {
  std::vector<ZemBuildItem>* items;
  IZemBuildReport* report;
  std::string* error;
  bool storeLinks;

  // The link at source as an entry of its own holding its text.
  bool AddLink(const std::u16string& source, const std::string& name, const zos::FileInfo& listed) {
    char text[kMostLinkText];
    uint32_t length = 0;
    if (!zos::ReadSymbolicLink(source.c_str(), text, sizeof text, &length)) {
      *error = ZemQuoted(source) +
               ": cannot read the link to store it (--symlinks): " + ZemSystemErrorText(zos::GetLastError());
      return false;
    }
    zos::FileInfo info = listed;
    info.attributes = zos::kAttrReparsePoint;
    info.size = length;
    Add(source, name, false, info);
    items->back().linkEntry = true;
    items->back().linkText.assign(text, length);
    return true;
  }

  bool Add(const std::u16string& source, const std::string& name, bool folder, const zos::FileInfo& info) {
    ZemBuildItem item;
    item.source = source;
    item.name = folder ? name + "/" : name;
    item.folder = folder;
    item.info = info;
    items->push_back(std::move(item));
    return true;
  }

  // Everything below folder, named prefix + the path below it.
  bool WalkFolder(const std::u16string& root, const std::string& rootPrefix) {
    std::vector<std::pair<std::u16string, std::string>> pending = {{root, rootPrefix}};
    while (!pending.empty()) {
      auto [folder, prefix] = pending.back();
      pending.pop_back();
      zos::FindData d;
      const std::u16string pattern = Join(folder, u"*");
      std::unique_ptr<zos::FindHandle, void (*)(zos::FindHandle*)> find(
          zos::FindFirstFile(pattern.c_str(), &d), zos::FindClose);
      if (!find) {
        *error = ZemQuoted(folder) + ": cannot list the folder: " + ZemSystemErrorText(zos::GetLastError());
        return false;
      }
      for (bool more = true; more; more = zos::FindNextFile(find.get(), &d)) {
        const std::u16string n(d.name);
        if (n == u"." || n == u"..") continue;
        const std::u16string path = Join(folder, n);
        std::string component;
        if (!CheckComponent(n, path, &component, error)) return false;
        const bool isFolder = (d.info.attributes & zos::kAttrDirectory) != 0;
        if (storeLinks && (d.info.attributes & zos::kAttrReparsePoint)) {
          if (!AddLink(path, prefix + component, d.info)) return false;
          continue;
        }
        if (isFolder && (d.info.attributes & zos::kAttrReparsePoint)) {
          report->Warning(ZemQuoted(path) + ": a link to a folder is not followed and not stored");
          continue;
        }
        if (d.info.attributes & zos::kAttrDevice) {
          report->Warning(ZemQuoted(path) + ": " + kNotAFile);
          continue;
        }
        Add(path, prefix + component, isFolder, d.info);
        if (!isFolder && (d.info.attributes & zos::kAttrReparsePoint)) items->back().link = true;
        if (isFolder) pending.emplace_back(path, prefix + component + "/");
      }
      if (zos::GetLastError() != zos::kErrNoMoreFiles) {
        *error = ZemQuoted(folder) + ": cannot list the folder: " + ZemSystemErrorText(zos::GetLastError());
        return false;
      }
    }
    return true;
  }

  bool AddInput(const std::u16string& input) {
    if (input.empty()) {
      *error = "an empty input name";
      return false;
    }
    // The last component decides how the input is named.
    size_t end = input.size();
    while (end > 1 && IsSeparator(input[end - 1])) --end;
    size_t start = end;
    while (start > 0 && !IsSeparator(input[start - 1])) --start;
    std::u16string last = input.substr(start, end - start);
    // "C:" and "C:\" name a drive, like a root.
    const bool drive = start == 0 && last.size() == 2 && last[1] == u':';
    const bool contents = last.empty() || last == u"." || last == u".." || drive;
    std::u16string path = drive ? input : input.substr(0, std::max<size_t>(end, 1));
    if (last == u".") {
      // "DIR/." is DIR itself; "." alone the current folder.
      size_t cut = start;
      while (cut > 1 && IsSeparator(input[cut - 1])) --cut;
      path = cut == 0 ? std::u16string(u".") : input.substr(0, cut);
    }
    zos::FileInfo info;
    if (!zos::GetFileInfo(path.c_str(), &info)) {
      *error = ZemQuoted(input) + ": " + ZemSystemErrorText(zos::GetLastError());
      return false;
    }
    const bool isFolder = (info.attributes & zos::kAttrDirectory) != 0;
    if (contents) {
      if (!isFolder) {
        *error = ZemQuoted(input) + ": not a folder";
        return false;
      }
      return WalkFolder(path, std::string());
    }
    // "app/" names the folder a link app points to, "app" the link.
    const bool link = storeLinks && end == input.size() && zos::IsLinkName(path.c_str());
    if ((info.attributes & zos::kAttrDevice) && !link) {
      report->Warning(ZemQuoted(input) + ": " + kNotAFile);
      return true;
    }
    std::string name;
    if (!CheckComponent(last, path, &name, error)) return false;
    if (link) return AddLink(path, name, info);
    Add(path, name, isFolder, info);
    return !isFolder || WalkFolder(path, name + "/");
  }
};

bool IdLess(const zos::FileId& a, const zos::FileId& b) {
  return a.volume != b.volume ? a.volume < b.volume : a.index < b.index;
}

// Leaves out every link whose file is not one the walk listed itself.
void LeaveOutLinksOutside(std::vector<ZemBuildItem>* items, IZemBuildReport* report) {
  bool links = false;
  for (const auto& item : *items) links = links || item.link;
  if (!links) return;
  std::vector<zos::FileId> inside;
  for (const auto& item : *items) {
    zos::FileId id;
    if (!item.folder && !item.link && !item.linkEntry && zos::GetFileId(item.source.c_str(), &id))
      inside.push_back(id);
  }
  std::sort(inside.begin(), inside.end(), IdLess);
  std::vector<ZemBuildItem> kept;
  kept.reserve(items->size());
  for (auto& item : *items) {
    zos::FileId id;
    if (item.link && !(zos::GetFileId(item.source.c_str(), &id) &&
                       std::binary_search(inside.begin(), inside.end(), id, IdLess))) {
      report->Warning(ZemQuoted(item.source) +
                      ": a link to a file outside the inputs (or to nothing) is not followed and not stored");
      continue;
    }
    kept.push_back(std::move(item));
  }
  items->swap(kept);
}

std::string Lower(const std::string& s) {
  std::string r = s;
  for (char& c : r)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return r;
}

}  // namespace

bool EntryNameLess(const std::string& a, const std::string& b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    // '/' ranks below every other byte: a component ends before any longer one.
    const unsigned x = a[i] == '/' ? 0 : static_cast<unsigned char>(a[i]) + 1u;
    const unsigned y = b[i] == '/' ? 0 : static_cast<unsigned char>(b[i]) + 1u;
    if (x != y) return x < y;
  }
  return a.size() < b.size();
}

std::string PredictOutputName(const std::string& entryName) {
  ZemEntry entry;
  if (!DecodeEntryName(zos::kCpUtf8, entryName.c_str(), &entry) || !entry.name) return entryName;
  // The rules see the whole path; a destination of its own keeps a ':' at
  // index 3 or later from looking like a drive letter's.
  const std::u16string kDestination = u"C:\\d\\";
  const ZemWideString safe = ZemCreatedPath(kDestination.c_str(), entry.name, false);
  if (!safe.OwnsMemory()) return entryName;
  std::u16string rel = std::u16string(safe.c_str()).substr(kDestination.size());
  // Windows drops dots at the end of a component when it creates the file
  // (a component of only dots was already made underscores), and an empty
  // component (two separators in a row) names no folder.
  std::u16string out;
  size_t start = 0;
  for (size_t i = 0; i <= rel.size(); ++i) {
    if (i == rel.size() || rel[i] == u'\\') {
      std::u16string c = rel.substr(start, i - start);
      while (!c.empty() && c.back() == u'.') c.pop_back();
      if (!c.empty()) {
        if (!out.empty()) out += u'/';
        out += c;
      }
      start = i + 1;
    }
  }
  std::string result;
  WideToUtf8Strict(out, &result);
  return result;
}

CZemSourceFile::~CZemSourceFile() {
  if (handle_ != zos::kInvalidFile) zos::CloseFile(handle_);
}

bool CZemSourceFile::Open(const std::u16string& path, std::string* error) {
  path_ = path;
  handle_ =
      zos::CreateFile(path.c_str(), zos::kGenericRead, zos::kShareRead | zos::kShareWrite | zos::kShareDelete,
                      zos::kOpenExisting, zos::kFlagSequentialScan);
  return handle_ != zos::kInvalidFile || Failed(error);
}

bool CZemSourceFile::Read(void* buffer, uint32_t n, uint32_t* got, std::string* error) {
  return zos::ReadFile(handle_, buffer, n, got) || Failed(error);
}

bool CZemSourceFile::Rewind(std::string* error) {
  return zos::SetFilePointer(handle_, 0, zos::kSeekBegin, nullptr) || Failed(error);
}

bool CZemSourceFile::Failed(std::string* error) const {
  *error = ZemQuoted(path_) + ": cannot read: " + ZemSystemErrorText(zos::GetLastError());
  return false;
}

bool CZemSourceFile::Changed(std::string* error) const {
  *error = ZemQuoted(path_) + " changed while it was read";
  return false;
}

bool CollectInputs(const std::vector<std::u16string>& inputs, std::vector<ZemBuildItem>* items,
                   IZemBuildReport* report, std::string* error, bool storeLinks) {
  items->clear();
  Walker w{items, report, error, storeLinks};
  for (const auto& input : inputs)
    if (!w.AddInput(input)) return false;
  LeaveOutLinksOutside(items, report);
  std::stable_sort(items->begin(), items->end(), [](const ZemBuildItem& a, const ZemBuildItem& b) {
    return EntryNameLess(a.name, b.name);
  });

  // The same name twice: folders merge, files cannot.
  std::vector<ZemBuildItem> unique;
  unique.reserve(items->size());
  for (auto& item : *items) {
    if (!unique.empty() && unique.back().name == item.name) {
      if (item.folder) continue;
      *error = Quote(item.name) + " is given twice: " + ZemQuoted(unique.back().source) + " and " +
               ZemQuoted(item.source);
      return false;
    }
    // A file and a folder of one name: "a" sorts right before "a/".
    if (!unique.empty() && item.folder && !unique.back().folder && item.name == unique.back().name + "/") {
      *error = Quote(unique.back().name) +
               " is given as a file and as a folder: " + ZemQuoted(unique.back().source) + " and " +
               ZemQuoted(item.source);
      return false;
    }
    unique.push_back(std::move(item));
  }
  items->swap(unique);

  // What the user will get on Windows. Two folders of one name merge there,
  // as they do here; a file meeting a file or a folder of its name does not.
  struct Seen {
    std::string name;
    bool folder;
  };
  std::map<std::string, Seen> byTarget;  // predicted name, ASCII letters folded
  for (const auto& item : *items) {
    std::string name = item.name;
    if (item.folder) name.pop_back();
    const std::string predicted = PredictOutputName(name);
    if (predicted != name)
      report->Warning(Quote(name) + " is extracted as " + Quote(predicted) +
                      ": Windows cannot use the name as it stands");
    const std::string key = Lower(predicted);
    auto it = byTarget.find(key);
    if (it == byTarget.end()) {
      byTarget.emplace(key, Seen{name, item.folder});
    } else if (!(it->second.folder && item.folder)) {
      report->Warning(Quote(it->second.name) + " and " + Quote(name) +
                      " are one name on Windows: the second replaces the first when extracted");
    }
  }
  return true;
}
