// os_console_posix.cpp - the OS layer on Linux: the console and the
// password prompt
#include <errno.h>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "platform/os.h"
#include "platform/posix/os_posix_internal.h"
#include "platform/posix/posix_path.h"

namespace zos {

using namespace posix_internal;

// Covers what a console run needs from the terminal. Stop signals only set an atomic flag, which
// is never cleared here and which the running work has to poll through InterruptionFlagged;
// FlagInterruptions must be called first to install the handler. Error numbers are turned into
// text by way of errno, and passwords are read from the controlling terminal with echo off.
void PrepareConsoleOutput() {}
bool IsTerminal(int stdStream) { return ::isatty(stdStream) == 1; }

bool WriteStandardOutput(const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(1, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

namespace {

// The errno each Win32 number of this layer stands for (SetErrorFromErrno
// the other way round), or 0.
int ErrnoOf(uint32_t code) {
  int e = 0;
  switch (code) {
    case kErrFileNotFound:
    case kErrPathNotFound:
      e = ENOENT;
      break;
    case kErrTooManyOpenFiles:
      e = EMFILE;
      break;
    case kErrAccessDenied:
      e = EACCES;
      break;
    case kErrInvalidHandle:
      e = EBADF;
      break;
    case kErrNotEnoughMemory:
      e = ENOMEM;
      break;
    case kErrWriteProtect:
      e = EROFS;
      break;
    case kErrGenFailure:
      e = EIO;
      break;
    case kErrSharingViolation:
    case kErrLockViolation:
      e = EBUSY;
      break;
    case kErrNotSupported:
      e = ENOTSUP;
      break;
    case kErrFileExists:
    case kErrAlreadyExists:
      e = EEXIST;
      break;
    case kErrInvalidParameter:
      e = EINVAL;
      break;
    case kErrDiskFull:
      e = ENOSPC;
      break;
    case kErrInvalidName:
    case kErrNoUnicodeTranslation:
      e = EILSEQ;
      break;
    case kErrDirNotEmpty:
      e = ENOTEMPTY;
      break;
    case kErrFilenameExcedRange:
      e = ENAMETOOLONG;
      break;
    case kErrCancelled:
      e = ECANCELED;
      break;
    case kErrCantResolveFilename:
      e = ELOOP;
      break;
    default:
      break;
  }
  return e;
}

}  // namespace

bool SystemErrorText(uint32_t code, char* buffer, size_t size) {
  if (!buffer || size == 0) return false;
  const int e = ErrnoOf(code);
  if (e == 0) {
    std::snprintf(buffer, size, "system error %u", code);
    return false;
  }
  char text[256];
  const char* t = ::strerror_r(e, text, sizeof text);
  std::snprintf(buffer, size, "%s", t);
  return true;
}

const char* SystemErrorName(uint32_t code) {
  switch (ErrnoOf(code)) {
    case ENOENT:
      return "ENOENT";
    case EMFILE:
      return "EMFILE";
    case EACCES:
      return "EACCES";
    case EBADF:
      return "EBADF";
    case ENOMEM:
      return "ENOMEM";
    case EROFS:
      return "EROFS";
    case EIO:
      return "EIO";
    case EBUSY:
      return "EBUSY";
    case ENOTSUP:
      return "ENOTSUP";
    case EEXIST:
      return "EEXIST";
    case EINVAL:
      return "EINVAL";
    case ENOSPC:
      return "ENOSPC";
    case EILSEQ:
      return "EILSEQ";
    case ENOTEMPTY:
      return "ENOTEMPTY";
    case ENAMETOOLONG:
      return "ENAMETOOLONG";
    case ECANCELED:
      return "ECANCELED";
    case ELOOP:
      return "ELOOP";
    default:
      return nullptr;
  }
}

namespace {

// Writes prompt to the terminal fd, reads one line from it (up to the line
// end; what does not fit 1 KiB is dropped) and gives it as UTF-16 in
// buffer. False when nothing came or it does not convert. With quiet, the
// terminal does not echo while the line is typed, a line end is written
// after it, and the line's bytes are wiped.
bool ReadTerminalLine(int fd, const char* prompt, bool quiet, char16_t* buffer, uint32_t capacity) {
  struct termios old, silent;
  const bool haveTermios = quiet && ::tcgetattr(fd, &old) == 0;
  if (haveTermios) {
    silent = old;
    silent.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    silent.c_lflag |= ICANON;
    ::tcsetattr(fd, TCSAFLUSH, &silent);
  }
  if (prompt) {
    ssize_t w = ::write(fd, prompt, std::strlen(prompt));
    (void)w;
  }
  char line[1024];
  size_t n = 0;
  bool got = false;
  for (;;) {
    char c;
    ssize_t r = ::read(fd, &c, 1);
    if (r <= 0) break;
    got = true;
    if (c == '\n' || c == '\r') break;
    if (n + 1 < sizeof(line)) line[n++] = c;
  }
  line[n] = 0;
  if (haveTermios) ::tcsetattr(fd, TCSAFLUSH, &old);
  if (quiet) {
    ssize_t w = ::write(fd, "\n", 1);
    (void)w;
  }
  const bool ok = got && MultiByteToWideChar(kCpUtf8, 0, line, -1, buffer, static_cast<int>(capacity)) > 0;
  if (quiet) {
    volatile char* v = line;
    for (size_t i = 0; i < sizeof(line); ++i) v[i] = 0;
  }
  return ok;
}

bool ReadFromTerminal(const char* prompt, bool quiet, char16_t* buffer, uint32_t capacity) {
  if (!buffer || capacity == 0) return false;
  int fd = ::open("/dev/tty", O_RDWR | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ReadTerminalLine(fd, prompt, quiet, buffer, capacity);
  ::close(fd);
  return ok;
}

}  // namespace

bool ReadConsoleLine(const char* prompt, char16_t* buffer, uint32_t capacity) {
  return ReadFromTerminal(prompt, false, buffer, capacity);
}

bool ReadConsolePassword(const char* prompt, char16_t* buffer, uint32_t capacity) {
  return ReadFromTerminal(prompt, true, buffer, capacity);
}

}  // namespace zos
