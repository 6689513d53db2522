// switches.h - the self-extractor's command-line switches
//
// Switches are compared without regard to case (ASCII letters) and may begin
// with '/' or '-':
//   /auto        extract at start, as if Extract were pressed
//   /silent      extract at start with no window and no message; the result
//                is the exit status alone
//   /p=PASSWORD  the password of encrypted entries, instead of the dialog
//   /j=N         the number of threads that extract (1 to 64; 1 extracts
//                one entry after another on the dialog's thread)
//   /D=PATH      the destination in place of TARGET; the last switch: every
//                argument after it belongs to the path
//   /?           the usage, in the program's message box
// Arguments that are none of these are ignored.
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
};

// args are the arguments after the program's name, as the argument vector
// gives them. The arguments after /D= are joined to its path with one blank
// each, so an unquoted path with blanks arrives whole.
SfxSwitches ParseSwitches(const std::vector<std::u16string>& args);

// The usage shown for /?: English, or Korean when korean is set.
const char16_t* SwitchUsageText(bool korean);
