// run_program.cpp - RUN resolution and start
#include "app/run_program.h"

#include <vector>

#include "platform/os.h"
#include "platform/ui.h"

using namespace zui;

namespace {

constexpr uint32_t kFolderChars = 1040;
constexpr intptr_t kShellSuccessAbove = 32;  // ShellExecute's results up to 32 are errors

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

// Relative names belong to the destination.
std::u16string UnderDestination(const std::u16string& path, const std::u16string& destination) {
  return IsAbsoluteRunPath(path) ? path : Join(destination, path);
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

bool Open(const std::u16string& document, const std::u16string& parameters,
          const std::u16string& destination) {
  return ShellExecute(nullptr, u"open", document.c_str(), parameters.empty() ? nullptr : parameters.c_str(),
                      destination.c_str(), kSwShow) > kShellSuccessAbove;
}

}  // namespace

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

std::u16string FindRunProgram(const std::u16string& token, const std::u16string& destination) {
  if (token.empty()) return std::u16string();
  const std::u16string name = HasExtension(token) ? token : token + u".exe";
  if (name.find_first_of(u"\\/") != std::u16string::npos) {
    const std::u16string path = UnderDestination(name, destination);
    return IsExistingPlainFile(path) ? path : std::u16string();
  }
  std::u16string found;
  if (TryFolder(destination, name, &found) || TryFolder(Folder(&GetSystemDirectory), name, &found) ||
      TryFolder(Folder(&GetWindowsDirectory), name, &found) || TryPathFolders(name, &found))
    return found;
  // After a failed search, found may still hold the last path tried, so a new empty string is
  // returned instead.
  return std::u16string();
}

bool StartRunCommand(const std::u16string& run, const std::u16string& destination, std::u16string* name) {
  std::u16string rest;
  const std::u16string token = RunProgramToken(run, &rest);
  // Set before anything is tried, so the caller has the name on failure too.
  if (name) *name = token;
  SetCurrentDirectory(destination.c_str());
  if (run.find(u"://") != std::u16string::npos) return Open(run, std::u16string(), destination);
  const std::u16string program = FindRunProgram(token, destination);
  if (!program.empty()) {
    // CreateProcess may write to its command line, so it gets a modifiable, zero-terminated copy.
    std::vector<char16_t> commandLine(run.begin(), run.end());
    commandLine.push_back(0);
    ProcessInformation info{};
    if (CreateProcess(program.c_str(), commandLine.data(), false, 0, nullptr, &info)) {
      // Closing the handles does not end the program; it runs on and nobody waits for it.
      CloseHandle(info.process);
      CloseHandle(info.thread);
      return true;
    }
    // Not a program after all: a document, opened with its application.
    return Open(program, rest, destination);
  }
  // The whole text goes before the token because an unquoted document name may hold blanks: "read
  // me.txt" would otherwise be split into "read" and "me.txt".
  const std::u16string whole = UnderDestination(run, destination);
  if (IsExistingPlainFile(whole)) return Open(whole, std::u16string(), destination);
  const std::u16string first = UnderDestination(token, destination);
  if (!token.empty() && IsExistingPlainFile(first)) return Open(first, rest, destination);
  return false;
}
