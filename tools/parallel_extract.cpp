// parallel_extract.cpp - the sink of extract and test, and their run over one thread or several
#include "tools/parallel_extract.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <new>
#include <unordered_map>
#include <unordered_set>

#include "engine/result_codes.h"
#include "io/extract_target.h"
#include "io/le.h"
#include "io/out_path.h"
#include "tools/messages.h"
#include "tools/open_archive.h"
#include "tools/text_out.h"
#include "tools/work_plan.h"

// The reports of one run, by the entries' positions in the run (archive
// order), shared by the workers and the thread that prints them.
class ReportBoard {
 public:
  ReportBoard(const std::vector<uint32_t>& picked, size_t tableCount)
      : reports(picked.size()), position_(tableCount, -1) {
    for (size_t i = 0; i < picked.size(); ++i)
      if (picked[i] < tableCount) position_[picked[i]] = static_cast<int64_t>(i);
  }

  std::vector<EntryReport> reports;
  // Set on Ctrl-C and on a full disk: every worker ends its run.
  std::atomic<bool> stop{false};
  // Bytes produced so far by all workers, and the position of the entry
  // started last: the progress line.
  std::atomic<uint64_t> written{0};
  std::atomic<int64_t> lastStarted{-1};

  EntryReport* ReportOf(uint32_t index) {
    if (index >= position_.size() || position_[index] < 0) return nullptr;
    lastStarted.store(position_[index], std::memory_order_relaxed);
    return &reports[static_cast<size_t>(position_[index])];
  }
  // The entry's report is complete: the printing thread may take it (it is
  // woken only when there is something to print).
  void Done(EntryReport* r) {
    lock_.Enter();
    r->done = true;
    lock_.Leave();
    if (!r->lines.empty()) changed_.Set();
  }
  // A worker has ended its share.
  void WorkerEnded() {
    ended_.fetch_add(1);
    changed_.Set();
  }
  uint32_t EndedWorkers() const { return ended_.load(); }
  bool IsDone(size_t position) {
    lock_.Enter();
    const bool done = reports[position].done;
    lock_.Leave();
    return done;
  }
  // A line that belongs to no entry.
  void Loose(const std::string& line) {
    lock_.Enter();
    loose_ += line;
    ++looseFailures_;
    lock_.Leave();
    changed_.Set();
  }
  void Wait(uint32_t ms) { changed_.Wait(ms); }
  const std::string& LooseLines() const { return loose_; }
  uint64_t LooseFailures() const { return looseFailures_; }

 private:
  std::vector<int64_t> position_;  // table index -> position, -1 when not in the run
  zos::CriticalSection lock_;
  zos::Event changed_;
  std::string loose_;
  uint64_t looseFailures_ = 0;
  std::atomic<uint32_t> ended_{0};
};

// ---- the sink ----------------------------------------------------------------------------------

bool ToolSink::StopNow() {
  if (zos::InterruptionFlagged()) {
    if (board_) board_->stop.store(true);
    return true;
  }
  return board_ && board_->stop.load();
}

void ToolSink::Line(const std::string& text) {
  if (!board_) {
    if (progress_) Err("\r\033[K");
    Err("%s", text.c_str());
  } else if (report_) {
    report_->lines += text;
  } else {
    board_->Loose(text);
  }
}

void ToolSink::OnStartFile(ZemEntry* entry, int32_t*, int32_t* cancel, uint32_t index, const char16_t*,
                           ISetStr*) {
  entry_ = entry;
  index_ = index;
  failed_ = false;
  stopped_ = false;
  written_ = lastWritten_ = 0;
  keptNow_ = false;
  report_ = board_ ? board_->ReportOf(index) : nullptr;
  if (progress_ && !board_) current_ = entry ? DisplayName(entry->name) : std::string();
  if (StopNow()) {
    *cancel = 1;
    stopped_ = true;
  }
}

void ToolSink::OnProgressFile(const ZemProgress* p, int32_t*, int32_t* cancel) {
  written_ = p->entryUncompressedWritten;
  if (board_ && written_ > lastWritten_) {
    board_->written.fetch_add(written_ - lastWritten_, std::memory_order_relaxed);
    lastWritten_ = written_;
  }
  if (StopNow()) {
    *cancel = 1;
    stopped_ = true;
    return;
  }
  if (!progress_ || board_) return;
  const int percent = ZemWholePercent(p->totalPercent);
  if (percent == lastPercent_) return;
  lastPercent_ = percent;
  Err("\r%3d%% %s\033[K", percent, current_.c_str());
}

void ToolSink::OnCompleteFile(const ZemProgress*, uint32_t result) {
  EntryReport mine;
  EntryReport& r = report_ ? *report_ : mine;
  if (stopped_ && result != 0) {
    r.stopped = true;
  } else if (result == ZEM_ERR_SKIPPED || keptNow_) {
    // The extractor ends a kept file's entry as done (result 0).
    r.kept = true;
  } else if (result == 0 && !failed_ && entry_) {
    if (entry_->attributes & ZEM_ATTR_FOLDER) {
      r.folder = true;
      madeFolders.push_back(index_);
    } else {
      r.file = true;
      // A successful entry wrote its size, where the archive gives one.
      r.bytes = entry_->uncompressedSize != kZemUnknownSize ? entry_->uncompressedSize : written_;
    }
  }
  if (!report_) {
    kept += r.kept ? 1 : 0;
    folders += r.folder ? 1 : 0;
    files += r.file ? 1 : 0;
    bytes += r.bytes;
  } else if (board_) {
    board_->Done(report_);
  }
  entry_ = nullptr;
  report_ = nullptr;
}

void ToolSink::OnError(uint32_t code, ZemEntry* entry, uint32_t, int32_t*) {
  // An entry ended by the stop of the whole run is no failure of its own.
  if (stopped_ && code == ZEM_ERR_CANCELLED) return;
  // A full disk ends the run: every other worker stops too. Only the first
  // is reported, as one thread reports the one it met.
  if (code == ZEM_ERR_DISK_FULL && board_ && board_->stop.exchange(true)) {
    stopped_ = true;
    return;
  }
  // One line, and one failure, per entry.
  if (entry && entry == entry_ && failed_) return;
  if (entry == entry_) failed_ = true;
  if (report_)
    ++report_->failures;
  else if (!board_)
    ++failures;
  Line("tvsfx: " + (entry ? DisplayName(entry->name) : std::string("(archive)")) + ": " +
       DescribeResult(code, entry) + "\n");
}

void ToolSink::OnAskOverwrite(ZemEntry*, const char16_t*, int32_t* answer, ISetStr*) {
  *answer = keepExisting_ ? kZemKeepExisting : kZemOverwrite;
  keptNow_ = *answer == kZemKeepExisting;
}

void ToolSink::OnAskPassword(ZemEntry* entry, int32_t retry, int32_t* answer, ISetStr* setPassword) {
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

void ToolSink::Finish() {
  if (progress_ && lastPercent_ >= 0) Err("\r\033[K");
}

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

// ---- decoder memory ----------------------------------------------------------------------------

namespace {

constexpr uint32_t kMethodLzma = 14;
constexpr uint32_t kMethodXz = 95;
constexpr uint64_t kAssumedDictionary = 64ull << 20;  // what an unreadable header is taken to name
constexpr uint64_t kPeekAbove = 1ull << 20;           // smaller LZMA entries need no look
constexpr uint64_t kMinDictionary = 4096;

// Reads n bytes at the entry's data offset plus skip.
bool ReadData(IZemInStream* in, const ZemEntry* e, uint32_t skip, uint8_t* out, uint32_t n) {
  uint8_t local[30];
  if (in->Seek(static_cast<int64_t>(e->localHeaderOffset), zos::kSeekBegin) < 0 || !in->Read(local, 30))
    return false;
  if (ZemLe32(local) != 0x04034b50) return false;
  const int64_t data =
      static_cast<int64_t>(e->localHeaderOffset) + 30 + ZemLe16(local + 26) + ZemLe16(local + 28) + skip;
  return in->Seek(data, zos::kSeekBegin) == data && in->Read(out, n);
}

// The dictionary of an XZ stream's first block (its LZMA2 filter), or 0.
uint64_t XzDictionary(IZemInStream* in, const ZemEntry* e) {
  uint8_t head[12 + 1024];
  const uint64_t n = e->compressedSize < sizeof(head) ? e->compressedSize : sizeof(head);
  if (n < 14 || !ReadData(in, e, 0, head, static_cast<uint32_t>(n))) return 0;
  const uint8_t* b = head + 12;  // behind the stream header
  const size_t size = (static_cast<size_t>(b[0]) + 1) * 4;
  if (b[0] == 0 || 12 + size > n) return 0;
  const uint8_t flags = b[1];
  size_t at = 2;
  auto varint = [&](uint64_t* v) {
    *v = 0;
    for (int shift = 0; shift < 63 && at < size; shift += 7) {
      const uint8_t c = b[at++];
      *v |= static_cast<uint64_t>(c & 0x7F) << shift;
      if (!(c & 0x80)) return true;
    }
    return false;
  };
  uint64_t ignored = 0;
  if ((flags & 0x40) && !varint(&ignored)) return 0;
  if ((flags & 0x80) && !varint(&ignored)) return 0;
  uint64_t dictionary = 0;
  for (int f = 0; f <= (flags & 3); ++f) {
    uint64_t id = 0, propsSize = 0;
    if (!varint(&id) || !varint(&propsSize) || at + propsSize > size) return 0;
    if (id == 0x21 && propsSize == 1) {
      const uint32_t d = b[at];
      if (d > 40) return 0;
      dictionary = d == 40 ? 0xFFFFFFFFull : static_cast<uint64_t>(2 | (d & 1)) << (d / 2 + 11);
    }
    at += static_cast<size_t>(propsSize);
  }
  return dictionary;
}

}  // namespace

uint64_t EntryDecoderMemory(IZemInStream* in, const ZemEntry* e) {
  if (e->method != kMethodLzma && e->method != kMethodXz) return 0;
  const bool known = e->uncompressedSize != kZemUnknownSize;
  const uint64_t size = known ? std::max(e->uncompressedSize, kMinDictionary) : kZemUnknownSize;
  if (e->encryptionType != ZEM_CRYPT_NONE || (e->flags & 1)) return std::min(size, kAssumedDictionary);
  if (e->method == kMethodXz) {
    const uint64_t d = XzDictionary(in, e);
    return d ? d : kAssumedDictionary;
  }
  if (known && e->uncompressedSize <= kPeekAbove) return size;
  uint8_t head[9];  // version (2), properties size (2), properties (5)
  if (!ReadData(in, e, 0, head, sizeof(head))) return std::min(size, kAssumedDictionary);
  return std::min(size, std::max<uint64_t>(ZemLe32(head + 5), kMinDictionary));
}

// ---- the run -----------------------------------------------------------------------------------

namespace {

void SetPasswords(CZemUnZip* zip, const ExtractRun& run) {
  if (run.password) zip->SetPassword(run.password, zos::kCpAnsi);
  if (run.passwordBytes) zip->SetPasswordNarrow(run.passwordBytes);
}

void SetBase(const char16_t* folder, ZemWideString* base) {
  base->Assign(folder);
  if (!base->Empty()) base->AppendSeparator();
}

// The path an entry's file or folder is created under.
ZemOwnedText CreatedPath(const ZemWideString& base, const ZemEntry* e) {
  ZemWideString path;
  path.Assign(base.c_str());
  path.Append(e->name ? e->name : u"");
  ZemOwnedText fixed(ZemWcsDup(path.c_str()));
  if (!fixed) return ZemOwnedText();
  FixDeviceNames(fixed.get());
  return ZemOwnedText(SanitizePath(fixed.get()));
}

// The folder entries' times once everything inside them is written: making
// a file in a folder moves the folder's own time.
void StampFolders(CZemUnZip* zip, const char16_t* folder, const std::vector<uint32_t>& made) {
  ZemWideString base;
  SetBase(folder, &base);
  for (uint32_t index : made) {
    const ZemEntry* e = zip->GetEntryTable()->GetEntry(index);
    if (!e || e->modificationTime == 0 || (e->attributes & zos::kAttrReparsePoint)) continue;
    ZemWideString path;
    path.Assign(base.c_str());
    path.Append(e->name ? e->name : u"");
    if (ZemLinkBelowDestination(base, path.c_str(), true)) continue;
    ZemOwnedText p = CreatedPath(base, e);
    if (!p) continue;
    zos::FileHandle h = zos::CreateFile(p.get(), zos::kFileWriteAttributes, zos::kShareNone,
                                        zos::kOpenExisting, zos::kFlagBackupSemantics);
    if (h == zos::kInvalidFile) continue;
    ApplyEntryTimes(e, h);
    zos::CloseFile(h);
  }
}

ExtractTotals RunOneThread(CZemUnZip* zip, const ExtractRun& run, const std::vector<uint32_t>& picked) {
  ToolSink sink(run.keepExisting, run.askPassword, run.showProgress);
  zip->SetEvent(&sink);
  if (run.target)
    zip->SetTargetCallback(run.target, 0);
  else if (!run.folder)
    zip->SetTargetCallback(DiscardTarget, 0);
  SetPasswords(zip, run);
  ExtractTotals t;
  if (!picked.empty())
    t.ok = zip->ExtractList(picked.data(), static_cast<uint32_t>(picked.size()), run.folder, nullptr);
  if (!t.ok) t.lastError = zip->GetLastError();
  sink.Finish();
  if (run.folder) StampFolders(zip, run.folder, sink.madeFolders);
  t.failures = sink.failures;
  t.files = sink.files;
  t.folders = sink.folders;
  t.kept = sink.kept;
  t.bytes = sink.bytes;
  return t;
}

// A name as the file system compares it (ASCII case folded, one separator,
// none at the end): entries that meet under one such name share a worker.
std::u16string FoldedName(const char16_t* name) {
  std::u16string s = name ? name : u"";
  for (char16_t& c : s) {
    if (c == u'/') c = u'\\';
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  }
  while (!s.empty() && s.back() == u'\\') s.pop_back();
  return s;
}

// Files below this size are written by the thread that writes the other
// small files of their folder.
constexpr uint64_t kSmallFile = 64u << 10;

// The groups of entries (table indices), handed out one at a time to the
// next worker that is free.
struct Shares {
  std::vector<std::vector<uint32_t>> groups;
  std::atomic<size_t> next{0};
  // The next group, or null when all are taken.
  const std::vector<uint32_t>* Take() {
    const size_t k = next.fetch_add(1);
    return k < groups.size() ? &groups[k] : nullptr;
  }
};

struct Worker {
  ZemStreamOptions options;
  std::unique_ptr<CZemUnZip> zip;
  ZemRef<IZemInStream> stream;
  int64_t base = 0;
  std::unique_ptr<ToolSink> sink;
  const ExtractRun* run = nullptr;
  const CZemUnZip* listed = nullptr;
  Shares* shares = nullptr;
  ReportBoard* board = nullptr;
  zos::Thread* thread = nullptr;
  bool ok = true;
  uint32_t error = 0;
};

// Runs groups through one extractor until none is left or the run stops.
void ExtractShares(CZemUnZip* zip, const ExtractRun& run, Shares* shares, ReportBoard* board, bool* ok,
                   uint32_t* error) {
  while (!board->stop.load()) {
    const std::vector<uint32_t>* group = shares->Take();
    if (!group) break;
    if (!zip->ExtractList(group->data(), static_cast<uint32_t>(group->size()), run.folder, nullptr) && *ok) {
      *ok = false;
      *error = zip->GetLastError();
    }
  }
}

unsigned WorkerMain(void* arg) {
  Worker* w = static_cast<Worker*>(arg);
  // The worker reads through its own stream with its own copy of the
  // entries the calling thread has listed; one that cannot takes no share.
  if (w->zip->OpenListed(w->stream.get(), w->base, *w->listed)) {
    // Prepared as the one-thread run is: the same sink answers, the same
    // target, the same passwords.
    w->zip->SetEvent(w->sink.get());
    if (!w->run->folder) w->zip->SetTargetCallback(DiscardTarget, 0);
    SetPasswords(w->zip.get(), *w->run);
    ExtractShares(w->zip.get(), *w->run, w->shares, w->board, &w->ok, &w->error);
  }
  w->board->WorkerEnded();
  return 0;
}

class ParallelRun {
 public:
  ParallelRun(CZemUnZip* zip, const ExtractRun& run, const std::vector<uint32_t>& picked)
      : zip_(zip), run_(run), picked_(picked), table_(zip->GetEntryTable()) {}

  // Decides whether the run splits and how; false: one thread.
  bool Plan();
  ExtractTotals Run();

 private:
  void MakeParents();
  void PrintReady(bool all);
  void ShowProgress();

  CZemUnZip* zip_;
  const ExtractRun& run_;
  const std::vector<uint32_t>& picked_;
  ZemEntryTable* table_;
  std::vector<uint32_t> folderEntries_;  // table indices
  std::vector<uint32_t> fileEntries_;
  std::vector<std::unique_ptr<Worker>> workers_;
  Shares shares_;
  std::unique_ptr<ReportBoard> board_;
  ZemCreatedFolders made_;
  size_t next_ = 0;  // the first position not printed yet
  uint64_t runTotal_ = 0;
  int lastPercent_ = -1;
};

bool ParallelRun::Plan() {
  for (uint32_t index : picked_) {
    const ZemEntry* e = table_->GetEntry(index);
    if (!e) return false;
    ((e->attributes & ZEM_ATTR_FOLDER) ? folderEntries_ : fileEntries_).push_back(index);
  }
  if (fileEntries_.size() < 2) return false;

  // A file whose name is also a folder on another entry's path (or a folder
  // entry) depends on the order of the entries: one thread keeps that order.
  std::unordered_set<std::u16string> folderNames;
  for (uint32_t index : folderEntries_) folderNames.insert(FoldedName(table_->GetEntry(index)->name));
  std::vector<std::u16string> names;
  names.reserve(fileEntries_.size());
  for (uint32_t index : fileEntries_) {
    names.push_back(FoldedName(table_->GetEntry(index)->name));
    const std::u16string& n = names.back();
    for (size_t at = n.find(u'\\'); at != std::u16string::npos; at = n.find(u'\\', at + 1))
      folderNames.insert(n.substr(0, at));
  }
  std::unordered_map<std::u16string, uint32_t> groups;
  std::vector<ZemPlanItem> items;
  items.reserve(fileEntries_.size());
  IZemInStream* in = zip_->GetInStream();
  for (size_t i = 0; i < fileEntries_.size(); ++i) {
    if (folderNames.count(names[i])) return false;
    const ZemEntry* e = table_->GetEntry(fileEntries_[i]);
    // Small files of one folder go together as well: threads making files
    // side by side in one folder mostly wait for each other's turn on it.
    auto same = groups.find(names[i]);
    uint32_t group;
    if (same != groups.end()) {
      group = same->second;
    } else {
      std::u16string key = names[i];
      if (e->uncompressedSize < kSmallFile) {
        const size_t slash = key.find_last_of(u'\\');
        key = u"\\" + (slash == std::u16string::npos ? std::u16string() : key.substr(0, slash));
      }
      group = groups.emplace(key, static_cast<uint32_t>(groups.size())).first->second;
      groups.emplace(names[i], group);
    }
    const uint64_t out = e->uncompressedSize != kZemUnknownSize ? e->uncompressedSize : 4 * e->compressedSize;
    // Reading, decoding and writing go with the bytes; creating and closing
    // the file cost about as much as some tens of kilobytes.
    items.push_back(ZemPlanItem{e->compressedSize + out + (32u << 10), group, EntryDecoderMemory(in, e)});
    if (e->uncompressedSize != kZemUnknownSize) runTotal_ += e->uncompressedSize;
  }
  const uint32_t count = ZemCapWorkers(run_.jobs, items, kZemDecoderBudget);
  if (count <= 1) return false;
  for (const std::vector<uint32_t>& group : ZemPlanGroups(items)) {
    shares_.groups.emplace_back();
    for (uint32_t item : group) shares_.groups.back().push_back(fileEntries_[item]);
  }

  // Every worker's input is opened here, where a failure can still fall
  // back to one thread.
  board_.reset(new ReportBoard(picked_, table_->Count()));
  for (uint32_t k = 0; k < count; ++k) {
    std::unique_ptr<Worker> w(new Worker);
    if (run_.options) w->options = *run_.options;
    uint32_t code = 0, sys = 0;
    w->stream.Attach(OpenToolStream(&w->options, run_.file, nullptr, &w->base, &code, &sys));
    if (!w->stream) return false;
    w->zip.reset(new CZemUnZip(&w->options));
    w->sink.reset(new ToolSink(run_.keepExisting, false, run_.showProgress, board_.get()));
    w->run = &run_;
    w->listed = zip_;
    w->shares = &shares_;
    w->board = board_.get();
    workers_.push_back(std::move(w));
  }
  return workers_.size() > 1;
}

void ParallelRun::MakeParents() {
  ZemWideString base;
  SetBase(run_.folder, &base);
  std::unordered_set<std::u16string> seen;
  for (uint32_t index : fileEntries_) {
    const ZemEntry* e = table_->GetEntry(index);
    ZemOwnedText p = CreatedPath(base, e);
    if (!p) continue;
    const std::u16string s = p.get();
    const size_t slash = s.find_last_of(u"\\/");
    if (slash == std::u16string::npos || !seen.insert(s.substr(0, slash)).second) continue;
    // Never through a link: the entry fails for it in its worker, as it
    // would on one thread, and nothing is made here.
    ZemWideString path;
    path.Assign(base.c_str());
    path.Append(e->name ? e->name : u"");
    if (ZemLinkBelowDestination(base, path.c_str(), false)) continue;
    uint32_t code = 0;
    // A failure is the entry's own: its worker meets it again and reports it.
    MakeDirs(&code, p.get(), run_.options ? run_.options->longPaths : 0, &made_);
  }
}

void ParallelRun::PrintReady(bool all) {
  bool cleared = false;
  while (next_ < board_->reports.size()) {
    if (!board_->IsDone(next_)) {
      if (!all) break;
      ++next_;
      continue;
    }
    const EntryReport& r = board_->reports[next_++];
    if (r.stopped || r.lines.empty()) continue;
    if (run_.showProgress && !cleared) {
      Err("\r\033[K");
      cleared = true;
      lastPercent_ = -1;
    }
    Err("%s", r.lines.c_str());
  }
}

void ParallelRun::ShowProgress() {
  if (!run_.showProgress) return;
  const uint64_t done = board_->written.load(std::memory_order_relaxed);
  int percent = 100;
  if (runTotal_ > 0 && done < runTotal_)
    percent = static_cast<int>(done * 100.0 / static_cast<double>(runTotal_));
  const int64_t at = board_->lastStarted.load(std::memory_order_relaxed);
  if (percent == lastPercent_ || at < 0) return;
  lastPercent_ = percent;
  const ZemEntry* e = table_->GetEntry(picked_[static_cast<size_t>(at)]);
  Err("\r%3d%% %s\033[K", percent, e ? DisplayName(e->name).c_str() : "");
}

ExtractTotals ParallelRun::Run() {
  ExtractTotals t;
  // The folder entries first, here: every folder stands before the files
  // that go into it.
  ToolSink sink(run_.keepExisting, false, run_.showProgress, board_.get());
  zip_->SetEvent(&sink);
  if (!run_.folder) zip_->SetTargetCallback(DiscardTarget, 0);
  SetPasswords(zip_, run_);
  if (!folderEntries_.empty() &&
      !zip_->ExtractList(folderEntries_.data(), static_cast<uint32_t>(folderEntries_.size()), run_.folder,
                         nullptr)) {
    t.ok = false;
    t.lastError = zip_->GetLastError();
  }
  // Folders made here go through no link below the destination either, as
  // those the extractor makes.
  ZemOwnedText guardBase;
  if (run_.folder) {
    ZemWideString base;
    SetBase(run_.folder, &base);
    ZemOwnedText fixed(ZemWcsDup(base.c_str()));
    if (fixed) {
      FixDeviceNames(fixed.get());
      guardBase.reset(SanitizePath(fixed.get()));
    }
  }
  const zos::NoLinksBelow noLinks(guardBase.get());
  if (run_.folder && !board_->stop.load()) MakeParents();

  if (!board_->stop.load()) {
    for (auto& w : workers_) {
      w->thread = zos::StartThread(WorkerMain, w.get());
      if (!w->thread) WorkerMain(w.get());  // no thread to be had: its share runs here
    }
    for (;;) {
      const bool running = board_->EndedWorkers() < workers_.size();
      PrintReady(false);
      ShowProgress();
      if (!running) break;
      board_->Wait(100);
    }
    for (auto& w : workers_) {
      if (!w->thread) continue;
      zos::WaitThread(w->thread, 0xFFFFFFFFu);
      zos::CloseThread(w->thread);
      w->thread = nullptr;
    }
    // What workers that could not open the archive left is done here,
    // through the archive already open on this thread.
    ToolSink late(run_.keepExisting, false, run_.showProgress, board_.get());
    zip_->SetEvent(&late);
    ExtractShares(zip_, run_, &shares_, board_.get(), &t.ok, &t.lastError);
    zip_->SetEvent(&sink);
  }
  PrintReady(true);
  if (!board_->LooseLines().empty()) {
    if (run_.showProgress) Err("\r\033[K");
    Err("%s", board_->LooseLines().c_str());
  }
  if (run_.showProgress && lastPercent_ >= 0) Err("\r\033[K");

  for (auto& w : workers_) {
    if (!w->ok && t.ok) {
      t.ok = false;
      t.lastError = w->error;
    }
    w->zip.reset();
  }
  bool whole = true;  // every entry done, none failed
  t.failures = board_->LooseFailures();
  for (const EntryReport& r : board_->reports) {
    if (!r.done || r.stopped || r.failures) whole = false;
    if (!r.done || r.stopped) continue;
    t.failures += r.failures;
    t.files += r.file ? 1 : 0;
    t.folders += r.folder ? 1 : 0;
    t.kept += r.kept ? 1 : 0;
    t.bytes += r.bytes;
  }
  if (run_.folder) {
    StampFolders(zip_, run_.folder, sink.madeFolders);
    // The folders made here that no entry filled go again, as one thread
    // takes away the folders of an entry that failed. When every entry
    // is done, each of them holds a file.
    if (whole && t.failures == 0)
      made_.Forget();
    else
      made_.RemoveEmpty();
  }
  return t;
}

}  // namespace

ExtractTotals RunExtraction(CZemUnZip* zip, const ExtractRun& run, const std::vector<uint32_t>& picked) {
  // A password asked on the terminal is asked once, by the one thread.
  if (run.jobs > 1 && !run.target && !(run.askPassword && zip->IsEncrypted())) {
    ParallelRun parallel(zip, run, picked);
    if (parallel.Plan()) return parallel.Run();
  }
  return RunOneThread(zip, run, picked);
}
