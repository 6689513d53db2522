// dialog_layout.h - dialog templates as data, for the window layer's test double
//
// A program describes its dialog templates in these records (the product's
// own are in resources/program_dialogs.h, a test checks them against
// torvanix-sfx.rc); the test double builds its dialogs from the table a test
// hands it (zui::testing::UseDialogLayouts). The real window layer loads the
// compiled templates instead.
#pragma once

#include <cstddef>
#include <cstdint>

struct DialogControlLayout {
  int id;
  const char16_t* className;
  const char16_t* text;
  uint32_t style;    // beyond WS_CHILD and WS_VISIBLE
  int x, y, cx, cy;  // dialog units
  uint32_t exStyle = 0;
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

// A program's dialog layouts; the records are static and outlive every use.
struct DialogLayoutTable {
  const DialogLayout* layouts = nullptr;
  size_t count = 0;
};

// The layout with this identifier in the table; null when there is none.
inline const DialogLayout* FindDialogLayout(const DialogLayoutTable& table, int id) {
  for (size_t i = 0; i < table.count; ++i) {
    if (table.layouts[i].id == id) return &table.layouts[i];
  }
  return nullptr;
}
