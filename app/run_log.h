// run_log.h - the log a run writes for /log=FILE
//
// A deployment script reads what happened from the exit status; the log
// tells it the rest, one UTF-8 line each: every entry with its result (and,
// for a failure, the reason in words), RUN with what became of it, and the
// final status. The password never goes in. The file is written as the run
// goes, so a run that is ended from outside leaves its lines so far.
#pragma once

#include <cstdint>
#include <string>

#include "platform/os.h"

class RunLog {
 public:
  RunLog() = default;
  ~RunLog();
  RunLog(const RunLog&) = delete;
  RunLog& operator=(const RunLog&) = delete;

  // Creates or empties the file; false (and no log) when it cannot be
  // opened for writing.
  bool Open(const std::u16string& path);
  bool IsOpen() const { return file_ != zos::kInvalidFile; }
  // One line; nothing when no log is open.
  void Line(const std::u16string& text);

 private:
  zos::FileHandle file_ = zos::kInvalidFile;
};
