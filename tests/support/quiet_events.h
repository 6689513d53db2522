// quiet_events.h - an engine event sink that answers nothing and records nothing
//
// Test sinks derive from it and override only the events they look at.
#pragma once

#include "engine/records.h"

namespace tvx_test {

class QuietEvents : public IZemEvent {
 public:
  virtual ~QuietEvents() = default;
  void OnOpening(ZemEntry*, float, const void*, uintptr_t, int32_t*) override {}
  void OnStartFile(ZemEntry*, int32_t*, int32_t*, uint32_t, const char16_t*, ISetStr*) override {}
  void OnProgressFile(const ZemProgress*, int32_t*, int32_t*) override {}
  void OnCompleteFile(const ZemProgress*, uint32_t) override {}
  void OnError(uint32_t, ZemEntry*, uint32_t, int32_t*) override {}
  void OnMultiVolumeChange(const char16_t*) override {}
  void OnAskOverwrite(ZemEntry*, const char16_t*, int32_t*, ISetStr*) override {}
  void OnAskPassword(ZemEntry*, int32_t, int32_t*, ISetStr*) override {}
};

}  // namespace tvx_test
