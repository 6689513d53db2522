// fuzz_targets.h - the fuzz targets' bodies, callable from the libFuzzer
// entry point (fuzz_entry.cpp) and from the unit tests that replay every
// input once found to fail (tests/engine/fuzz_regressions_test.cpp).
//
// Each body takes arbitrary bytes, returns 0 and aborts the process when one
// of its checks fails; the sanitizers catch the rest.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace tvx_fuzz {

#define TVX_FUZZ(name, Function) int Function(const uint8_t* data, size_t size);
#include "tests/fuzz/fuzz_target_list.h"
#undef TVX_FUZZ

// A scratch folder of this process for the targets that touch files, made on
// first use (in /dev/shm where there is one).
const std::filesystem::path& ScratchRoot();

}  // namespace tvx_fuzz
