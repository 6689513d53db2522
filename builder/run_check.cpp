// run_check.cpp - the program RUN starts, looked for among the entries
#include "builder/run_check.h"

namespace {

// Programs every Windows has on its search path, which RUN may start
// without packing them.
const char* const kSystemPrograms[] = {
    "cmd",      "msiexec", "rundll32", "regsvr32", "powershell", "pwsh",     "explorer", "notepad",
    "wscript",  "cscript", "reg",      "regedit",  "xcopy",      "robocopy", "sc",       "net",
    "schtasks", "control", "mshta",    "wusa",     "dism",       "certutil", "icacls",   "timeout"};

// Only ASCII letters are folded. Other UTF-8 bytes pass through unchanged, so names with non-ASCII
// letters match only in the same case.
std::string Fold(const std::string& s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return r;
}

std::string LastComponent(const std::string& path) {
  const size_t cut = path.find_last_of('/');
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

// A dot anywhere in the last component counts: "tool.v2" has an extension and gets no ".exe"
// candidate, while the dot in "v1.2/tool" is ignored.
bool HasExtension(const std::string& path) { return LastComponent(path).find('.') != std::string::npos; }

// True when the '/'-separated relative path climbs above its start with "..".
bool LeavesTheDestination(const std::string& path) {
  int depth = 0;
  for (size_t start = 0; start <= path.size();) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string part = path.substr(start, end - start);
    if (part == "..") {
      if (--depth < 0) return true;
    } else if (!part.empty() && part != ".") {
      ++depth;
    }
    start = end + 1;
  }
  return false;
}

}  // namespace

std::u16string ZemRunProgram(const std::u16string& run) {
  size_t b = 0;
  while (b < run.size() && (run[b] == u' ' || run[b] == u'\t')) ++b;
  if (b < run.size() && run[b] == u'"') {
    const size_t e = run.find(u'"', b + 1);
    // With no closing quote the rest of the line is the program. For "a b" /s in quotes as shown,
    // b is 0 and e is 4, so three characters are taken.
    return run.substr(b + 1, e == std::u16string::npos ? std::u16string::npos : e - b - 1);
  }
  size_t e = b;
  while (e < run.size() && run[e] != u' ' && run[e] != u'\t') ++e;
  return run.substr(b, e - b);
}

std::string ZemCheckRun(const std::u16string& run, const std::vector<ZemBuildItem>& items) {
  const std::u16string program = ZemRunProgram(run);
  if (program.empty() || program.find(u'%') != std::u16string::npos) return std::string();
  std::string p = ZemUtf8(program);
  for (char& c : p)
    if (c == '\\') c = '/';
  if (p[0] == '/' || (p.size() >= 2 && p[1] == ':')) return std::string();  // absolute: not ours
  while (p.compare(0, 2, "./") == 0) p.erase(0, 2);
  if (LeavesTheDestination(p))
    return "RUN starts '" + ZemUtf8(program) +
           "', outside the destination folder: the self-extractor refuses a program that '..' leads out of "
           "the destination";
  const std::string folded = Fold(p);
  if (folded.find('/') == std::string::npos) {
    const std::string bare = folded.size() > 4 && folded.compare(folded.size() - 4, 4, ".exe") == 0
                                 ? folded.substr(0, folded.size() - 4)
                                 : folded;
    for (const char* s : kSystemPrograms)
      if (bare == s) return std::string();
  }
  std::vector<std::string> wanted = {folded};
  if (!HasExtension(folded)) wanted.push_back(folded + ".exe");
  std::vector<std::string> elsewhere;
  for (const ZemBuildItem& item : items) {
    if (item.folder) continue;
    const std::string name = Fold(PredictOutputName(item.name));
    for (const std::string& w : wanted) {
      if (name == w) return std::string();
      if (LastComponent(name) == LastComponent(w) && elsewhere.size() < 3)
        elsewhere.push_back(PredictOutputName(item.name));
    }
  }
  std::string text = "RUN starts '" + ZemUtf8(program) +
                     "', which no packed file gives at that place under the destination folder, where the "
                     "self-extractor starts it";
  if (!elsewhere.empty()) {
    text += " (packed: ";
    for (size_t i = 0; i < elsewhere.size(); ++i) text += (i ? ", '" : "'") + elsewhere[i] + "'";
    std::string suggestion = elsewhere[0];
    for (char& c : suggestion)
      if (c == '/') c = '\\';
    text += "; RUN=" + suggestion + " would start it)";
  }
  return text;
}

std::string ZemRunWithoutTarget(const std::u16string& output) {
  std::string name = ZemUtf8(output);
  const size_t cut = name.find_last_of("/\\");
  if (cut != std::string::npos) name.erase(0, cut + 1);
  const size_t dot = name.find_last_of('.');
  name = dot != std::string::npos && dot != 0 ? name.substr(0, dot) : name + "_";
  return "RUN is set and TARGET is empty: the self-extractor offers the new folder '" + name +
         "\\' beside itself as the destination, so that the program it starts does not share a downloads "
         "folder (and the DLLs found there) with other files; set TARGET to choose the destination";
}

std::string ZemCheckTargetRights(const std::u16string& target, bool admin) {
  if (admin) return std::string();
  std::u16string lower = target;
  for (char16_t& c : lower)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
  for (const char16_t* root :
       {u"%programfiles%", u"%programfiles(x86)%", u"%programw6432%", u"%systemroot%", u"%windir%",
        u"c:\\program files\\", u"c:\\program files (x86)\\", u"c:\\windows\\"}) {
    const std::u16string r(root);
    if (lower.compare(0, r.size(), r) == 0 || (r.back() == u'\\' && lower == r.substr(0, r.size() - 1)))
      return "TARGET " + ZemUtf8(target) +
             " can only be written with administrator rights: add --admin, or choose a folder the user "
             "owns (%LOCALAPPDATA%\\Programs\\...)";
  }
  return std::string();
}
