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
#include "tools/parallel_extract.h"
#include "tools/password_file.h"
#include "tools/pattern.h"
#include "tools/text_out.h"

namespace {

// Carries out the extract and test commands, which differ only in whether an output folder is
// passed on. RunEntries checks the options, opens the archive, picks entries by pattern and hands
// their indexes to RunExtraction, then turns the totals into a summary line and an exit status.
// Wrong options or an archive that cannot be opened end the run early with 2, before any entry is
// decoded. These ids link the option tables to the lookups in RunEntries.
enum ExtractOption : int { kOptFolder, kOptPassword, kOptPasswordFile, kOptNoOverwrite, kOptQuiet, kOptJobs };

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
// There is no short form, so the file can be given only by the long name.
constexpr ToolOption kPasswordFileOption = {
    kOptPasswordFile, nullptr, u"--password-file", "FILE", "the first line of FILE is the password", false};
constexpr ToolOption kQuietOption = {
    kOptQuiet, u"-q", u"--quiet", nullptr, "no summary line; failures are still reported", false};
constexpr ToolOption kJobsOption = {
    kOptJobs,
    u"-j",
    u"--jobs",
    "N",
    "decode with N threads, each on its own entries (default:\nthe number of processors; fewer when the "
    "entries'\ndictionaries would take too much memory); -j 1 decodes\nthe entries one after another",
    false};

const ToolOption kExtractOptions[] = {
    {kOptFolder, u"-o", u"--output", "DIR", "extract under DIR (default: the current folder)", false},
    kPasswordOption,
    kPasswordFileOption,
    {kOptNoOverwrite, nullptr, u"--no-overwrite", nullptr, "keep existing files (they count as no failure)",
     false},
    kQuietOption,
    kJobsOption,
};

// Without the folder and no-overwrite rows, test refuses those options, and RunEntries finds
// neither of them set.
const ToolOption kTestOptions[] = {
    kPasswordOption,
    kPasswordFileOption,
    kQuietOption,
    kJobsOption,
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
    "and ending in its ZEM_ERR_* name in parentheses, in the order of the\n"
    "entries in FILE whatever -j says. With several threads the files, their\n"
    "times, the lines and the exit status are those of -j 1. Ctrl-C stops\n"
    "every thread and leaves no partly written file.\n"
    "Exit status: 0 every entry done; 1 some entry failed; 2 FILE could not be\n"
    "opened or the command line is wrong.";

const char kTestNotes[] =
    "Every entry is decoded and its CRC-32 (or authentication code) and size\n"
    "checked as extract would; nothing is written.\n"
    "FILE and PATTERN as for extract; failures and exit status as for extract.";

// More threads than this gain nothing: the disk is the limit long before.
constexpr uint32_t kMaxJobs = 64;

// Runs extract (folder given) or test (folder null).
int RunEntries(const ToolArgs& args, bool write) {
  // Both command tables demand at least one operand, so the first one exists here.
  const std::u16string& file = args.operands[0];
  const std::u16string* folder = args.Last(kOptFolder);
  const std::u16string* password = args.Last(kOptPassword);
  const std::u16string* passwordFile = args.Last(kOptPasswordFile);
  if (password && passwordFile) {
    Err("tvsfx: -p and --password-file cannot be given together\n");
    return 2;
  }
  // run.passwordBytes points into this string later, so it must stay alive and unchanged until
  // RunExtraction returns.
  std::string filePassword;
  if (passwordFile) {
    std::string error;
    if (!PasswordFromFile(passwordFile->c_str(), &filePassword, &error)) {
      Err("tvsfx: %s\n", error.c_str());
      return 2;
    }
  }
  uint32_t jobs = zos::GetProcessorCount();
  if (const std::u16string* j = args.Last(kOptJobs)) {
    uint32_t n = 0;
    // The length limit goes by characters, not value: 0064 is accepted as 64, while 00064 is
    // refused.
    bool good = !j->empty() && j->size() <= 4;
    for (char16_t c : *j) {
      // A character that is no digit only clears the flag; n is then meaningless and is not used.
      if (c < u'0' || c > u'9') good = false;
      n = n * 10 + static_cast<uint32_t>(c - u'0');
    }
    if (!good || n < 1 || n > kMaxJobs) {
      Err("tvsfx: -j takes a number of threads from 1 to %u, not '%s'\n", kMaxJobs, ToUtf8(*j).c_str());
      return 2;
    }
    jobs = n;
  }
  // This matters only for the default: a given number has already been checked, but a machine with
  // 96 processors would otherwise start at 96.
  if (jobs > kMaxJobs) jobs = kMaxJobs;
  // Ctrl-C ends the run at the next block of any entry, so that nothing is
  // left half-written.
  zos::FlagInterruptions();
  // Declared before zip, which is given its address, so that it is destroyed after zip.
  ZemStreamOptions options;
  CZemUnZip zip(&options);
  uint32_t code = 0, sys = 0;
  if (!OpenArchiveForTool(&zip, &options, file.c_str(), nullptr, &code, &sys)) {
    ReportOpenFailure(file.c_str(), code, sys);
    return 2;
  }
  // The entries PATTERN names, in archive order; a pattern that names none
  // is a failure of its own.
  ZemEntryTable* table = zip.GetEntryTable();
  std::vector<uint32_t> picked;
  // Indexed like the operands. Slot 0 belongs to FILE and stays false, which is why the pattern
  // loops start at 1.
  std::vector<bool> used(args.operands.size(), false);
  for (size_t i = 0; i < table->Count(); ++i) {
    // With FILE as the only operand every entry is taken and no name is looked at.
    bool take = args.operands.size() == 1;
    const ZemEntry* e = table->GetEntry(static_cast<int64_t>(i));
    if (!take) {
      // An entry without a name is matched as an empty one, which the pattern * still accepts.
      std::u16string name = e->name ? e->name : u"";
      for (char16_t& c : name)
        if (c == u'\\') c = u'/';
      // The loop goes on after a match. Stopping there would leave a second pattern that fits the
      // same entries unmarked, and it would be reported as matching nothing.
      for (size_t p = 1; p < args.operands.size(); ++p) {
        if (MatchShellPattern(args.operands[p], name)) {
          take = true;
          used[p] = true;
        }
      }
    }
    // An entry is added once however many patterns name it.
    if (take) picked.push_back(static_cast<uint32_t>(i));
  }
  uint64_t unmatched = 0;
  for (size_t p = 1; p < args.operands.size(); ++p) {
    if (used[p]) continue;
    ++unmatched;
    Err("tvsfx: %s: no entry matches this pattern\n", ToUtf8(args.operands[p]).c_str());
  }

  // Starts with every field zeroed. Its pointers lead to locals of this function and to args, so
  // it must not be kept beyond this call.
  ExtractRun run{};
  run.options = &options;
  run.file = file.c_str();
  // Test mode gives no folder: output paths are bare names that nothing
  // opens, and the extractor deletes nothing for a stream without a path.
  run.folder = write ? (folder ? folder->c_str() : u".") : nullptr;
  run.password = password ? password->c_str() : nullptr;
  run.passwordBytes = passwordFile ? filePassword.c_str() : nullptr;
  run.keepExisting = args.Has(kOptNoOverwrite);
  // A prompt is allowed only when no password was given and standard input is a terminal, so a
  // script with redirected input is not left waiting.
  run.askPassword = !password && !passwordFile && zos::IsTerminal(0);
  // Progress depends on standard error being a terminal, so redirected error output is free of it.
  run.showProgress = zos::IsTerminal(2);
  run.jobs = jobs;
  ExtractTotals sink = RunExtraction(&zip, run, picked);
  // The extractors keep their own copies; ours is wiped at once.
  WipeString(&filePassword);
  if (!sink.ok && sink.failures == 0) {
    // The run ended without an entry's report (a cancel or a full disk).
    Err("tvsfx: %s: %s\n", ToUtf8(file).c_str(), DescribeResult(sink.lastError, nullptr).c_str());
    // Counting one failure here makes the summary and the exit status show that the run was cut
    // short.
    ++sink.failures;
  }
  // Two failed entries and one pattern without a match are reported as 3 failed.
  const uint64_t failed = sink.failures + unmatched;
  if (!args.Has(kOptQuiet)) {
    Out("%" PRIu64 " files, %" PRIu64 " folders, %" PRIu64 " bytes%s; %" PRIu64 " failed", sink.files,
        sink.folders, sink.bytes, write ? "" : " checked", failed);
    // Kept files are mentioned only when there are some, and they do not count as failures.
    if (sink.kept) Out("; %" PRIu64 " kept", sink.kept);
    Out("\n");
  }
  // Only 0 or 1 is possible from here on; 2 is returned above, before extraction starts.
  return failed == 0 ? 0 : 1;
}

// These two wrappers have the signature the command tables call, and add the flag that tells the
// commands apart.
int Extract(const ToolCommand&, const ToolArgs& args) { return RunEntries(args, true); }
int Test(const ToolCommand&, const ToolArgs& args) { return RunEntries(args, false); }

}  // namespace

// The option count is computed from the table, so a new row needs no change here. The 1 behind it
// is what guarantees RunEntries its FILE operand.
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

// Takes the same operands as extract, so patterns pick the same entries in both commands.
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
