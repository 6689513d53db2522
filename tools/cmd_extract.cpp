// cmd_extract.cpp - tvsfx extract and tvsfx test: every entry decoded, written or only checked
#include <cinttypes>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "engine/result_codes.h"
#include "io/extract_target.h"
#include "tools/commands.h"
#include "tools/messages.h"
#include "tools/open_archive.h"
#include "tools/password_file.h"
#include "tools/pattern.h"
#include "tools/text_out.h"

namespace {

enum ExtractOption : int { kOptFolder, kOptPassword, kOptPasswordFile, kOptNoOverwrite, kOptQuiet };

// The options extract and test share.
constexpr ToolOption kPasswordOption = {
    kOptPassword,
    u"-p",
    u"--password",
    "PASSWORD",
    "the password of encrypted entries, for scripts only: a\npassword on the command line is visible to "
    "other\nusers of the machine (process lists); without -p or\n--password-file one is asked for on the "
    "terminal,\nwithout echo",
    false};
constexpr ToolOption kPasswordFileOption = {
    kOptPasswordFile, nullptr, u"--password-file", "FILE", "the first line of FILE is the password", false};
constexpr ToolOption kQuietOption = {
    kOptQuiet, u"-q", u"--quiet", nullptr, "no summary line; failures are still reported", false};

const ToolOption kExtractOptions[] = {
    {kOptFolder, u"-o", u"--output", "DIR", "extract under DIR (default: the current folder)", false},
    kPasswordOption,
    kPasswordFileOption,
    {kOptNoOverwrite, nullptr, u"--no-overwrite", nullptr, "keep existing files (they count as no failure)",
     false},
    kQuietOption,
};

const ToolOption kTestOptions[] = {
    kPasswordOption,
    kPasswordFileOption,
    kQuietOption,
};

const char kArchiveNotes[] =
    "FILE is a .zip, one file of a split set, or a self-extractor .exe.\n"
    "PATTERN picks entries by name as unzip does: '*' any characters ('/'\n"
    "included), '?' one, [a-z] one of a set, [!a-z] one outside it; quote\n"
    "patterns so the shell leaves them alone. Without PATTERN every entry.\n"
    "\n"
    "On Linux an entry made on a Unix host gets its permission bits (execute\n"
    "bits included; never setuid, setgid or sticky; less the umask) and the\n"
    "exact modification time of its extended-timestamp field. A symbolic link\n"
    "entry is extracted as a plain file holding the link's target: links are\n"
    "never made, so an archive cannot point a later entry outside DIR.\n"
    "\n"
    "Each failed entry is one line on stderr naming it, saying what went wrong\n"
    "and ending in its ZEM_ERR_* name in parentheses.\n"
    "Exit status: 0 every entry done; 1 some entry failed; 2 FILE could not be\n"
    "opened or the command line is wrong.";

const char kTestNotes[] =
    "Every entry is decoded and its CRC-32 (or authentication code) and size\n"
    "checked as extract would; nothing is written.\n"
    "FILE and PATTERN as for extract; failures and exit status as for extract.";

// Reports failures on stderr, counts what was done, answers the overwrite
// and password questions, and shows progress when stderr is a terminal.
class ToolSink : public IZemEvent {
 public:
  ToolSink(bool keepExisting, bool askPassword, bool showProgress)
      : keepExisting_(keepExisting), askPassword_(askPassword), progress_(showProgress) {}
  virtual ~ToolSink() = default;

  uint64_t failures = 0;
  uint64_t files = 0;
  uint64_t folders = 0;
  uint64_t kept = 0;
  uint64_t bytes = 0;

  void OnOpening(ZemEntry*, float, const void*, uintptr_t, int32_t*) override {}
  void OnStartFile(ZemEntry* entry, int32_t*, int32_t*, uint32_t, const char16_t*, ISetStr*) override {
    entry_ = entry;
    failed_ = false;
    written_ = 0;
    current_ = entry ? DisplayName(entry->name) : std::string();
  }
  void OnProgressFile(const ZemProgress* p, int32_t*, int32_t*) override {
    written_ = p->entryUncompressedWritten;
    if (!progress_) return;
    const int percent = ZemWholePercent(p->totalPercent);
    if (percent == lastPercent_) return;
    lastPercent_ = percent;
    Err("\r%3d%% %s\033[K", percent, current_.c_str());
  }
  void OnCompleteFile(const ZemProgress*, uint32_t result) override {
    if (result == ZEM_ERR_SKIPPED) {
      ++kept;
    } else if (result == 0 && !failed_ && entry_) {
      if (entry_->attributes & ZEM_ATTR_FOLDER) {
        ++folders;
      } else {
        ++files;
        // A successful entry wrote its size, where the archive gives one.
        bytes += entry_->uncompressedSize != kZemUnknownSize ? entry_->uncompressedSize : written_;
      }
    }
    entry_ = nullptr;
  }
  void OnError(uint32_t code, ZemEntry* entry, uint32_t, int32_t*) override {
    // One line, and one failure, per entry.
    if (entry && entry == entry_ && failed_) return;
    if (entry == entry_) failed_ = true;
    ++failures;
    if (progress_) Err("\r\033[K");
    Err("tvsfx: %s: %s\n", entry ? DisplayName(entry->name).c_str() : "(archive)",
        DescribeResult(code, entry).c_str());
  }
  void OnMultiVolumeChange(const char16_t*) override {}
  void OnAskOverwrite(ZemEntry*, const char16_t*, int32_t* answer, ISetStr*) override {
    *answer = keepExisting_ ? kZemKeepExisting : kZemOverwrite;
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
  ZemEntry* entry_ = nullptr;
  bool failed_ = false;
  uint64_t written_ = 0;
};

// The output of tvsfx test: takes every byte and keeps none. It has no path,
// so the extractor neither stamps times nor deletes anything for it.
class CZemDiscardStream : public IZemOutStream, public CZemUnknownImp {
 public:
  ZemHResult QueryInterface(const ZemIid& iid, void** out) override {
    static const ZemIid* const kIds[] = {&IID_IZemOutStream};
    return ZemQueryInterface(this, iid, out, kIds, 1);
  }
  uint32_t AddRef() override { return AddRefImpl(); }
  uint32_t Release() override { return ReleaseImpl(); }
  bool Open(const char16_t*, uint32_t*, char16_t*, uint32_t) override { return true; }
  bool OpenReparsePoint(const char16_t*, uint32_t, uint32_t, uint32_t, uint32_t* error) override {
    *error = ZEM_ERR_LINK;
    return false;
  }
  bool Write(const void*, uint32_t n) override {
    position_ += n;
    return true;
  }
  bool WriteByte(uint8_t) override {
    ++position_;
    return true;
  }
  bool Flush() override { return true; }
  bool Close(bool) override { return true; }
  bool SetExpectedSize(uint64_t) override { return true; }
  bool SetFileTimes(int64_t, const ZemFileTimes*) override { return true; }
  bool SetAttributes(uint32_t) override { return true; }
  bool Reserved12() override { return true; }
  const char16_t* GetPath() override { return nullptr; }
  bool CreateDirectory(const char16_t*, uint32_t, uint32_t*) override { return true; }
  uint32_t GetErrorCode() override { return 0; }
  int64_t Seek(int64_t position) override {
    position_ = position;
    return position_;
  }
  int64_t GetPosition() override { return position_; }

 private:
  int64_t position_ = 0;
};

IZemOutStream* DiscardTarget(const ZemStreamOptions*, ZemEntry*, const char16_t*, uint32_t, int32_t,
                             uint32_t*, IZemEvent*) {
  IZemOutStream* s = new (std::nothrow) CZemDiscardStream;
  if (s) s->AddRef();  // the caller's reference
  return s;
}

// Runs extract (folder given) or test (folder null).
int RunEntries(const ToolArgs& args, bool write) {
  const std::u16string& file = args.operands[0];
  const std::u16string* folder = args.Last(kOptFolder);
  const std::u16string* password = args.Last(kOptPassword);
  const std::u16string* passwordFile = args.Last(kOptPasswordFile);
  if (password && passwordFile) {
    Err("tvsfx: -p and --password-file cannot be given together\n");
    return 2;
  }
  std::string filePassword;
  if (passwordFile) {
    std::string error;
    if (!PasswordFromFile(passwordFile->c_str(), &filePassword, &error)) {
      Err("tvsfx: %s\n", error.c_str());
      return 2;
    }
  }
  ZemStreamOptions options;
  CZemUnZip zip(&options);
  ToolSink sink(args.Has(kOptNoOverwrite), !password && !passwordFile && zos::IsTerminal(0),
                zos::IsTerminal(2));
  uint32_t code = 0, sys = 0;
  if (!OpenArchiveForTool(&zip, &options, file.c_str(), nullptr, &code, &sys)) {
    ReportOpenFailure(file.c_str(), code, sys);
    return 2;
  }

  // The entries PATTERN names, in archive order; a pattern that names none
  // is a failure of its own.
  ZemEntryTable* table = zip.GetEntryTable();
  std::vector<uint32_t> picked;
  std::vector<bool> used(args.operands.size(), false);
  for (size_t i = 0; i < table->Count(); ++i) {
    bool take = args.operands.size() == 1;
    const ZemEntry* e = table->GetEntry(static_cast<int64_t>(i));
    if (!take) {
      std::u16string name = e->name ? e->name : u"";
      for (char16_t& c : name)
        if (c == u'\\') c = u'/';
      for (size_t p = 1; p < args.operands.size(); ++p) {
        if (MatchShellPattern(args.operands[p], name)) {
          take = true;
          used[p] = true;
        }
      }
    }
    if (take) picked.push_back(static_cast<uint32_t>(i));
  }
  uint64_t unmatched = 0;
  for (size_t p = 1; p < args.operands.size(); ++p) {
    if (used[p]) continue;
    ++unmatched;
    Err("tvsfx: %s: no entry matches this pattern\n", ToUtf8(args.operands[p]).c_str());
  }

  zip.SetEvent(&sink);
  if (!write) zip.SetTargetCallback(DiscardTarget, 0);
  // The extractor keeps its own copy; ours is wiped at once.
  if (password) zip.SetPassword(password->c_str(), zos::kCpAnsi);
  if (passwordFile) {
    zip.SetPasswordNarrow(filePassword.c_str());
    WipeString(&filePassword);
  }
  bool ok = true;
  if (!picked.empty()) {
    // Test mode gives no folder: output paths are bare names that nothing
    // opens, and the extractor deletes nothing for a stream without a path.
    ok = zip.ExtractList(picked.data(), static_cast<uint32_t>(picked.size()),
                         write ? (folder ? folder->c_str() : u".") : nullptr, nullptr);
  }
  sink.Finish();
  if (!ok && sink.failures == 0) {
    // The run ended without an entry's report (a cancel or a full disk).
    Err("tvsfx: %s: %s\n", ToUtf8(file).c_str(), DescribeResult(zip.GetLastError(), nullptr).c_str());
    ++sink.failures;
  }
  const uint64_t failed = sink.failures + unmatched;
  if (!args.Has(kOptQuiet)) {
    Out("%" PRIu64 " files, %" PRIu64 " folders, %" PRIu64 " bytes%s; %" PRIu64 " failed", sink.files,
        sink.folders, sink.bytes, write ? "" : " checked", failed);
    if (sink.kept) Out("; %" PRIu64 " kept", sink.kept);
    Out("\n");
  }
  return failed == 0 ? 0 : 1;
}

int Extract(const ToolCommand&, const ToolArgs& args) { return RunEntries(args, true); }
int Test(const ToolCommand&, const ToolArgs& args) { return RunEntries(args, false); }

}  // namespace

const ToolCommand kExtractCommand = {
    "extract",
    "FILE [PATTERN...]",
    "Extracts every entry of FILE, or those PATTERN names, under DIR; an\n"
    "existing file is replaced unless --no-overwrite keeps it. A closing line\n"
    "sums up: files, folders and bytes extracted, entries failed.",
    kExtractOptions,
    sizeof(kExtractOptions) / sizeof(kExtractOptions[0]),
    1,
    kToolAnyOperands,
    kArchiveNotes,
    Extract,
};

const ToolCommand kTestCommand = {
    "test",
    "FILE [PATTERN...]",
    "Checks every entry of FILE, or those PATTERN names: decodes it and\n"
    "compares its checksum and size, writing nothing.",
    kTestOptions,
    sizeof(kTestOptions) / sizeof(kTestOptions[0]),
    1,
    kToolAnyOperands,
    kTestNotes,
    Test,
};
