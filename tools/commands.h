// commands.h - the commands of tvsfx
#pragma once

#include "tools/options.h"

// Each describes itself and runs through ToolCommand::run with the parsed
// arguments behind its name.
extern const ToolCommand kInfoCommand;
extern const ToolCommand kListCommand;
extern const ToolCommand kExtractCommand;
extern const ToolCommand kTestCommand;
extern const ToolCommand kMakeCommand;  // its options: tools/make_command.h
