// extract_run.cpp - the plan, the workers, the questions and the entries' reports of one run
#include "engine/extract_run.h"

#include <algorithm>
#include <new>

#include "engine/entry_crypto.h"
#include "engine/extract_target.h"
#include "engine/index_sort.h"
#include "engine/work_plan.h"
#include "io/out_path.h"
#include "platform/result_codes.h"

namespace {

// Files below this size are written by the thread that writes the other
// small files of their folder.
constexpr uint64_t kSmallFile = 64u << 10;

bool IsPasswordFailure(uint32_t code) {
  return code == ZEM_ERR_WRONG_PASSWORD || code == ZEM_ERR_NO_PASSWORD;
}

}  // namespace

static_assert(sizeof(void*) != 8 || sizeof(ZemEntryReport) <= 24, "ZemEntryReport has grown past 24 bytes");

// ---- the run's state -----------------------------------------------------------------------------

struct ZemRunWorker;

// A created name in the pool: its folder is the first parent characters,
// its own name what follows the separator behind them.
struct ZemRunName {
  uint32_t at;
  uint32_t length : 31;
  uint32_t exists : 1;  // a file is there already
  uint32_t parent;      // 0 at the top (no separator)
  uint32_t file;        // position among the file entries; UINT32_MAX for a folder entry
};

// A question a worker waits on, answered on the serving thread.
struct ZemRunQuestion {
  bool password;
  ZemEntry* entry;
  const char16_t* path;
  int32_t retry;
  int32_t* answer;
  ISetStr* setter;
  uint32_t position;
  bool answered = false;
};

class CZemExtractRun::Impl {
 public:
  Impl(CZemUnZip* zip, const ZemRunSetup& setup, IZemRunHost* host)
      : zip_(zip), setup_(setup), host_(host), table_(zip->GetEntryTable()) {}
  ~Impl();

  bool Plan(const uint32_t* picked, uint32_t count);
  ZemRunTotals Run();
  bool Start();
  bool Serve();
  ZemRunProgress GetProgress() const;

  // ---- for the workers and their sinks ----
  bool Stopping() {
    if (zos::InterruptionFlagged()) stop_.store(true);
    return stop_.load();
  }
  ZemEntryReport* ReportOf(uint32_t index) {
    const uint32_t at = PositionOf(index);
    return at == UINT32_MAX ? nullptr : &reports_[at];
  }
  uint32_t PositionOf(uint32_t index) const {
    if (everyEntry_) return index < reports_.size() ? index : UINT32_MAX;
    return index < position_.size() && position_[index] >= 0 ? static_cast<uint32_t>(position_[index])
                                                             : UINT32_MAX;
  }
  void AddError(ZemEntryReport* r, const ZemRunError& error);
  void EntryEnded(ZemEntryReport* r);

  void Wake() {
    changed_.Set();
    if (!inline_) host_->Wake();
  }
  // Asks on the serving thread and waits for the answer.
  void Ask(ZemRunQuestion* q);
  void AskPassword(ZemRunWorker* w, uint32_t position, ZemEntry* entry, int32_t retry, int32_t* answer,
                   ISetStr* setter);
  // The worker's entry has gone past its password check (confirmed) or
  // failed it.
  void PasswordSettled(ZemRunWorker* w, bool confirmed);
  void WorkerMain(ZemRunWorker* w);
  void Progressed() {
    if (inline_) host_->OnProgress(GetProgress());
  }

  std::atomic<bool> stop_{false};
  std::atomic<uint64_t> written_{0};

  CZemUnZip* zip_;
  ZemRunSetup setup_;
  IZemRunHost* host_;
  ZemEntryTable* table_;
  std::vector<uint32_t> picked_;
  // Table index -> position in picked_, -1 when not picked; empty when
  // every entry is picked in table order (everyEntry_): then the same.
  std::vector<int32_t> position_;
  bool everyEntry_ = false;
  std::vector<ZemEntryReport> reports_;
  std::vector<uint32_t> folderEntries_;
  std::vector<uint32_t> fileEntries_;
  // The created names of the picked entries (a plan over workers only), in
  // one pool, and their order by folder and name.
  std::vector<char16_t> pool_;
  std::vector<ZemRunName> names_;
  std::vector<uint32_t> sorted_;
  std::vector<std::vector<uint32_t>> groups_;
  std::atomic<size_t> nextGroup_{0};
  std::vector<ZemRunWorker*> workers_;
  uint64_t total_ = 0;
  bool inline_ = false;  // one worker, on the serving thread
  bool started_ = false;
  bool ended_ = false;
  std::atomic<uint32_t> workersEnded_{0};
  zos::Event changed_;
  zos::Event prepared_{true};  // the folders stand: the other workers may start
  zos::CriticalSection lock_;  // reports' done flags, errors, questions, the password
  std::vector<ZemRunQuestion*> questions_;

  std::vector<ZemRunError> loose_;
  uint64_t looseFailures_ = 0;
  size_t nextEnd_ = 0;  // the first position not handed to OnEntryEnd
  // The password: the worker whose entry is asking for it or checking it,
  // and the one that passed an entry's check.
  std::atomic<ZemRunWorker*> passwordOwner_{nullptr};
  ZemWideString candidate_;
  ZemWideString known_;
  ZemCreatedFolders made_;
  ZemRunTotals totals_;

 private:
  // The plan over several workers; false: one worker.
  bool PlanWorkers();
  void MakeParents(const char16_t* createdBase);
  void StampFolders();
  void DeliverEnded(bool all);
  void AnswerQuestions();
  void Finish();
  const std::vector<uint32_t>* TakeGroup() {
    const size_t k = nextGroup_.fetch_add(1);
    return k < groups_.size() ? &groups_[k] : nullptr;
  }
};

// ---- one worker's sink ---------------------------------------------------------------------------

class ZemRunSink : public IZemEvent {
 public:
  ZemRunSink(CZemExtractRun::Impl* run, ZemRunWorker* worker) : run_(run), worker_(worker) {}
  virtual ~ZemRunSink() = default;

  void OnOpening(ZemEntry*, float, const void*, uintptr_t, int32_t*) override {}
  void OnStartFile(ZemEntry* entry, int32_t*, int32_t* cancel, uint32_t index, const char16_t*,
                   ISetStr*) override;
  void OnProgressFile(const ZemProgress* p, int32_t*, int32_t* cancel) override;
  void OnCompleteFile(const ZemProgress*, uint32_t result) override;
  void OnError(uint32_t code, ZemEntry* entry, uint32_t, int32_t*) override;
  void OnMultiVolumeChange(const char16_t*) override {}
  void OnAskOverwrite(ZemEntry* entry, const char16_t* path, int32_t* answer, ISetStr* setName) override;
  void OnAskPassword(ZemEntry* entry, int32_t retry, int32_t* answer, ISetStr* setPassword) override {
    Slot* s = Newest();
    run_->AskPassword(worker_, run_->PositionOf(s ? s->index : 0), entry, retry, answer, setPassword);
    if (run_->stop_.load() && s) s->stopped = true;
  }

  std::atomic<const ZemEntry*> current{nullptr};

 private:
  // An entry started and not yet completed. With the worker's file writer
  // several may be open at once: those whose files are still being ended
  // (the oldest) and the one being decoded (the newest); they complete in
  // order.
  struct Slot {
    ZemEntry* entry = nullptr;
    uint32_t index = 0;
    ZemEntryReport* report = nullptr;
    bool failed = false;
    bool stopped = false;
    bool kept = false;  // the answer was to keep the existing file
    uint64_t written = 0;
  };
  static constexpr uint32_t kSlots = kZemMaxPendingFiles + 1;
  Slot& At(uint32_t i) { return slots_[(first_ + i) % kSlots]; }
  Slot* Newest() { return count_ ? &At(count_ - 1) : nullptr; }
  // The open entry an error names; the newest when it names none of them.
  Slot* SlotOf(const ZemEntry* entry) {
    for (uint32_t i = 0; i < count_; ++i)
      if (At(i).entry == entry) return &At(i);
    return Newest();
  }

  CZemExtractRun::Impl* run_;
  ZemRunWorker* worker_;
  Slot slots_[kSlots];
  uint32_t first_ = 0;
  uint32_t count_ = 0;
};

struct ZemRunWorker {
  ZemStreamOptions options;
  CZemUnZip* zip = nullptr;  // owned unless it is the host's reader
  bool ownsZip = false;
  ZemRef<IZemInStream> stream;
  ZemRunSink* sink = nullptr;
  CZemExtractRun::Impl* run = nullptr;
  zos::Thread* thread = nullptr;
  zos::Event answered;
  // Writes, stamps and closes the worker's files while it decodes on.
  CZemFileWriter writer;
  bool first = false;  // makes the folders before the others start
  bool ok = true;
  uint32_t error = 0;
  ~ZemRunWorker() {
    delete sink;
    if (ownsZip) delete zip;
  }
};

void ZemRunSink::OnStartFile(ZemEntry* entry, int32_t*, int32_t* cancel, uint32_t index, const char16_t*,
                             ISetStr*) {
  // No more can be open: the oldest has completed by now.
  if (count_ == kSlots) {
    first_ = (first_ + 1) % kSlots;
    --count_;
  }
  Slot& s = At(count_++);
  s = Slot{};
  s.entry = entry;
  s.index = index;
  s.report = run_->ReportOf(index);
  current.store(entry, std::memory_order_relaxed);
  if (run_->Stopping()) {
    *cancel = 1;
    s.stopped = true;
  }
}

void ZemRunSink::OnProgressFile(const ZemProgress* p, int32_t*, int32_t* cancel) {
  if (run_->passwordOwner_ == worker_) run_->PasswordSettled(worker_, true);
  Slot* s = Newest();
  if (s && p->entryUncompressedWritten > s->written) {
    run_->written_.fetch_add(p->entryUncompressedWritten - s->written, std::memory_order_relaxed);
    s->written = p->entryUncompressedWritten;
  }
  if (run_->Stopping()) {
    *cancel = 1;
    if (s) s->stopped = true;
    return;
  }
  run_->Progressed();
}

void ZemRunSink::OnCompleteFile(const ZemProgress*, uint32_t result) {
  if (count_ == 0) return;
  const Slot s = At(0);
  first_ = (first_ + 1) % kSlots;
  --count_;
  // The password is asked and checked by the newest entry: an earlier one
  // completing says nothing about it.
  if (count_ == 0 && run_->passwordOwner_ == worker_)
    run_->PasswordSettled(worker_, !IsPasswordFailure(result));
  current.store(count_ ? Newest()->entry : nullptr, std::memory_order_relaxed);
  ZemEntryReport* r = s.report;
  if (!r) return;
  // A file the extractor dropped because the run stopped behind it counts as
  // stopped too.
  if ((s.stopped || (result == ZEM_ERR_CANCELLED && run_->stop_.load())) && result != 0) {
    r->stopped = true;
  } else if (result == ZEM_ERR_SKIPPED || (result == 0 && s.kept && !s.failed)) {
    r->kept = true;
  } else if (result == 0 && !s.failed) {
    const ZemEntry* e = run_->table_->GetEntry(s.index);
    if (e && (e->attributes & ZEM_ATTR_FOLDER)) {
      r->folder = true;
    } else if (e) {
      r->file = true;
      // A successful entry wrote its size, where the archive gives one.
      r->bytes = e->uncompressedSize != kZemUnknownSize ? e->uncompressedSize : s.written;
    }
  }
  run_->EntryEnded(r);
}

void ZemRunSink::OnError(uint32_t code, ZemEntry* entry, uint32_t, int32_t*) {
  Slot* s = SlotOf(entry);
  if (run_->passwordOwner_ == worker_ && s == Newest())
    run_->PasswordSettled(worker_, !IsPasswordFailure(code));
  // An entry ended by the stop of the whole run is no failure of its own.
  if (s && s->stopped && (code == ZEM_ERR_CANCELLED || IsPasswordFailure(code))) return;
  // A full disk ends the run: every other worker stops too. Only the first
  // is reported, as one thread reports the one it met.
  if (code == ZEM_ERR_DISK_FULL && run_->stop_.exchange(true)) {
    if (s) s->stopped = true;
    return;
  }
  // One failure per entry.
  const bool own = s && entry == s->entry;
  if (own && s->failed) return;
  if (own) s->failed = true;
  run_->AddError(s ? s->report : nullptr, ZemRunError{code, entry});
}

void ZemRunSink::OnAskOverwrite(ZemEntry* entry, const char16_t* path, int32_t* answer, ISetStr* setName) {
  Slot* s = Newest();
  if (run_->setup_.overwriteAnswer >= 0) {
    *answer = run_->setup_.overwriteAnswer;
  } else {
    ZemRunQuestion q{false, entry, path, 0, answer, setName, run_->PositionOf(s ? s->index : 0)};
    run_->Ask(&q);
  }
  if (s) s->kept = *answer == kZemKeepExisting;
}

// ---- the serving side ----------------------------------------------------------------------------

CZemExtractRun::Impl::~Impl() {
  for (ZemRunWorker* w : workers_) {
    if (w->thread) {
      zos::WaitThread(w->thread, zos::kInfinite);
      zos::CloseThread(w->thread);
    }
    delete w;
  }
  for (ZemEntryReport& r : reports_) delete[] r.errors;
}

void CZemExtractRun::Impl::AddError(ZemEntryReport* r, const ZemRunError& error) {
  lock_.Enter();
  if (!r) {
    loose_.push_back(error);
    ++looseFailures_;
  } else {
    ZemRunError* grown = new (std::nothrow) ZemRunError[r->errorCount + 1];
    if (grown) {
      for (uint32_t i = 0; i < r->errorCount; ++i) grown[i] = r->errors[i];
      grown[r->errorCount++] = error;
      delete[] r->errors;
      r->errors = grown;
    }
    ++r->failures;
  }
  lock_.Leave();
  if (!r) Wake();
}

void CZemExtractRun::Impl::EntryEnded(ZemEntryReport* r) {
  lock_.Enter();
  r->done = true;
  lock_.Leave();
  if (inline_)
    DeliverEnded(false);
  else
    Wake();
}

void CZemExtractRun::Impl::Ask(ZemRunQuestion* q) {
  if (inline_) {
    (q->password ? static_cast<void>(host_->OnAskPassword(q->entry, q->retry, q->answer, q->setter))
                 : host_->OnAskOverwrite(q->entry, q->path, q->answer, q->setter));
    return;
  }
  lock_.Enter();
  questions_.push_back(q);
  lock_.Leave();
  Wake();
  for (;;) {
    lock_.Enter();
    const bool done = q->answered;
    lock_.Leave();
    if (done) return;
    zos::Sleep(1);
  }
}

void CZemExtractRun::Impl::AskPassword(ZemRunWorker* w, uint32_t position, ZemEntry* entry, int32_t retry,
                                       int32_t* answer, ISetStr* setter) {
  lock_.Enter();
  // Another entry is asking for the password or checking it: wait for it.
  while (passwordOwner_.load() && passwordOwner_.load() != w) {
    lock_.Leave();
    if (Stopping()) return;  // the answer stays "none"
    zos::Sleep(2);
    lock_.Enter();
  }
  if (retry == 0 && !known_.Empty()) {
    setter->SetStr(known_.c_str());
    *answer = 0;
    lock_.Leave();
    return;
  }
  passwordOwner_ = w;
  lock_.Leave();
  CZemSetPasswd typed;
  ZemRunQuestion q{true, entry, nullptr, retry, answer, &typed, position};
  Ask(&q);
  lock_.Enter();
  if (*answer == 0 && *typed.Text()) {
    candidate_.Assign(typed.Text());
    setter->SetStr(typed.Text());
  } else {
    candidate_.Clear();
    passwordOwner_ = nullptr;  // no answer: the next entry that needs one asks
    if (*answer == 0) setter->SetStr(typed.Text());
  }
  lock_.Leave();
}

void CZemExtractRun::Impl::PasswordSettled(ZemRunWorker* w, bool confirmed) {
  lock_.Enter();
  if (passwordOwner_ == w) {
    if (confirmed && !candidate_.Empty()) known_.Assign(candidate_.c_str());
    candidate_.Clear();
    passwordOwner_ = nullptr;
  }
  lock_.Leave();
}

void CZemExtractRun::Impl::AnswerQuestions() {
  for (;;) {
    lock_.Enter();
    ZemRunQuestion* q = nullptr;
    size_t at = 0;
    for (size_t i = 0; i < questions_.size(); ++i)
      if (!q || questions_[i]->position < q->position) {
        q = questions_[i];
        at = i;
      }
    if (q) questions_.erase(questions_.begin() + static_cast<ptrdiff_t>(at));
    lock_.Leave();
    if (!q) return;
    if (stop_.load()) {
      // Nobody is asked once the run stops.
      if (!q->password) *q->answer = kZemCancelAll;
    } else if (q->password) {
      host_->OnAskPassword(q->entry, q->retry, q->answer, q->setter);
    } else {
      host_->OnAskOverwrite(q->entry, q->path, q->answer, q->setter);
    }
    lock_.Enter();
    q->answered = true;
    lock_.Leave();
  }
}

void CZemExtractRun::Impl::DeliverEnded(bool all) {
  while (nextEnd_ < reports_.size()) {
    lock_.Enter();
    const bool done = reports_[nextEnd_].done;
    lock_.Leave();
    const ZemEntryReport& r = reports_[nextEnd_];
    // At the end, an entry that stopped short with errors of its own still
    // has them told.
    if (!done && !(all && r.errorCount > 0)) {
      if (!all) return;
      ++nextEnd_;
      continue;
    }
    host_->OnEntryEnd(table_->GetEntry(picked_[nextEnd_]), r);
    ++nextEnd_;
  }
}

ZemRunProgress CZemExtractRun::Impl::GetProgress() const {
  ZemRunProgress p;
  p.done = written_.load(std::memory_order_relaxed);
  p.total = total_;
  for (const ZemRunWorker* w : workers_) {
    const ZemEntry* e = w->sink ? w->sink->current.load(std::memory_order_relaxed) : nullptr;
    if (e && (!p.current || (e->uncompressedSize != kZemUnknownSize &&
                             (p.current->uncompressedSize == kZemUnknownSize ||
                              e->uncompressedSize > p.current->uncompressedSize))))
      p.current = e;
  }
  return p;
}

// ---- the plan ------------------------------------------------------------------------------------

bool CZemExtractRun::Impl::Plan(const uint32_t* picked, uint32_t count) {
  picked_.assign(picked, picked + count);
  everyEntry_ = count == table_->Count();
  for (uint32_t i = 0; i < count && everyEntry_; ++i) everyEntry_ = picked[i] == i;
  if (everyEntry_)
    position_.clear();
  else
    position_.assign(table_->Count(), -1);
  reports_.resize(count);
  for (uint32_t i = 0; i < count; ++i) {
    if (picked[i] < position_.size()) position_[picked[i]] = static_cast<int32_t>(i);
    const ZemEntry* e = table_->GetEntry(picked[i]);
    if (e && !(e->attributes & ZEM_ATTR_FOLDER) && e->uncompressedSize != kZemUnknownSize)
      total_ += e->uncompressedSize;
  }
  if (setup_.jobs <= 1 || !PlanWorkers()) {
    // One worker, the host's reader, all entries in their order.
    for (ZemRunWorker* w : workers_) delete w;
    workers_.clear();
    groups_.assign(1, picked_);
    ZemRunWorker* w = new ZemRunWorker;
    w->zip = zip_;
    w->run = this;
    w->sink = new ZemRunSink(this, w);
    workers_.push_back(w);
  }
  return true;
}

namespace {

// Compares two names with the separator below every other character, so
// that a folder's names follow the folder's own name at once.
int CompareNames(const char16_t* a, uint32_t na, const char16_t* b, uint32_t nb) {
  const uint32_t n = na < nb ? na : nb;
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t x = a[i] == u'\\' ? 1u : a[i], y = b[i] == u'\\' ? 1u : b[i];
    if (x != y) return x < y ? -1 : 1;
  }
  return na == nb ? 0 : na < nb ? -1 : 1;
}

}  // namespace

bool CZemExtractRun::Impl::PlanWorkers() {
  size_t folders = 0;
  for (uint32_t index : picked_) {
    const ZemEntry* e = table_->GetEntry(index);
    if (!e) return false;
    if (e->attributes & ZEM_ATTR_FOLDER) ++folders;
  }
  folderEntries_.reserve(folders);
  fileEntries_.reserve(picked_.size() - folders);
  for (uint32_t index : picked_)
    ((table_->GetEntry(index)->attributes & ZEM_ATTR_FOLDER) ? folderEntries_ : fileEntries_)
        .push_back(index);
  if (fileEntries_.size() < 2) return false;

  // Every entry under the name it will be created as (the name clean-up and
  // the device names applied, folded as the file system folds names): two
  // entries that come out as one file must go to one worker, in entry order.
  const ZemWideString guard = ZemCreatedBase(setup_.folder);
  const size_t skip = guard.Length();
  // Files that are there already may ask whether to overwrite them: they go
  // to one worker, so that the questions come in archive order while the
  // other workers write the rest.
  const bool asks = setup_.overwriteAnswer < 0 && setup_.folder;
  names_.clear();
  names_.reserve(picked_.size());
  // The created names are as long as the entries' names (the rules change
  // characters, not the length), less the separators behind folders.
  size_t units = 0;
  for (uint32_t index : picked_) units += ZemWcsLen(table_->GetEntry(index)->name);
  pool_.reserve(units);
  uint32_t file = 0;
  for (uint32_t index : picked_) {
    const ZemEntry* e = table_->GetEntry(index);
    const bool folder = (e->attributes & ZEM_ATTR_FOLDER) != 0;
    const ZemWideString path = ZemCreatedPath(setup_.folder, e->name, folder);
    if (!path.OwnsMemory()) return false;
    const char16_t* p = path.c_str();
    if (skip && CompareNames(p, static_cast<uint32_t>(skip), guard.c_str(), static_cast<uint32_t>(skip)) == 0)
      p += skip;
    ZemRunName n{static_cast<uint32_t>(pool_.size()), 0, 0, 0, folder ? UINT32_MAX : file++};
    n.exists = asks && !folder && zos::GetFileAttributes(path.c_str()) != zos::kInvalidAttributes;
    for (; *p; ++p) pool_.push_back(*p == u'/' ? u'\\' : *p);
    while (pool_.size() > n.at && pool_.back() == u'\\') pool_.pop_back();
    n.length = static_cast<uint32_t>(pool_.size() - n.at);
    zos::FoldNameCase(pool_.data() + n.at, n.length);
    for (uint32_t i = n.length; i > 0; --i)
      if (pool_[n.at + i - 1] == u'\\') {
        n.parent = i - 1;
        break;
      }
    names_.push_back(n);
  }
  const char16_t* pool = pool_.data();
  auto leaf = [](const ZemRunName& n) { return n.parent ? n.parent + 1 : 0; };
  auto sameFolder = [pool](const ZemRunName& x, const ZemRunName& y) {
    return CompareNames(pool + x.at, x.parent, pool + y.at, y.parent) == 0;
  };
  auto compare = [pool, leaf](const ZemRunName& x, const ZemRunName& y) {
    const int c = CompareNames(pool + x.at, x.parent, pool + y.at, y.parent);
    if (c) return c;
    return CompareNames(pool + x.at + leaf(x), x.length - leaf(x), pool + y.at + leaf(y), y.length - leaf(y));
  };
  // By folder, then name; entries of one name in entry order.
  sorted_.resize(names_.size());
  for (uint32_t i = 0; i < sorted_.size(); ++i) sorted_[i] = i;
  ZemSortIndices(sorted_.data(), sorted_.size(), [this, &compare](uint32_t a, uint32_t b) {
    const int c = compare(names_[a], names_[b]);
    return c ? c < 0 : a < b;
  });

  std::vector<ZemPlanItem> items(fileEntries_.size());
  uint32_t groups = 0, askingGroup = UINT32_MAX, smallGroup = UINT32_MAX;
  for (uint32_t k = 0; k < sorted_.size(); ++k) {
    const ZemRunName& n = names_[sorted_[k]];
    const ZemRunName* prev = k ? &names_[sorted_[k - 1]] : nullptr;
    if (!prev || !sameFolder(*prev, n)) smallGroup = UINT32_MAX;
    if (prev && compare(*prev, n) == 0) {
      // A file and a folder of one name depend on the order of the entries:
      // one thread keeps that order.
      if (prev->file == UINT32_MAX || n.file == UINT32_MAX) return false;
      items[n.file].group = items[prev->file].group;
    } else if (n.file == UINT32_MAX) {
      continue;
    } else {
      // A file whose name is a folder on another entry's path, likewise.
      const auto below =
          std::lower_bound(sorted_.begin(), sorted_.end(), n, [this, pool](uint32_t a, const ZemRunName& x) {
            const ZemRunName& y = names_[a];
            return CompareNames(pool + y.at, y.parent, pool + x.at, x.length) < 0;
          });
      if (below != sorted_.end()) {
        const ZemRunName& y = names_[*below];
        if (y.parent >= n.length && CompareNames(pool + y.at, n.length, pool + n.at, n.length) == 0 &&
            (y.parent == n.length || pool[y.at + n.length] == u'\\'))
          return false;
      }
      const ZemEntry* e = table_->GetEntry(fileEntries_[n.file]);
      if (n.exists) {
        if (askingGroup == UINT32_MAX) askingGroup = groups++;
        items[n.file].group = askingGroup;
      } else if (e->uncompressedSize < kSmallFile) {
        // Small files of one folder go together as well: threads making
        // files side by side in one folder mostly wait for each other's
        // turn on it.
        if (smallGroup == UINT32_MAX) smallGroup = groups++;
        items[n.file].group = smallGroup;
      } else {
        items[n.file].group = groups++;
      }
    }
    if (n.file == UINT32_MAX) continue;
    const ZemEntry* e = table_->GetEntry(fileEntries_[n.file]);
    const uint64_t out = e->uncompressedSize != kZemUnknownSize ? e->uncompressedSize : 4 * e->compressedSize;
    // Reading, decoding and writing go with the bytes; creating and closing
    // the file cost about as much as some tens of kilobytes.
    items[n.file].weight = e->compressedSize + out + (32u << 10);
    items[n.file].decoderMemory = zip_->DecoderMemory(e);
  }
  const uint32_t count = ZemCapWorkers(setup_.jobs, items, kZemCoderMemoryBudget);
  if (count <= 1) return false;
  for (const std::vector<uint32_t>& group : ZemPlanGroups(items)) {
    groups_.emplace_back();
    for (uint32_t item : group) groups_.back().push_back(fileEntries_[item]);
  }
  // Every worker's input is opened here, where a failure can still fall
  // back to one worker.
  for (uint32_t k = 0; k < count; ++k) {
    ZemRunWorker* w = new ZemRunWorker;
    workers_.push_back(w);
    if (setup_.options) w->options = *setup_.options;
    int64_t at = 0;
    w->stream.Attach(host_->OpenInput(&w->options, &at));
    if (!w->stream) return false;
    w->zip = new CZemUnZip(&w->options);
    w->ownsZip = true;
    if (!w->zip->OpenListed(w->stream.get(), at, *zip_)) return false;
    w->run = this;
    w->sink = new ZemRunSink(this, w);
    w->first = k == 0;
  }
  return true;
}

// ---- the workers ---------------------------------------------------------------------------------

void CZemExtractRun::Impl::MakeParents(const char16_t* createdBase) {
  const char16_t* pool = pool_.data();
  const ZemRunName* last = nullptr;
  for (uint32_t k : sorted_) {
    const ZemRunName& n = names_[k];
    if (n.file == UINT32_MAX) continue;
    // Once for each folder (the destination itself for the files at the top).
    if (last && CompareNames(pool + last->at, last->parent, pool + n.at, n.parent) == 0) continue;
    last = &n;
    const ZemEntry* e = table_->GetEntry(fileEntries_[n.file]);
    const ZemWideString p = ZemCreatedPath(setup_.folder, e->name, false);
    // Never through a link: the entry fails for it in its worker, as it
    // would on one thread, and nothing is made here.
    if (!p.OwnsMemory() || ZemLinkBelowDestination(createdBase, p.c_str(), false)) continue;
    uint32_t code = 0;
    // A failure is the entry's own: its worker meets it again and reports it.
    MakeParentFolders(&code, p.c_str(), setup_.options ? setup_.options->longPaths : 0, &made_);
  }
}

void CZemExtractRun::Impl::WorkerMain(ZemRunWorker* w) {
  CZemUnZip* zip = w->zip;
  zip->SetEvent(w->sink);
  if (setup_.target) zip->SetTargetCallback(setup_.target, 0);
  if (setup_.password) zip->SetPassword(setup_.password, setup_.passwordCodePage);
  if (setup_.passwordBytes) zip->SetPasswordNarrow(setup_.passwordBytes);
  // Files are ended on the worker's writer while it decodes on; without
  // one (no thread to be had) they are written here.
  const bool writes = setup_.folder && w->writer.Start();
  if (writes) zip->SetFileWriter(&w->writer);
  auto extract = [&](const std::vector<uint32_t>& list) {
    if (!list.empty() &&
        !zip->ExtractList(list.data(), static_cast<uint32_t>(list.size()), setup_.folder, nullptr) && w->ok) {
      w->ok = false;
      w->error = zip->GetLastError();
    }
  };
  if (workers_.size() > 1) {
    if (w->first) {
      // The folder entries first: every folder stands before the files
      // that go into it. Folders made here go through no link below the
      // destination either, as those the extractor makes.
      extract(folderEntries_);
      const ZemWideString createdBase = ZemCreatedBase(setup_.folder);
      const zos::NoLinksBelow noLinks(createdBase.OrNull());
      if (setup_.folder && !Stopping()) MakeParents(createdBase.OrNull());
      prepared_.Set();
    } else {
      prepared_.Wait(zos::kInfinite);
    }
  }
  while (!Stopping()) {
    const std::vector<uint32_t>* group = TakeGroup();
    if (!group) break;
    extract(*group);
  }
  zip->SetFileWriter(nullptr);
  w->writer.Stop();
  w->sink->current.store(nullptr);
  workersEnded_.fetch_add(1);
  Wake();
}

namespace {

unsigned RunWorkerThread(void* arg) {
  ZemRunWorker* w = static_cast<ZemRunWorker*>(arg);
  w->run->WorkerMain(w);
  return 0;
}

}  // namespace

bool CZemExtractRun::Impl::Start() {
  started_ = true;
  for (ZemRunWorker* w : workers_) {
    w->thread = zos::StartThread(RunWorkerThread, w);
    if (!w->thread) {
      // No thread to be had: this worker takes no share (the others take
      // them); the first one's folders are made by the next.
      workersEnded_.fetch_add(1);
      if (w->first) {
        for (ZemRunWorker* k : workers_)
          if (k != w && !k->thread) {
            k->first = true;
            break;
          }
      }
    }
  }
  if (workersEnded_.load() == workers_.size()) {
    workersEnded_.store(0);
    started_ = false;
    return false;
  }
  return true;
}

void CZemExtractRun::Impl::StampFolders() {
  // Inside the guard: a folder swapped for a link after the check is not
  // followed, here either.
  const ZemWideString createdBase = ZemCreatedBase(setup_.folder);
  const zos::NoLinksBelow noLinks(createdBase.OrNull());
  for (size_t i = 0; i < reports_.size(); ++i) {
    if (!reports_[i].folder) continue;
    const ZemEntry* e = table_->GetEntry(picked_[i]);
    if (!e || e->modificationTime == 0 || (e->attributes & zos::kAttrReparsePoint)) continue;
    // A folder's created path has no separator behind it: "a/" would name
    // what a link "a" points to, even where links are not followed.
    const ZemWideString p = ZemCreatedPath(setup_.folder, e->name, true);
    if (!p.OwnsMemory() || ZemLinkBelowDestination(createdBase.OrNull(), p.c_str(), true)) continue;
    zos::FileHandle h = zos::CreateFile(p.c_str(), zos::kFileWriteAttributes, zos::kShareNone,
                                        zos::kOpenExisting, zos::kFlagBackupSemantics);
    if (h == zos::kInvalidFile) continue;
    ApplyEntryTimes(e, h);
    zos::CloseFile(h);
  }
}

void CZemExtractRun::Impl::Finish() {
  for (ZemRunWorker* w : workers_) {
    if (w->thread) {
      zos::WaitThread(w->thread, zos::kInfinite);
      zos::CloseThread(w->thread);
      w->thread = nullptr;
    }
  }
  DeliverEnded(true);
  for (const ZemRunError& e : loose_) host_->OnRunError(e);
  ZemRunTotals& t = totals_;
  for (ZemRunWorker* w : workers_) {
    if (!w->ok && t.ok) {
      t.ok = false;
      t.lastError = w->error;
    }
    if (w->ownsZip) w->zip->Close();
  }
  bool whole = true;  // every entry done, none failed
  t.failures = looseFailures_;
  for (const ZemEntryReport& r : reports_) {
    if (!r.done || r.stopped || r.failures) whole = false;
    if (r.stopped) continue;
    t.failures += r.failures;
    if (!r.done) continue;
    t.files += r.file ? 1 : 0;
    t.folders += r.folder ? 1 : 0;
    t.kept += r.kept ? 1 : 0;
    t.bytes += r.bytes;
  }
  if (setup_.folder) {
    StampFolders();
    // The folders made ahead that no entry filled go again, as one thread
    // takes away the folders of an entry that failed. When every entry is
    // done, each of them holds a file.
    if (whole && t.failures == 0)
      made_.Forget();
    else
      made_.RemoveEmpty();
  }
  zip_->SetEvent(nullptr);
  ended_ = true;
}

bool CZemExtractRun::Impl::Serve() {
  if (ended_) return true;
  AnswerQuestions();
  DeliverEnded(false);
  host_->OnProgress(GetProgress());
  if (workersEnded_.load() < workers_.size()) return false;
  AnswerQuestions();
  Finish();
  return true;
}

ZemRunTotals CZemExtractRun::Impl::Run() {
  if (workers_.size() == 1 || !Start()) {
    // One worker, here: the host's calls come from inside the decoding.
    inline_ = true;
    for (ZemRunWorker* w : workers_) w->first = false;
    ZemRunWorker* w = workers_[0];
    if (workers_.size() > 1) {
      // No thread could start: the plan's first worker takes every share.
      w->first = true;
      for (size_t k = 1; k < workers_.size(); ++k) workersEnded_.fetch_add(1);
    }
    WorkerMain(w);
    Finish();
    return totals_;
  }
  while (!Serve()) changed_.Wait(100);
  return totals_;
}

// ---- the interface -------------------------------------------------------------------------------

CZemExtractRun::CZemExtractRun(CZemUnZip* zip, const ZemRunSetup& setup, IZemRunHost* host)
    : impl_(new Impl(zip, setup, host)) {}
CZemExtractRun::~CZemExtractRun() { delete impl_; }
bool CZemExtractRun::Plan(const uint32_t* picked, uint32_t count) { return impl_->Plan(picked, count); }
uint32_t CZemExtractRun::Workers() const { return static_cast<uint32_t>(impl_->workers_.size()); }
ZemRunTotals CZemExtractRun::Run() { return impl_->Run(); }
bool CZemExtractRun::Start() { return impl_->Start(); }
bool CZemExtractRun::Serve() { return impl_->Serve(); }
void CZemExtractRun::Cancel() {
  impl_->stop_.store(true);
  impl_->Wake();
}
ZemRunProgress CZemExtractRun::GetProgress() const { return impl_->GetProgress(); }
ZemRunTotals CZemExtractRun::Totals() const { return impl_->totals_; }

uint32_t ZemDefaultWorkers() {
  const uint32_t n = zos::GetProcessorCount();
  return n < 1 ? 1 : n > kZemMaxThreads ? kZemMaxThreads : n;
}
