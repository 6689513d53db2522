// link_entries.cpp - symbolic-link entries after extract has written them
#include "tools/link_entries.h"

#include "engine/extract_target.h"
#include "io/out_path.h"
#include "platform/os.h"
#include "tools/messages.h"
#include "tools/text_out.h"

namespace {

// The longest link text read back; a longer one is no link target.
constexpr int64_t kMaxTarget = 4096;

std::u16string Folded(const std::u16string& s) {
  std::u16string f = s;
  for (char16_t& c : f) {
    if (c == u'\\') c = u'/';
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  }
  while (!f.empty() && f.back() == u'/') f.pop_back();
  return f;
}

std::u16string Join(const std::vector<std::u16string>& parts) {
  std::u16string s;
  for (const std::u16string& p : parts) s += (s.empty() ? u"" : u"/") + p;
  return s;
}

// The destination with its separator, for the names a link text reaches
// (the system resolves them as they stand).
std::u16string BaseOf(const char16_t* folder) {
  ZemWideString b;
  b.Assign(folder);
  if (!b.Empty()) b.AppendSeparator();
  return b.c_str();
}

// The text of the plain file written for a link entry, when it is one: a
// regular file, no link, of the entry's size.
bool ReadTarget(const char16_t* path, const ZemEntry* e, std::string* text) {
  if (zos::IsLinkName(path)) return false;
  zos::FileHandle h = zos::CreateFile(path, zos::kGenericRead, zos::kShareRead, zos::kOpenExisting, 0);
  if (h == zos::kInvalidFile) return false;
  int64_t size = 0;
  bool ok = zos::GetFileSize(h, &size) && size > 0 && size <= kMaxTarget &&
            static_cast<uint64_t>(size) == e->uncompressedSize;
  if (ok) {
    text->resize(static_cast<size_t>(size));
    uint32_t got = 0;
    ok = zos::ReadFile(h, &(*text)[0], static_cast<uint32_t>(size), &got) && got == size;
  }
  zos::CloseFile(h);
  return ok && text->find('\0') == std::string::npos;
}

std::u16string FromUtf8(const std::string& s) {
  const int n = zos::MultiByteToWideChar(zos::kCpUtf8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::u16string out(static_cast<size_t>(n > 0 ? n : 0), u'\0');
  if (n > 0) zos::MultiByteToWideChar(zos::kCpUtf8, 0, s.data(), static_cast<int>(s.size()), &out[0], n);
  return out;
}

}  // namespace

bool LinkStaysInside(const std::u16string& linkName, const std::u16string& target,
                     const std::vector<std::u16string>& links, const char16_t* base) {
  if (target.empty() || target[0] == u'/' || target.find_first_of(u"\\:") != std::u16string::npos)
    return false;
  std::vector<std::u16string> at;  // the folder reached so far, below the destination
  std::u16string name = Folded(linkName);
  for (size_t from = 0, slash; (slash = name.find(u'/', from)) != std::u16string::npos; from = slash + 1)
    at.push_back(linkName.substr(from, slash - from));
  const std::u16string b = base ? BaseOf(base) : std::u16string();
  size_t from = 0;
  while (from <= target.size()) {
    size_t slash = target.find(u'/', from);
    if (slash == std::u16string::npos) slash = target.size();
    const std::u16string part = target.substr(from, slash - from);
    const bool last = slash == target.size();
    from = slash + 1;
    if (part.empty() || part == u".") continue;
    if (part == u"..") {
      if (at.empty()) return false;
      at.pop_back();
      continue;
    }
    at.push_back(part);
    if (last) break;
    // A folder on the way that is a link would take the rest elsewhere.
    const std::u16string here = Join(at);
    for (const std::u16string& l : links)
      if (Folded(l) == Folded(here)) return false;
    if (base && zos::IsLinkName((b + here).c_str())) return false;
  }
  return true;
}

void FinishLinkEntries(CZemUnZip* zip, const std::vector<uint32_t>& picked, const char16_t* folder,
                       bool makeLinks) {
  const ZemEntryTable* table = zip->GetEntryTable();
  std::vector<uint32_t> linkEntries;
  std::vector<std::u16string> names;
  for (uint32_t index : picked) {
    const ZemEntry* e = table->GetEntry(index);
    if (!e || !ZemIsUnixLink(e) || (e->attributes & ZEM_ATTR_FOLDER)) continue;
    linkEntries.push_back(index);
    std::u16string n = e->name ? e->name : u"";
    for (char16_t& c : n)
      if (c == u'\\') c = u'/';
    names.push_back(n);
  }
  if (linkEntries.empty()) return;
  // Nothing below the destination is followed while the links are made.
  const ZemWideString guard = ZemCreatedBase(folder);
  const zos::NoLinksBelow noLinks(guard.OrNull());
  for (size_t k = 0; k < linkEntries.size(); ++k) {
    const ZemEntry* e = table->GetEntry(linkEntries[k]);
    // The path the extractor made the entry's file under.
    const ZemWideString path = ZemCreatedPath(folder, e->name, false);
    std::string text;
    if (!path.OwnsMemory() || !ReadTarget(path.c_str(), e, &text))
      continue;  // failed or kept: its own line says so
    const std::string shown = ToUtf8(names[k]);
    const std::u16string target = FromUtf8(text);
    if (!makeLinks) {
      Err("tvsfx: %s: stored as a file: a link to %s\n", shown.c_str(), text.c_str());
      continue;
    }
    if (!LinkStaysInside(names[k], target, names, folder)) {
      Err("tvsfx: %s: stored as a file: a link to %s, which does not stay inside the destination\n",
          shown.c_str(), text.c_str());
      continue;
    }
    if (!zos::DeleteFile(path.c_str()) || !zos::CreateSymbolicLink(path.c_str(), target.c_str())) {
      const uint32_t error = zos::GetLastError();
      Err("tvsfx: %s: stored as a file: a link to %s; the link cannot be made: %s (%s)\n", shown.c_str(),
          text.c_str(), SystemErrorWords(error).c_str(), SystemErrorCodeName(error).c_str());
      // The plain file again, as without --symlinks.
      if (!zos::IsLinkName(path.c_str())) {
        zos::FileHandle h =
            zos::CreateFile(path.c_str(), zos::kGenericWrite, zos::kShareNone, zos::kCreateAlways, 0);
        if (h != zos::kInvalidFile) {
          uint32_t wrote = 0;
          zos::WriteFile(h, text.data(), static_cast<uint32_t>(text.size()), &wrote);
          ApplyEntryTimes(e, h);
          zos::CloseFile(h);
        }
      }
    }
  }
}
