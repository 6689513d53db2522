// commands.h - the commands of tvsfx
#pragma once

#include "tools/options.h"

// Each describes itself and runs through ToolCommand::run with the parsed
// arguments behind its name.
extern const ToolCommand kInfoCommand;
extern const ToolCommand kListCommand;
extern const ToolCommand kExtractCommand;
extern const ToolCommand kTestCommand;

// make parses its own arguments (those behind its name) and returns the exit
// status.
int RunMake(int argc, char16_t** argv);
