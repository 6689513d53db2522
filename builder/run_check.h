// run_check.h - the RUN setting checked against the packed names
//
// The self-extractor starts RUN in the destination folder, so a program
// named relative to it must be one of the packed files there. A RUN whose
// program no entry gives is a build mistake the publisher only sees on the
// user's machine; it is found here while building.
#pragma once

#include <string>
#include <vector>

#include "builder/input_tree.h"

// The program of a RUN command line: the first word, or the text between
// the first pair of double quotes.
std::u16string ZemRunProgram(const std::u16string& run);

// Empty when RUN is fine as far as a build can tell: it is empty, it names
// a packed file (Windows' rules: letter case ignored, "\" or "/", ".exe"
// added to a name without an extension), it is an absolute path, holds an
// environment reference, or names a program of the system. Otherwise the
// warning, naming the packed files of that name elsewhere in the tree.
std::string ZemCheckRun(const std::u16string& run, const std::vector<ZemBuildItem>& items);

// The warning for RUN without TARGET: the self-extractor then offers a new
// folder beside itself, named after `output` (setup\ for setup.exe), where
// the user may not expect the files.
// The warning for a TARGET under a folder that only an administrator may
// write to (%ProgramFiles%, %SystemRoot% and their usual spellings) in a
// build without --admin: every file would fail with "access denied".
// Empty when there is nothing to say.
std::string ZemCheckTargetRights(const std::u16string& target, bool admin);

std::string ZemRunWithoutTarget(const std::u16string& output);
