// cmd_extract.cpp - tvsfx extract and tvsfx test: every entry decoded, written or only checked
#include <cinttypes>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "engine/extract_target.h"
#include "platform/limits.h"
#include "platform/result_codes.h"
#include "tools/commands.h"
#include "tools/entry_select.h"
#include "tools/link_entries.h"
#include "tools/messages.h"
#include "tools/open_archive.h"
#include "tools/parallel_extract.h"
#include "tools/password_file.h"
#include "tools/stdout_target.h"
#include "tools/text_out.h"

namespace {

// Runs extract and test through one function, RunEntries, whose write flag tells them apart.
// Faulty options end the run with status 2 before the archive is opened; after that the patterns
// pick entries, an ExtractRun is filled and RunExtraction does the work. Link entries, the summary
// line and the exit status follow from what it returns. The ids here join the rows of the option
// tables to the Last and Has calls, and two rows may share an id, as -o and -d do.
enum ExtractOption : int {
  kOptFolder,
  kOptPassword,
  kOptPasswordFile,
  kOptNoOverwrite,
  kOptOverwrite,
  kOptQuiet,
  kOptJobs,
  kOptExclude,
  kOptStdout,
  kOptNameEncoding,
  kOptSymlinks,
};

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
constexpr ToolOption kJobsOption = {
    kOptJobs,
    u"-j",
    u"--jobs",
    "N",
    "decode with N threads, each on its own entries (default:\nthe number of processors; fewer when the "
    "entries'\ndictionaries would take too much memory); -j 1 decodes\nthe entries one after another",
    false};
constexpr ToolOption kExcludeOption = {
    kOptExclude,
    u"-x",
    u"--exclude",
    "PATTERN",
    "leave out the entries PATTERN names (as PATTERN below);\nmay be given more than once",
    false};

// Since -o and -d carry the same id, Last(kOptFolder) returns whichever was written last. -y and
// -n have ids of their own, so RunEntries has to compare their order itself.
const ToolOption kExtractOptions[] = {
    {kOptFolder, u"-o", u"--output", "DIR",
     "extract under DIR (default: the current folder); also\nwritten -oDIR", false},
    {kOptFolder, u"-d", nullptr, "DIR", "the same as -o", false},
    kPasswordOption,
    kPasswordFileOption,
    {kOptOverwrite, u"-y", u"--overwrite", nullptr,
     "replace existing files without asking (the last\nof -y and -n counts)", false},
    {kOptNoOverwrite, u"-n", u"--no-overwrite", nullptr, "keep existing files (they count as no failure)",
     false},
    kExcludeOption,
    {kOptStdout, u"-c", u"--stdout", nullptr,
     "write the files' bytes to standard output, one after\nanother in entry order; no file or folder is "
     "made and\nno summary printed",
     false},
    {kOptSymlinks, nullptr, u"--symlinks", nullptr,
     "make a Unix symbolic-link entry a link when its target\nstays inside DIR (see below)", false},
    NameEncodingOption(kOptNameEncoding),
    kQuietOption,
    kJobsOption,
};

// Folder, overwrite, stdout and symlink options are left out, so for test Last(kOptFolder) is null
// and Has(kOptStdout) false. RunEntries can ask for them without first checking which command
// runs.
const ToolOption kTestOptions[] = {
    kPasswordOption, kPasswordFileOption, kExcludeOption, NameEncodingOption(kOptNameEncoding),
    kQuietOption,    kJobsOption,
};

// Users and scripts rely on the statuses listed at the end, so they must agree with the return
// values in RunEntries.
const char kArchiveNotes[] =
    "FILE is a .zip, one file of a split set, or a self-extractor .exe.\n"
    "PATTERN picks entries by name as unzip does: '*' any characters ('/'\n"
    "included), '?' one, [a-z] one of a set, [!a-z] one outside it; quote\n"
    "patterns so the shell leaves them alone. A PATTERN naming a folder\n"
    "('tree/docs') picks what is inside it. Without PATTERN every entry.\n"
    "\n"
    "On Linux an entry made on a Unix host gets its permission bits (execute\n"
    "bits included; never setuid, setgid or sticky; less the umask) and the\n"
    "exact modification time of its extended-timestamp field. A symbolic link\n"
    "entry is extracted as a plain file holding the link's target, with a note\n"
    "on stderr (\"stored as a file: a link to TARGET\"). With --symlinks it\n"
    "becomes the link once every entry is written, when its target, read from\n"
    "the link's folder, stays inside DIR: not absolute, never above DIR with\n"
    "'..', through no other link; otherwise it stays a file, with a note. No\n"
    "entry is ever written through a link.\n"
    "\n"
    "Each failed entry is one line on stderr naming it, saying what went wrong\n"
    "and ending in its ZEM_ERR_* name in parentheses (a system error: the\n"
    "system's name for it, such as EEXIST or ERROR_ALREADY_EXISTS), in the\n"
    "order of the entries in FILE whatever -j says. With several threads the\n"
    "files, their times, the lines and the exit status are those of -j 1.\n"
    "Ctrl-C stops every thread and leaves no partly written file.\n"
    "Exit status: 0 every entry done; 1 some entry failed; 2 FILE could not be\n"
    "opened, DIR is a file, or the command line is wrong; 130 stopped by\n"
    "Ctrl-C (143 SIGTERM, 129 SIGHUP).";

const char kTestNotes[] =
    "Every entry is decoded and its CRC-32 (or authentication code) and size\n"
    "checked as extract would; nothing is written.\n"
    "FILE, PATTERN and -x as for extract; failures and exit status as for\n"
    "extract.";

// "1 file", "2 files".
std::string Count(uint64_t n, const char* one, const char* many) {
  // Only exactly 1 takes the singular: 0 gives "0 files".
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The closing line: "3 files, 2 folders, 88 bytes; 0 failed" (test: "88
// bytes checked"); with files kept, "4 files kept, 0 extracted, ...".
std::string Summary(const ExtractTotals& t, bool write, uint64_t failed) {
  std::string files = Count(t.files, "file", "files");
  // With 4 kept and 0 extracted this reads "4 files kept, 0 extracted". The noun follows the kept
  // count, so 1 kept and 5 extracted gives "1 file kept, 5 extracted".
  if (t.kept) files = Count(t.kept, "file", "files") + " kept, " + std::to_string(t.files) + " extracted";
  // failed comes in as a parameter because it also counts patterns that matched nothing, which the
  // totals of the run do not know.
  return files + ", " + Count(t.folders, "folder", "folders") + ", " + Count(t.bytes, "byte", "bytes") +
         (write ? "" : " checked") + "; " + std::to_string(failed) + " failed";
}

// Runs extract (folder given) or test (folder null).
int RunEntries(const ToolArgs& args, bool write) {
  // Both commands set a minimum of one operand, so operand 0 is there once parsing has succeeded.
  const std::u16string& file = args.operands[0];
  // Last returns a pointer into args, or null when the option was not given. The pointers are used
  // up to the end of the run, so args must stay unchanged until then.
  const std::u16string* folder = args.Last(kOptFolder);
  const std::u16string* password = args.Last(kOptPassword);
  const std::u16string* passwordFile = args.Last(kOptPasswordFile);
  if (password && passwordFile) {
    Err("tvsfx: -p and --password-file cannot be given together\n");
    return 2;
  }
  // Declared at this level, not inside the if, because run.passwordBytes points into it while the
  // entries are being decoded.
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
    // 0 is the parser's sign for a refused text, never a usable thread count.
    jobs = ZemParseThreadCount(j->data(), j->size());
    if (jobs == 0) {
      Err("tvsfx: -j takes a number of threads from 1 to %u, not '%s'\n", kZemMaxThreads, ToUtf8(*j).c_str());
      return 2;
    }
  }
  // The processor count has not been through the check above, so a machine with more processors
  // than kZemMaxThreads is brought down to the limit here.
  if (jobs > kZemMaxThreads) jobs = kZemMaxThreads;
  // 0 means that no code page was asked for. ParseCodePage refuses the text "0", so a user's
  // choice cannot be mistaken for it.
  uint32_t codePage = 0;
  if (const std::u16string* cp = args.Last(kOptNameEncoding)) {
    std::string message;
    if (!ParseCodePage(*cp, &codePage, &message)) {
      Err("tvsfx: %s\n", message.c_str());
      return 2;
    }
  }
  // Standard output counts only when writing; from here on the run has three modes: files under
  // dest, bytes to standard output, or checking alone.
  const bool toStdout = write && args.Has(kOptStdout);
  const std::u16string dest = folder ? *folder : std::u16string(u".");
  if (write && !toStdout) {
    // A file where the folder should be: one line, not one per entry.
    const uint32_t a = zos::GetFileAttributes(dest.c_str());
    // A folder that does not exist yet passes. Only a path that exists and lacks the directory
    // attribute is refused.
    if (a != zos::kInvalidAttributes && !(a & zos::kAttrDirectory)) {
      Err("tvsfx: %s: is a file, not a folder (ZEM_ERR_CREATE_FOLDER)\n", ToUtf8(dest).c_str());
      return 2;
    }
  }
  // Ctrl-C ends the run at the next block of any entry, so that nothing is
  // left half-written.
  zos::FlagInterruptions();
  // zip receives the address of options, so options is declared first and is destroyed after it.
  ZemStreamOptions options;
  CZemUnZip zip(&options);
  // Set before opening, because the entry names are matched against the patterns right afterwards
  // and must already be decoded with the chosen code page.
  if (codePage) zip.SetCodePages(0, codePage, codePage, zos::kCpAnsi);
  uint32_t code = 0, sys = 0;
  // Handed to the opening and then, through run.checked, to the extraction, which can so notice a
  // volume that was replaced in between. It has to live until the run is over.
  ZemCheckedSet checked;
  if (!OpenArchiveForTool(&zip, &options, file.c_str(), nullptr, &code, &sys, &checked)) {
    ReportOpenFailure(file.c_str(), code, sys);
    return 2;
  }
  // The entries PATTERN names, in archive order, less those -x names; a
  // pattern that names none is a failure of its own.
  std::vector<std::u16string> include(args.operands.begin() + 1, args.operands.end());
  std::vector<std::u16string> exclude;
  // Every -x counts, so the whole list of given options is walked; Last would return only one of
  // them.
  for (const ToolArgs::Given& g : args.options)
    if (g.id == kOptExclude) exclude.push_back(g.value);
  const EntrySelection selection = SelectEntries(zip.GetEntryTable(), include, exclude);
  for (const std::u16string& p : selection.unmatched)
    Err("tvsfx: %s: no entry matches this pattern\n", ToUtf8(p).c_str());
  // A pattern without a match does not stop the run. With two patterns of which one finds nothing,
  // the other's entries are still extracted, but the summary counts one more failure and the
  // status is 1.
  const uint64_t unmatched = selection.unmatched.size();

  // -y and -n: the last one given counts. Neither: asked on a terminal,
  // replaced without one (what scripts have always had).
  int32_t overwrite = zos::IsTerminal(0) ? -1 : kZemOverwrite;
  // The options are visited in the order given and each hit replaces the one before: "-y -n" ends
  // with kZemKeepExisting, "-n -y" with kZemOverwrite. If neither is given, the value chosen above
  // stays, where -1 means ask.
  for (const ToolArgs::Given& g : args.options) {
    if (g.id == kOptNoOverwrite) overwrite = kZemKeepExisting;
    if (g.id == kOptOverwrite) overwrite = kZemOverwrite;
  }
  // The braces zero every field not set below. The pointers put into run are borrowed from args
  // and from locals of this function, so none of those may change or go away before RunExtraction
  // returns.
  ExtractRun run{};
  run.options = &options;
  run.file = file.c_str();
  // Test mode gives no folder: output paths are bare names that nothing
  // opens, and the extractor deletes nothing for a stream without a path.
  run.folder = write && !toStdout ? dest.c_str() : nullptr;
  // At most one of the two password fields is set, since giving both options was refused above.
  // The one from the command line is UTF-16, the one from the file stays as bytes.
  run.password = password ? password->c_str() : nullptr;
  run.passwordBytes = passwordFile ? filePassword.c_str() : nullptr;
  run.overwriteAnswer = overwrite;
  // Asking needs someone to answer, so it depends on standard input being a terminal. Progress
  // depends on standard error instead and is still shown when standard output goes to a file or
  // pipe.
  run.askPassword = !password && !passwordFile && zos::IsTerminal(0);
  run.showProgress = zos::IsTerminal(2);
  // Bytes to standard output come in entry order, from one thread.
  run.jobs = toStdout ? 1 : jobs;
  run.target = toStdout ? StdoutTarget : nullptr;
  run.checked = &checked;
  ExtractTotals sink = RunExtraction(&zip, run, selection.picked);
  // A volume replaced after the check: refused as at the opening.
  if (sink.volumeRefused) return 2;
  // Links come only after all entries are written, so that no entry can land behind one of them.
  // The folder is null for test and for -c, where there is nothing to link. The call is made
  // without --symlinks as well and is told so by its last argument.
  if (run.folder && !zos::InterruptionFlagged())
    FinishLinkEntries(&zip, selection.picked, run.folder, args.Has(kOptSymlinks));
  // The extractors keep their own copies; ours is wiped at once.
  WipeString(&filePassword);
  if (!sink.ok && sink.failures == 0) {
    // The run ended without an entry's report (a cancel or a full disk).
    Err("tvsfx: %s: %s\n", ToUtf8(file).c_str(), DescribeResult(sink.lastError, nullptr).c_str());
    // Without this a run that was cut short would print "0 failed" and could end with status 0.
    ++sink.failures;
  }
  const uint64_t failed = sink.failures + unmatched;
  // With -c standard output carries the files' bytes, and a summary line would end up among them.
  if (!args.Has(kOptQuiet) && !toStdout) {
    const std::string summary = Summary(sink, write, failed);
    Out("%s\n", summary.c_str());
  }
  // Stopped by a signal: the status a shell gives a process it ended.
  if (const uint32_t status = zos::InterruptionStatus()) return static_cast<int>(status);
  // Reached only when no signal status was returned above; a single failed entry or unmatched
  // pattern is enough for 1.
  return failed == 0 ? 0 : 1;
}

// The flag, not the presence of -o, makes it an extraction: without -o the files go under the
// current folder.
int Extract(const ToolCommand&, const ToolArgs& args) { return RunEntries(args, true); }
int Test(const ToolCommand&, const ToolArgs& args) { return RunEntries(args, false); }

}  // namespace

// The number of options is computed from the table, so a row can be added there without a change
// here. At least one operand is needed, FILE, and any number of patterns may follow.
const ToolCommand kExtractCommand = {
    "extract",
    "FILE [PATTERN...]",
    "Extracts every entry of FILE, or those PATTERN names, under DIR. An\n"
    "existing file is asked about on a terminal ([y]es, [n]o, [A]ll, [N]one,\n"
    "[r]ename), replaced without one or with -y, kept with -n. A closing line\n"
    "sums up: files, folders and bytes extracted, entries failed (\"3 files,\n"
    "2 folders, 88 bytes; 0 failed\"; with files kept: \"4 files kept,\n"
    "0 extracted, ...\").",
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
