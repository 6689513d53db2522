// main_dlg.h - the self-extractor's main dialog and the host of its extraction runs
//
// CMainDlg opens the program's own file at initialisation (the archive behind
// the image and its 12-byte marker), applies the settings text of the archive
// comment, waits for Extract or the "/auto" switch (or, under "/silent", runs
// the extraction at once without ever showing a window), and runs the
// extraction as a CZemExtractRun whose host it is. Workers decode; every call
// the run makes on its host comes on the dialog's thread, which is the only
// one that touches windows: while workers run, the dialog's thread waits for
// their news (Wake) or for 40 ms, serves the run, and empties the message
// queue, so Cancel and Open folder stay usable (a Cancel reaches every worker
// within about 40 ms plus one block of decoding). With one worker the run
// decodes on the dialog's thread and its progress calls keep the window alive
// the same way. The bar and the taskbar button move at most every 200 ms, by
// the bytes of all workers together; between those, a progress call costs
// one tick-count read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/run_log.h"
#include "app/switches.h"
#include "app/taskbar.h"
#include "engine/extract_run.h"
#include "engine/records.h"
#include "engine/unzip.h"
#include "io/multi_in_stream.h"
#include "msgbox/richtext.h"
#include "platform/ui.h"

// 1 when the user's default language is Korean (0x0412); set by CMainDlg's constructor.
extern int IsKoreanUi;
// "토르바닉스 SFX" for a Korean user, "Torvanix SFX" otherwise.
const char16_t* ProductTitle();
// The fixed message of a failed start (the archive cannot be opened).
const char16_t* OpenFailureText();
// The folder of the program's own file with its trailing backslash.
std::u16string GetModuleFolder();

// The exit status of the self-extractor, for scripts that run it unattended.
enum : int {
  kSfxExitDone = 0,       // every entry extracted, and RUN started when there is one
  kSfxExitFailed = 1,     // some entry failed
  kSfxExitNoArchive = 2,  // the program's own archive could not be opened, or a switch was refused
  kSfxExitCancelled = 3,  // cancelled, or the password dialog dismissed
  kSfxExitRunFailed = 4,  // every entry extracted, but RUN could not be started
};

// What a failed entry's code means, in words: the [LANG] text of a reason a
// user can act on (ERR_INVALID_PASSWORD, ERR_DISK_FULL, ERR_ACCESS_DENIED,
// ERR_DAMAGED_DATA; English when the key is left out), the system's own
// message for another system error, the engine's phrase otherwise.
std::u16string FailureReason(uint32_t code);
// The [LANG] text of key, or fallback when the settings leave it out.
std::u16string LangTextOr(const char16_t* key, const char16_t* fallback);

// value in decimal digits.
std::u16string DecimalText(uint32_t value);
// The line the completion message gets when existing files were kept: the
// [LANG] text MSG_SKIPPED with %1 for the number, English when left out.
std::u16string SkippedFilesText(uint32_t count);

class CMainDlg : public zui::Dialog, public IZemRunHost {
 public:
  CMainDlg();
  ~CMainDlg() override;

  zui::LResult HandleMessage(uint32_t message, zui::WParam wParam, zui::LParam lParam) override;

  // IZemRunHost: every call but Wake comes on the dialog's thread.
  void OnEntryEnd(const ZemEntry* entry, const ZemEntryReport& report) override;
  void OnRunError(const ZemRunError& error) override;
  void OnProgress(const ZemRunProgress& progress) override;
  void OnAskOverwrite(ZemEntry* entry, const char16_t* path, int32_t* answer, ISetStr* setName) override;
  void OnAskPassword(ZemEntry* entry, int32_t retry, int32_t* answer, ISetStr* setPassword) override;
  void Wake() override;
  IZemInStream* OpenInput(ZemStreamOptions* options, int64_t* base) override;

  // For tests: the state the dialog's pieces share.
  bool Extracting() const { return extracting_ != 0; }
  // The user asked the running extraction to stop.
  bool Cancelling() const { return cancelRequested_ != 0; }
  // Workers of the last extraction (1: it decoded on the dialog's thread).
  uint32_t LastWorkers() const { return lastWorkers_; }
  bool ErrorReported() const { return errorReported_ != 0; }
  // The status the process ends with: that of the last extraction, 0 before
  // any, 2 after a failed start.
  int ExitStatus() const { return exitStatus_; }

 private:
  // Start-up (WM_INITDIALOG); gives TRUE in every case.
  zui::LResult OnInitDialog();
  bool OpenOwnPayload();
  // The program's own archive, read with options: the stream with one
  // reference and its base, or null. again: once more, for a worker.
  IZemInStream* OpenOwnArchive(ZemStreamOptions* options, int64_t* base, bool again);
  void ApplySettings();
  void SetupMessagePanel(const std::u16string& message);
  void StartupFailed();
  // /? or a refused switch: the usage in the program's box (none under
  // /silent), with the settings' MSG_USAGE and TITLE when the archive can be
  // read; the run ends there.
  void ShowUsage();
  // TITLE when the settings give one, otherwise the product's name: the
  // caption of every box and of the folder picker.
  const char16_t* BoxTitle() const;

  void OnStartupTimer();
  void OnExtract();
  // One extraction with its password and final message; gives its exit status.
  int Extract();
  bool GivePassword();
  // Runs every entry into target; false when the run did not go well, with
  // *code the result code of one thread's run in its place.
  bool ExtractAll(const std::u16string& target, uint32_t* code);
  // Starts the RUN command; false when it names something that could not be
  // started (no RUN counts as started).
  bool RunAfterExtraction(const std::u16string& target);
  void OnBrowse();
  void OnOpenFolder();
  void SetControlsEnabled(bool enable);
  // Open Folder is enabled while the destination box names a folder that
  // exists: before the extraction has made it, the button would do nothing.
  void UpdateOpenFolder();
  // [CONFIG] key is a number other than 0.
  static bool SettingIsOn(const char16_t* key);
  // CLEANUP: the folders from path up to the first that exists, which this
  // run is about to create, outermost first.
  void NoteCreatedFolders(const std::u16string& path);
  // CLEANUP, once RUN has ended: removes the files and folders this run
  // created under target (and target's own, when it made them), never one
  // that existed before, never through a link; what the program wrote keeps
  // its folder.
  void RemoveCreated(const std::u16string& target);
  std::u16string ControlText(int id) const;

  // Empties the thread's message queue (no dialog keyboard handling).
  void PumpMessages();
  // PumpMessages when kPollMs have passed since the queue was last emptied;
  // then a Cancel served reaches the run.
  void PollMessages(uint32_t now);
  // Shows the percentage on the bar and the taskbar button when it differs
  // from the one shown and kRefreshMs have passed since the last update.
  void ShowProgress(int percent, uint32_t now);
  // Both timers due at the next call, and nothing shown yet.
  void ResetThrottles();

  ZemStreamOptions options_;
  CZemExtractRun* run_ = nullptr;  // the run in progress, or null
  zos::Event wake_;                // set by the workers: the run has news
  std::u16string password_;        // given for this extraction; wiped at its end
  uint32_t lastWorkers_ = 0;
  CZemUnZip extractor_;
  ZemRef<IZemInStream> archive_;  // the payload: the file's own data, or its volume set
  int extracting_ = 0;
  uint32_t lastPollTick_ = 0;     // when the queue was last emptied during an extraction
  uint32_t lastRefreshTick_ = 0;  // when the bar last moved
  int shownPercent_ = -1;         // on the bar now; -1 before the first update
  int latestPercent_ = 0;         // the extractor's latest overall percentage
  int cancelRequested_ = 0;
  zui::WindowHandle progressBar_ = nullptr;
  zui::IconHandle bigIcon_ = nullptr;
  zui::IconHandle smallIcon_ = nullptr;
  int overwrite_ = 0;
  std::u16string runCommand_;
  uint32_t autoClose_ = 0;
  CRichMessageView messageView_;
  TaskbarProgress taskbar_;
  int errorReported_ = 0;
  SfxSwitches switches_;
  int exitStatus_ = kSfxExitDone;
  int overwriteForAll_ = -1;           // the answer "to all" of this extraction, -1 while there is none
  uint32_t skipped_ = 0;               // existing files kept in this extraction
  std::vector<const ZemEntry*> kept_;  // their entries: RUN never starts what they name
  // Of this extraction: an entry ended by the stop of the run; Cancel
  // answered in the overwrite question; the result code one thread would end
  // on (that of the last entry in archive order that reached its end).
  bool stopped_ = false;
  bool cancelAnswered_ = false;
  uint32_t lastCode_ = 0;
  uint32_t ended_ = 0;          // entries that reached their end (OnEntryEnd)
  std::u16string title_;        // the TITLE setting
  RunLog log_;                  // /log=FILE
  std::u16string failedEntry_;  // the first entry that failed in this extraction
  uint32_t failedCode_ = 0;     // and why
  uint64_t failedBytes_ = 0;    // sizes of the entries that failed: the bar shows what was extracted
  bool openFolderEnabled_ = false;
  std::u16string missingVolume_;  // the volume of the set that was not found, if that ended the start
  bool waitForRun_ = false;       // WAIT=1: RUN is waited for, its status the run's
  bool cleanup_ = false;          // CLEANUP=1 (with WAIT): what this run created goes after RUN
  int runExit_ = -1;              // RUN's exit status once waited for, -1 before
  std::vector<std::u16string> createdFiles_;    // CLEANUP: the files this run creates
  std::vector<std::u16string> createdFolders_;  // and folders, outermost first
};

// The process: COM, the dialog run modally, the settings cleared. Exit code 1
// when COM cannot be started, otherwise the dialog's exit status.
int RunSelfExtractor();
