// program_dialogs.h - the program's dialog templates as data
//
// The same layouts as the DIALOGEX templates of torvanix-sfx.rc (a test checks
// that the two agree). The tests hand them to the window layer's test double,
// which builds its dialogs from them; the real program loads the compiled
// templates.
#pragma once

#include "platform/dialog_layout.h"

// The layouts of IDD_MAIN and IDD_PASSWORD.
DialogLayoutTable ProgramDialogLayouts();
