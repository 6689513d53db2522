// richtext.h - the read-only rich-edit panel that shows the MESSAGE setting
//
// LoadRichEditLibrary makes the "RichEdit20W" window class available once per
// process; CRichMessageView wraps one such control with its font and text
// colour. The main dialog shows the settings' MESSAGE text in it, with web
// addresses turned into links that open through the shell.
#pragma once

#include <cstdint>
#include <string>

#include "platform/ui.h"

// Loads "RichEd32.dll", else "RichEd20.dll", from the system directory, unless
// a load has already succeeded. Nothing is loaded when the system directory
// cannot be had (or does not fit 260 characters). True when the library is
// loaded after the call.
bool LoadRichEditLibrary();
// Frees the library loaded by LoadRichEditLibrary; the next call loads again.
// Runs by itself at process exit.
void FreeRichEditLibrary();

// Replaces every backslash-n of the settings text by a line feed, then every
// backslash-r by a carriage return.
std::u16string ExpandLineEscapes(const std::u16string& text);

class CRichMessageView {
 public:
  CRichMessageView() = default;
  CRichMessageView(const CRichMessageView&) = delete;
  CRichMessageView& operator=(const CRichMessageView&) = delete;
  // Deletes the font; the control itself goes with its parent window.
  ~CRichMessageView();

  // Creates the control (1 x 1 pixels at (0, 0), control identifier 1) in
  // parent, gives it the icon-title font (or the default GUI font) and the text
  // colour, not bold. False when the control cannot be created (the rich-edit
  // library is not loaded); nothing is kept then.
  bool Create(zui::ModuleHandle instance, zui::WindowHandle parent);
  // Selects the characters first to last and repaints the control.
  void SetSel(int32_t first, int32_t last);
  zui::CharRange GetSel() const;
  // The selected text; empty for an empty selection.
  std::u16string GetSelText() const;
  // Inserts text at the end.
  void AppendText(const char16_t* text);

  // Shows a MESSAGE setting: escapes expanded, link notifications and web
  // address detection switched on, the text appended, the selection at the start.
  void ShowMessage(const std::u16string& message);
  // A link notification (EN_LINK) from the control: on the release of the left
  // mouse button, opens the link's text with the shell ("open", shown) and
  // collapses the selection to the link's start. True when a link was opened;
  // other mouse messages do nothing.
  bool OnLink(const zui::LinkNotify& notify);

  zui::WindowHandle Window() const { return window_; }
  void SetTextColour(uint32_t colour) { textColour_ = colour; }

 private:
  zui::WindowHandle window_ = nullptr;
  zui::GdiHandle font_ = nullptr;
  uint32_t textColour_ = 0;
};
