// parallel_extract.cpp - extract and test on the engine's run: the lines, the progress, the questions
#include "tools/parallel_extract.h"

#include <new>
#include <string>

#include "engine/extract_target.h"
#include "io/out_stream_base.h"
#include "platform/result_codes.h"
#include "tools/messages.h"
#include "tools/open_archive.h"
#include "tools/text_out.h"

namespace {

// Prints the entries' failures in entry order, shows progress when stderr
// is a terminal, asks the password on the terminal, and opens the workers'
// inputs as the archive was opened.
class ToolHost : public IZemRunHost {
 public:
  explicit ToolHost(const ExtractRun& run) : run_(run) {}
  virtual ~ToolHost() = default;

  void OnEntryEnd(const ZemEntry*, const ZemEntryReport& r) override {
    if (r.stopped) return;
    for (uint32_t i = 0; i < r.errorCount; ++i) Line(r.errors[i]);
  }
  void OnRunError(const ZemRunError& error) override { Line(error); }
  void OnProgress(const ZemRunProgress& p) override {
    if (!run_.showProgress || !p.current) return;
    int percent = 100;
    if (p.total > 0 && p.done < p.total)
      percent = static_cast<int>(p.done * 100.0 / static_cast<double>(p.total));
    if (percent == lastPercent_) return;
    lastPercent_ = percent;
    Err("\r%3d%% %s\033[K", percent, DisplayName(p.current->name).c_str());
  }
  void OnAskOverwrite(ZemEntry* entry, const char16_t* path, int32_t* answer, ISetStr* setName) override {
    *answer = run_.overwriteAnswer >= 0 ? run_.overwriteAnswer : AskOverwrite(entry, path, setName);
  }
  void OnAskPassword(ZemEntry* entry, int32_t retry, int32_t* answer, ISetStr* setPassword) override {
    if (!run_.askPassword) return;  // the answer stays 1: no password
    char16_t buf[512];
    std::string prompt = std::string(retry ? "Wrong password. " : "") + "Password for " +
                         (entry ? DisplayName(entry->name) : std::string("the archive")) + ": ";
    ClearProgress();
    if (zos::ReadConsolePassword(prompt.c_str(), buf, 512)) {
      setPassword->SetStr(buf);
      *answer = 0;
    }
    ZemSecureZero(buf, sizeof(buf));
  }
  void Wake() override {}
  IZemInStream* OpenInput(ZemStreamOptions* options, int64_t* base) override {
    if (run_.options) *options = *run_.options;
    if (refused_) return nullptr;
    if (run_.checked && !run_.checked->volumes.empty()) {
      // Hashing the set again for every worker would cost as much as the
      // check itself, once per worker.
      ZemPayloadProblem problem;
      IZemInStream* s = ReopenCheckedSet(options, *run_.checked, &problem);
      if (!s) {
        ReportVolumeProblem(problem);
        refused_ = true;
        return nullptr;
      }
      *base = run_.checked->base;
      return s;
    }
    uint32_t code = 0, sys = 0;
    return OpenToolStream(options, run_.file, nullptr, base, &code, &sys);
  }
  bool Refused() const { return refused_; }
  // Clears the progress line.
  void ClearProgress() {
    if (run_.showProgress && lastPercent_ >= 0) Err("\r\033[K");
    lastPercent_ = -1;
  }

 private:
  // "replace NAME? [y]es, [n]o, [A]ll, [N]one, [r]ename: " on the terminal,
  // as unzip asks; A and N answer every later question too. A new name goes
  // beside the file; one that exists as well is asked again. Nothing to read
  // from the terminal keeps the file, and every later one.
  int32_t AskOverwrite(ZemEntry* entry, const char16_t* path, ISetStr* setName) {
    if (always_ >= 0) return always_;
    ClearProgress();
    const std::string name = entry ? DisplayName(entry->name) : ToUtf8(path);
    for (;;) {
      const std::u16string a = ReadAnswer("replace " + name + "? [y]es, [n]o, [A]ll, [N]one, [r]ename: ");
      if (a == u"\x01") return always_ = kZemKeepExisting;
      if (a == u"y" || a == u"Y" || a == u"yes") return kZemOverwrite;
      if (a == u"n" || a == u"no") return kZemKeepExisting;
      if (a == u"A") return always_ = kZemOverwrite;
      if (a == u"N") return always_ = kZemKeepExisting;
      if (a != u"r" && a != u"R") continue;
      const std::u16string fresh = ReadAnswer("new name: ");
      if (fresh == u"\x01") return always_ = kZemKeepExisting;
      if (fresh.empty() || fresh == u"." || fresh == u".." ||
          fresh.find_first_of(u"/\\:") != std::u16string::npos) {
        Err("tvsfx: a new name is a file name without a folder\n");
        continue;
      }
      const std::u16string full = path;
      const size_t slash = full.find_last_of(u"/\\");
      const std::u16string target =
          (slash == std::u16string::npos ? std::u16string() : full.substr(0, slash + 1)) + fresh;
      if (zos::GetFileAttributes(target.c_str()) != zos::kInvalidAttributes) {
        Err("tvsfx: %s exists as well\n", ToUtf8(fresh).c_str());
        continue;
      }
      setName->SetStr(target.c_str());
      return kZemWriteToNewPath;
    }
  }
  // The line typed, or "\x01" when there is none to be read.
  static std::u16string ReadAnswer(const std::string& prompt) {
    char16_t buf[512];
    if (!zos::ReadConsoleLine(prompt.c_str(), buf, 512)) return u"\x01";
    std::u16string a = buf;
    while (!a.empty() && (a.back() == u' ' || a.back() == u'\t')) a.pop_back();
    while (!a.empty() && (a.front() == u' ' || a.front() == u'\t')) a.erase(a.begin());
    return a;
  }

  void Line(const ZemRunError& e) {
    ClearProgress();
    Err("tvsfx: %s: %s\n", (e.entry ? DisplayName(e.entry->name) : std::string("(archive)")).c_str(),
        DescribeResult(e.code, e.entry).c_str());
  }

  const ExtractRun& run_;
  int lastPercent_ = -1;
  int32_t always_ = -1;   // the answer A or N gave for every later question
  bool refused_ = false;  // a file of the checked set is not the checked one
};

}  // namespace

// ---- the test target ----------------------------------------------------------------------------

namespace {

// The output of tvsfx test: takes every byte and keeps none. It has no path,
// so the extractor neither stamps times nor deletes anything for it.
class CZemDiscardStream : public CZemPathlessOutStream {
 public:
  bool Write(const void*, uint32_t n) override {
    position_ += n;
    return true;
  }
  uint32_t GetErrorCode() override { return 0; }
  int64_t Seek(int64_t position) override {
    position_ = position;
    return position_;
  }
  int64_t GetPosition() override { return position_; }

 private:
  int64_t position_ = 0;
};

}  // namespace

IZemOutStream* DiscardTarget(const ZemStreamOptions*, ZemEntry*, const char16_t*, uint32_t, int32_t,
                             uint32_t*, IZemEvent*) {
  IZemOutStream* s = new (std::nothrow) CZemDiscardStream;
  if (s) s->AddRef();  // the caller's reference
  return s;
}

ExtractTotals RunExtraction(CZemUnZip* zip, const ExtractRun& run, const std::vector<uint32_t>& picked) {
  ToolHost host(run);
  ZemRunSetup setup;
  setup.options = run.options;
  setup.folder = run.folder;
  setup.target = run.target ? run.target : run.folder ? nullptr : DiscardTarget;
  setup.password = run.password;
  setup.passwordBytes = run.passwordBytes;
  // A password asked on the terminal is asked once, by the one thread.
  setup.jobs = run.target || (run.askPassword && zip->IsEncrypted()) ? 1 : run.jobs;
  setup.overwriteAnswer = run.overwriteAnswer;
  CZemExtractRun extraction(zip, setup, &host);
  ExtractTotals t;
  if (!extraction.Plan(picked.data(), static_cast<uint32_t>(picked.size()))) {
    t.ok = false;
    t.lastError = ZEM_ERR_NO_MEMORY;
    return t;
  }
  // A replaced volume ends the run before any entry is read, as it ends
  // the opening.
  if (host.Refused()) {
    t.ok = false;
    t.lastError = ZEM_ERR_CHECK;
    t.volumeRefused = true;
    return t;
  }
  static_cast<ZemRunTotals&>(t) = extraction.Run();
  host.ClearProgress();
  return t;
}
