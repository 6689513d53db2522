// password_dlg.h - the dialog that asks for the archive password
//
// Made for one prompt and destroyed after it. Its texts come from the [LANG]
// settings; a ticked check box masks the field (the start), a cleared one
// shows the typed characters.
#pragma once

#include <string>

#include "platform/ui.h"

class CPasswordDlg final : public zui::Dialog {
 public:
  CPasswordDlg();
  // Wipes the password from memory.
  ~CPasswordDlg() override;

  // DoModal(owner) runs the dialog: 1 (IDOK) with password() holding the
  // entered text (possibly empty), or 2 (IDCANCEL).
  zui::LResult HandleMessage(uint32_t message, zui::WParam wParam, zui::LParam lParam) override;

  // Masks the field (hide not 0) with its own password character, or shows
  // its text; the field gets the focus.
  void SetPasswordHidden(int hide);

  // The text put into the field at initialisation; the entered password after OK.
  const std::u16string& password() const { return password_; }
  void set_password(const std::u16string& password) { password_ = password; }
  // The field's own password character, read at initialisation.
  char16_t maskChar() const { return maskChar_; }

 private:
  void Initialise();
  void ReadPassword();

  std::u16string password_;
  char16_t maskChar_ = 0;
};
