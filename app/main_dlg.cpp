// main_dlg.cpp - start-up, the dialog controller and the extraction sink
#include "app/main_dlg.h"

#include <cstdio>
#include <vector>

#include "app/password_dlg.h"
#include "app/placement.h"
#include "app/run_program.h"
#include "engine/extract_target.h"
#include "engine/payload.h"
#include "engine/settings.h"
#include "engine/sfx_open.h"
#include "io/in_file_stream.h"
#include "io/volume_names.h"
#include "msgbox/msgbox.h"
#include "platform/result_codes.h"
#include "resources/resource.h"

using namespace zui;

int IsKoreanUi = 0;

namespace {

constexpr uint16_t kLangKorean = 0x0412;
constexpr uintptr_t kStartupTimer = 1;
constexpr uint32_t kStartupDelayMs = 300;  // "/auto" starts this long after the dialog
// During an extraction the extractor calls the sink for every block (64 KiB
// of output or less) and every entry: thousands of times a second. Showing
// progress or polling the message queue each time costs more than the block
// itself under some window systems, so both are throttled by the tick count:
constexpr uint32_t kRefreshMs = 200;      // the progress bar and the taskbar button
constexpr uint32_t kPollMs = 40;          // the message queue: Cancel answered well within 100 ms
constexpr int kMessagePanelHeight = 200;  // the MESSAGE panel grows the dialog by this much at 96 DPI
constexpr int kMessagePanelMargin = 8;    // around the MESSAGE view at 96 DPI
constexpr uint32_t kModulePathChars = 1040;

// The controls moved down by the MESSAGE panel, in this order.
const int kShiftedControls[] = {IDC_STATIC_TARGET, IDC_SEPARATOR,         IDC_EDIT_TARGET,
                                IDC_PROGRESS,      IDC_BTN_SELECT_FOLDER, IDC_BTN_OPEN_FOLDER,
                                IDC_CHK_OVERWRITE, IDC_BTN_EXTRACT,       kIdCancel};

struct CaptionKey {
  int id;
  const char16_t* key;
};
const CaptionKey kCaptions[] = {
    {IDC_STATIC_TARGET, u"STATIC_TARGET_PATH"}, {IDC_BTN_SELECT_FOLDER, u"BTN_SELECT_FOLDER"},
    {IDC_BTN_EXTRACT, u"BTN_EXTRACT"},          {kIdCancel, u"BTN_CLOSE"},
    {IDC_BTN_OPEN_FOLDER, u"BTN_OPEN_FOLDER"},  {IDC_CHK_OVERWRITE, u"CHK_OVERWRITE"},
};

}  // namespace

const char16_t* ProductTitle() { return IsKoreanUi ? u"토르바닉스 SFX" : u"Torvanix SFX"; }

const char16_t* OpenFailureText() {
  return IsKoreanUi
             ? u"압축데이타를 열 수 없습니다. 파일이 손상되었거나 분할압축파일이 없습니다. "
             : u"The compressed data can not be opened. The compressed files are corrupted or splitted "
               u"files are missing.";
}

std::u16string SkippedFilesText(uint32_t count) {
  std::u16string number;
  do {
    number.insert(number.begin(), static_cast<char16_t>(u'0' + count % 10));
    count /= 10;
  } while (count != 0);
  if (IsKoreanUi) return u"기존 파일 " + number + u"개는 바꾸지 않았습니다.";
  if (number == u"1") return u"1 existing file was not replaced.";
  return number + u" existing files were not replaced.";
}

namespace {

// A relative TARGET or /D= is made absolute against the current folder at
// once: the current folder becomes the destination before RUN starts, and
// RUN is looked up under the destination.
std::u16string AbsoluteFolder(const std::u16string& folder) {
  if (folder.empty()) return folder;
  const uint32_t need = GetFullPathName(folder.c_str(), nullptr, 0);
  if (need == 0) return folder;
  std::vector<char16_t> buffer(need, 0);
  const uint32_t n = GetFullPathName(folder.c_str(), buffer.data(), need);
  return n == 0 || n >= need ? folder : std::u16string(buffer.data(), n);
}

std::u16string DefaultDestination(bool run) {
  std::u16string folder = GetModuleFolder();
  if (!run) return folder;
  char16_t path[kModulePathChars] = {0};
  GetModuleFileName(path, kModulePathChars);
  std::u16string name(path);
  name = name.substr(name.find_last_of(u'\\') + 1);
  const size_t dot = name.find_last_of(u'.');
  // "setup" beside "setup" could not be made: a name without extension gets a '_'.
  name = dot != std::u16string::npos && dot != 0 ? name.substr(0, dot) : name + u'_';
  return folder + name + u'\\';
}

}  // namespace

std::u16string GetModuleFolder() {
  char16_t path[kModulePathChars] = {0};
  GetModuleFileName(path, kModulePathChars);
  std::u16string folder(path);
  const size_t slash = folder.find_last_of(u'\\');
  return slash == std::u16string::npos ? std::u16string() : folder.substr(0, slash + 1);
}

CMainDlg::CMainDlg() : Dialog(IDD_MAIN), extractor_(&options_) {
  LoadRichEditLibrary();
  IsKoreanUi = GetUserDefaultLangID() == kLangKorean ? 1 : 0;
  bigIcon_ = LoadIcon(GetModuleInstance(), IDI_APP_BIG);
  // The small icon at the system's small size (16 pixels at 96 DPI, 32 at
  // 192), rather than scaled down from a large one.
  smallIcon_ = LoadSmallIcon(GetModuleInstance(), IDI_APP_SMALL);
  if (!IsKoreanUi) {
    SetMsgBoxCaptions(u"OK", u"Cancel", u"Abort", u"Retry", u"Ignore", u"Yes", u"No", u"Continue");
    SetMsgBoxCaption(kMsgBoxYesAll, u"Yes to All");
    SetMsgBoxCaption(kMsgBoxNoAll, u"No to All");
  }
  std::vector<std::u16string> args;
  for (int i = 1; i < GetArgumentCount(); ++i) args.emplace_back(GetArgument(i));
  switches_ = ParseSwitches(args);
}

CMainDlg::~CMainDlg() {
  taskbar_.ReleaseList();
  extractor_.Close();
}

// ---- start-up ------------------------------------------------------------------------------------

bool CMainDlg::OpenOwnPayload() {
  char16_t path[kModulePathChars] = {0};
  GetModuleFileName(path, kModulePathChars);
  auto* file = new CZemInFileStream(&options_);
  ZemRef<IZemInStream> hold(file);
  if (!file->Open(path)) return false;
  // The signed bytes only; continued in X.e01, X.e02 ... only when the file's
  // own archive is incomplete, and then checked against the volume record.
  ZemPayloadLayout layout;
  if (!FindPayloadBase(file, &layout)) return false;
  ZemPayloadProblem problem;
  archive_.Attach(OpenPayloadStream(&options_, file, layout, nullptr, &problem));
  if (!archive_) return false;
  return extractor_.Open(archive_.get(), layout.base);
}

LResult CMainDlg::OnInitDialog() {
  CenterInWorkArea(window_);
  SendMessage(window_, kWmSetIcon, kIconBig, reinterpret_cast<LParam>(bigIcon_));
  SendMessage(window_, kWmSetIcon, kIconSmall, reinterpret_cast<LParam>(smallIcon_));
  if (switches_.help) {
    // Ended before it is ever shown: the usage is the only window.
    MsgBox(window_, SwitchUsageText(IsKoreanUi != 0), ProductTitle(), kMbOk);
    EndDialog(window_, kIdCancel);
    return 1;
  }
  if (!OpenOwnPayload()) {
    StartupFailed();
    return 1;
  }
  extractor_.SetEvent(this);
  const char16_t* comment = extractor_.GetArchiveComment();
  if (!comment || !*comment || !ParseSettings(comment, ZemWcsLen(comment))) {
    StartupFailed();
    return 1;
  }
  ApplySettings();
  if (switches_.silent) {
    // Extracting inside the initialisation and ending there keeps the
    // dialog from ever being shown.
    OnExtract();
    EndDialog(window_, kIdCancel);
    return 1;
  }
  SetTimer(window_, kStartupTimer, kStartupDelayMs);
  return 1;
}

void CMainDlg::ApplySettings() {
  std::u16string message = GetSetting(u"CONFIG", u"MESSAGE");
  StripQuotes(message);
  if (!message.empty()) SetupMessagePanel(message);
  SetMsgBoxCaptions(GetLangText(u"MB_OK"), u"", u"", u"", u"", GetLangText(u"MB_YES"), GetLangText(u"MB_NO"),
                    u"");
  // The overwrite question's two buttons "to all"; without the keys they
  // keep the built-in captions.
  SetMsgBoxCaption(kMsgBoxYesAll, GetLangText(u"MB_YES_ALL"));
  SetMsgBoxCaption(kMsgBoxNoAll, GetLangText(u"MB_NO_ALL"));
  SetWindowText(window_, ProductTitle());
  for (const CaptionKey& c : kCaptions) SetDlgItemText(window_, c.id, GetLangText(c.key));
  progressBar_ = GetDlgItem(window_, IDC_PROGRESS);
  SendMessage(progressBar_, kPbmSetRange32, 0, 100);
  SendMessage(GetDlgItem(window_, IDC_CHK_OVERWRITE), kBmSetCheck, kBstChecked, 0);
  std::u16string target = GetSetting(u"CONFIG", u"TARGET");
  const std::u16string title = GetSetting(u"CONFIG", u"TITLE");
  std::u16string run = GetSetting(u"CONFIG", u"RUN");
  autoClose_ = GetAutoClose();
  ExpandEnvVars(target);
  ExpandEnvVars(run);
  if (!title.empty()) SetWindowText(window_, title.c_str());
  if (switches_.hasTarget) target = switches_.target;
  // Without a destination the files go beside the self-extractor; with RUN
  // into a new folder named after it (setup\ for setup.exe), so the program
  // started never shares its folder, and the DLLs it finds there, with
  // whatever else was downloaded.
  target = target.empty() ? DefaultDestination(!run.empty()) : AbsoluteFolder(target);
  SetDlgItemText(window_, IDC_EDIT_TARGET, target.c_str());
  runCommand_ = run;
}

void CMainDlg::SetupMessagePanel(const std::u16string& message) {
  if (!messageView_.Create(GetModuleInstance(), window_)) return;
  // The dialog's own controls scale with the screen's DPI through dialog
  // units; the panel's pixels scale the same way.
  int dpi = 96;
  if (DcHandle screen = GetDC(nullptr)) {
    dpi = GetDeviceCaps(screen, kLogPixelsX);
    ReleaseDC(nullptr, screen);
  }
  if (dpi <= 0) dpi = 96;
  const int height = kMessagePanelHeight * dpi / 96, margin = kMessagePanelMargin * dpi / 96;
  Rect r;
  GetWindowRect(window_, &r);
  MoveWindow(window_, r.left, r.top, r.right - r.left, r.bottom - r.top + height, true);
  CenterInWorkArea(window_);
  for (int id : kShiftedControls) {
    WindowHandle control = GetDlgItem(window_, id);
    if (!control) continue;
    Rect c;
    GetWindowRect(control, &c);
    Point topLeft{c.left, c.top}, bottomRight{c.right, c.bottom};
    ScreenToClient(window_, &topLeft);
    ScreenToClient(window_, &bottomRight);
    MoveWindow(control, topLeft.x, topLeft.y + height, bottomRight.x - topLeft.x, bottomRight.y - topLeft.y,
               true);
  }
  Rect client;
  GetClientRect(window_, &client);
  MoveWindow(messageView_.Window(), margin, margin, client.right - 2 * margin, height - margin, true);
  messageView_.ShowMessage(message);
}

void CMainDlg::StartupFailed() {
  exitStatus_ = kSfxExitNoArchive;
  if (switches_.silent) {
    EndDialog(window_, kIdCancel);
    return;
  }
  MsgBox(window_, OpenFailureText(), ProductTitle(), kMbOk);
  PostMessage(window_, kWmClose, 0, 0);
}

// ---- the controller ----------------------------------------------------------------------------

LResult CMainDlg::HandleMessage(uint32_t message, WParam wParam, LParam lParam) {
  switch (message) {
    case kWmInitDialog:
      return OnInitDialog();
    case kWmNotify: {
      const auto* header = reinterpret_cast<const NotifyHeader*>(lParam);
      if (header && header->code == kEnLink)
        messageView_.OnLink(*reinterpret_cast<const LinkNotify*>(lParam));
      return 0;
    }
    case kWmCommand:
      if (HighWord(wParam) != kBnClicked) return 0;
      switch (LowWord(wParam)) {
        case kIdOk:
          return 1;
        case kIdCancel:
          if (extracting_)
            cancelRequested_ = 1;
          else
            EndDialog(window_, kIdCancel);
          return 1;
        case IDC_BTN_SELECT_FOLDER:
          OnBrowse();
          return 1;
        case IDC_BTN_EXTRACT:
          OnExtract();
          return 1;
        case IDC_BTN_OPEN_FOLDER:
          OnOpenFolder();
          return 1;
        default:
          return 0;
      }
    case kWmTimer:
      if (wParam != kStartupTimer) return 0;
      OnStartupTimer();
      return 1;
    default:
      if (message != 0 && message == TaskbarButtonCreatedMessage()) {
        taskbar_.OnTaskbarButtonCreated(window_);
        SetDialogResult(window_, 0);
        return 1;
      }
      return 0;
  }
}

void CMainDlg::OnStartupTimer() {
  KillTimer(window_, kStartupTimer);
  if (switches_.autoRun) PostMessage(window_, kWmCommand, IDC_BTN_EXTRACT, 0);
}

std::u16string CMainDlg::ControlText(int id) const {
  WindowHandle control = GetDlgItem(window_, id);
  const int length = GetWindowTextLength(control);
  std::vector<char16_t> buffer(static_cast<size_t>(length) + 1, 0);
  GetWindowText(control, buffer.data(), length + 1);
  return std::u16string(buffer.data());
}

void CMainDlg::SetControlsEnabled(bool enable) {
  for (int id : {IDC_EDIT_TARGET, IDC_BTN_SELECT_FOLDER, IDC_BTN_EXTRACT, IDC_CHK_OVERWRITE})
    EnableWindow(GetDlgItem(window_, id), enable);
  SetDlgItemText(window_, kIdCancel, GetLangText(enable ? u"BTN_CLOSE" : u"BTN_CANCEL"));
}

void CMainDlg::OnExtract() {
  exitStatus_ = Extract();
  // An unattended run that did not succeed ends here, after its message, so
  // that no script waits for a click.
  if (switches_.autoRun && exitStatus_ != kSfxExitDone && !switches_.silent) EndDialog(window_, kIdCancel);
}

bool CMainDlg::GivePassword() {
  if (switches_.hasPassword && !switches_.password.empty()) {
    extractor_.SetPassword(switches_.password.c_str(), 0);
    return true;
  }
  if (switches_.silent) return false;  // no one to ask
  CPasswordDlg password;
  if (password.DoModal(GetActiveWindow()) == kIdCancel || password.password().empty()) return false;
  extractor_.SetPassword(password.password().c_str(), 0);
  std::u16string& typed = const_cast<std::u16string&>(password.password());
  ZemSecureZero(&typed[0], typed.size() * sizeof(char16_t));
  return true;
}

int CMainDlg::Extract() {
  if (extractor_.IsEncrypted() && !GivePassword()) return kSfxExitCancelled;
  const std::u16string target = AbsoluteFolder(ControlText(IDC_EDIT_TARGET));
  extracting_ = 1;
  cancelRequested_ = 0;
  overwrite_ = static_cast<int>(SendMessage(GetDlgItem(window_, IDC_CHK_OVERWRITE), kBmGetCheck, 0, 0));
  errorReported_ = 0;
  overwriteForAll_ = -1;
  skipped_ = 0;
  kept_.clear();
  SetControlsEnabled(false);
  ResetThrottles();
  const bool ok = extractor_.ExtractAllTo(target.c_str());
  // The last percentage may have come within the throttle: the bar ends on it.
  if (latestPercent_ != shownPercent_) {
    SendMessage(progressBar_, kPbmSetPos, static_cast<WParam>(latestPercent_), 0);
    taskbar_.SetTaskbarProgress(latestPercent_);
    shownPercent_ = latestPercent_;
  }
  int status = kSfxExitDone;
  if (ok) {
    if (!RunAfterExtraction(target)) status = kSfxExitFailed;
    if (switches_.silent) {
      // The status is the whole report.
    } else if (autoClose_ != 0) {
      PostMessage(window_, kWmClose, 0, 0);
    } else {
      std::u16string text = GetLangText(u"MSG_COMPLETED");
      if (skipped_ != 0) text += u"\r\n\r\n" + SkippedFilesText(skipped_);
      MessageBox(window_, text.c_str(), ProductTitle(), kMbOk | kMbIconInformation);
    }
  } else {
    const uint32_t code = extractor_.GetLastError();
    const bool silent =
        (code == 0 || code == ZEM_ERR_CANCELLED || code == ZEM_ERR_SKIPPED) && !errorReported_;
    // A cancel after an entry had failed reports the failure.
    status = code == ZEM_ERR_CANCELLED && !errorReported_ ? kSfxExitCancelled : kSfxExitFailed;
    if (!silent && !switches_.silent)
      MessageBox(
          window_,
          GetLangText(code == ZEM_ERR_WRONG_PASSWORD ? u"ERR_INVALID_PASSWORD" : u"ERR_ERROR_OCCURRED"),
          ProductTitle(), kMbOk | kMbIconWarning);
  }
  SetControlsEnabled(true);
  extracting_ = 0;
  return status;
}

bool CMainDlg::RunAfterExtraction(const std::u16string& target) {
  if (runCommand_.empty()) return true;
  std::u16string name;
  const ExtractedEntries written(*extractor_.GetEntryTable(), kept_);
  if (StartRunCommand(runCommand_, target, written, &name)) return true;
  if (switches_.silent) return false;  // the exit status says it
  // A RUN that names nothing that exists is no silent success.
  std::u16string text = GetLangText(u"ERR_ERROR_OCCURRED");
  text += u" \r\n\r\n - ";
  text += name;
  MessageBox(window_, text.c_str(), ProductTitle(), kMbOk | kMbIconWarning);
  return false;
}

void CMainDlg::OnBrowse() {
  const std::u16string current = ControlText(IDC_EDIT_TARGET);
  const std::u16string folder = BrowseForFolder(ProductTitle(), current.c_str(), window_);
  if (!folder.empty()) SetDlgItemText(window_, IDC_EDIT_TARGET, folder.c_str());
}

void CMainDlg::OnOpenFolder() {
  const std::u16string target = ControlText(IDC_EDIT_TARGET);
  ShellExecute(nullptr, u"Open", target.c_str(), nullptr, nullptr, kSwShow);
}

// ---- the extraction sink ---------------------------------------------------------------------------

void CMainDlg::PumpMessages() {
  Message msg;
  while (PeekMessage(&msg, nullptr, 0, 0, kPmRemove)) {
    TranslateMessage(&msg);
    DispatchMessage(&msg);
  }
}

// Tick differences are taken modulo 2^32, so the throttles survive the
// count's wrap after 49.7 days.
void CMainDlg::PollMessages(uint32_t now) {
  if (now - lastPollTick_ < kPollMs) return;
  PumpMessages();
  // A handler may have run a while (a message box): count from its end.
  lastPollTick_ = GetTickCount();
}

void CMainDlg::ShowProgress(const ZemProgress* progress, uint32_t now) {
  latestPercent_ = ZemWholePercent(progress->totalPercent);
  if (latestPercent_ == shownPercent_ || now - lastRefreshTick_ < kRefreshMs) return;
  SendMessage(progressBar_, kPbmSetPos, static_cast<WParam>(latestPercent_), 0);
  taskbar_.SetTaskbarProgress(latestPercent_);
  shownPercent_ = latestPercent_;
  lastRefreshTick_ = now;
}

void CMainDlg::ResetThrottles() {
  const uint32_t now = GetTickCount();
  lastPollTick_ = now - kPollMs;
  lastRefreshTick_ = now - kRefreshMs;
  shownPercent_ = -1;
  latestPercent_ = 0;
}

void CMainDlg::OnOpening(ZemEntry*, float, const void*, uintptr_t, int32_t* cancel) {
  PollMessages(GetTickCount());
  if (cancelRequested_ && cancel) *cancel = 1;
}

// A run of entries without data (folders, empty files) makes no progress
// calls: the queue is polled here too, and a Cancel stops before the entry.
void CMainDlg::OnStartFile(ZemEntry*, int32_t*, int32_t* cancel, uint32_t, const char16_t*, ISetStr*) {
  PollMessages(GetTickCount());
  if (cancelRequested_ && cancel) *cancel = 1;
}

void CMainDlg::OnProgressFile(const ZemProgress* progress, int32_t*, int32_t* cancel) {
  const uint32_t now = GetTickCount();
  ShowProgress(progress, now);
  // Polled before the flag is looked at, so a click served now counts at once.
  PollMessages(now);
  if (cancelRequested_ && cancel) *cancel = 1;
}

void CMainDlg::OnCompleteFile(const ZemProgress* progress, uint32_t) {
  ShowProgress(progress, GetTickCount());
}

void CMainDlg::OnError(uint32_t, ZemEntry*, uint32_t, int32_t*) { errorReported_ = 1; }

void CMainDlg::OnMultiVolumeChange(const char16_t*) {}

void CMainDlg::OnAskOverwrite(ZemEntry* entry, const char16_t*, int32_t* answer, ISetStr*) {
  if (overwrite_ != 0 || !entry || switches_.silent) return;
  if (overwriteForAll_ < 0) {
    std::u16string text = GetLangText(u"ASK_OVERWRITE");
    text += u" \r\n\r\n - ";
    text += entry->name ? entry->name : u"";
    switch (MsgBox(window_, text.c_str(), ProductTitle(), kMbYesAllNoAllCancel)) {
      case kIdYes:
        *answer = kZemOverwrite;
        return;
      case kIdYesAll:
        overwriteForAll_ = *answer = kZemOverwrite;
        return;
      case kIdNoAll:
        overwriteForAll_ = kZemKeepExisting;
        break;
      case kIdCancel:
        *answer = kZemCancelAll;
        return;
      default:
        break;  // No, or a box that ended without an answer: keep this file
    }
    *answer = kZemKeepExisting;
  } else {
    *answer = overwriteForAll_;
  }
  if (*answer == kZemKeepExisting) {
    ++skipped_;
    kept_.push_back(entry);
  }
}

void CMainDlg::OnAskPassword(ZemEntry*, int32_t, int32_t*, ISetStr*) {}

// ---- the process ------------------------------------------------------------------------------------

int RunSelfExtractor() {
  if (ComInitialize() < 0) return 1;
  int status = kSfxExitDone;
  {
    CMainDlg dialog;
    // A dialog that could not even be created extracted nothing: a failure,
    // not the status of a run closed without extracting.
    status = dialog.DoModal(GetActiveWindow()) == -1 ? kSfxExitFailed : dialog.ExitStatus();
    ClearSettings();
  }
  ComUninitialize();
  ClearSettings();
  return status;
}
