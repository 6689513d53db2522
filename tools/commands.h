// commands.h - the subcommands of tvsfx
#pragma once

// Each gets the arguments behind its own name and returns the exit status.
int RunInfo(int argc, char16_t** argv);
int RunList(int argc, char16_t** argv);
int RunExtract(int argc, char16_t** argv);
int RunMake(int argc, char16_t** argv);
