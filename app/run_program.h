// run_program.h - starting the RUN program after extraction
//
// The program that RUN names is looked up in the destination folder first,
// then in the system folder, the Windows folder and the absolute folders of
// PATH, and started with its full path as the application name and the whole
// RUN text as the command line. The self-extractor's own folder (typically a
// downloads folder, where anyone may have put a program of the same name) and
// the current folder are never searched: RUN=setup.exe means the extracted
// setup.exe, RUN=cmd /c ... the system's cmd.exe. What is not a program is
// opened with its application (ShellExecute), a document name resolved
// against the destination.
#pragma once

#include <string>

// The first token of a RUN text: the quoted text when it begins with a
// quote, else the text up to the first blank or tab. *rest (may be null)
// gets what follows, without the blanks in front of it.
std::u16string RunProgramToken(const std::u16string& run, std::u16string* rest);

// True for "X:\...", "X:/...", "\\server\..." and a path rooted in "\" or "/".
bool IsAbsoluteRunPath(const std::u16string& path);

// The full path of the program `token` names, ".exe" added when its file
// name has no extension: a path with a folder in it as it stands (a relative
// one under the destination), a bare name from the folders above. Empty
// when no such file exists.
std::u16string FindRunProgram(const std::u16string& token, const std::u16string& destination);

// Starts `run` in `destination` (the current folder is set to it): the
// program found by FindRunProgram through CreateProcess; failing that, the
// first existing document among that program, the whole RUN text and its
// first token (each resolved against the destination) through ShellExecute
// "open"; a text with "://" (a link) goes to ShellExecute as it stands.
// False when nothing could be started, with *name (may be null) holding the
// name that RUN gave.
bool StartRunCommand(const std::u16string& run, const std::u16string& destination, std::u16string* name);
