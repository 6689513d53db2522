// os_threads_posix.cpp - the OS layer on Linux: page memory, threads,
// critical sections and events
#include <errno.h>
#include <pthread.h>
#include <sys/mman.h>
#include <time.h>

#include <new>

#include "platform/os.h"
#include "platform/posix/os_posix_internal.h"
#include "platform/posix/posix_path.h"
#include "platform/test_hooks.h"

namespace zos {

using namespace posix_internal;

// Builds page memory, threads, recursive locks and events out of mmap and pthreads. A Thread
// object is shared by its creator and ThreadTrampoline: the trampoline sets done under the mutex
// and broadcasts, WaitThread sleeps until that flag is set and then joins, and CloseThread gives
// the object up. Event uses the same pattern of flag, mutex and condition, but a successful Wait
// clears the flag unless the event is manual. Timed waits in both rest on Deadline and
// InitMonotonicCond using the same clock.
void* PageAlloc(size_t bytes) {
  if (bytes == 0) return nullptr;
  if (hooks::PageAllocFails()) {
    t_lastError = kErrNotEnoughMemory;
    return nullptr;
  }
  void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) {
    t_lastError = kErrNotEnoughMemory;
    return nullptr;
  }
  return p;
}

// No size is kept with the block, so the caller must pass the length it gave PageAlloc.
void PageFree(void* p, size_t bytes) {
  if (p) ::munmap(p, bytes);
}

// The range stays mapped, but its contents are dropped and the pages read as zero when next
// touched. madvise wants a page-aligned start, so offset must be a multiple of the page size.
void PageDiscard(void* block, size_t offset, size_t bytes) {
  if (block && bytes) ::madvise(static_cast<char*>(block) + offset, bytes, MADV_DONTNEED);
}

// ---- threads -------------------------------------------------------------------------------

class Thread {
 public:
  pthread_t id{};
  ThreadProc proc = nullptr;
  void* arg = nullptr;
  pthread_mutex_t mu = PTHREAD_MUTEX_INITIALIZER;
  pthread_cond_t cv = PTHREAD_COND_INITIALIZER;
  // Guarded by mu; it turns true once, after proc has returned.
  bool done = false;
  // A thread may be joined only once, so this keeps a second WaitThread and CloseThread from
  // joining again.
  bool joined = false;
};

namespace {
void* ThreadTrampoline(void* p) {
  auto* t = static_cast<Thread*>(p);
  t->proc(t->arg);
  // Counted out before done is set, so a caller whose WaitThread returned true already sees the
  // lower count.
  hooks::ThreadEnded();
  pthread_mutex_lock(&t->mu);
  t->done = true;
  pthread_cond_broadcast(&t->cv);
  pthread_mutex_unlock(&t->mu);
  return nullptr;
}

struct timespec Deadline(uint32_t ms) {
  struct timespec ts;
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  ts.tv_sec += ms / 1000;
  ts.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
  // One carry is enough, as both parts are below a second: 1500 ms from 10.7 s gives 11 s and
  // 1200000000 ns, which becomes 12.2 s.
  if (ts.tv_nsec >= 1000000000L) {
    ts.tv_sec += 1;
    ts.tv_nsec -= 1000000000L;
  }
  return ts;
}

// A condition measures timeouts on the realtime clock by default; deadlines taken from the
// monotonic clock would then lie far in the past and expire at once.
void InitMonotonicCond(pthread_cond_t* cv) {
  pthread_condattr_t attr;
  pthread_condattr_init(&attr);
  pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
  pthread_cond_init(cv, &attr);
  pthread_condattr_destroy(&attr);
}
}  // namespace

Thread* StartThread(ThreadProc proc, void* arg) {
  if (hooks::ThreadStartFails()) {
    t_lastError = kErrNotEnoughMemory;
    return nullptr;
  }
  auto* t = new (std::nothrow) Thread;
  if (!t) {
    t_lastError = kErrNotEnoughMemory;
    return nullptr;
  }
  InitMonotonicCond(&t->cv);
  t->proc = proc;
  t->arg = arg;
  // Counted before pthread_create, because the new thread may run to its end before this function
  // continues.
  hooks::ThreadStarting();
  if (pthread_create(&t->id, nullptr, ThreadTrampoline, t) != 0) {
    hooks::ThreadEnded();
    pthread_cond_destroy(&t->cv);
    delete t;
    t_lastError = kErrNotEnoughMemory;
    return nullptr;
  }
  return t;
}

bool WaitThread(Thread* t, uint32_t ms) {
  if (!t) return true;
  pthread_mutex_lock(&t->mu);
  if (ms == kInfinite) {
    while (!t->done) pthread_cond_wait(&t->cv, &t->mu);
  } else {
    struct timespec dl = Deadline(ms);
    // The deadline is absolute, so a spurious wakeup neither ends the wait early nor lengthens it.
    while (!t->done) {
      if (pthread_cond_timedwait(&t->cv, &t->mu, &dl) == ETIMEDOUT) break;
    }
  }
  bool done = t->done;
  pthread_mutex_unlock(&t->mu);
  // done is set shortly before the trampoline returns; the join waits for that last stretch, so
  // the object can be deleted afterwards.
  if (done && !t->joined) {
    pthread_join(t->id, nullptr);
    t->joined = true;
  }
  return done;
}

void CloseThread(Thread* t) {
  if (!t) return;
  if (!t->joined) {
    // The handle goes away while the thread may still run, as CloseHandle
    // allows; it cleans up after itself.
    pthread_mutex_lock(&t->mu);
    bool done = t->done;
    pthread_mutex_unlock(&t->mu);
    if (done) {
      pthread_join(t->id, nullptr);
    } else {
      pthread_detach(t->id);
      return;  // leaked deliberately: the running thread still uses it
    }
  }
  pthread_cond_destroy(&t->cv);
  pthread_mutex_destroy(&t->mu);
  delete t;
}

static_assert(sizeof(pthread_mutex_t) <= 64, "critical section storage too small");

CriticalSection::CriticalSection() {
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  // Win32 critical sections may be entered again by the thread that holds them.
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(reinterpret_cast<pthread_mutex_t*>(storage_), &attr);
  pthread_mutexattr_destroy(&attr);
}
CriticalSection::~CriticalSection() { pthread_mutex_destroy(reinterpret_cast<pthread_mutex_t*>(storage_)); }
void CriticalSection::Enter() { pthread_mutex_lock(reinterpret_cast<pthread_mutex_t*>(storage_)); }
void CriticalSection::Leave() { pthread_mutex_unlock(reinterpret_cast<pthread_mutex_t*>(storage_)); }

namespace {
struct EventImpl {
  pthread_mutex_t mu = PTHREAD_MUTEX_INITIALIZER;
  pthread_cond_t cv;
  bool signalled = false;
  bool manual = false;
};
}  // namespace

// If the allocation fails, impl_ stays null: Valid is false, Set and Reset do nothing, and Wait
// returns kWaitTimeout at once, even for kInfinite.
Event::Event(bool manualReset) : impl_(nullptr) {
  auto* e = new (std::nothrow) EventImpl;
  if (!e) return;
  InitMonotonicCond(&e->cv);
  e->manual = manualReset;
  impl_ = e;
}

Event::~Event() {
  auto* e = static_cast<EventImpl*>(impl_);
  if (!e) return;
  pthread_cond_destroy(&e->cv);
  pthread_mutex_destroy(&e->mu);
  delete e;
}

bool Event::Valid() const { return impl_ != nullptr; }

void Event::Set() {
  auto* e = static_cast<EventImpl*>(impl_);
  if (!e) return;
  pthread_mutex_lock(&e->mu);
  const bool already = e->signalled;
  e->signalled = true;
  pthread_mutex_unlock(&e->mu);
  // Woken after the mutex is free, so that the waiter does not wake only to
  // block on it; an event that was already set has woken its waiter.
  if (already) return;
  if (e->manual)
    pthread_cond_broadcast(&e->cv);
  else
    pthread_cond_signal(&e->cv);
}

void Event::Reset() {
  auto* e = static_cast<EventImpl*>(impl_);
  if (!e) return;
  pthread_mutex_lock(&e->mu);
  e->signalled = false;
  pthread_mutex_unlock(&e->mu);
}

uint32_t Event::Wait(uint32_t ms) {
  auto* e = static_cast<EventImpl*>(impl_);
  if (!e) return kWaitTimeout;
  pthread_mutex_lock(&e->mu);
  if (ms == kInfinite) {
    while (!e->signalled) pthread_cond_wait(&e->cv, &e->mu);
  } else if (!e->signalled && ms > 0) {
    struct timespec dl = Deadline(ms);
    while (!e->signalled) {
      if (pthread_cond_timedwait(&e->cv, &e->mu, &dl) == ETIMEDOUT) break;
    }
  }
  bool got = e->signalled;
  // Cleared under the same lock that saw it set, so one Set lets one waiter through. Two Sets with
  // no Wait between them count as one.
  if (got && !e->manual) e->signalled = false;
  pthread_mutex_unlock(&e->mu);
  return got ? kWaitObject0 : kWaitTimeout;
}

}  // namespace zos
