// inert_test_hooks.cpp - the OS layer's test hooks for programs without fault injection (the stub)
#include "platform/test_hooks.h"

namespace zos {
namespace hooks {

bool ClipWrite(uint32_t, uint32_t*, uint32_t*) { return false; }
void WaitWhileWritesHeld() {}
bool PageAllocFails() { return false; }
bool ThreadStartFails() { return false; }
void ThreadStarting() {}
void ThreadEnded() {}
void LinkWalkDone() {}

}  // namespace hooks
}  // namespace zos
