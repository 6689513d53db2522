// cmd_extract.cpp - tvsfx extract: every entry under a folder
#include <cstring>
#include <string>

#include "engine/result_codes.h"
#include "tools/commands.h"
#include "tools/open_archive.h"
#include "tools/password_file.h"
#include "tools/text_out.h"

namespace {

// Reports failures on stderr, answers the overwrite and password questions,
// and shows progress when stderr is a terminal.
class ToolSink : public IZemEvent {
 public:
  ToolSink(bool keepExisting, bool askPassword, bool showProgress)
      : keepExisting_(keepExisting), askPassword_(askPassword), progress_(showProgress) {}
  virtual ~ToolSink() = default;

  int failures = 0;

  void OnOpening(ZemEntry*, float, const void*, uintptr_t, int32_t*) override {}
  void OnStartFile(ZemEntry* entry, int32_t*, int32_t*, uint32_t, const char16_t*, ISetStr*) override {
    current_ = entry ? DisplayName(entry->name) : std::string();
  }
  void OnProgressFile(const ZemProgress* p, int32_t*, int32_t*) override {
    if (!progress_) return;
    const int percent = ZemWholePercent(p->totalPercent);
    if (percent == lastPercent_) return;
    lastPercent_ = percent;
    Err("\r%3d%% %s\033[K", percent, current_.c_str());
  }
  void OnCompleteFile(const ZemProgress*, uint32_t) override {}
  void OnError(uint32_t code, ZemEntry* entry, uint32_t, int32_t*) override {
    ++failures;
    char why[48];
    if (progress_) Err("\r\033[K");
    Err("tvsfx: %s: %s\n", entry ? DisplayName(entry->name).c_str() : "(archive)",
        ZemDescribeCode(code, why, sizeof(why)));
  }
  void OnMultiVolumeChange(const char16_t*) override {}
  void OnAskOverwrite(ZemEntry*, const char16_t*, int32_t* answer, ISetStr*) override {
    *answer = keepExisting_ ? 1 : 0;  // keep, or overwrite
  }
  void OnAskPassword(ZemEntry* entry, int32_t retry, int32_t* answer, ISetStr* setPassword) override {
    if (!askPassword_) return;  // the answer stays 1: no password
    char16_t buf[512];
    std::string prompt = std::string(retry ? "Wrong password. " : "") + "Password for " +
                         (entry ? DisplayName(entry->name) : std::string("the archive")) + ": ";
    if (progress_) Err("\r\033[K");
    if (zos::ReadConsolePassword(prompt.c_str(), buf, 512)) {
      setPassword->SetStr(buf);
      *answer = 0;
    }
    ZemSecureZero(buf, sizeof(buf));
  }
  void Finish() {
    if (progress_ && lastPercent_ >= 0) Err("\r\033[K");
  }

 private:
  bool keepExisting_;
  bool askPassword_;
  bool progress_;
  int lastPercent_ = -1;
  std::string current_;
};

bool Is(const char16_t* a, const char16_t* b) { return ZemWcsCmp(a, b) == 0; }

constexpr const char kUsage[] =
    "usage: tvsfx extract [-o DIR] [-p PASSWORD | --password-file FILE] [--no-overwrite] FILE\n"
    "  -p PASSWORD            for scripts only: a password on the command line is visible to\n"
    "                         other users of the machine (process lists)\n"
    "  --password-file FILE   the first line of FILE is the password\n";

}  // namespace

int RunExtract(int argc, char16_t** argv) {
  const char16_t* folder = u".";
  char16_t* password = nullptr;
  const char16_t* passwordFile = nullptr;
  const char16_t* file = nullptr;
  bool keep = false;
  for (int i = 0; i < argc; ++i) {
    if (Is(argv[i], u"-o") && i + 1 < argc) {
      folder = argv[++i];
    } else if (Is(argv[i], u"-p") && i + 1 < argc && !passwordFile) {
      password = argv[++i];
    } else if (Is(argv[i], u"--password-file") && i + 1 < argc && !password) {
      passwordFile = argv[++i];
    } else if (Is(argv[i], u"--no-overwrite")) {
      keep = true;
    } else if (!file && argv[i][0] != u'-') {
      file = argv[i];
    } else {
      Err("%s", kUsage);
      return 2;
    }
  }
  if (!file) {
    Err("%s", kUsage);
    return 2;
  }
  std::string filePassword;
  if (passwordFile) {
    std::string error;
    if (!PasswordFromFile(passwordFile, &filePassword, &error)) {
      Err("tvsfx: %s\n", error.c_str());
      return 2;
    }
  }
  ZemStreamOptions options;
  CZemUnZip zip(&options);
  ToolSink sink(keep, !password && !passwordFile && zos::IsTerminal(0), zos::IsTerminal(2));
  uint32_t code = 0, sys = 0;
  if (!OpenArchiveForTool(&zip, &options, file, nullptr, &code, &sys)) {
    char why[48], sysText[48];
    if (sys)
      Err("tvsfx: %s: %s (%s)\n", ToUtf8(file).c_str(), ZemDescribeCode(code, why, sizeof(why)),
          ZemDescribeCode(sys, sysText, sizeof(sysText)));
    else
      Err("tvsfx: %s: %s\n", ToUtf8(file).c_str(), ZemDescribeCode(code, why, sizeof(why)));
    return 2;
  }
  zip.SetEvent(&sink);
  // The extractor keeps its own copy; ours are wiped at once.
  if (password) {
    zip.SetPassword(password, zos::kCpAnsi);
    ZemSecureZero(password, ZemWcsLen(password) * sizeof(char16_t));
  }
  if (passwordFile) {
    zip.SetPasswordNarrow(filePassword.c_str());
    WipeString(&filePassword);
  }
  const bool ok = zip.ExtractAllTo(folder);
  sink.Finish();
  if (ok && sink.failures == 0) return 0;
  if (sink.failures == 0) {
    // The run ended without an entry's report (a cancel or a full disk).
    char why[48];
    Err("tvsfx: %s: %s\n", ToUtf8(file).c_str(), ZemDescribeCode(zip.GetLastError(), why, sizeof(why)));
  }
  return 1;
}
