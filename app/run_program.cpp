// run_program.cpp - RUN resolution and start
#include "app/run_program.h"

#include "io/out_path.h"
#include "platform/os.h"
#include "platform/ui.h"

using namespace zui;

namespace {

constexpr uint32_t kFolderChars = 1040;
constexpr intptr_t kShellSuccessAbove = 32;  // ShellExecute's results up to 32 are errors
constexpr uint32_t kNoAssociation = 1155;    // no application is associated with the file

bool IsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

// A missing path and a folder both give false, so a folder that bears the program's name does not
// end the search.
bool IsExistingPlainFile(const std::u16string& path) {
  const uint32_t a = zos::GetFileAttributes(path.c_str());
  return a != zos::kInvalidAttributes && !(a & zos::kAttrDirectory);
}

std::u16string Join(const std::u16string& folder, const std::u16string& name) {
  if (folder.empty()) return name;
  return IsSeparator(folder.back()) ? folder + name : folder + u'\\' + name;
}

// Looks backwards and stops at the last separator, so a dot in a folder name does not count:
// "v1.2\setup" has no extension, while "setup." has one.
bool HasExtension(const std::u16string& path) {
  for (size_t i = path.size(); i-- > 0;) {
    if (path[i] == u'.') return true;
    if (IsSeparator(path[i])) return false;
  }
  return false;
}

char16_t FoldCase(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 0x20) : c; }

// Letter case ignored for ASCII letters; other characters must match as they
// are (a name that differs only in the case of another letter is not taken
// for the written file: RUN then fails rather than start something else).
bool SameName(const char16_t* a, const std::u16string& b) {
  size_t i = 0;
  for (; a[i] != 0 && i < b.size(); ++i)
    if (FoldCase(a[i]) != FoldCase(b[i])) return false;
  return a[i] == 0 && i == b.size();
}

std::u16string Folder(uint32_t (*get)(char16_t*, uint32_t)) {
  char16_t buffer[kFolderChars];
  const uint32_t n = get(buffer, kFolderChars);
  // On success n is the length without the terminator; when the buffer is too small it is the size
  // needed. Both that case and a failure become an empty string, which TryFolder skips.
  return n == 0 || n >= kFolderChars ? std::u16string() : std::u16string(buffer, n);
}

// `name` in `folder`, when the folder is given and the file is there.
bool TryFolder(const std::u16string& folder, const std::u16string& name, std::u16string* found) {
  // Join would return the bare name for an empty folder, and the file would then be looked up in
  // the current folder.
  if (folder.empty()) return false;
  *found = Join(folder, name);
  return IsExistingPlainFile(*found);
}

// `name` in the absolute folders of PATH, in order, quotes taken off.
bool TryPathFolders(const std::u16string& name, std::u16string* found) {
  // Asked without a buffer, the call returns the size including the terminator. The second call
  // returns the length without it, so n >= need means that the variable grew in between.
  const uint32_t need = zos::GetEnvironmentVariable(u"PATH", nullptr, 0);
  if (need == 0) return false;
  std::u16string value(need, u'\0');
  const uint32_t n = zos::GetEnvironmentVariable(u"PATH", &value[0], need);
  if (n == 0 || n >= need) return false;
  value.resize(n);
  // With "C:\a;D:\b" the pieces end at 4 and 9; start then becomes 10, past the size of 9, and the
  // loop ends.
  for (size_t start = 0; start <= value.size();) {
    size_t end = value.find(u';', start);
    if (end == std::u16string::npos) end = value.size();
    std::u16string f = value.substr(start, end - start);
    if (f.size() >= 2 && f.front() == u'"' && f.back() == u'"') f = f.substr(1, f.size() - 2);
    // A relative entry such as "." would depend on the current folder, so it is passed over.
    if (IsAbsoluteRunPath(f) && TryFolder(f, name, found)) return true;
    start = end + 1;
  }
  return false;
}

// A file RUN names: an absolute path as it stands, a relative one under the
// destination when the extraction wrote it.
RunLookup Resolve(const std::u16string& path, const std::u16string& destination,
                  const RunWrittenFiles& written, std::u16string* found) {
  if (IsAbsoluteRunPath(path)) {
    *found = path;
    return IsExistingPlainFile(path) ? kRunFound : kRunNotFound;
  }
  std::u16string normal;
  if (!NormalRelativePath(path, &normal)) return kRunOutside;
  if (normal.empty() || !written.Wrote(normal)) return kRunNotFound;
  *found = Join(destination, normal);
  return IsExistingPlainFile(*found) ? kRunFound : kRunNotFound;
}

bool Failed(uint32_t code, uint32_t* error) {
  if (error) *error = code;
  return false;
}

// The system's error number for a result of ShellExecute up to 32: most are
// the system's own numbers already.
uint32_t ShellError(intptr_t result) {
  switch (result) {
    case 0:
      return zos::kErrNotEnoughMemory;
    case 26:  // a sharing violation
      return 32;
    case 27:  // the association is incomplete
    case 31:  // no application is associated
      return kNoAssociation;
    case 28:  // the DDE exchange timed out, failed or was busy
    case 29:
    case 30:
      return 1156;
    case 32:  // a library was not found
      return 1157;
    default:
      return static_cast<uint32_t>(result);
  }
}

bool Open(const std::u16string& document, const std::u16string& parameters, const std::u16string& destination,
          uint32_t* error) {
  const intptr_t result =
      ShellExecute(nullptr, u"open", document.c_str(), parameters.empty() ? nullptr : parameters.c_str(),
                   destination.c_str(), kSwShow);
  return result > kShellSuccessAbove || Failed(ShellError(result), error);
}

}  // namespace

bool ExtractedEntries::Wrote(const std::u16string& relative) const {
  for (size_t i = 0; i < entries_.Count(); ++i) {
    const ZemEntry* e = entries_.GetEntry(static_cast<int64_t>(i));
    // The output rules change characters, never the length.
    if (!e || !e->name || (e->attributes & ZEM_ATTR_FOLDER) || ZemWcsLen(e->name) != relative.size())
      continue;
    // The rules apply to the whole path: a name behind "X:\" meets them as
    // it does behind the destination (a ':' in it is replaced, for one).
    const ZemWideString created = ZemCreatedPath(u"X:\\", e->name, false);
    if (!created.OwnsMemory() || !SameName(created.c_str() + 3, relative)) continue;
    bool kept = false;
    for (const ZemEntry* k : kept_) kept = kept || k == e;
    // A later entry of the same name was written after a kept one.
    if (!kept) return true;
  }
  return false;
}

// For "a b.exe" /x with its quotes, close is 8, the token is a b.exe and *rest is /x. Without a
// closing quote the token takes all the remaining text and *rest is empty.
std::u16string RunProgramToken(const std::u16string& run, std::u16string* rest) {
  std::u16string token;
  size_t next;
  if (!run.empty() && run[0] == u'"') {
    const size_t close = run.find(u'"', 1);
    token = run.substr(1, close == std::u16string::npos ? std::u16string::npos : close - 1);
    next = close == std::u16string::npos ? run.size() : close + 1;
  } else {
    next = run.find_first_of(u" \t");
    if (next == std::u16string::npos) next = run.size();
    token = run.substr(0, next);
  }
  if (rest) {
    while (next < run.size() && (run[next] == u' ' || run[next] == u'\t')) ++next;
    *rest = run.substr(next);
  }
  return token;
}

bool IsAbsoluteRunPath(const std::u16string& path) {
  if (path.empty()) return false;
  if (IsSeparator(path[0])) return true;
  // Setting bit 0x20 turns an ASCII capital into its small letter, so one range test covers both
  // cases. "C:x" still fails for want of a separator at index 2, and callers join it to the
  // destination.
  const char16_t letter = static_cast<char16_t>(path[0] | 0x20);
  return path.size() >= 3 && letter >= u'a' && letter <= u'z' && path[1] == u':' && IsSeparator(path[2]);
}

bool IsRunLink(const std::u16string& token) {
  const size_t colon = token.find(u"://");
  if (colon == std::u16string::npos || colon == 0) return false;
  for (size_t i = 0; i < colon; ++i) {
    const char16_t c = token[i], letter = static_cast<char16_t>(c | 0x20);
    const bool isLetter = letter >= u'a' && letter <= u'z';
    if (i == 0 ? !isLetter : !(isLetter || (c >= u'0' && c <= u'9') || c == u'+' || c == u'-' || c == u'.'))
      return false;
  }
  return true;
}

bool NormalRelativePath(const std::u16string& path, std::u16string* normal) {
  std::u16string out;
  for (size_t start = 0; start <= path.size();) {
    size_t end = start;
    while (end < path.size() && !IsSeparator(path[end])) ++end;
    const std::u16string part = path.substr(start, end - start);
    if (part == u"..") {
      if (out.empty()) return false;
      const size_t cut = out.find_last_of(u'\\');
      out.resize(cut == std::u16string::npos ? 0 : cut);
    } else if (!part.empty() && part != u".") {
      if (!out.empty()) out += u'\\';
      out += part;
    }
    start = end + 1;
  }
  *normal = out;
  return true;
}

RunLookup FindRunProgram(const std::u16string& token, const std::u16string& destination,
                         const RunWrittenFiles& written, std::u16string* found) {
  if (token.empty()) return kRunNotFound;
  const std::u16string name = HasExtension(token) ? token : token + u".exe";
  if (name.find_first_of(u"\\/") != std::u16string::npos) return Resolve(name, destination, written, found);
  if ((written.Wrote(name) && TryFolder(destination, name, found)) ||
      TryFolder(Folder(&GetSystemDirectory), name, found) ||
      TryFolder(Folder(&GetWindowsDirectory), name, found) || TryPathFolders(name, found))
    return kRunFound;
  return kRunNotFound;
}

bool StartRunCommand(const std::u16string& run, const std::u16string& destination,
                     const RunWrittenFiles& written, std::u16string* name, KernelHandle* process,
                     uint32_t* error) {
  if (process) *process = nullptr;
  std::u16string rest;
  const std::u16string token = RunProgramToken(run, &rest);
  if (name) *name = token;
  SetCurrentDirectory(destination.c_str());
  if (IsRunLink(token)) return Open(run, std::u16string(), destination, error);
  std::u16string program;
  const RunLookup lookup = FindRunProgram(token, destination, written, &program);
  // Refused: the program lies outside what this extraction may start.
  if (lookup == kRunOutside) return Failed(zos::kErrAccessDenied, error);
  if (lookup == kRunFound) {
    std::u16string commandLine = run;
    ProcessInformation info{};
    if (CreateProcess(program.c_str(), &commandLine[0], false, 0, nullptr, &info)) {
      if (process)
        *process = info.process;
      else
        CloseHandle(info.process);
      CloseHandle(info.thread);
      return true;
    }
    // Not a program after all: a document, opened with its application.
    // When the shell cannot open it either, a document no application
    // opens says so; for anything else the reason the program did not
    // start is the truer one (an .exe that is no program, access denied).
    const uint32_t created = zos::GetLastError();
    uint32_t shell = 0;
    return Open(program, rest, destination, &shell) ||
           Failed(shell == kNoAssociation ? shell : created, error);
  }
  std::u16string document;
  if (Resolve(run, destination, written, &document) == kRunFound)
    return Open(document, std::u16string(), destination, error);
  if (!token.empty() && Resolve(token, destination, written, &document) == kRunFound)
    return Open(document, rest, destination, error);
  return Failed(zos::kErrFileNotFound, error);
}
