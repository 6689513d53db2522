// gui_main_win32.cpp - wWinMain() of the window programs on Windows (-municode)
#include <windows.h>

#include "platform/ui.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) { return ZemGuiMain(); }
