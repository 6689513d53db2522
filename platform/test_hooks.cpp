// test_hooks.cpp - write-failure injection and the live-thread count
#include "platform/test_hooks.h"

#include <atomic>
#include <mutex>

#include "platform/os.h"

namespace zos {

namespace {
// Checked on every write without taking the lock; the budget itself is
// changed only under it.
std::atomic<bool> g_failing{false};
std::mutex g_lock;
// Bytes that may still be written before the injected failure begins.
uint64_t g_budget = 0;
uint32_t g_error = 0;

std::atomic<bool> g_holdWrites{false};
std::atomic<bool> g_failPageAllocs{false};
std::atomic<bool> g_failThreadStarts{false};
std::atomic<uint32_t> g_liveThreads{0};
std::atomic<void (*)(void*)> g_afterLinkWalk{nullptr};
std::atomic<void*> g_afterLinkWalkArg{nullptr};
}  // namespace

namespace hooks {

// With a budget of 100, a write of 60 passes and leaves 40; the next write of 60 is cut to 40 and
// fails. Later writes fail with 0 bytes allowed until ClearWriteFailure, except those of length 0,
// which still pass.
bool ClipWrite(uint32_t n, uint32_t* allowed, uint32_t* error) {
  if (!g_failing.load(std::memory_order_acquire)) return false;
  std::lock_guard<std::mutex> hold(g_lock);
  // Checked again because ClearWriteFailure may have run between the first check and taking the
  // lock.
  if (!g_failing.load(std::memory_order_relaxed)) return false;
  if (g_budget >= n) {
    g_budget -= n;
    return false;
  }
  *allowed = static_cast<uint32_t>(g_budget);
  *error = g_error;
  g_budget = 0;
  return true;
}

void WaitWhileWritesHeld() {
  while (g_holdWrites.load(std::memory_order_acquire)) Sleep(1);
}

bool PageAllocFails() { return g_failPageAllocs.load(std::memory_order_relaxed); }
bool ThreadStartFails() { return g_failThreadStarts.load(std::memory_order_relaxed); }

void ThreadStarting() { g_liveThreads.fetch_add(1); }
void ThreadEnded() { g_liveThreads.fetch_sub(1); }

void LinkWalkDone() {
  // The exchange takes the function out in one step, so it runs once even if two walks end
  // together.
  if (void (*fn)(void*) = g_afterLinkWalk.exchange(nullptr)) fn(g_afterLinkWalkArg.load());
}

}  // namespace hooks

namespace testing {

void AfterNextLinkWalk(void (*fn)(void* arg), void* arg) {
  // The argument is stored first, so a walk that finds the new function also finds its argument.
  g_afterLinkWalkArg = arg;
  g_afterLinkWalk = fn;
}

void FailWritesAfter(uint64_t bytes, uint32_t error) {
  std::lock_guard<std::mutex> hold(g_lock);
  g_budget = bytes;
  g_error = error;
  // Raised last, when the budget and error are in place.
  g_failing.store(true, std::memory_order_release);
}

void ClearWriteFailure() {
  std::lock_guard<std::mutex> hold(g_lock);
  g_failing.store(false, std::memory_order_release);
  g_budget = 0;
  g_error = 0;
}

void HoldWrites(bool on) { g_holdWrites.store(on, std::memory_order_release); }

void FailPageAllocs(bool on) { g_failPageAllocs.store(on); }
void FailThreadStarts(bool on) { g_failThreadStarts.store(on); }

uint32_t LiveThreadCount() { return g_liveThreads.load(); }

}  // namespace testing
}  // namespace zos
