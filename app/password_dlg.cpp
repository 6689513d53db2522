// password_dlg.cpp - CPasswordDlg
#include "app/password_dlg.h"

#include "app/placement.h"
#include "engine/settings.h"
#include "io/secure_zero.h"
#include "resources/resource.h"

using namespace zui;

namespace {
// The characters are overwritten before clear(), because clear() only resets the length and would
// leave them in the buffer. The overwrite covers size() characters, so it has to run while the
// string still has its full length.
void Wipe(std::u16string& s) {
  if (!s.empty()) ZemSecureZero(&s[0], s.size() * sizeof(char16_t));
  s.clear();
}
}  // namespace

CPasswordDlg::CPasswordDlg() : Dialog(IDD_PASSWORD) {}

CPasswordDlg::~CPasswordDlg() { Wipe(password_); }

LResult CPasswordDlg::HandleMessage(uint32_t message, WParam wParam, LParam) {
  if (message == kWmInitDialog) {
    Initialise();
    return 1;
  }
  // Notifications from the edit field, such as a text change, carry another code in the high word
  // and are dropped here.
  if (message != kWmCommand || HighWord(wParam) != kBnClicked) return 0;
  switch (LowWord(wParam)) {
    case kIdOk:
      // The text is fetched while the field still exists; the caller reads it through password()
      // after the dialog has ended.
      ReadPassword();
      EndDialog(window_, kIdOk);
      return 1;
    case kIdCancel:
      EndDialog(window_, kIdCancel);
      return 1;
    case IDC_CHECK_HIDE_PASSWORD:
      SetPasswordHidden(
          static_cast<int>(SendMessage(GetDlgItem(window_, IDC_CHECK_HIDE_PASSWORD), kBmGetCheck, 0, 0)));
      return 1;
    default:
      return 0;
  }
}

void CPasswordDlg::Initialise() {
  CenterInWorkArea(window_);
  SetWindowText(window_, GetLangText(u"IDD_PASSWORD"));
  SetDlgItemText(window_, IDC_STATIC_PASSWORD_MSG, GetLangText(u"IDC_STATIC_PASSWORD_MSG"));
  SetDlgItemText(window_, IDC_CHECK_HIDE_PASSWORD, GetLangText(u"IDC_CHECK_HIDE_PASSWORD"));
  SetDlgItemText(window_, kIdOk, GetLangText(u"MB_OK"));
  SetDlgItemText(window_, kIdCancel, GetLangText(u"MB_CANCEL"));
  SendMessage(GetDlgItem(window_, IDC_CHECK_HIDE_PASSWORD), kBmSetCheck, kBstChecked, 0);
  SetDlgItemText(window_, IDC_EDIT_PASSWORD, password_.c_str());
  // Read before the first SetPasswordHidden, which sends this value back to the field. Once the
  // field is unmasked its character is 0, and the mask could no longer be learned from it.
  maskChar_ =
      static_cast<char16_t>(SendMessage(GetDlgItem(window_, IDC_EDIT_PASSWORD), kEmGetPasswordChar, 0, 0));
  SetPasswordHidden(1);
}

void CPasswordDlg::ReadPassword() {
  WindowHandle field = GetDlgItem(window_, IDC_EDIT_PASSWORD);
  const int length = GetWindowTextLength(field);
  // One extra unit holds the terminating NUL: 8 typed characters give a buffer of 9, and 9 is the
  // limit passed to GetWindowText. An empty field still gets a valid one-unit buffer.
  std::u16string buffer(static_cast<size_t>(length > 0 ? length : 0) + 1, u'\0');
  const int got = GetWindowText(field, &buffer[0], static_cast<int>(buffer.size()));
  // The previous text is wiped first, since assigning a shorter or longer one could leave parts of
  // it in memory.
  Wipe(password_);
  password_.assign(buffer.c_str(), static_cast<size_t>(got > 0 ? got : 0));
  Wipe(buffer);
}

void CPasswordDlg::SetPasswordHidden(int hide) {
  WindowHandle field = GetDlgItem(window_, IDC_EDIT_PASSWORD);
  SendMessage(field, kEmSetPasswordChar, hide ? maskChar_ : 0, 0);
  const uint32_t style = GetWindowLong(field, kGwlStyle);
  const uint32_t newStyle = hide ? (style | kEsPassword) : (style & ~static_cast<uint32_t>(kEsPassword));
  if (newStyle != style) SetWindowLong(field, kGwlStyle, newStyle);
  InvalidateRect(field, nullptr, true);
  // A click on the check box takes the focus with it; this lets the user go on typing.
  SetFocus(field);
}
