// program_dialogs.cpp - the layouts of IDD_MAIN and IDD_PASSWORD
#include "resources/program_dialogs.h"

#include "platform/ui.h"
#include "resources/resource.h"

namespace {

using namespace zui;

constexpr uint32_t kDialogStyle =
    kWsPopup | kWsCaption | kWsSysMenu | kDsModalFrame | kDsSetFont | kDsFixedSys;

// The captions are placeholders; the dialogs set every one from the settings.
const DialogControlLayout kMainControls[] = {
    {IDC_STATIC_TARGET, u"Static", u"", kWsGroup | kSsCenterImage, 6, 6, 204, 12},
    {IDC_EDIT_TARGET, u"Edit", u"", kWsBorder | kWsTabStop | kEsAutoHScroll, 6, 24, 258, 14},
    {IDC_PROGRESS, u"msctls_progress32", u"", kPbsSmooth, 6, 44, 132, 14, kWsExStaticEdge},
    {IDC_BTN_SELECT_FOLDER, u"Button", u"...", kWsTabStop, 144, 42, 66, 18},
    {IDC_BTN_OPEN_FOLDER, u"Button", u"Open", kWsTabStop, 216, 42, 48, 18},
    {IDC_SEPARATOR, u"Static", u"", kSsEtchedHorz, 6, 66, 259, 1},
    {IDC_CHK_OVERWRITE, u"Button", u"Overwrite", kWsTabStop | kBsAutoCheckBox, 10, 76, 80, 10},
    {IDC_BTN_EXTRACT, u"Button", u"Extract", kWsTabStop | kBsDefPushButton, 138, 72, 70, 18},
    {kIdCancel, u"Button", u"Close", kWsTabStop, 210, 72, 54, 18},
};

const DialogControlLayout kPasswordControls[] = {
    {IDC_STATIC_PASSWORD_MSG, u"Static", u"", kWsGroup | kSsCenterImage | kSsWordEllipsis, 6, 6, 246, 12},
    {IDC_GROUP_PASSWORD, u"Button", u"", kBsGroupBox, 6, 24, 252, 60},
    {IDC_EDIT_PASSWORD, u"Edit", u"", kWsBorder | kWsTabStop | kEsPassword | kEsAutoHScroll, 18, 42, 228, 18},
    {IDC_CHECK_HIDE_PASSWORD, u"Button", u"Hide", kWsTabStop | kBsAutoCheckBox, 18, 66, 222, 10},
    {kIdOk, u"Button", u"OK", kWsTabStop, 156, 90, 50, 17},
    {kIdCancel, u"Button", u"Cancel", kWsTabStop, 210, 90, 50, 17},
};

const DialogLayout kLayouts[] = {
    {IDD_MAIN, kDialogStyle, u"MS Shell Dlg", 8, 0, 0, 272, 95, kMainControls,
     sizeof(kMainControls) / sizeof(kMainControls[0])},
    {IDD_PASSWORD, kDialogStyle, u"MS Shell Dlg", 8, 0, 0, 267, 113, kPasswordControls,
     sizeof(kPasswordControls) / sizeof(kPasswordControls[0])},
};

}  // namespace

DialogLayoutTable ProgramDialogLayouts() { return {kLayouts, sizeof(kLayouts) / sizeof(kLayouts[0])}; }
