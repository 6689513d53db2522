// os_interrupt_posix.cpp - the OS layer on Linux: files deleted when the
// process is interrupted
//
// SIGINT, SIGTERM and SIGHUP are blocked in the thread that asks for this
// (and so in every thread it starts later) and taken with sigwait on a
// thread of their own: there, deleting the registered files and ending the
// process is ordinary code under an ordinary lock, with none of a signal
// handler's limits.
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

pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;
std::atomic<bool> g_caught{false};
std::vector<std::string>* g_paths = nullptr;  // under g_lock; never freed (the waiter may use it at exit)
sigset_t g_signals;

void* WaitForInterruption(void*) {
  int sig = 0;
  while (sigwait(&g_signals, &sig) != 0) {
  }
  pthread_mutex_lock(&g_lock);
  if (g_paths)
    for (const std::string& p : *g_paths) ::unlink(p.c_str());
  ::_exit(static_cast<int>(sig == SIGTERM  ? kExitTerminated
                           : sig == SIGHUP ? kExitHungUp
                                           : kExitInterrupted));
}

}  // namespace

bool CatchInterruptions() {
  if (g_caught) return true;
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
