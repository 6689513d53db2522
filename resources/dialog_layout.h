// dialog_layout.h - the program's dialog templates as data
//
// The same layouts as the DIALOGEX templates of torvanix-sfx.rc (a test checks
// that the two agree). The window layer's test double builds its dialogs from
// them; the real program loads the compiled templates.
#pragma once

#include <cstddef>
#include <cstdint>

struct DialogControlLayout {
  int id;
  const char16_t* className;
  const char16_t* text;
  uint32_t style;    // beyond WS_CHILD and WS_VISIBLE
  int x, y, cx, cy;  // dialog units
};

struct DialogLayout {
  int id;
  uint32_t style;
  const char16_t* fontName;
  int fontPoints;
  int x, y, cx, cy;  // dialog units
  const DialogControlLayout* controls;
  size_t controlCount;
};

// The layout of the dialog template with this identifier; null when there is none.
const DialogLayout* FindDialogLayout(int id);
