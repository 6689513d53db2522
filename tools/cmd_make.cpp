// cmd_make.cpp - tvsfx make: a self-extractor from files and folders
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "builder/input_tree.h"
#include "builder/settings_text.h"
#include "builder/sfx_builder.h"
#include "builder/stub_image.h"
#include "engine/zip_format.h"
#include "io/in_file_stream.h"
#include "tools/commands.h"
#include "tools/make_command.h"
#include "tools/password_file.h"
#include "tools/text_out.h"

namespace {

// The password: printable ASCII, because the self-extractor turns the
// typed password into bytes with the user's own code page.
bool CheckPassword(const std::string& pw, bool aes, std::string* error) {
  if (pw.empty()) {
    *error = "the password is empty";
    return false;
  }
  // Non-ASCII text arrives as UTF-8, whose bytes from 0x80 up lie above 0x7E: an é (C3 A9) is
  // refused at its first byte.
  for (unsigned char c : pw) {
    if (c < 0x20 || c > 0x7E) {
      *error =
          "the password must be printable ASCII: the self-extractor converts what the user types with "
          "the user's code page, so other characters may not give the same bytes";
      return false;
    }
  }
  // The limit holds for AES alone. After the loop above each character is one byte, so size()
  // counts characters.
  if (aes && pw.size() > kZemAesMaxPassword) {
    *error = "a WinZip AES password has at most " + std::to_string(kZemAesMaxPassword) + " characters";
    return false;
  }
  return true;
}

// Asks twice and accepts only two equal inputs; a failed first prompt skips the second. Both
// buffers are wiped on every path, whatever the outcome.
bool PasswordFromTerminal(std::string* pw, std::string* error) {
  char16_t a[256], b[256];
  bool ok =
      zos::ReadConsolePassword("Password: ", a, 256) && zos::ReadConsolePassword("Password again: ", b, 256);
  if (!ok) {
    *error = "no password: give --password-file FILE (there is no terminal to ask on)";
  } else if (ZemWcsCmp(a, b) != 0) {
    *error = "the two passwords differ";
    ok = false;
  } else {
    std::u16string w(a);
    ok = WideToUtf8Strict(w, pw);
    // w is one more copy of the password, so it is wiped here, apart from a and b. An empty input
    // is no problem, as &w[0] is then the terminator and the length is 0.
    ZemSecureZero(&w[0], w.size() * sizeof(char16_t));
    if (!ok) *error = "the password is not valid text";
  }
  ZemSecureZero(a, sizeof a);
  ZemSecureZero(b, sizeof b);
  return ok;
}

// Warnings to stderr, progress on a terminal.
class MakeReport : public IZemBuildProgress {
 public:
  MakeReport(bool quiet, bool progress) : quiet_(quiet), progress_(progress) {}
  virtual ~MakeReport() = default;
  void Warning(const std::string& text) override {
    if (quiet_) return;
    // The progress line has no line end, so it is erased first; otherwise the warning would be
    // appended to it.
    Clear();
    Err("tvsfx: warning: %s\n", text.c_str());
  }
  void Progress(uint64_t done, uint64_t total, const std::string& entry) override {
    if (!progress_) return;
    // A total of 0 counts as finished, which also avoids the division by zero. 512 of 2048 bytes
    // give 25.
    const int percent = total ? static_cast<int>(done * 100 / total) : 100;
    const uint32_t now = zos::GetTickCount();
    // Redraws at most every 200 ms while the percentage stands still; a new percentage or an empty
    // entry name is drawn at once. The unsigned difference survives the wrap of the tick counter:
    // from 0xFFFFFFF0 to 0x10 gives 32.
    if (!entry.empty() && percent == last_ && now - tick_ < 200) return;
    last_ = percent;
    tick_ = now;
    // The return goes to the start of the line and the escape sequence erases what is right of the
    // text, so a shorter name leaves no rest of a longer one.
    Err("\r%3d%% %s\033[K", percent, entry.c_str());
    shown_ = true;
  }
  // Does nothing unless a progress line is showing. Without progress shown_ stays false, so no
  // escape sequences get into a redirected stderr.
  void Clear() {
    if (shown_) Err("\r\033[K");
    shown_ = false;
  }

 private:
  bool quiet_;
  bool progress_;
  bool shown_ = false;
  // No percentage equals -1, so the first call is drawn whatever the tick counter says.
  int last_ = -1;
  uint32_t tick_ = 0;
};

// The stub beside tvsfx (or in the installed layout) when none was given.
bool FindStub(std::u16string* stub, std::string* error) {
  // A path given with --stub is taken as it stands. Only the default candidates are tested for
  // existence, and the first one found wins.
  if (!stub->empty()) return true;
  const std::vector<std::u16string> candidates = DefaultStubCandidates();
  for (const auto& c : candidates) {
    if (IsExistingFile(c.c_str())) {
      *stub = c;
      return true;
    }
  }
  std::string looked;
  for (const auto& c : candidates) looked += (looked.empty() ? "'" : " and '") + ToUtf8(c) + "'";
  *error = "no stub: torvanix-sfx.exe is not beside tvsfx (looked for " + looked + "); give --stub PATH";
  return false;
}

// SOURCE_DATE_EPOCH: a decimal number of seconds since 1970.
bool ReadEpoch(ZemBuildOptions* o, std::string* error) {
  char16_t epoch[64];
  const uint32_t n = zos::GetEnvironmentVariable(u"SOURCE_DATE_EPOCH", epoch, 64);
  if (n == 0 || n >= 64) return true;
  const std::u16string e(epoch, n);
  uint64_t v = 0;
  // The digit test comes first because ZemParseSize alone would accept a unit, such as 1K. At most
  // 18 digits keep the value below 10^18, which fits the signed 64-bit epoch.
  if (e.find_first_not_of(u"0123456789") != std::u16string::npos || e.size() > 18 || !ZemParseSize(e, &v)) {
    *error = "SOURCE_DATE_EPOCH must be a number of seconds since 1970, not '" + ToUtf8(e) + "'";
    return false;
  }
  o->haveEpoch = true;
  o->epoch = static_cast<int64_t>(v);
  return true;
}

// The settings file, the command line's keys and the captions into the comment.
bool MakeComment(ZemMakeCommand& c, IZemBuildReport* report, std::string* error) {
  std::string bytes;
  if (!c.settingsFile.empty()) {
    // The settings file may have at most 1 MiB.
    if (!ReadWholeFile(c.settingsFile.c_str(), 1 << 20, &bytes, error)) return false;
    c.settings.text = &bytes;
    c.settings.textName = ToUtf8(c.settingsFile);
  }
  const bool ok = BuildSettingsComment(c.settings, report, &c.build.comment, error);
  // text points to bytes, a local of this function, so it is taken back before the return, on
  // failure too, and c keeps no dangling pointer.
  c.settings.text = nullptr;
  return ok;
}

// The password, never from the command line.
bool GetPassword(const ZemMakeCommand& c, std::string* pw, std::string* error) {
  if (!c.encrypt) return true;
  // A password file takes precedence; the terminal is asked only when none was named.
  const bool got = !c.passwordFile.empty() ? PasswordFromFile(c.passwordFile.c_str(), pw, error)
                                           : PasswordFromTerminal(pw, error);
  // The same rules apply to both sources. A password that fails them is wiped before the function
  // returns false.
  if (got && CheckPassword(*pw, c.build.cipher != ZemCipher::kZipCrypto, error)) return true;
  if (!pw->empty()) ZemSecureZero(&(*pw)[0], pw->size());
  return false;
}

// Names the method for the dry run. Folders are told apart first, and every method without a case
// of its own is shown as store.
const char* MethodName(const ZemPlannedEntry& e) {
  if (e.folder) return "folder";
  switch (e.method) {
    case kZemMethodXz:
      return "xz";
    case kZemMethodLzma:
      return "lzma";
    case kZemMethodDeflate:
      return "deflate";
    default:
      return "store";
  }
}

// What a dry run found: one line per entry, then the totals.
void PrintPlanned(const ZemMakeCommand& c, const ZemBuildSummary& summary) {
  Out("%12s  %-6s  %s\n", "size", "method", "name (as the user gets it)");
  for (const ZemPlannedEntry& e : summary.planned) {
    // A folder has no size of its own, so its column holds a dash.
    if (e.folder)
      Out("%12s  %-6s  %s\n", "-", MethodName(e), e.name.c_str());
    else
      Out("%12llu  %-6s  %s\n", static_cast<unsigned long long>(e.size), MethodName(e), e.name.c_str());
  }
  Out("dry run: %llu files, %llu folders, %llu bytes; nothing written to %s%s\n",
      static_cast<unsigned long long>(summary.files), static_cast<unsigned long long>(summary.folders),
      static_cast<unsigned long long>(summary.inputBytes), ToUtf8(c.build.output).c_str(),
      c.build.method != kZemMethodStore ? " (an entry that does not get smaller is stored)" : "");
}

void PrintSummary(const ZemMakeCommand& c, const ZemBuildSummary& summary, MakeReport* report) {
  // These go through Warning, which drops them itself under --quiet, so they can stand before the
  // test of c.quiet.
  for (const auto& r : summary.removedVolumes)
    report->Warning("removed '" + ToUtf8(r) +
                    "', a volume of an earlier build that the new one does not have");
  if (c.quiet) return;
  Out("%s: %llu files, %llu folders, %llu bytes in, %llu bytes out", ToUtf8(c.build.output).c_str(),
      static_cast<unsigned long long>(summary.files), static_cast<unsigned long long>(summary.folders),
      static_cast<unsigned long long>(summary.inputBytes),
      static_cast<unsigned long long>(summary.outputBytes));
  if (summary.volumes > 1) Out(" in %u volumes", summary.volumes);
  Out("\n");
}

// Runs with the arguments ParseToolArgs took; --help and --version are
// answered before a command runs.
int Make(const ToolCommand& command, const ToolArgs& args) {
  ZemMakeCommand c;
  std::string message;
  if (!ZemMakeCommandFromArgs(args, &c, &message)) return ToolUsageError(command, message);
  // Progress needs a terminal on stderr (descriptor 2); warnings are written to a redirected
  // stderr as well.
  MakeReport report(c.quiet, !c.quiet && zos::IsTerminal(2));
  ZemBuildOptions& o = c.build;
  std::string error;
  ZemBuildSummary summary;
  // The first step that fails sets error and skips the rest. The password comes last, so nobody
  // has to type one only to learn that the stub is missing or the settings are wrong.
  bool ok = FindStub(&o.stub, &error) && ReadEpoch(&o, &error) && MakeComment(c, &report, &error) &&
            GetPassword(c, &o.password, &error);
  // Interrupted, the build deletes its temporary output and ends with 130
  // (SIGINT, Ctrl-C) or 143 (SIGTERM, the console closed); the spools are
  // deleted with the process anyway. Before the build starts its threads.
  if (ok && !o.dryRun) zos::CatchInterruptions();
  if (ok) ok = BuildSelfExtractor(o, &report, &summary, &error);
  if (ok && o.dryRun) {
    // Erases the progress line before the list goes to stdout, which may be the same terminal.
    report.Clear();
    PrintPlanned(c, summary);
    return 0;
  }
  if (!o.password.empty()) ZemSecureZero(&o.password[0], o.password.size());
  report.Clear();
  if (!ok) {
    Err("tvsfx: %s\n", error.c_str());
    return 1;
  }
  PrintSummary(c, summary, &report);
  return 0;
}

}  // namespace

const ToolCommand kMakeCommand = {
    "make",
    "INPUT...",
    kZemMakeSummary,
    kZemMakeOptions,
    kZemMakeOptionCount,
    0,  // make names what is missing itself: the output first, then the inputs
    kToolAnyOperands,
    kZemMakeNotes,
    Make,
};
