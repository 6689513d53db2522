// switches.h - the self-extractor's command-line switches
//
// Switches are compared without regard to case (ASCII letters) and may begin
// with '/' or '-':
//   /auto        extract at start, as if Extract were pressed
//   /silent      extract at start with no window and no message; the result
//                is the exit status alone (also /S and /VERYSILENT, the
//                spellings other installers' scripts use)
//   /p=PASSWORD  the password of encrypted entries, instead of the dialog
//   /j=N         the number of threads that extract (1 to 64; 1 extracts
//                one entry after another on the dialog's thread)
//   /log=FILE    a UTF-8 log of the run: each entry's result, RUN's, the
//                final status
//   /D=PATH      the destination in place of TARGET; the last switch: every
//                argument after it belongs to the path
//   /?           the usage, in the program's message box
// Any other argument is refused: the run shows the usage (nothing under
// /silent) and ends with status 2, rather than opening the dialog in front of
// a script that never answers it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct SfxSwitches {
  bool autoRun = false;
  bool silent = false;
  bool help = false;
  bool hasPassword = false;
  std::u16string password;
  bool hasTarget = false;
  std::u16string target;  // environment references expanded
  uint32_t jobs = 0;      // /j=N; 0: none given (as many as the processors)
  bool hasLog = false;
  std::u16string logPath;  // environment references expanded
  // The first argument that is no switch of the program; empty when every
  // argument was one.
  std::u16string refused;
};

// args are the arguments after the program's name, as the argument vector
// gives them. The arguments after /D= are joined to its path with one blank
// each, so an unquoted path with blanks arrives whole.
SfxSwitches ParseSwitches(const std::vector<std::u16string>& args);

// The built-in usage shown for /? and a refused switch when the settings give
// no MSG_USAGE (or cannot be read): English. "%1" stands for the program's
// file name.
const char16_t* SwitchUsageText();
// usage with every "%1" replaced by program and every two-character "\n" by a
// line break (a [LANG] value is one line); the completion message's count
// of kept files is filled in the same way.
std::u16string FormatUsage(const std::u16string& usage, const std::u16string& program);
