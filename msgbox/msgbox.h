// msgbox.h - the program's own modal message box
//
// MsgBox takes the arguments of the system's MessageBoxW and gives its result
// values, but builds its dialog in memory, draws the text into an off-screen
// panel, scales every measure with the screen's DPI, takes the button captions
// from a process-wide table (filled from the settings text), answers
// single-letter keys and places itself centred on its owner inside the
// monitor's work area. It never shows an icon. The text is also that of a
// hidden static control (identifier 100) of the box, for whatever reads the
// texts of windows.
//
// Only the thread that owns the front end's windows calls these; the caption
// table is not locked.
#pragma once

#include <cstdint>

#include "platform/ui.h"

// The roles of the buttons, the indexes of the caption table.
enum MsgBoxRole {
  kMsgBoxOk,
  kMsgBoxCancel,
  kMsgBoxAbort,
  kMsgBoxRetry,
  kMsgBoxIgnore,
  kMsgBoxYes,
  kMsgBoxNo,
  kMsgBoxContinue,
  kMsgBoxYesAll,
  kMsgBoxNoAll,
  kMsgBoxRoleCount
};

// The button set of the overwrite question: Yes, Yes to all, No, No to all,
// Cancel (keys Y, A, N, L, C; Escape is Cancel). The system's message box has
// no such set; the value is one it leaves unused.
constexpr uint32_t kMbYesAllNoAllCancel = 0x07;
// The results of the two buttons the system's box does not have.
constexpr int kIdYesAll = 12;
constexpr int kIdNoAll = 13;

// Shows text (line feeds break lines) under caption (null: empty) with the
// buttons of type's bits 0-3, the default button of bits 8-11 (0x000 first,
// 0x100 second, 0x200 third), modal to owner (which is disabled meanwhile; may
// be null). The icon bits have no effect.
// Returns 1 (OK), 2 (Cancel), 4 (Retry), 6 (Yes), 7 (No), 11 (Continue),
// kIdYesAll, kIdNoAll, the command identifier itself for the button sets
// without buttons (2, 8 to 15),
// or 0 when the template memory or the window could not be had, or when
// WM_QUIT ended the loop (the quit message is not posted again).
int MsgBox(zui::WindowHandle owner, const char16_t* text, const char16_t* caption, uint32_t type);

// Each argument that is neither null nor empty replaces the caption of its
// role; the others leave theirs.
void SetMsgBoxCaptions(const char16_t* ok, const char16_t* cancel, const char16_t* abort,
                       const char16_t* retry, const char16_t* ignore, const char16_t* yes, const char16_t* no,
                       const char16_t* cont);
// The caption of one role, replaced when caption is neither null nor empty.
void SetMsgBoxCaption(int role, const char16_t* caption);
// The caption of a role (a MsgBoxRole); empty for an unknown role. Valid until
// the next change of the table.
const char16_t* GetMsgBoxCaption(int role);
// Puts back the built-in Korean captions, the table's state at process start.
void ResetMsgBoxCaptions();
