// os_interrupt_posix.cpp - the OS layer on Linux: interruptions, under one
// of two policies
//
// SIGINT, SIGTERM and SIGHUP are blocked in the thread that asks for either
// policy (and so in every thread it starts later) and taken with sigwait on
// a thread of their own: there, flagging the run (FlagInterruptions), or
// deleting the registered files and ending the process
// (CatchInterruptions), is ordinary code under an ordinary lock, with none
// of a signal handler's limits.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <new>
#include <string>
#include <vector>

#include "platform/os.h"
#include "platform/posix/os_posix_internal.h"
#include "platform/posix/posix_path.h"

namespace zos {

namespace {

enum Policy : int { kNone, kFlag, kCleanUp };

pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;
std::atomic<int> g_policy{kNone};
std::atomic<bool> g_waiting{false};  // the signals' thread runs
std::atomic<bool> g_caught{false};   // files are registered for deletion
std::atomic<bool> g_interrupted{false};
std::atomic<uint32_t> g_status{0};            // of the first signal that came (0: none yet)
std::vector<std::string>* g_paths = nullptr;  // under g_lock; never freed (the waiter may use it at exit)
sigset_t g_signals;

void* WaitForInterruption(void*) {
  for (;;) {
    int sig = 0;
    if (sigwait(&g_signals, &sig) != 0) continue;
    const uint32_t status = sig == SIGTERM ? kExitTerminated : sig == SIGHUP ? kExitHungUp : kExitInterrupted;
    if (g_policy.load() == kCleanUp) {
      pthread_mutex_lock(&g_lock);
      if (g_paths)
        for (const std::string& p : *g_paths) ::unlink(p.c_str());
      ::_exit(static_cast<int>(status));
    }
    // A closed terminal or a kill(1) asks the same as Ctrl-C: stop cleanly.
    uint32_t none = 0;
    g_status.compare_exchange_strong(none, status);
    g_interrupted.store(true);
  }
}

// The stricter policy wins: a program that registers files to delete ends
// when interrupted.
bool Take(int policy) {
  int now = g_policy.load();
  while (now < policy && !g_policy.compare_exchange_weak(now, policy)) {
  }
  if (g_waiting.load()) return true;
  sigemptyset(&g_signals);
  sigaddset(&g_signals, SIGINT);
  sigaddset(&g_signals, SIGTERM);
  sigaddset(&g_signals, SIGHUP);
  sigset_t old;
  if (pthread_sigmask(SIG_BLOCK, &g_signals, &old) != 0) return false;
  pthread_t waiter;
  if (pthread_create(&waiter, nullptr, WaitForInterruption, nullptr) != 0) {
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return false;
  }
  pthread_detach(waiter);
  g_waiting = true;
  return true;
}

}  // namespace

void FlagInterruptions() { Take(kFlag); }
bool InterruptionFlagged() { return g_interrupted.load(); }
uint32_t InterruptionStatus() { return g_status.load(); }

bool CatchInterruptions() {
  if (!Take(kCleanUp)) return false;
  g_caught = true;
  return true;
}

void RemoveOnInterrupt(const char16_t* path) {
  std::string p;
  if (!path || !g_caught || !posix_path::ToNative(path, &p)) return;
  pthread_mutex_lock(&g_lock);
  try {
    if (!g_paths) g_paths = new std::vector<std::string>;
    g_paths->push_back(std::move(p));
  } catch (const std::bad_alloc&) {
    // Not registered: the file may then outlive an interruption.
  }
  pthread_mutex_unlock(&g_lock);
}

void KeepOnInterrupt(const char16_t* path) {
  std::string p;
  if (!path || !g_caught || !posix_path::ToNative(path, &p)) return;
  pthread_mutex_lock(&g_lock);
  if (g_paths) {
    auto it = std::find(g_paths->begin(), g_paths->end(), p);
    if (it != g_paths->end()) g_paths->erase(it);
  }
  pthread_mutex_unlock(&g_lock);
}

}  // namespace zos
