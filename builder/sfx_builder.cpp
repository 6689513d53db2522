// sfx_builder.cpp - compressing threads, the writer in input order, the directory and end records
#include "builder/sfx_builder.h"

#include <algorithm>
#include <memory>

#include "builder/build_plan.h"
#include "builder/pe_resources.h"
#include "builder/run_check.h"
#include "builder/stub_image.h"
#include "builder/volume_writer.h"
#include "builder/zip_records.h"
#include "crypto/crc32.h"
#include "engine/payload.h"
#include "engine/records.h"
#include "engine/settings.h"
#include "io/le.h"

namespace {

// Default memory for entries waiting to be written: enough for the small
// files behind a large one that is still being compressed; a 32-bit process
// keeps less, since its encoders share 2 GiB of address space.
constexpr uint64_t kBudget64 = 64ull << 20;
constexpr uint64_t kBudget32 = 32ull << 20;
// What the threads of one threaded XZ encoder may take together: a 32-bit
// process keeps room for the other compressing threads' encoders.
constexpr uint64_t kXzMemory32 = 512ull << 20;
constexpr uint64_t kXzMemory64 = 4ull << 30;
// The bytes the archive opener reads behind an image to recognise the payload.
constexpr size_t kOpenerProbe = 32;
uint64_t Value(const zos::FileTime& t) { return (static_cast<uint64_t>(t.high) << 32) | t.low; }
zos::FileTime Time(uint64_t v) {
  return zos::FileTime{static_cast<uint32_t>(v), static_cast<uint32_t>(v >> 32)};
}

// The output of this build, its volumes and the temporary names they are
// written under may lie inside an input folder, left there by an earlier
// build: they are left out with a warning, as zip tools leave out the archive
// they write, so that a second build does not pack the first into itself.
void LeaveOutOwnOutput(const std::u16string& output, std::vector<ZemBuildItem>* items,
                       IZemBuildReport* report) {
  struct Own {
    zos::FileId id;
    uint64_t size;
  };
  std::vector<Own> own;
  auto add = [&own](const std::u16string& path) {
    zos::FileInfo info;
    zos::FileId id;
    if (path.empty() || !zos::GetFileInfo(path.c_str(), &info) || !zos::GetFileId(path.c_str(), &id))
      return false;
    own.push_back({id, info.size});
    return true;
  };
  add(output);
  for (uint32_t n = 1; ZemIsExeName(output); ++n)
    if (!add(CZemVolumeWriter::VolumeNameOf(output, n))) break;
  // The temporary files of builds to this output (this one's, or those of a
  // build that was stopped): named after the output, in its folder.
  const size_t cut = output.find_last_of(u"/\\");
  const std::u16string outputFolder = cut == std::u16string::npos ? u"." : output.substr(0, cut + 1);
  const std::u16string outputName = cut == std::u16string::npos ? output : output.substr(cut + 1);
  zos::FileId folderId{};
  const bool haveFolder = zos::GetFileId(outputFolder.c_str(), &folderId);
  auto isTemp = [&](const ZemBuildItem& item) {
    const size_t c = item.source.find_last_of(u"/\\");
    const std::u16string name = c == std::u16string::npos ? item.source : item.source.substr(c + 1);
    const std::u16string folder = c == std::u16string::npos ? u"." : item.source.substr(0, c + 1);
    std::u16string base;
    if (!CZemVolumeWriter::TempNameBase(name, &base)) return false;
    // OUT.exe itself, or one of its volumes OUT.e01, OUT.e02 ...
    bool named = base == outputName;
    if (!named && ZemIsExeName(outputName) && base.size() > outputName.size() - 3 &&
        base.compare(0, outputName.size() - 3, outputName, 0, outputName.size() - 3) == 0) {
      const std::u16string ext = base.substr(outputName.size() - 3);
      named = ext.size() >= 3 && (ext[0] == u'e' || ext[0] == u'E');
      for (size_t i = 1; named && i < ext.size(); ++i) named = ext[i] >= u'0' && ext[i] <= u'9';
    }
    zos::FileId id;
    return named && haveFolder && zos::GetFileId(folder.c_str(), &id) && id == folderId;
  };
  auto isOwn = [&](const ZemBuildItem& item) {
    if (item.folder) return false;
    if (isTemp(item)) {
      report->Warning("'" + item.name + "' is left out: it is a temporary file of a build of this output");
      return true;
    }
    for (const Own& o : own) {
      zos::FileId id;
      if (item.info.size == o.size && zos::GetFileId(item.source.c_str(), &id) && id == o.id) {
        report->Warning("'" + item.name + "' is left out: it is the output of this build");
        return true;
      }
    }
    return false;
  };
  items->erase(std::remove_if(items->begin(), items->end(), isOwn), items->end());
}

struct Job {
  const ZemBuildItem* item = nullptr;
  ZemEncodedEntry encoded;
  std::string error;
  bool taken = false;  // a worker has it (folders: from the start)
  bool done = false;
};

class CBuild {
 public:
  CBuild(const ZemBuildOptions& o, IZemBuildProgress* report)
      : o_(o),
        report_(report),
        budget_(o.memoryBudget ? o.memoryBudget : (sizeof(void*) == 4 ? kBudget32 : kBudget64)),
        spoolFiles_(o.output + u".tvsfx-tmp") {}

  bool Run(ZemBuildSummary* summary, std::string* error);

 private:
  // The steps of Run, in order. Each false with *error.
  bool Validate(std::string* error);         // the stub, the inputs, the options against them
  bool Brand(std::string* error);            // the publisher's resources into the stub
  std::vector<uint8_t> VolumeTexts() const;  // TITLE, MB_OK, MSG_MISSING_VOLUME of the settings
  void CheckRun();
  void CheckTarget();
  void ListPlanned(ZemBuildSummary* summary) const;
  void Plan();                         // the jobs, the thread count, the large entries
  bool WriteHead(std::string* error);  // the stub and the marker (and, in volumes, OUT.exe ends)
  bool WriteEntries(ZemBuildSummary* summary, std::string* error);
  bool Finish(ZemBuildSummary* summary, std::string* error);  // directory, end records, renames

  static unsigned WorkerMain(void* arg);
  void Work(size_t me);
  bool StartWorkers(uint32_t count, std::string* error);
  void StopWorkers();
  bool WaitFor(size_t i);
  void Advance(size_t i);
  bool WriteEntry(Job& job, std::string* error);
  bool WriteFromSource(Job& job, std::string* error);
  bool WriteDirectoryAndEnd(std::string* error);
  bool WriteFailed(std::string* error);
  zos::FileTime Clamp(const zos::FileTime& t) const;
  void FillTimes(ZemRecordEntry* r, const ZemFileTimes& times) const;

  const ZemBuildOptions& o_;
  IZemBuildProgress* report_;
  CZemMemoryBudget budget_;
  CZemSpoolFiles spoolFiles_;
  ZemEncodeSettings settings_;
  std::vector<ZemBuildItem> items_;
  std::unique_ptr<Job[]> jobs_;  // one per item
  size_t jobCount_ = 0;
  bool zip64_ = false;
  std::vector<ZemRecordEntry> records_;
  CZemVolumeWriter out_;
  std::vector<uint8_t> scratch_;
  std::vector<uint8_t> stub_;
  uint32_t threads_ = 1;
  uint64_t files_ = 0;
  uint64_t inputBytes_ = 0;

  // Shared with the workers, under lock_.
  zos::CriticalSection lock_;
  std::vector<size_t> large_;  // the large jobs, largest first
  size_t nextLarge_ = 0;       // the next of them a worker takes
  size_t next_ = 0;            // the next job in input order a worker takes
  size_t writing_ = 0;         // the job the writer waits for or writes
  bool stop_ = false;
  zos::Event jobDone_;  // a worker finished a job
  struct Worker {
    CBuild* build;
    size_t index;
    zos::Thread* thread = nullptr;
    std::unique_ptr<zos::Event> wake;  // the writer moved on
    bool waiting = false;
  };
  std::vector<std::unique_ptr<Worker>> workers_;
};

zos::FileTime CBuild::Clamp(const zos::FileTime& t) const {
  if (!o_.haveEpoch || !IsTimePresent(t)) return t;
  const uint64_t limit = o_.epoch < 0 ? 0 : Value(zos::FileTimeFromUnix(o_.epoch));
  return Value(t) > limit ? Time(limit) : t;
}

void CBuild::FillTimes(ZemRecordEntry* r, const ZemFileTimes& t) const {
  r->times.lastWrite = Clamp(t.lastWrite);
  r->times.creation = Clamp(t.creation);
  r->times.lastAccess = Clamp(t.lastAccess);
  r->hasTimes = IsTimePresent(r->times.lastWrite);
  r->dosDateTime =
      UnixToDosDateTime(r->hasTimes ? zos::UnixFromFileTime(r->times.lastWrite) : 0, o_.haveEpoch);
}

unsigned CBuild::WorkerMain(void* arg) {
  auto* w = static_cast<Worker*>(arg);
  w->build->Work(w->index);
  return 0;
}

void CBuild::Work(size_t me) {
  CZemEntryEncoder encoder;
  Worker& self = *workers_[me];
  lock_.Enter();
  for (;;) {
    if (stop_) break;
    Job* job = nullptr;
    if (nextLarge_ < large_.size()) {
      job = &jobs_[large_[nextLarge_++]];
    } else {
      while (next_ < jobCount_ && jobs_[next_].taken) ++next_;  // folders, large files
      if (next_ >= jobCount_) break;
      // Running ahead of the writer only while there is memory to wait in;
      // the entry the writer waits for is always taken.
      if (next_ != writing_ && budget_.InUse() >= budget_.Limit()) {
        self.waiting = true;
        lock_.Leave();
        self.wake->Wait(zos::kInfinite);
        lock_.Enter();
        self.waiting = false;
        continue;
      }
      job = &jobs_[next_++];
    }
    job->taken = true;
    lock_.Leave();
    std::string err;
    const ZemBuildItem& item = *job->item;
    ZemEncodeSettings settings = settings_;
    settings.method = ZemEntryMethod(o_.method, item.info.size);
    const ZemFileTimes times{item.info.lastWrite, item.info.creation, item.info.lastAccess};
    const bool ok =
        item.linkEntry
            ? encoder.EncodeBytes(item.linkText, times, settings, &budget_, &spoolFiles_, &job->encoded, &err)
            : encoder.Encode(item.source, settings, &budget_, &spoolFiles_, &job->encoded, &err);
    lock_.Enter();
    if (!ok) job->error = err.empty() ? std::string("an entry failed") : err;
    job->done = true;
    jobDone_.Set();
  }
  lock_.Leave();
}

bool CBuild::StartWorkers(uint32_t count, std::string* error) {
  for (uint32_t i = 0; i < count; ++i) {
    auto w = std::make_unique<Worker>();
    w->build = this;
    w->index = i;
    w->wake = std::make_unique<zos::Event>(false);
    workers_.push_back(std::move(w));
  }
  for (auto& w : workers_) {
    w->thread = zos::StartThread(WorkerMain, w.get());
    if (!w->thread) {
      *error = "cannot start a compressing thread";
      return false;
    }
  }
  return true;
}

void CBuild::StopWorkers() {
  lock_.Enter();
  stop_ = true;
  for (auto& w : workers_) w->wake->Set();
  lock_.Leave();
  for (auto& w : workers_) {
    if (w->thread) {
      zos::WaitThread(w->thread, zos::kInfinite);
      zos::CloseThread(w->thread);
      w->thread = nullptr;
    }
  }
}

bool CBuild::WaitFor(size_t i) {
  lock_.Enter();
  while (!jobs_[i].done) {
    lock_.Leave();
    jobDone_.Wait(zos::kInfinite);
    lock_.Enter();
  }
  lock_.Leave();
  return jobs_[i].error.empty();
}

void CBuild::Advance(size_t i) {
  lock_.Enter();
  writing_ = i + 1;
  for (auto& w : workers_)
    if (w->waiting) w->wake->Set();
  lock_.Leave();
}

bool CBuild::WriteFailed(std::string* error) {
  *error = "cannot write " + ZemQuoted(out_.FailedPath()) + ": " + ZemSystemErrorText(out_.SystemError());
  return false;
}

bool CBuild::WriteFromSource(Job& job, std::string* error) {
  ZemEncodedEntry& e = job.encoded;
  const std::u16string& path = job.item->source;
  CZemSourceFile file;
  if (!file.Open(path, error)) return false;
  uint32_t crc = 0;
  uint64_t total = 0;
  for (;;) {
    uint32_t got = 0;
    if (!file.Read(scratch_.data(), static_cast<uint32_t>(scratch_.size()), &got, error)) return false;
    if (got == 0) break;
    total += got;
    if (total > e.size) break;
    crc = CrcUpdate(crc, scratch_.data(), got);
    if (e.cipher) e.cipher->Encrypt(scratch_.data(), got);
    if (!out_.Write(scratch_.data(), got)) return WriteFailed(error);
  }
  if (total != e.size || crc != e.crc32) return file.Changed(error);
  return true;
}

bool CBuild::WriteEntry(Job& job, std::string* error) {
  const ZemBuildItem& item = *job.item;
  ZemRecordEntry r;
  r.name = item.name;
  if (item.folder) {
    r.externalAttributes = zos::kAttrDirectory;
    ZemFileTimes t{item.info.lastWrite, item.info.creation, item.info.lastAccess};
    FillTimes(&r, t);
  } else {
    ZemEncodedEntry& e = job.encoded;
    r.method = e.method;
    r.aesStrength = ZemAesStrength(o_.cipher);
    if (o_.cipher != ZemCipher::kNone) r.flags |= kZemFlagEncrypted;
    // AE-2: the authentication code protects the data; a CRC-32 of the
    // plaintext would tell about it without the password.
    r.crc32 = r.aesStrength ? 0 : e.crc32;
    r.compressedSize = e.StoredSize();
    r.uncompressedSize = e.size;
    r.externalAttributes =
        (item.info.attributes & zos::kAttrReadOnly) ? static_cast<uint32_t>(zos::kAttrReadOnly) : 0u;
    if (item.linkEntry) {
      // A Unix link: its mode in the high half, as Unix zip tools store one.
      r.versionMadeBy = static_cast<uint16_t>(kZemHostUnix << 8 | kZemVersionMadeBy);
      r.externalAttributes = static_cast<uint32_t>(kZemUnixLink | 0777) << 16;
    }
    FillTimes(&r, e.times);
  }
  r.disk = out_.Disk();
  r.localOffset = out_.Offset();
  std::vector<uint8_t> header;
  AppendLocalHeader(header, r);
  if (!out_.Write(header.data(), header.size())) return WriteFailed(error);
  if (!item.folder) {
    ZemEncodedEntry& e = job.encoded;
    if (!e.header.empty() && !out_.Write(e.header.data(), e.header.size())) return WriteFailed(error);
    if (e.fromSource) {
      if (!WriteFromSource(job, error)) return false;
    } else {
      uint32_t sys = 0;
      bool writeFailed = false;
      const bool ok = e.data.Drain(
          [&](uint8_t* p, size_t n) {
            if (e.cipher) e.cipher->Encrypt(p, n);
            if (out_.Write(p, n)) return true;
            writeFailed = true;
            return false;
          },
          scratch_.data(), scratch_.size(), &sys);
      if (writeFailed) return WriteFailed(error);
      if (!ok) {
        *error = "cannot read a temporary file beside the output: " + ZemSystemErrorText(sys);
        return false;
      }
    }
    if (e.cipher) e.cipher->End(&e.trailer);
    if (!e.trailer.empty() && !out_.Write(e.trailer.data(), e.trailer.size())) return WriteFailed(error);
    e.data.Release();
    e.cipher.reset();
  }
  records_.push_back(std::move(r));
  return true;
}

bool CBuild::WriteDirectoryAndEnd(std::string* error) {
  ZemEndRecords end;
  end.entries = records_.size();
  end.comment = o_.comment;
  std::vector<uint8_t> buf;
  uint32_t lastRecordDisk = 0;
  uint64_t onDisk = 0;
  bool first = true;
  for (const auto& r : records_) {
    if (!out_.KeepTogether(CentralRecordSize(r))) return WriteFailed(error);
    if (first) {
      end.centralDisk = out_.Disk();
      end.centralOffset = out_.Offset();
      lastRecordDisk = out_.Disk();
      first = false;
    }
    if (out_.Disk() != lastRecordDisk) {
      lastRecordDisk = out_.Disk();
      onDisk = 0;
    }
    const uint64_t before = out_.Total();
    buf.clear();
    AppendCentralRecord(buf, r);
    if (!out_.Write(buf.data(), buf.size())) return WriteFailed(error);
    end.centralSize += out_.Total() - before;
    ++onDisk;
  }
  if (first) {
    end.centralDisk = out_.Disk();
    end.centralOffset = out_.Offset();
    lastRecordDisk = out_.Disk();
  }
  // The end records stay together on the last volume; room is kept for the
  // Zip64 ones whether they are needed or not.
  ZemEndRecords widest = end;
  widest.entries = ~0ull;
  if (!out_.KeepTogether(EndRecordsSize(widest))) return WriteFailed(error);
  end.lastDisk = out_.Disk();
  end.entriesOnLastDisk = end.lastDisk == lastRecordDisk ? onDisk : 0;
  end.endOffset = out_.Offset();
  buf.clear();
  AppendEndRecords(buf, end);
  if (!out_.Write(buf.data(), buf.size())) return WriteFailed(error);
  zip64_ = NeedsZip64End(end);
  return true;
}

// The publisher's icon, version information and execution level, written
// into the stub's image.
bool CBuild::Brand(std::string* error) {
  ZemBranding b;
  b.version = o_.versionInfo;
  b.admin = o_.admin;
  if (!o_.icon.empty()) {
    CZemSourceFile file;
    if (!file.Open(o_.icon, error)) return false;
    constexpr size_t kMostIcon = 16 << 20;  // an .ico of every size at 32 bits is well under 1 MiB
    for (;;) {
      uint8_t buf[65536];
      uint32_t got = 0;
      if (!file.Read(buf, sizeof buf, &got, error)) return false;
      if (got == 0) break;
      b.icon.insert(b.icon.end(), buf, buf + got);
      if (b.icon.size() > kMostIcon) {
        *error = ZemQuoted(o_.icon) + " is too large for an icon";
        return false;
      }
    }
    if (b.icon.empty()) {
      *error = ZemQuoted(o_.icon) + ": the icon is empty";
      return false;
    }
  }
  b.iconName = ZemQuoted(o_.icon);
  // A volume set cannot read its settings when a volume is missing: the
  // texts of that message go into the stub's resources (a test's image
  // without resources carries none, and says the built-in text).
  CZemPeResources resources;
  std::string ignored;
  if (o_.volumeSize != 0 && resources.Load(stub_, &ignored)) b.volumeTexts = VolumeTexts();
  return ZemBrandImage(b, &stub_, error);
}

std::vector<uint8_t> CBuild::VolumeTexts() const {
  std::u16string text;
  const size_t bom = o_.comment.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  if (!Utf8ToWideStrict(o_.comment.substr(bom), &text)) return {};
  CSfxSettings s;
  s.Parse(text.c_str(), text.size());
  std::vector<uint8_t> out;
  for (const auto& [section, key] : {std::pair<const char16_t*, const char16_t*>{u"CONFIG", u"TITLE"},
                                     {u"LANG", u"MB_OK"},
                                     {u"LANG", u"MSG_MISSING_VOLUME"}}) {
    const SettingsEntry* e = s.Find(section, key);
    std::u16string value = e ? e->value : std::u16string();
    value.push_back(u'\0');
    for (char16_t c : value) ZemAppendLe16(out, c);
  }
  return out;
}

// The RUN setting of the comment against the entries.
void CBuild::CheckRun() {
  std::u16string text;
  const size_t bom = o_.comment.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  if (!Utf8ToWideStrict(o_.comment.substr(bom), &text)) return;
  CSfxSettings s;
  s.Parse(text.c_str(), text.size());
  const SettingsEntry* run = s.Find(u"CONFIG", u"RUN");
  if (!run) return;
  const std::string finding = ZemCheckRun(run->value, items_);
  if (!finding.empty()) report_->Warning(finding);
  const SettingsEntry* target = s.Find(u"CONFIG", u"TARGET");
  if (!run->value.empty() && (!target || target->value.empty()))
    report_->Warning(ZemRunWithoutTarget(o_.output));
}

// A destination that only an administrator may write to, in a program that
// does not ask to be one.
void CBuild::CheckTarget() {
  std::u16string text;
  const size_t bom = o_.comment.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  if (!Utf8ToWideStrict(o_.comment.substr(bom), &text)) return;
  CSfxSettings s;
  s.Parse(text.c_str(), text.size());
  const SettingsEntry* target = s.Find(u"CONFIG", u"TARGET");
  if (!target) return;
  const std::string finding = ZemCheckTargetRights(target->value, o_.admin);
  if (!finding.empty()) report_->Warning(finding);
}

bool CBuild::Validate(std::string* error) {
  zos::FileInfo out;
  if (zos::GetFileInfo(o_.output.c_str(), &out) && (out.attributes & zos::kAttrDirectory)) {
    *error = ZemQuoted(o_.output) + " is a folder: -o names the self-extractor to write, such as " +
             ZemQuoted(o_.output + u"/setup.exe");
    return false;
  }
  if (o_.cipher != ZemCipher::kNone && o_.password.empty()) {
    *error = "no password to encrypt with";
    return false;
  }
  if (ZemAesStrength(o_.cipher) && o_.password.size() > kZemAesMaxPassword) {
    *error = "a WinZip AES password has at most " + std::to_string(kZemAesMaxPassword) + " bytes";
    return false;
  }
  if (!LoadStubImage(o_.stub, &stub_, report_, error) || !Brand(error)) return false;
  if (!CollectInputs(o_.inputs, &items_, report_, error, o_.storeLinks)) return false;
  const bool anything = !items_.empty();
  LeaveOutOwnOutput(o_.output, &items_, report_);
  if (items_.empty()) {
    *error = anything ? "nothing to pack: the inputs hold only the output of this build"
                      : "nothing to pack: the inputs hold no files or folders";
    return false;
  }
  CheckRun();
  CheckTarget();
  if (o_.volumeSize) {
    if (!ZemIsExeName(o_.output)) {
      *error = "a self-extractor in volumes must be named *.exe: its volumes are named *.e01, *.e02 ...";
      return false;
    }
    if (o_.volumeSize < kZemMinVolumeSize || o_.volumeSize < stub_.size() + kOpenerProbe) {
      *error = "the volume size must be at least " + std::to_string(kZemMinVolumeSize) +
               " bytes and hold the stub (" + std::to_string(stub_.size() + kOpenerProbe) + " bytes)";
      return false;
    }
  }
  return true;
}

void CBuild::Plan() {
  settings_.method = o_.method;
  settings_.level = o_.level;
  settings_.cipher = o_.cipher;
  settings_.password = o_.password;
  settings_.spoolLimit = o_.spoolLimit;

  jobCount_ = items_.size();
  jobs_.reset(new Job[jobCount_]);
  for (size_t i = 0; i < items_.size(); ++i) {
    jobs_[i].item = &items_[i];
    jobs_[i].done = jobs_[i].taken = items_[i].folder;
    if (!items_[i].folder) {
      ++files_;
      inputBytes_ += items_[i].info.size;
    }
  }
  ZemThreadPlanInput in;
  in.requested = o_.threads;
  in.processors = zos::GetProcessorCount();
  in.addressSpace32 = sizeof(void*) == 4;
  // The automatic choice plans as XZ does: a large entry gets the threads.
  in.method = o_.method == kZemMethodAuto ? static_cast<uint16_t>(kZemMethodXz) : o_.method;
  in.encoderMemory = o_.method == kZemMethodAuto    ? std::max(ZemEncoderMemory(kZemMethodXz, o_.level),
                                                               ZemEncoderMemory(kZemMethodLzma, o_.level))
                     : o_.method != kZemMethodStore ? ZemEncoderMemory(o_.method, o_.level)
                                                    : 0;
  in.files = files_;
  in.inputBytes = inputBytes_;
  const ZemThreadPlan plan = ZemPlanThreads(in);
  threads_ = plan.threads;
  if (o_.method == kZemMethodXz || o_.method == kZemMethodAuto) {
    // Threaded encoders of entries compressed at the same time share the memory.
    uint64_t largest = 0, threaded = 0;
    for (const ZemBuildItem& item : items_) {
      if (item.folder) continue;
      largest = std::max<uint64_t>(largest, item.info.size);
      threaded += item.info.size >= settings_.xzThreadedMinimum;
    }
    const uint64_t together = std::max<uint64_t>(1, std::min<uint64_t>(threaded, threads_));
    settings_.xzThreads = ZemXzThreadsWithin(o_.level, largest, plan.entryThreads,
                                             (sizeof(void*) == 4 ? kXzMemory32 : kXzMemory64) / together);
  }
  for (size_t i = 0; i < jobCount_; ++i)
    if (!items_[i].folder && items_[i].info.size >= plan.largeEntry) large_.push_back(i);
  std::stable_sort(large_.begin(), large_.end(),
                   [this](size_t a, size_t b) { return items_[a].info.size > items_[b].info.size; });
}

bool CBuild::WriteHead(std::string* error) {
  scratch_.resize(CZemVolumeWriter::kBufferSize);
  uint32_t sys = 0;
  if (!out_.Open(o_.output, o_.volumeSize, &sys)) {
    *error = "cannot create " + ZemQuoted(out_.FailedPath()) + ": " + ZemSystemErrorText(sys);
    return false;
  }
  bool ok = out_.Write(stub_.data(), stub_.size()) &&
            out_.Write(kZemPayloadMarker, static_cast<size_t>(kZemPayloadMarkerSize));
  // In volumes, OUT.exe is the stub alone: a signature appended to it then
  // lies between volumes, never inside an entry, and without OUT.e01 the
  // self-extractor finds no archive at all. Zeros behind the marker give it
  // the 32 bytes behind its image by which the archive opener recognises a
  // self-extractor; they also make the reader's fallback, a scan of the local
  // headers from behind the marker, fail at once, so a set that lacks a
  // volume is never taken for a smaller whole one.
  if (ok && o_.volumeSize) {
    const uint8_t padding[kOpenerProbe - kZemPayloadMarkerSize] = {};
    ok = out_.Write(padding, sizeof padding) && out_.NextVolume();
  }
  return ok || WriteFailed(error);
}

bool CBuild::WriteEntries(ZemBuildSummary* summary, std::string* error) {
  bool ok = StartWorkers(threads_, error);
  uint64_t done = 0;
  for (size_t i = 0; ok && i < jobCount_; ++i) {
    if (!WaitFor(i)) {
      *error = jobs_[i].error;
      ok = false;
      break;
    }
    report_->Progress(done, inputBytes_, items_[i].name);
    ok = WriteEntry(jobs_[i], error);
    if (!items_[i].folder) done += jobs_[i].encoded.size;
    if (ok && !items_[i].folder && jobs_[i].encoded.method == kZemMethodStore) ++summary->stored;
    Advance(i);
  }
  StopWorkers();
  for (size_t i = 0; i < jobCount_; ++i) jobs_[i].encoded.data.Release();
  return ok;
}

bool CBuild::Finish(ZemBuildSummary* summary, std::string* error) {
  if (!WriteDirectoryAndEnd(error)) return false;
  const uint32_t volumes = out_.Disk() + 1;
  if (!out_.Commit(&summary->removedVolumes)) {
    *error =
        "cannot put " + ZemQuoted(out_.FailedPath()) + " in place: " + ZemSystemErrorText(out_.SystemError());
    return false;
  }
  const uint64_t total = out_.Total();  // with the volume record Commit adds
  report_->Progress(inputBytes_, inputBytes_, std::string());
  summary->files = files_;
  summary->folders = items_.size() - files_;
  summary->inputBytes = inputBytes_;
  summary->outputBytes = total;
  summary->volumes = volumes;
  summary->threads = threads_;
  summary->zip64 = zip64_;
  return true;
}

void CBuild::ListPlanned(ZemBuildSummary* summary) const {
  for (const ZemBuildItem& item : items_) {
    ZemPlannedEntry e;
    e.name = PredictOutputName(item.name);
    if (item.folder && (e.name.empty() || e.name.back() != '/')) e.name += '/';
    e.folder = item.folder;
    e.size = item.folder ? 0 : item.info.size;
    e.method = item.folder || item.linkEntry || e.size == 0 ? static_cast<uint16_t>(kZemMethodStore)
                                                            : ZemEntryMethod(o_.method, e.size);
    summary->planned.push_back(std::move(e));
  }
  summary->files = files_;
  summary->folders = items_.size() - files_;
  summary->inputBytes = inputBytes_;
  summary->threads = threads_;
}

bool CBuild::Run(ZemBuildSummary* summary, std::string* error) {
  if (!Validate(error)) return false;
  Plan();
  if (o_.dryRun) {
    ListPlanned(summary);
    return true;
  }
  if (WriteHead(error) && WriteEntries(summary, error) && Finish(summary, error)) return true;
  out_.Abort();
  return false;
}

}  // namespace

uint16_t ZemEntryMethod(uint16_t method, uint64_t size) {
  if (method != kZemMethodAuto) return method;
  return size >= ZemEncodeSettings().xzThreadedMinimum ? kZemMethodXz : kZemMethodLzma;
}

bool BuildSelfExtractor(const ZemBuildOptions& options, IZemBuildProgress* report, ZemBuildSummary* summary,
                        std::string* error) {
  *summary = ZemBuildSummary{};
  auto build = std::make_unique<CBuild>(options, report);
  return build->Run(summary, error);
}
