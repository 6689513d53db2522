// fuzz_entry.cpp - the libFuzzer entry point of one target, chosen by the
// TVX_FUZZ_TARGET definition of its build (tests/fuzz/CMakeLists.txt).
#include "tests/fuzz/fuzz_targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return tvx_fuzz::TVX_FUZZ_TARGET(data, size);
}
