// placement.h - the folder picker and the centring of the front end's dialogs
#pragma once

#include <string>

#include "platform/ui.h"

// The shell's folder picker (file-system folders only, with a status line and
// the new dialog style), opening on initialFolder (null: none) and showing the
// path of each selected folder as its status text; title is the text above
// the tree. The chosen folder's path, or an empty string when the user
// cancels or the choice has no file-system path.
std::u16string BrowseForFolder(const char16_t* title, const char16_t* initialFolder, zui::WindowHandle owner);

// Centres a top-level window on its owner, or on the work area of its monitor
// when it has no owner or the owner is hidden or minimised, then moves it
// inside that monitor's work area (a window larger than the work area is
// aligned with its left or top edge). False, and the window not moved, when
// no monitor or no monitor information can be had; otherwise the result of
// moving it.
bool CenterInWorkArea(zui::WindowHandle window);
