// run_program.h - starting the RUN program after extraction
//
// RUN starts only what this extraction wrote, or a program of the system. A
// name relative to the destination (bare or with folders) counts there only
// when it is one of the files just extracted: whatever else lies in the
// destination (a file that was there before, one the user chose to keep) is
// never started. A bare name that the extraction did not write is looked up
// in the system folder, the Windows folder and the absolute folders of PATH.
// The self-extractor's own folder (typically a downloads folder, where anyone
// may have put a program of the same name) and the current folder are never
// searched: RUN=setup.exe means the extracted setup.exe, RUN=cmd /c ... the
// system's cmd.exe. A relative name whose ".." components lead out of the
// destination is refused. The program found is started with its full path
// as the application name and the whole RUN text as the command line; what
// is not a program is opened with its application (ShellExecute).
#pragma once

#include <string>
#include <vector>

#include "engine/records.h"
#include "platform/ui.h"

// The files an extraction wrote, as RUN names them.
class RunWrittenFiles {
 public:
  // True when the extraction wrote the file at `relative` under the
  // destination: components separated by '\', none of them "." or "..".
  virtual bool Wrote(const std::u16string& relative) const = 0;

 protected:
  ~RunWrittenFiles() = default;
};

// What a successful extraction of `entries` wrote: every file entry but the
// `kept` ones (existing files the overwrite question kept). Names compare as
// Windows compares them (letter case ignored) after the output path rules
// (device names, characters Windows refuses), as the files were created.
// Both arguments must outlive the object.
class ExtractedEntries : public RunWrittenFiles {
 public:
  ExtractedEntries(const ZemEntryTable& entries, const std::vector<const ZemEntry*>& kept)
      : entries_(entries), kept_(kept) {}
  virtual ~ExtractedEntries() = default;
  bool Wrote(const std::u16string& relative) const override;

 private:
  const ZemEntryTable& entries_;
  const std::vector<const ZemEntry*>& kept_;
};

// The first token of a RUN text: the quoted text when it begins with a
// quote, else the text up to the first blank or tab. *rest (may be null)
// gets what follows, without the blanks in front of it.
std::u16string RunProgramToken(const std::u16string& run, std::u16string* rest);

// True for "X:\...", "X:/...", "\\server\..." and a path rooted in "\" or "/".
bool IsAbsoluteRunPath(const std::u16string& path);

// True for a link: a scheme (a letter, then letters, digits, '+', '-' or
// '.') followed by "://", as in "https://example.com/a".
bool IsRunLink(const std::u16string& token);

// A relative path with its "." and ".." components resolved and '\' as the
// separator: false when ".." leads out of the folder it is relative to.
bool NormalRelativePath(const std::u16string& path, std::u16string* normal);

// Where `token` (".exe" added when its file name has no extension) is.
enum RunLookup { kRunFound, kRunNotFound, kRunOutside };
// *found gets the full path: an absolute path as it stands; a relative path
// with a folder in it under the destination, when the extraction wrote it;
// a bare name from the destination when the extraction wrote it, else from
// the system folders. kRunOutside when ".." leads out of the destination.
RunLookup FindRunProgram(const std::u16string& token, const std::u16string& destination,
                         const RunWrittenFiles& written, std::u16string* found);

// Starts `run` in `destination`, an absolute folder (the current folder is
// set to it): the program FindRunProgram finds, through CreateProcess;
// failing that, the first document among that program, the whole RUN text
// and its first token (each relative one under the destination and written
// by the extraction) through ShellExecute "open". RUN whose first token is a
// link (IsRunLink) goes to ShellExecute as it stands. False when nothing
// could be started, or the program lies outside the destination through
// "..", with *name (may be null) holding the name that RUN gave. With
// `process` given, a program started through CreateProcess leaves its
// process handle there for the caller to wait for and close (null when what
// started was a document or a link, which no one can wait for). On failure
// *error (may be null) gets the system's error number for why: file not
// found when nothing RUN names was found, access denied for a program
// outside the destination, else the system's answer to the start (bad
// format for a file that is no program, access denied, ...).
bool StartRunCommand(const std::u16string& run, const std::u16string& destination,
                     const RunWrittenFiles& written, std::u16string* name,
                     zui::KernelHandle* process = nullptr, uint32_t* error = nullptr);
