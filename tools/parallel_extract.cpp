// parallel_extract.cpp - extract and test on the engine's run: the lines, the progress, the questions
#include "tools/parallel_extract.h"

#include <new>
#include <string>

#include "engine/extract_target.h"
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
  void OnAskOverwrite(ZemEntry*, const char16_t*, int32_t* answer, ISetStr*) override {
    *answer = run_.keepExisting ? kZemKeepExisting : kZemOverwrite;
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
    uint32_t code = 0, sys = 0;
    return OpenToolStream(options, run_.file, nullptr, base, &code, &sys);
  }
  // Clears the progress line.
  void ClearProgress() {
    if (run_.showProgress && lastPercent_ >= 0) Err("\r\033[K");
    lastPercent_ = -1;
  }

 private:
  void Line(const ZemRunError& e) {
    ClearProgress();
    Err("tvsfx: %s: %s\n", (e.entry ? DisplayName(e.entry->name) : std::string("(archive)")).c_str(),
        DescribeResult(e.code, e.entry).c_str());
  }

  const ExtractRun& run_;
  int lastPercent_ = -1;
};

}  // namespace

// ---- the test target ----------------------------------------------------------------------------

namespace {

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
  setup.overwriteAnswer = run.keepExisting ? kZemKeepExisting : kZemOverwrite;
  CZemExtractRun extraction(zip, setup, &host);
  ExtractTotals t;
  if (!extraction.Plan(picked.data(), static_cast<uint32_t>(picked.size()))) {
    t.ok = false;
    t.lastError = ZEM_ERR_NO_MEMORY;
    return t;
  }
  t = extraction.Run();
  host.ClearProgress();
  return t;
}
