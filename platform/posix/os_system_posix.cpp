// os_system_posix.cpp - the OS layer on Linux: random numbers, processors,
// environment, locale and time
#include <errno.h>
#include <sched.h>
#include <strings.h>
#include <sys/random.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "platform/os.h"
#include "platform/posix/os_posix_internal.h"
#include "platform/posix/posix_path.h"

extern char** environ;

namespace zos {

using namespace posix_internal;

bool GenRandom(void* buffer, size_t n) {
  auto* p = static_cast<unsigned char*>(buffer);
  while (n > 0) {
    ssize_t r = ::getrandom(p, n, 0);
    if (r < 0) {
      if (errno == EINTR) continue;
      t_lastError = kErrGenFailure;
      return false;
    }
    p += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

uint32_t GetProcessorCount() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    int n = CPU_COUNT(&set);
    if (n > 0) return static_cast<uint32_t>(n);
  }
  long n = ::sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? static_cast<uint32_t>(n) : 1;
}

namespace {
// The value MakeLocalTime gives TZ when the environment has none.
constexpr const char* kLocalZone = ":/etc/localtime";
std::atomic<bool> g_zoneNamed{false};

// glibc's mktime reads the zone file again on every call while TZ is unset
// (a stat of /etc/localtime, some microseconds: more than the rest of
// listing an entry takes). With TZ naming that same file it reads the file
// once and keeps it, as the Windows C run time keeps its zone; the zone, and
// so every result, stays the same. The name given here is not shown to
// GetEnvironmentVariable, so the environment looks as it did.
void NameLocalZone() {
  if (g_zoneNamed.load() || ::getenv("TZ")) return;
  if (::setenv("TZ", kLocalZone, 0) == 0) g_zoneNamed.store(true);
}

bool IsNamedZone(const std::string& name, const char* value) {
  return g_zoneNamed.load() && ::strcasecmp(name.c_str(), "TZ") == 0 && std::strcmp(value, kLocalZone) == 0;
}
}  // namespace

uint32_t GetEnvironmentVariable(const char16_t* name, char16_t* buffer, uint32_t capacity) {
  std::string n;
  if (!name || !posix_path::ToUtf8(name, &n) || n.empty()) {
    t_lastError = kErrEnvVarNotFound;
    return 0;
  }
  const char* value = ::getenv(n.c_str());
  if (!value) {
    // Windows compares variable names without regard to case.
    for (char** e = environ; e && *e; ++e) {
      const char* eq = std::strchr(*e, '=');
      if (!eq || static_cast<size_t>(eq - *e) != n.size()) continue;
      if (::strncasecmp(*e, n.c_str(), n.size()) == 0) {
        value = eq + 1;
        break;
      }
    }
  }
  if (!value || IsNamedZone(n, value)) {
    t_lastError = kErrEnvVarNotFound;
    return 0;
  }
  int need = MultiByteToWideChar(kCpUtf8, 0, value, -1, nullptr, 0);
  if (need <= 0) return 0;
  if (static_cast<uint32_t>(need) > capacity || !buffer) return static_cast<uint32_t>(need);
  MultiByteToWideChar(kCpUtf8, 0, value, -1, buffer, need);
  return static_cast<uint32_t>(need - 1);
}

bool SetEnvironmentVariable(const char16_t* name, const char16_t* value) {
  std::string n, v;
  if (!name || !posix_path::ToUtf8(name, &n) || n.empty() || n.find('=') != std::string::npos) {
    t_lastError = kErrInvalidParameter;
    return false;
  }
  if (::strcasecmp(n.c_str(), "TZ") == 0) g_zoneNamed.store(false);  // the caller's TZ from now on
  if (!value) return ::unsetenv(n.c_str()) == 0;
  posix_path::ToUtf8(value, &v);
  if (::setenv(n.c_str(), v.c_str(), 1) != 0) {
    SetErrorFromErrno(errno, std::string());
    return false;
  }
  return true;
}

uint16_t GetUserDefaultLangID() {
  const char* vars[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
  for (const char* v : vars) {
    const char* s = ::getenv(v);
    if (s && *s) return (s[0] == 'k' && s[1] == 'o') ? 0x0412 : 0x0409;
  }
  return 0x0409;
}

uint32_t GetTickCount() {
  struct timespec ts;
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 1000u +
                               static_cast<uint64_t>(ts.tv_nsec) / 1000000u);
}

void Sleep(uint32_t ms) {
  struct timespec ts;
  ts.tv_sec = ms / 1000;
  ts.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
  while (::nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

int64_t MakeLocalTime(CalendarTime* t) {
  NameLocalZone();
  struct tm tm;
  std::memset(&tm, 0, sizeof(tm));
  tm.tm_sec = t->second;
  tm.tm_min = t->minute;
  tm.tm_hour = t->hour;
  tm.tm_mday = t->day;
  tm.tm_mon = t->month;
  tm.tm_year = t->year;
  tm.tm_isdst = t->isDst;
  time_t r = ::mktime(&tm);
  t->second = tm.tm_sec;
  t->minute = tm.tm_min;
  t->hour = tm.tm_hour;
  t->day = tm.tm_mday;
  t->month = tm.tm_mon;
  t->year = tm.tm_year;
  t->weekday = tm.tm_wday;
  t->yearday = tm.tm_yday;
  t->isDst = tm.tm_isdst;
  return static_cast<int64_t>(r);
}

void FileTimeToLocalCalendar(const FileTime& ft, CalendarTime* out) {
  time_t tt = static_cast<time_t>(UnixFromFileTime(ft));
  struct tm tm;
  std::memset(&tm, 0, sizeof(tm));
  ::localtime_r(&tt, &tm);
  out->second = tm.tm_sec;
  out->minute = tm.tm_min;
  out->hour = tm.tm_hour;
  out->day = tm.tm_mday;
  out->month = tm.tm_mon;
  out->year = tm.tm_year;
  out->weekday = tm.tm_wday;
  out->yearday = tm.tm_yday;
  out->isDst = tm.tm_isdst;
}

void ExitProcess(uint32_t status) { std::_Exit(static_cast<int>(status)); }

// Linux has no search of the program's folder to restrict.
void RestrictLibrarySearch() {}

}  // namespace zos
