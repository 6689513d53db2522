// sfx_main.cpp - the entry point of torvanix-sfx.exe
#include <string>
#include <vector>

#include "app/main_dlg.h"
#include "app/sfx_runtime.h"
#include "msgbox/msgbox.h"
#include "platform/os.h"
#include "platform/ui.h"

int ZemGuiMain() { return RunSelfExtractor(); }

// Memory ran out where only an exception could have reported it (the
// reader's offset index, a container of the front end): the user is told
// what an archive that cannot be opened tells, unless /silent asked for no
// message, and the program ends with that status. Memory running out again
// while the message is made ends the program at once, with the same status.
void SfxOutOfMemory() {
  static bool entered = false;
  if (!entered) {
    entered = true;
    std::vector<std::u16string> args;
    for (int i = 1; i < zui::GetArgumentCount(); ++i) args.emplace_back(zui::GetArgument(i));
    if (!ParseSwitches(args).silent) MsgBox(nullptr, OpenFailureText(), ProductTitle(), zui::kMbOk);
  }
  zos::ExitProcess(kSfxExitNoArchive);
}
