// extract_run_test.cpp - a run over workers served from another thread, as the dialog serves it
#include "engine/extract_run.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "engine/archive_open.h"
#include "engine/extract_target.h"
#include "tests/support/folder_links.h"
#include "tests/support/test_util.h"
#include "tests/support/zip_builder.h"

namespace {

namespace fs = std::filesystem;
using tvx_test::Bytes;
using tvx_test::TempDir;

// One record for both kinds of question. Overwrite questions leave retry at 0.
struct Question {
  bool password;
  std::u16string name;
  int32_t retry;
};

// Serves the run as the dialog's thread does: Start, then Serve whenever
// woken. Every call but Wake must come on this thread, one at a time.
class ServingHost : public IZemRunHost {
 public:
  explicit ServingHost(fs::path archive) : archive_(std::move(archive)) {}
  virtual ~ServingHost() = default;

  void OnEntryEnd(const ZemEntry* entry, const ZemEntryReport& r) override {
    Enter();
    ended.push_back(entry && entry->name ? entry->name : u"");
    if (r.stopped) ++stopped;
    // Compared after the push, so the size is at least 1 and the default count of 0 never matches.
    // Equality makes the hook run once, inside the callback and on the thread that made the call.
    if (ended.size() == afterLastEntry.first && afterLastEntry.second) afterLastEntry.second();
    Leave();
  }
  void OnRunError(const ZemRunError& e) override { runErrors.push_back(e.code); }
  void OnProgress(const ZemRunProgress& p) override {
    Enter();
    last = p;

    Leave();
  }
  void OnAskOverwrite(ZemEntry* entry, const char16_t*, int32_t* answer, ISetStr*) override {
    Enter();
    // The question is stored before the answer is chosen, so size() counts this one too. With
    // overwriteFirst at 2, questions one and two get "yes" and the third gets "no to all".
    questions.push_back({false, entry->name, 0});
    // "Yes" to the first questions, then "No to all": the host keeps it.
    *answer = questions.size() <= overwriteFirst ? kZemOverwrite : kZemKeepExisting;
    // The sleep falls between Enter and Leave, which keeps inCall_ raised longer and gives a call
    // from another worker time to show up as an overlap.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));  // a user takes a moment
    Leave();
  }
  void OnAskPassword(ZemEntry* entry, int32_t retry, int32_t* answer, ISetStr* setPassword) override {
    Enter();
    questions.push_back({true, entry ? entry->name : u"", retry});
    // Each question uses up the next password. When the list is exhausted, answer stays as the
    // caller set it and no password is given.
    if (nextPassword < passwords.size()) {
      setPassword->SetStr(passwords[nextPassword++].c_str());
      *answer = 0;
    }
    Leave();
  }
  // May come from any thread, so it skips Enter and does no more than set the event that Serve
  // waits on.
  void Wake() override { woken.Set(); }
  IZemInStream* OpenInput(ZemStreamOptions* options, int64_t* base) override {
    *base = 0;
    // Opens the archive anew by its path, apart from the stream the test's own CZemUnZip reads. A
    // null from a failed open is passed on as it is.
    IZemInStream* s =
        OpenArchiveStream(options, tvx_test::Wide(archive_).c_str(), nullptr, 0, nullptr, nullptr);
    if (s) s->AddRef();
    return s;
  }

  // Start, then serve until the run has ended.
  ZemRunTotals Serve(CZemExtractRun* r) {
    run = r;
    // Has to be set before Start, since Enter compares every caller's thread with it.
    serving = std::this_thread::get_id();
    EXPECT_TRUE(r->Start());
    if (cancelWhenBusy) {
      // An entry in flight is held at its first write.
      while (!r->GetProgress().current) zos::Sleep(1);
      zos::Sleep(50);  // the other workers reach theirs
      // Cancel comes before the writes are let go. The other way round, the workers could finish
      // their entries, and perhaps the whole run, before the cancel reached them.
      r->Cancel();
      zos::testing::HoldWrites(false);
    }
    while (!r->Serve()) woken.Wait(50);
    return r->Totals();
  }

  // Names in the order their ends were reported, which the overwrite test compares with the order
  // of the archive.
  std::vector<std::u16string> ended;
  std::vector<Question> questions;
  std::vector<uint32_t> runErrors;
  std::vector<std::u16string> passwords;
  size_t nextPassword = 0;
  size_t overwriteFirst = 0;
  bool cancelWhenBusy = false;  // Cancel once an entry is in flight, then let the writes go on
  uint32_t stopped = 0;
  ZemRunProgress last;
  // Called once the given number of entries have ended.
  std::pair<size_t, std::function<void()>> afterLastEntry;
  // Both counters are filled by Enter and should still be 0 when the run is over.
  int wrongThread = 0;
  int overlapping = 0;
  CZemExtractRun* run = nullptr;

 private:
  void Enter() {
    if (std::this_thread::get_id() != serving) ++wrongThread;
    // fetch_add returns the count before the addition: 0 means no callback was active, 1 or more
    // means this one overlaps another. Each Enter needs its Leave, or every later call would be
    // counted as overlapping.
    if (inCall_.fetch_add(1) != 0) ++overlapping;
  }
  void Leave() { inCall_.fetch_sub(1); }

  fs::path archive_;
  std::thread::id serving;
  std::atomic<int> inCall_{0};
  zos::Event woken;
};

// Picks the whole archive: the indexes from 0 to Count() - 1, in table order.
std::vector<uint32_t> All(CZemUnZip& zip) {
  std::vector<uint32_t> picked;
  for (uint32_t i = 0; i < zip.GetEntryTable()->Count(); ++i) picked.push_back(i);
  return picked;
}

// A stored archive of files of the given sizes in a few folders, in this
// order; the file's contents are its index.
std::vector<tvx_test::ZipEntrySpec> Files(const std::vector<size_t>& sizes) {
  std::vector<tvx_test::ZipEntrySpec> specs;
  for (size_t i = 0; i < sizes.size(); ++i) {
    tvx_test::ZipEntrySpec s;
    // Neighbours land in different folders: index 4 gives "d1/f4.bin" and index 5 "d2/f5.bin". The
    // index in the name keeps every path unique.
    s.name = "d" + std::to_string(i % 3) + "/f" + std::to_string(i) + ".bin";
    s.data = tvx_test::Pattern(sizes[i], static_cast<uint32_t>(i + 1));
    specs.push_back(s);
  }
  return specs;
}

// Turns an archive name into the form the host is given, "d1/f4.bin" into "d1\f4.bin". Each char
// is widened singly, so the names have to be ASCII.
std::u16string Name(const std::string& s) {
  std::u16string n;
  for (char c : s) n += c == '/' ? u'\\' : static_cast<char16_t>(c);
  return n;
}

TEST(ExtractRun, PasswordIsAskedOnceAndCheckedOnItsEntryBeforeOtherWorkersUseIt) {
  ASSERT_FALSE(tvx_test::FixtureDir().empty()) << "no fixtures (TVX_FIXTURES)";
  const fs::path dir = tvx_test::FixtureDir() / "extract";
  struct Case {
    const char* archive;
    std::vector<std::u16string> answers;
    std::vector<int32_t> retries;  // of the questions asked, in order
  };
  // A right answer at once must lead to one question with retry 0. A wrong one first must lead to
  // a second question with retry 1.
  const Case cases[] = {
      {"7zz-aes256.zip", {u"Secret-pass_1"}, {0}},
      {"7zz-aes256.zip", {u"wrong", u"Secret-pass_1"}, {0, 1}},
      {"7zz-zipcrypto.zip", {u"Secret-pass_1"}, {0}},
      {"7zz-zipcrypto.zip", {u"not it", u"Secret-pass_1"}, {0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.archive) + " after " + std::to_string(c.answers.size()) + " answers");
    TempDir out;
    ZemStreamOptions options;
    CZemUnZip zip(&options);
    ASSERT_TRUE(zip.OpenFile(tvx_test::Wide(dir / c.archive).c_str(), 0));
    ServingHost host(dir / c.archive);
    host.passwords = c.answers;
    // Kept in a variable of its own because setup stores a bare pointer into it. A temporary would
    // be gone before the run used the path.
    const std::u16string folder = tvx_test::Wide(out.path());
    ZemRunSetup setup;
    setup.options = &options;
    setup.folder = folder.c_str();
    setup.jobs = 4;
    CZemExtractRun run(&zip, setup, &host);
    const std::vector<uint32_t> picked = All(zip);
    ASSERT_TRUE(run.Plan(picked.data(), static_cast<uint32_t>(picked.size())));
    // With one worker the test would say nothing about sharing a password between workers.
    ASSERT_GT(run.Workers(), 1u);
    const ZemRunTotals t = host.Serve(&run);
    EXPECT_EQ(t.failures, 0u);
    // However many workers need the password, there may be no more questions than answers given.
    // It is an ASSERT because the loop below indexes questions by this count.
    ASSERT_EQ(host.questions.size(), c.retries.size());
    for (size_t i = 0; i < c.retries.size(); ++i) EXPECT_EQ(host.questions[i].retry, c.retries[i]);
    // The retry is asked for the entry the wrong answer failed on.
    if (c.retries.size() == 2) {
      EXPECT_EQ(host.questions[0].name, host.questions[1].name);
    }
    EXPECT_EQ(host.wrongThread, 0);
    EXPECT_EQ(host.overlapping, 0);
    // Walks the source tree and looks up each file's relative path in the output, so a file that
    // was never extracted fails too.
    for (auto it = fs::recursive_directory_iterator(dir / "src"); it != fs::recursive_directory_iterator();
         ++it) {
      if (it->is_directory()) continue;
      const fs::path got = out.path() / fs::relative(it->path(), dir / "src");
      SCOPED_TRACE(got.u8string());
      ASSERT_TRUE(fs::is_regular_file(got));
      EXPECT_EQ(tvx_test::ReadFile(got), tvx_test::ReadFile(it->path()));
    }
  }
}

TEST(ExtractRun, OverwriteQuestionsComeOneAtATimeInArchiveOrder) {
  // Large files go to workers of their own, small ones with their folder's;
  // every other one is there already.
  const std::vector<size_t> sizes = {300000, 100, 700000, 200, 90000, 300,
                                     500000, 400, 120000, 50,  80000, 60};
  const auto specs = Files(sizes);
  TempDir work;
  const fs::path archive = work / "a.zip";
  tvx_test::WriteFile(archive, tvx_test::BuildZip(specs, {}));
  const fs::path out = work / "out";
  std::vector<size_t> existing;
  // The even indexes 0 to 10, six files, which are also the large ones. The small odd ones have
  // nothing in their way.
  for (size_t i = 0; i < specs.size(); i += 2) existing.push_back(i);
  // None, some and all: with six files in place, 0, 2 and 6 of them are replaced.
  for (size_t yes : {size_t{0}, size_t{2}, existing.size()}) {
    SCOPED_TRACE("yes to the first " + std::to_string(yes));
    // Clears what the pass before extracted. Otherwise the odd files would exist as well and raise
    // questions of their own.
    fs::remove_all(out);
    for (size_t i : existing) {
      fs::create_directories((out / specs[i].name).parent_path());
      tvx_test::WriteFile(out / specs[i].name, std::string("old"));
    }
    ZemStreamOptions options;
    CZemUnZip zip(&options);
    ASSERT_TRUE(zip.OpenFile(tvx_test::Wide(archive).c_str(), 0));
    ServingHost host(archive);
    host.overwriteFirst = yes;
    const std::u16string folder = tvx_test::Wide(out);
    ZemRunSetup setup;
    setup.options = &options;
    setup.folder = folder.c_str();
    setup.jobs = 4;
    CZemExtractRun run(&zip, setup, &host);
    const std::vector<uint32_t> picked = All(zip);
    ASSERT_TRUE(run.Plan(picked.data(), static_cast<uint32_t>(picked.size())));
    ASSERT_GT(run.Workers(), 1u);
    const ZemRunTotals t = host.Serve(&run);
    EXPECT_EQ(t.failures, 0u);
    // With yes at 2, four of the six old files are kept, and 12 - 4 = 8 files are written.
    EXPECT_EQ(t.kept, existing.size() - yes);
    EXPECT_EQ(t.files, specs.size() - t.kept);
    ASSERT_EQ(host.questions.size(), existing.size());
    ASSERT_EQ(host.ended.size(), specs.size());
    for (size_t k = 0; k < existing.size(); ++k) {
      const size_t i = existing[k];
      EXPECT_EQ(host.questions[k].name, Name(specs[i].name));
      // k counts questions and i is the entry's index. With yes at 2, entries 0 and 2 hold the
      // archive's data, while 4, 6, 8 and 10 still read "old".
      const Bytes want = k < yes ? specs[i].data : tvx_test::BytesOf("old");
      EXPECT_EQ(tvx_test::ReadFile(out / specs[i].name), want) << specs[i].name;
    }
    for (size_t i = 0; i < specs.size(); ++i) {
      // The ends must come in archive order as well, kept entries included, though different
      // workers handle them.
      EXPECT_EQ(host.ended[i], Name(specs[i].name));
      if (i % 2) {
        EXPECT_EQ(tvx_test::ReadFile(out / specs[i].name), specs[i].data) << specs[i].name;
      }
    }
    EXPECT_EQ(host.wrongThread, 0);
    EXPECT_EQ(host.overlapping, 0);
  }
}

TEST(ExtractRun, CancelStopsEveryWorkerAndLeavesNoPartOfAFile) {
  // Eight files of 3 MiB for four workers, so entries are still waiting when the cancel arrives.
  const auto specs = Files(std::vector<size_t>(8, 3u << 20));
  TempDir work;
  const fs::path archive = work / "a.zip";
  tvx_test::WriteFile(archive, tvx_test::BuildZip(specs, {}));
  ZemStreamOptions options;
  CZemUnZip zip(&options);
  ASSERT_TRUE(zip.OpenFile(tvx_test::Wide(archive).c_str(), 0));
  ServingHost host(archive);
  const std::u16string folder = tvx_test::Wide(work / "out");
  ZemRunSetup setup;
  setup.options = &options;
  setup.folder = folder.c_str();
  setup.jobs = 4;
  CZemExtractRun run(&zip, setup, &host);
  const std::vector<uint32_t> picked = All(zip);
  ASSERT_TRUE(run.Plan(picked.data(), static_cast<uint32_t>(picked.size())));
  // Exactly four, because fewer workers would leave some of them untested by the cancel.
  ASSERT_EQ(run.Workers(), 4u);
  // The disk holds every write until each worker has begun an entry; then
  // Cancel, and the disk goes on.
  zos::testing::HoldWrites(true);
  host.cancelWhenBusy = true;
  const ZemRunTotals t = host.Serve(&run);
  // Serve has already lifted the hold after its Cancel. Lifting it again makes sure that no later
  // test starts with writes held.
  zos::testing::HoldWrites(false);
  EXPECT_EQ(t.failures, 0u);  // stopped entries are not failures
  EXPECT_LT(t.files, specs.size());
  EXPECT_GT(host.stopped, 0u);
  size_t whole = 0;
  for (const auto& s : specs) {
    const fs::path p = work / "out" / s.name;
    // An entry that was stopped or never begun may be absent. A file that does exist has to be
    // complete.
    if (!fs::exists(p)) continue;
    EXPECT_EQ(tvx_test::ReadFile(p), s.data) << s.name << " is left in part";
    ++whole;
  }
  // Ties the disk to the totals: every whole file was counted, and no stopped entry was counted as
  // written.
  EXPECT_EQ(whole, t.files);
}

TEST(ExtractRun, ProgressIsTheBytesOfAllWorkersTogether) {
  const std::vector<size_t> sizes = {2u << 20, 1u << 20, 3u << 20, 150000, 70000, 1000};
  const auto specs = Files(sizes);
  TempDir work;
  const fs::path archive = work / "a.zip";
  tvx_test::WriteFile(archive, tvx_test::BuildZip(specs, {}));
  ZemStreamOptions options;
  CZemUnZip zip(&options);
  ASSERT_TRUE(zip.OpenFile(tvx_test::Wide(archive).c_str(), 0));
  ServingHost host(archive);
  const std::u16string folder = tvx_test::Wide(work / "out");
  ZemRunSetup setup;
  setup.options = &options;
  setup.folder = folder.c_str();
  setup.jobs = 3;
  CZemExtractRun run(&zip, setup, &host);
  const std::vector<uint32_t> picked = All(zip);
  ASSERT_TRUE(run.Plan(picked.data(), static_cast<uint32_t>(picked.size())));
  ASSERT_EQ(run.Workers(), 3u);
  const ZemRunTotals t = host.Serve(&run);
  EXPECT_EQ(t.files, specs.size());
  uint64_t sum = 0;
  // The sizes add up to 6512456 bytes: 6 MiB in the three large files and 221000 in the others.
  for (size_t n : sizes) sum += n;
  EXPECT_EQ(host.last.total, sum);
  EXPECT_EQ(run.GetProgress().done, sum);
  EXPECT_EQ(t.bytes, sum);
  // No entry is in flight once the run has ended. This is the same field that Serve polls to see
  // whether a worker has begun.
  EXPECT_EQ(run.GetProgress().current, nullptr);
}

// Sets a folder's last write time (the C++ library of the Windows build
// opens no folder for it: there through the OS layer, outside any walk).
void SetFolderTime(const fs::path& folder, fs::file_time_type t) {
#ifndef _WIN32
  fs::last_write_time(folder, t);
#else
  // The file clock's epoch need not be the Unix one, so t is taken as a distance from that clock's
  // now and added to the system clock's now. A time 10 seconds back with the system clock at 1000
  // gives 990.
  const int64_t unix =
      std::chrono::duration_cast<std::chrono::seconds>(t - fs::file_time_type::clock::now()).count() +
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
  const zos::FileTime ft = zos::FileTimeFromUnix(unix, 0);
  // Windows opens a folder through CreateFile only with the backup semantics flag. The access
  // asked for covers attributes alone, which is enough to set times.
  zos::FileHandle h =
      zos::CreateFile(tvx_test::Wide(folder).c_str(), zos::kFileWriteAttributes,
                      zos::kShareRead | zos::kShareWrite, zos::kOpenExisting, zos::kFlagBackupSemantics);
  ASSERT_NE(h, zos::kInvalidFile);
  EXPECT_TRUE(zos::SetFileTime(h, nullptr, nullptr, &ft));
  zos::CloseFile(h);
#endif
}

// The folder entries' times are set once every file is written; a folder
// swapped for a link after the run's check is not followed then either.
TEST(ExtractRun, FolderTimesAreSetThroughNoLinkSwappedInAfterTheCheck) {
  // Handed to the link walk hook as its argument. done becomes true only if the hook ran and the
  // link was made.
  struct Swap {
    fs::path folder, target;
    bool done = false;
  };
  for (uint32_t jobs : {1u, 4u}) {
    SCOPED_TRACE("jobs " + std::to_string(jobs));
    TempDir work;
    // Declared after work, so it is destroyed first, while the temporary folder still exists.
    tvx_test::FolderLinkSweep sweep;
    // The folder entries come before their files. Writing a file into a folder changes the
    // folder's time, so a time set when its entry is reached would not last.
    std::vector<tvx_test::ZipEntrySpec> specs = {tvx_test::Stored("a/", ""), tvx_test::Stored("c/", "")};
    specs[0].externalAttributes = specs[1].externalAttributes = ZEM_ATTR_FOLDER;
    for (const char* name : {"a/f1.bin", "a/f2.bin", "c/g1.bin", "c/g2.bin"}) {
      tvx_test::ZipEntrySpec f;
      f.name = name;
      f.data = tvx_test::Pattern(100000);
      specs.push_back(f);
    }
    const fs::path archive = work / "a.zip";
    tvx_test::WriteFile(archive, tvx_test::BuildZip(specs, {}));
    const fs::path out = work / "out", elsewhere = work / "elsewhere";
    fs::create_directories(elsewhere);
    // About 20 years back, so a time set through the link could hardly match it by chance.
    SetFolderTime(elsewhere, fs::file_time_type::clock::now() - std::chrono::hours(24 * 365 * 20));
    // Read back instead of computed, since the file system may round the time it stores.
    const auto untouched = fs::last_write_time(elsewhere);
    ZemStreamOptions options;
    CZemUnZip zip(&options);
    ASSERT_TRUE(zip.OpenFile(tvx_test::Wide(archive).c_str(), 0));
    ServingHost host(archive);
    Swap swap{out / "a", elsewhere};
    // Once the last entry has ended, the next check of a path (the stamp's
    // of folder "a") is followed by the swap.
    host.afterLastEntry = {specs.size(), [&swap]() {
                             // The hook is armed only now, from the end of the sixth entry, so the
                             // checks made while files are being written don't use it up. Its
                             // lambda captures nothing and can pass as a plain function, with swap
                             // travelling as the void pointer.
                             zos::testing::AfterNextLinkWalk(
                                 [](void* arg) {
                                   auto* s = static_cast<Swap*>(arg);
                                   // The real folder moves aside with its files, which frees its
                                   // name for the link to elsewhere.
                                   fs::rename(s->folder, s->folder.string() + "-moved");
                                   s->done = tvx_test::MakeFolderLink(s->target, s->folder);
                                 },
                                 &swap);
                           }};
    const std::u16string folder = tvx_test::Wide(out);
    ZemRunSetup setup;
    setup.options = &options;
    setup.folder = folder.c_str();
    setup.jobs = jobs;
    CZemExtractRun run(&zip, setup, &host);
    const std::vector<uint32_t> picked = All(zip);
    ASSERT_TRUE(run.Plan(picked.data(), static_cast<uint32_t>(picked.size())));
    ASSERT_EQ(run.Workers(), jobs);
    host.Serve(&run);
    // Disarms a hook that never fired. It would otherwise hold a pointer to swap after this pass
    // has ended.
    zos::testing::AfterNextLinkWalk(nullptr, nullptr);
    // Without the swap, the time of elsewhere would be unchanged in any case and the next check
    // would prove nothing.
    ASSERT_TRUE(swap.done) << "the swap happened";
    EXPECT_EQ(fs::last_write_time(elsewhere), untouched) << "a time set through the link";
    // The other folder got the archive's time, as its files did.
    EXPECT_EQ(fs::last_write_time(out / "c"), fs::last_write_time(out / "c" / "g1.bin"));
  }
}

}  // namespace
