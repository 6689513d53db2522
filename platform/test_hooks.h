// test_hooks.h - bookkeeping behind zos::testing, shared by both OS layers
#pragma once

#include <cstdint>

namespace zos {
namespace hooks {

// How many of the n bytes of a WriteFile may really be written. Returns false
// when no failure is injected (all n may); true when the write must fail after
// *allowed bytes with *error.
bool ClipWrite(uint32_t n, uint32_t* allowed, uint32_t* error);

// Returns once writes are no longer held.
void WaitWhileWritesHeld();

// Whether PageAlloc and StartThread are to fail.
bool PageAllocFails();
bool ThreadStartFails();

// Called by StartThread before the thread exists (and undone by
// ThreadEnded when it could not be started), and by the thread when its
// procedure has returned.
void ThreadStarting();
void ThreadEnded();

// Calls and forgets the function set by testing::AfterNextLinkWalk.
void LinkWalkDone();

}  // namespace hooks
}  // namespace zos
