// main_dlg.cpp - start-up, the dialog controller and the host of the extraction run
#include "app/main_dlg.h"

#include <zlib.h>

#include <cstdio>
#include <vector>

#include "app/password_dlg.h"
#include "app/placement.h"
#include "app/run_program.h"
#include "crypto/aes.h"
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
// "/auto" starts on the start-up timer, the shortest the system keeps. A
// timer's message comes only when no other is waiting, so the dialog has
// been shown and painted first; a longer wait would only delay every
// unattended extraction.
constexpr uint32_t kStartupDelayMs = 10;
// During an extraction the extractor calls the sink for every block (64 KiB
// of output or less) and every entry: thousands of times a second. Showing
// progress or polling the message queue each time costs more than the block
// itself under some window systems, so both are throttled by the tick count:
constexpr uint32_t kRefreshMs = 200;      // the progress bar and the taskbar button
constexpr uint32_t kPollMs = 40;          // the message queue: Cancel answered well within 100 ms
constexpr int kMessagePanelHeight = 200;  // the MESSAGE panel grows the dialog by this much at 96 DPI
constexpr int kMessagePanelMargin = 8;    // around the MESSAGE view at 96 DPI
constexpr uint32_t kModulePathChars = 1040;
constexpr uint8_t kTrackGrey = 230;  // the progress bar's empty track, as the system's own bar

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

// The tables decoders build on their first use, built before several
// decoders start at once: the stub's code has no guarded statics
// (-fno-threadsafe-statics) and its inflater builds its fixed Huffman tables
// on first use (cmake/zlib.cmake), so two workers meeting either first could
// read a half-built table. An empty final block of fixed codes makes the
// inflater build its tables.
void BuildDecoderTables() {
  ZemAesInitTables();
  static const uint8_t kFixedBlock[] = {0x03, 0x00};
  z_stream strm{};
  if (inflateInit2(&strm, -MAX_WBITS) != Z_OK) return;
  uint8_t out[1];
  strm.next_in = const_cast<uint8_t*>(kFixedBlock);
  strm.avail_in = sizeof kFixedBlock;
  strm.next_out = out;
  strm.avail_out = sizeof out;
  inflate(&strm, Z_FINISH);
  inflateEnd(&strm);
}

}  // namespace

const char16_t* ProductTitle() { return IsKoreanUi ? u"토르바닉스 SFX" : u"Torvanix SFX"; }

const char16_t* OpenFailureText() {
  return IsKoreanUi
             ? u"압축데이타를 열 수 없습니다. 파일이 손상되었거나 분할압축파일이 없습니다. "
             : u"The compressed data can not be opened. The compressed files are corrupted or splitted "
               u"files are missing.";
}

std::u16string DecimalText(uint32_t value) {
  std::u16string number;
  do {
    number.insert(number.begin(), static_cast<char16_t>(u'0' + value % 10));
    value /= 10;
  } while (value != 0);
  return number;
}

std::u16string SkippedFilesText(uint32_t count) {
  const std::u16string number = DecimalText(count);
  const char16_t* given = GetLangText(u"MSG_SKIPPED");
  if (given && *given) return FormatUsage(given, number);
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

std::u16string LangTextOr(const char16_t* key, const char16_t* fallback) {
  const char16_t* text = GetLangText(key);
  return std::u16string(text && *text ? text : fallback);
}

namespace {
std::u16string Widen(const char* text) {
  std::u16string out;
  // UTF-8 as the platform's messages give it; only the ASCII of the
  // engine's phrases needs no conversion.
  const size_t n = text ? std::char_traits<char>::length(text) : 0;
  char16_t* buffer = n ? new char16_t[n + 1] : nullptr;
  const int got =
      n ? zos::MultiByteToWideChar(zos::kCpUtf8, 0, text, static_cast<int>(n), buffer, static_cast<int>(n))
        : 0;
  if (got > 0) out.assign(buffer, static_cast<size_t>(got));
  delete[] buffer;
  return out;
}
}  // namespace

std::u16string FailureReason(uint32_t code) {
  switch (code) {
    case ZEM_ERR_WRONG_PASSWORD:
    case ZEM_ERR_NO_PASSWORD:
      return LangTextOr(u"ERR_INVALID_PASSWORD", u"The password is incorrect.");
    case ZEM_ERR_DISK_FULL:
    case zos::kErrDiskFull:
      return LangTextOr(u"ERR_DISK_FULL", u"The disk is full.");
    case zos::kErrAccessDenied:
      return LangTextOr(u"ERR_ACCESS_DENIED", u"Access is denied.");
    case ZEM_ERR_WRITE:
    case ZEM_ERR_CREATE_FILE:
    case ZEM_ERR_CREATE_FOLDER:
      return LangTextOr(u"ERR_CANNOT_WRITE", u"The file cannot be written.");
    case ZEM_ERR_METHOD:
    case ZEM_ERR_ENCRYPTION:
      return LangTextOr(u"ERR_UNSUPPORTED", u"The compression or encryption method is not supported.");
    default:
      break;
  }
  if (ZemIsMemoryCode(code)) code = zos::kErrNotEnoughMemory;
  // The engine's other codes are about the archive's data; a system error
  // number is said in the system's own words (and language).
  if ((code & 0xFFFFFE00u) == 0xA0000000u) return LangTextOr(u"ERR_DAMAGED_DATA", u"The data are damaged.");
  char text[512];
  zos::SystemErrorText(code, text, sizeof text);
  return Widen(text);
}

std::u16string GetModuleFolder() {
  char16_t path[kModulePathChars] = {0};
  GetModuleFileName(path, kModulePathChars);
  std::u16string folder(path);
  const size_t slash = folder.find_last_of(u'\\');
  return slash == std::u16string::npos ? std::u16string() : folder.substr(0, slash + 1);
}

CMainDlg::CMainDlg() : Dialog(IDD_MAIN), extractor_(&options_) {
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
  // A relative /log= names a file below the folder the program was started
  // in, before anything changes the current folder.
  if (switches_.hasLog) switches_.logPath = AbsoluteFolder(switches_.logPath);
}

const char16_t* CMainDlg::BoxTitle() const { return title_.empty() ? ProductTitle() : title_.c_str(); }

CMainDlg::~CMainDlg() {
  taskbar_.ReleaseList();
  extractor_.Close();
}

// ---- start-up ------------------------------------------------------------------------------------

IZemInStream* CMainDlg::OpenOwnArchive(ZemStreamOptions* options, int64_t* base, bool again) {
  char16_t path[kModulePathChars] = {0};
  GetModuleFileName(path, kModulePathChars);
  auto* file = new CZemInFileStream(options);
  ZemRef<IZemInStream> hold(file);
  if (!file->Open(path)) return nullptr;
  // The signed bytes only; continued in X.e01, X.e02 ... only when the file's
  // own archive is incomplete, and then checked against the volume record.
  ZemPayloadLayout layout;
  if (!FindPayloadBase(file, &layout)) return nullptr;
  // Opened again for a worker, a signed volume set is not hashed once more:
  // it was checked when the dialog opened it, and the dialog's stream holds
  // every volume open, shared for reading only, so none has changed since.
  if (again) layout.volumes.clear();
  ZemPayloadProblem problem;
  IZemInStream* stream = OpenPayloadStream(options, file, layout, nullptr, &problem);
  // The volume looked for, named after this file as it is called now (a
  // renamed OUT.exe looks for volumes of its new name).
  if (!stream && !again && problem.code == ZEM_ERR_MISSING_VOLUME) missingVolume_ = problem.path;
  if (stream) *base = layout.base;
  return stream;
}

bool CMainDlg::OpenOwnPayload() {
  int64_t base = 0;
  archive_.Attach(OpenOwnArchive(&options_, &base, false));
  return archive_ && extractor_.Open(archive_.get(), base);
}

LResult CMainDlg::OnInitDialog() {
  CenterInWorkArea(window_);
  SendMessage(window_, kWmSetIcon, kIconBig, reinterpret_cast<LParam>(bigIcon_));
  SendMessage(window_, kWmSetIcon, kIconSmall, reinterpret_cast<LParam>(smallIcon_));
  if (switches_.hasLog) log_.Open(switches_.logPath);
  if (switches_.help || !switches_.refused.empty()) {
    ShowUsage();
    return 1;
  }
  if (!OpenOwnPayload()) {
    StartupFailed();
    return 1;
  }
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

void CMainDlg::ShowUsage() {
  std::u16string usage = SwitchUsageText();
  if (OpenOwnPayload()) {
    const char16_t* comment = extractor_.GetArchiveComment();
    if (comment && *comment && ParseSettings(comment, ZemWcsLen(comment))) {
      usage = LangTextOr(u"MSG_USAGE", usage.c_str());
      title_ = GetSetting(u"CONFIG", u"TITLE");
      SetMsgBoxCaptions(GetLangText(u"MB_OK"), u"", u"", u"", u"", u"", u"", u"");
    }
  }
  char16_t path[kModulePathChars] = {0};
  GetModuleFileName(path, kModulePathChars);
  const std::u16string self(path);
  const size_t slash = self.find_last_of(u'\\');
  const std::u16string program = slash == std::u16string::npos ? self : self.substr(slash + 1);
  if (!switches_.refused.empty()) {
    exitStatus_ = kSfxExitNoArchive;
    log_.Line(u"refused: " + switches_.refused);
  }
  // Ended before it is ever shown: the usage is the only window.
  if (!switches_.silent) MsgBox(window_, FormatUsage(usage, program).c_str(), BoxTitle(), kMbOk);
  log_.Line(u"status: " + DecimalText(static_cast<uint32_t>(exitStatus_)));
  EndDialog(window_, kIdCancel);
}

void CMainDlg::ApplySettings() {
  std::u16string message = GetSetting(u"CONFIG", u"MESSAGE");
  StripQuotes(message);
  if (!message.empty()) SetupMessagePanel(message);
  SetMsgBoxCaptions(GetLangText(u"MB_OK"), GetLangText(u"MB_CANCEL"), u"", u"", u"", GetLangText(u"MB_YES"),
                    GetLangText(u"MB_NO"), u"");
  // The overwrite question's two buttons "to all"; without the keys they
  // keep the built-in captions.
  SetMsgBoxCaption(kMsgBoxYesAll, GetLangText(u"MB_YES_ALL"));
  SetMsgBoxCaption(kMsgBoxNoAll, GetLangText(u"MB_NO_ALL"));
  SetWindowText(window_, ProductTitle());
  for (const CaptionKey& c : kCaptions) SetDlgItemText(window_, c.id, GetLangText(c.key));
  progressBar_ = GetDlgItem(window_, IDC_PROGRESS);
  SendMessage(progressBar_, kPbmSetRange32, 0, 100);
  // Without the visual style, in a grey track of its own: the empty bar is
  // visibly a bar (some styles draw the empty track white, as a text box).
  RemoveWindowTheme(progressBar_);
  SendMessage(progressBar_, kPbmSetBkColor, 0, Rgb(kTrackGrey, kTrackGrey, kTrackGrey));
  SendMessage(progressBar_, kPbmSetBarColor, 0, Rgb(6, 176, 37));  // its fill, the system bar's green
  SendMessage(GetDlgItem(window_, IDC_CHK_OVERWRITE), kBmSetCheck, kBstChecked, 0);
  std::u16string target = GetSetting(u"CONFIG", u"TARGET");
  title_ = GetSetting(u"CONFIG", u"TITLE");
  const std::u16string& title = title_;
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
  waitForRun_ = SettingIsOn(u"WAIT");
  cleanup_ = waitForRun_ && SettingIsOn(u"CLEANUP");
  UpdateOpenFolder();
}

void CMainDlg::SetupMessagePanel(const std::u16string& message) {
  // The rich-edit library (and the libraries it brings) is loaded only for
  // a MESSAGE: no other window of the program uses it, and loading it costs
  // every start some milliseconds and megabytes.
  if (!LoadRichEditLibrary() || !messageView_.Create(GetModuleInstance(), window_)) return;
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
  std::u16string text = OpenFailureText();
  const char16_t* title = ProductTitle();
  // TITLE, MB_OK and MSG_MISSING_VOLUME: a volume set carries them in its
  // first file's resources, since the settings are in the last volume.
  std::u16string texts[3];
  if (!missingVolume_.empty()) {
    uint32_t size = 0;
    const auto* bytes =
        static_cast<const uint8_t*>(LoadOwnResource(kZemRtRcData, kZemVolumeTextsResource, &size));
    int n = 0;
    for (uint32_t i = 0; i + 1 < size && n < 3; i += 2) {
      const char16_t c = static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8));
      if (c == 0)
        ++n;
      else
        texts[n] += c;
    }
    if (!texts[0].empty()) title = texts[0].c_str();
    SetMsgBoxCaption(kMsgBoxOk, texts[1].c_str());
    if (!texts[2].empty()) text = texts[2];
    text += u"\r\n\r\n - " + missingVolume_;
  }
  log_.Line(missingVolume_.empty() ? u"the archive could not be opened"
                                   : u"the archive could not be opened: " + missingVolume_ + u" is missing");
  log_.Line(u"status: 2");
  if (switches_.silent) {
    EndDialog(window_, kIdCancel);
    return;
  }
  MsgBox(window_, text.c_str(), title, kMbOk);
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
      if (HighWord(wParam) == kEnChange && LowWord(wParam) == IDC_EDIT_TARGET) {
        UpdateOpenFolder();
        return 1;
      }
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
  log_.Line(u"status: " + DecimalText(static_cast<uint32_t>(exitStatus_)));
  // An unattended run that did not succeed ends here, after its message, so
  // that no script waits for a click.
  if (switches_.autoRun && exitStatus_ != kSfxExitDone && !switches_.silent) EndDialog(window_, kIdCancel);
}

bool CMainDlg::GivePassword() {
  if (switches_.hasPassword && !switches_.password.empty()) {
    password_ = switches_.password;
    return true;
  }
  if (switches_.silent) return false;  // no one to ask
  CPasswordDlg password;
  if (password.DoModal(GetActiveWindow()) == kIdCancel || password.password().empty()) return false;
  password_ = password.password();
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
  failedEntry_.clear();
  failedCode_ = 0;
  failedBytes_ = 0;
  runExit_ = -1;
  if (cleanup_) {
    createdFiles_.clear();
    createdFolders_.clear();
    NoteCreatedFolders(target);
    // Every entry's folders and file, looked at before any is made (the
    // extraction may make them all before the first file, and workers write
    // files in any order): what does not exist now is this run's to remove
    // after RUN.
    std::u16string base = target;
    if (!base.empty() && base.back() != u'\\') base += u'\\';
    const ZemEntryTable& table = *extractor_.GetEntryTable();
    for (size_t i = 0; i < table.Count(); ++i) {
      const ZemEntry* e = table.GetEntry(static_cast<int64_t>(i));
      if (!e || !e->name) continue;
      const std::u16string name(e->name);
      const bool folder = (e->attributes & ZEM_ATTR_FOLDER) != 0;
      const size_t slash = folder ? name.size() : name.find_last_of(u'\\');
      if (slash != std::u16string::npos && slash != 0) NoteCreatedFolders(base + name.substr(0, slash));
      if (!folder && zos::GetFileAttributes((base + name).c_str()) == zos::kInvalidAttributes)
        createdFiles_.push_back(base + name);
    }
  }
  SetControlsEnabled(false);
  ResetThrottles();
  uint32_t code = 0;
  const bool ok = ExtractAll(target, &code);
  if (!password_.empty()) ZemSecureZero(&password_[0], password_.size() * sizeof(char16_t));
  password_.clear();
  // The last percentage may have come within the throttle: the bar ends on it.
  if (latestPercent_ != shownPercent_) {
    SendMessage(progressBar_, kPbmSetPos, static_cast<WParam>(latestPercent_), 0);
    taskbar_.SetTaskbarProgress(latestPercent_);
    shownPercent_ = latestPercent_;
  }
  int status = kSfxExitDone;
  if (ok) {
    if (!RunAfterExtraction(target)) status = kSfxExitRunFailed;
    if (runExit_ >= 0) {
      // RUN was waited for: its status is the run's, and the program ends
      // with it (the setup program has had the last word).
      status = runExit_;
      if (cleanup_) RemoveCreated(target);
      EndDialog(window_, kIdCancel);
    } else if (switches_.silent || status == kSfxExitRunFailed) {
      // The status is the whole report, or RUN's failure has had its box:
      // the files are there, but the installation did not happen.
    } else if (autoClose_ != 0) {
      PostMessage(window_, kWmClose, 0, 0);
    } else {
      std::u16string text = GetLangText(u"MSG_COMPLETED");
      if (skipped_ != 0) text += u"\r\n\r\n" + SkippedFilesText(skipped_);
      MsgBox(window_, text.c_str(), BoxTitle(), kMbOk);
    }
  } else {
    const bool silent =
        (code == 0 || code == ZEM_ERR_CANCELLED || code == ZEM_ERR_SKIPPED) && !errorReported_;
    // A cancel after an entry had failed reports the failure.
    status = code == ZEM_ERR_CANCELLED && !errorReported_ ? kSfxExitCancelled : kSfxExitFailed;
    if (!silent && !switches_.silent) {
      std::u16string text;
      if (code == ZEM_ERR_WRONG_PASSWORD) {
        text = LangTextOr(u"ERR_INVALID_PASSWORD", u"The password is incorrect.");
      } else {
        // Which entry, and why in words: what the user can act on.
        text = LangTextOr(u"ERR_ERROR_OCCURRED", u"An error occurred while extracting the files.");
        if (!failedEntry_.empty())
          text += u"\r\n\r\n - " + failedEntry_ + u"\r\n" + FailureReason(failedCode_);
      }
      MsgBox(window_, text.c_str(), BoxTitle(), kMbOk);
    }
  }
  SetControlsEnabled(true);
  UpdateOpenFolder();
  extracting_ = 0;
  return status;
}

bool CMainDlg::ExtractAll(const std::u16string& target, uint32_t* code) {
  stopped_ = cancelAnswered_ = false;
  lastCode_ = 0;
  ended_ = 0;
  lastWorkers_ = 0;
  const uint32_t count = extractor_.GetEntryTable()->Count();
  if (count == 0) return true;
  std::vector<uint32_t> picked(count);
  for (uint32_t i = 0; i < count; ++i) picked[i] = i;
  ZemRunSetup setup;
  setup.options = &options_;
  setup.folder = target.c_str();
  setup.jobs = switches_.jobs != 0 ? switches_.jobs : ZemDefaultWorkers();
  // With the box ticked, and under /silent, existing files are replaced
  // without a question.
  if (overwrite_ != 0 || switches_.silent) setup.overwriteAnswer = kZemOverwrite;
  // The password goes to the run through OnAskPassword: the first entry
  // that needs it checks it before the other workers use it.
  CZemExtractRun run(&extractor_, setup, this);
  // With one worker the run decodes through this reader: no password of an
  // earlier extraction may stay in it.
  extractor_.SetPassword(nullptr, 0);
  if (!run.Plan(picked.data(), count)) {
    *code = ZEM_ERR_NO_MEMORY;
    return false;
  }
  run_ = &run;
  lastWorkers_ = run.Workers();
  ZemRunTotals totals;
  if (lastWorkers_ > 1) BuildDecoderTables();
  if (lastWorkers_ > 1 && run.Start()) {
    // Serves the run whenever a worker has news, and at least every kPollMs.
    while (!run.Serve())
      if (wake_.Wait(kPollMs) != zos::kWaitObject0) PollMessages(GetTickCount());
    totals = run.Totals();
  } else {
    lastWorkers_ = 1;
    totals = run.Run();  // decodes here: its progress calls keep the window alive
  }
  run_ = nullptr;
  // Stopped: an entry was ended by the stop, or entries never started (a
  // Cancel that came before any worker had begun them).
  const bool cancelled = stopped_ || cancelAnswered_ || (cancelRequested_ && ended_ < count);
  if (cancelled) {
    *code = ZEM_ERR_CANCELLED;
    return false;
  }
  // A run that went through every entry ends with the bar at what was
  // extracted: full, or where the files that failed leave it.
  latestPercent_ = 100;
  uint64_t total = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const ZemEntry* e = extractor_.GetEntryTable()->GetEntry(static_cast<int64_t>(i));
    if (e && !(e->attributes & ZEM_ATTR_FOLDER) && e->uncompressedSize != kZemUnknownSize)
      total += e->uncompressedSize;
  }
  if (failedBytes_ != 0 && total != 0)
    latestPercent_ = static_cast<int>((failedBytes_ >= total ? 0 : total - failedBytes_) * 100 / total);
  if (totals.ok) return true;
  *code = lastCode_;
  return false;
}

bool CMainDlg::RunAfterExtraction(const std::u16string& target) {
  if (runCommand_.empty()) return true;
  std::u16string name;
  const ExtractedEntries written(*extractor_.GetEntryTable(), kept_);
  KernelHandle process = nullptr;
  uint32_t error = 0;
  if (StartRunCommand(runCommand_, target, written, &name, waitForRun_ ? &process : nullptr, &error)) {
    log_.Line(u"run: " + runCommand_ + u": started");
    if (process) {
      // Out of the way while the setup program runs; the process ends
      // when it does.
      ShowWindow(window_, kSwHide);
      uint32_t code = 0;
      runExit_ = WaitForProcess(process, &code) ? static_cast<int>(code) : kSfxExitFailed;
      CloseHandle(process);
      log_.Line(u"run: " + name + u": ended with status " + DecimalText(static_cast<uint32_t>(runExit_)));
    }
    return true;
  }
  // The system's words may hold the file's place ("%1 is not a valid
  // application"): it is the name RUN gave.
  const std::u16string reason = FormatUsage(FailureReason(error), name);
  log_.Line(u"run: " + name + u": could not be started: " + reason);
  if (switches_.silent) return false;  // the exit status says it
  // A RUN that names nothing that exists is no silent success.
  std::u16string text =
      LangTextOr(u"ERR_RUN_FAILED", u"The program to run after extracting could not be started.");
  text += u"\r\n\r\n - " + name + u"\r\n" + reason;
  MsgBox(window_, text.c_str(), BoxTitle(), kMbOk);
  return false;
}

void CMainDlg::OnBrowse() {
  const std::u16string current = ControlText(IDC_EDIT_TARGET);
  const std::u16string folder = BrowseForFolder(BoxTitle(), current.c_str(), window_);
  if (!folder.empty()) SetDlgItemText(window_, IDC_EDIT_TARGET, folder.c_str());
  UpdateOpenFolder();
}

bool CMainDlg::SettingIsOn(const char16_t* key) {
  const std::u16string v = GetSetting(u"CONFIG", key);
  return !v.empty() && v[0] >= u'1' && v[0] <= u'9';
}

void CMainDlg::NoteCreatedFolders(const std::u16string& path) {
  // From the deepest folder up to the first that exists.
  std::u16string folder = path;
  while (!folder.empty() && (folder.back() == u'\\' || folder.back() == u'/')) folder.pop_back();
  std::vector<std::u16string> missing;
  while (!folder.empty() && zos::GetFileAttributes(folder.c_str()) == zos::kInvalidAttributes) {
    missing.push_back(folder);
    const size_t slash = folder.find_last_of(u"\\/");
    if (slash == std::u16string::npos) break;
    folder.erase(slash);
  }
  for (auto f = missing.rbegin(); f != missing.rend(); ++f) createdFolders_.push_back(*f);
}

void CMainDlg::RemoveCreated(const std::u16string& target) {
  std::u16string base = target;
  while (!base.empty() && (base.back() == u'\\' || base.back() == u'/')) base.pop_back();
  // A destination the program replaced by a link is left alone whole:
  // nothing is removed through it.
  const uint32_t attributes = zos::GetFileAttributes(base.c_str());
  if (attributes == zos::kInvalidAttributes || (attributes & zos::kAttrReparsePoint)) return;
  // No folder can be removed while it is the current one (RUN was started
  // in the destination): the program's own folder is current from now on.
  SetCurrentDirectory(GetModuleFolder().c_str());
  auto below = [&](const std::u16string& path, std::u16string* rest) {
    if (path.size() <= base.size() + 1 || path.compare(0, base.size(), base) != 0) return false;
    *rest = path.substr(base.size() + 1);
    return true;
  };
  std::u16string rest;
  for (const std::u16string& file : createdFiles_) {
    // Never through a link the program may have put in a folder's place.
    if (!below(file, &rest) || zos::FindLinkBelow(base.c_str(), rest.c_str(), false) != 0) continue;
    zos::SetFileAttributes(file.c_str(), zos::kAttrNormal);
    zos::DeleteFile(file.c_str());
  }
  // Deepest first; a folder that still holds something (the program's own
  // files) stays, and so do the ones above it.
  for (auto f = createdFolders_.rbegin(); f != createdFolders_.rend(); ++f) {
    if (below(*f, &rest) && zos::FindLinkBelow(base.c_str(), rest.c_str(), false) != 0) continue;
    zos::RemoveDirectory(f->c_str());
  }
  log_.Line(u"cleanup: done");
}

void CMainDlg::UpdateOpenFolder() {
  const std::u16string target = ControlText(IDC_EDIT_TARGET);
  openFolderEnabled_ = !target.empty() && zos::PathIsDirectory(target.c_str());
  EnableWindow(GetDlgItem(window_, IDC_BTN_OPEN_FOLDER), openFolderEnabled_);
}

void CMainDlg::OnOpenFolder() {
  const std::u16string target = ControlText(IDC_EDIT_TARGET);
  ShellExecute(nullptr, u"Open", target.c_str(), nullptr, nullptr, kSwShow);
}

// ---- the host of the run ---------------------------------------------------------------------------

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
  if (now - lastPollTick_ >= kPollMs) {
    PumpMessages();
    // A handler may have run a while (a message box): count from its end.
    lastPollTick_ = GetTickCount();
  }
  if (cancelRequested_ && run_) run_->Cancel();
}

void CMainDlg::ShowProgress(int percent, uint32_t now) {
  latestPercent_ = percent;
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

void CMainDlg::OnProgress(const ZemRunProgress& progress) {
  const uint32_t now = GetTickCount();
  // The bytes of all workers together, out of the files' sizes.
  int percent = 100;
  if (progress.total != 0 && progress.done < progress.total)
    percent = static_cast<int>(progress.done * 100 / progress.total);
  ShowProgress(percent, now);
  // Polled before the run goes on, so a click served now counts at once.
  PollMessages(now);
}

// The entries end here in archive order, whichever worker wrote them: the
// log's lines and the first failure are those of one thread. Entries without
// data (folders, empty files) make no progress calls: with one worker the
// queue is polled here too, and a Cancel stops before the next entry.
void CMainDlg::OnEntryEnd(const ZemEntry* entry, const ZemEntryReport& report) {
  ++ended_;
  // The extraction has made the destination: from now on it can be opened.
  if (!openFolderEnabled_) UpdateOpenFolder();
  const std::u16string name = entry && entry->name ? entry->name : u"";
  if (report.stopped) {
    stopped_ = true;
    lastCode_ = ZEM_ERR_CANCELLED;
  } else if (report.failures != 0 || report.errorCount != 0) {
    errorReported_ = 1;
    if (entry && entry->uncompressedSize != kZemUnknownSize) failedBytes_ += entry->uncompressedSize;
    for (uint32_t i = 0; i < report.errorCount; ++i) {
      const ZemRunError& e = report.errors[i];
      const std::u16string failed = e.entry && e.entry->name ? std::u16string(e.entry->name) : name;
      if (failedEntry_.empty()) {
        failedEntry_ = failed;
        failedCode_ = e.code;
      }
      log_.Line(u"failed: " + failed + u": " + FailureReason(e.code));
    }
    lastCode_ = report.errorCount != 0 ? report.errors[report.errorCount - 1].code : ZEM_ERR_WRITE;
  } else if (report.kept) {
    log_.Line(u"kept: " + name);
    lastCode_ = ZEM_ERR_SKIPPED;
  } else {
    if (report.file || report.folder) log_.Line(u"extracted: " + name);
    lastCode_ = 0;
  }
  PollMessages(GetTickCount());
}

void CMainDlg::OnRunError(const ZemRunError& error) {
  errorReported_ = 1;
  const std::u16string name = error.entry && error.entry->name ? error.entry->name : u"";
  if (failedEntry_.empty()) {
    failedEntry_ = name;
    failedCode_ = error.code;
  }
  log_.Line(u"failed: " + name + u": " + FailureReason(error.code));
}

void CMainDlg::OnAskOverwrite(ZemEntry* entry, const char16_t*, int32_t* answer, ISetStr*) {
  if (overwrite_ != 0 || !entry || switches_.silent) return;
  if (overwriteForAll_ < 0) {
    std::u16string text = GetLangText(u"ASK_OVERWRITE");
    text += u" \r\n\r\n - ";
    text += entry->name ? entry->name : u"";
    switch (MsgBox(window_, text.c_str(), BoxTitle(), kMbYesAllNoAllCancel)) {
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
        // Every worker stops, not only the one that asked.
        *answer = kZemCancelAll;
        cancelAnswered_ = true;
        if (run_) run_->Cancel();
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

// The password was asked before the run; a retry (the entry failed its
// check with it) gets no other, and that entry fails as a wrong password.
void CMainDlg::OnAskPassword(ZemEntry*, int32_t retry, int32_t* answer, ISetStr* setPassword) {
  if (retry != 0 || password_.empty()) return;
  setPassword->SetStr(password_.c_str());
  *answer = 0;
}

void CMainDlg::Wake() { wake_.Set(); }

IZemInStream* CMainDlg::OpenInput(ZemStreamOptions* options, int64_t* base) {
  return OpenOwnArchive(options, base, true);
}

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
