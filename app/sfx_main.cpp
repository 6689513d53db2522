// sfx_main.cpp - the entry point of torvanix-sfx.exe
#include "app/main_dlg.h"
#include "platform/ui.h"

int ZemGuiMain() { return RunSelfExtractor(); }
