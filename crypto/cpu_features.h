// cpu_features.h - which of the processor's crypto instructions the ciphers use
//
// SHA-1 runs on the x86 SHA extensions and AES on AES-NI when the processor
// has them (with SSSE3 and SSE4.1, which the instruction code uses beside
// them); otherwise the portable table-driven code runs. The processor is asked
// once (cpuid), at the first question.
#pragma once

#include <cstdint>

// True when SHA-1 blocks are compressed with the processor's SHA instructions.
bool ZemCryptoUsesShaInstructions();
// True when AES blocks are encrypted with the processor's AES instructions.
bool ZemCryptoUsesAesInstructions();

// What the processor offers, whatever ZemForcePortableCrypto says.
bool ZemCpuHasShaInstructions();
bool ZemCpuHasAesInstructions();

// For tests and benchmarks: true makes every cipher take its portable path
// from the next call on, so that one program can run both; false goes back to
// what the processor offers.
void ZemForcePortableCrypto(bool force);

// The processor's offer as kZemCpu* bits; from the per-processor file
// (cpu_x86.cpp, or cpu_other.cpp where there is no instruction code).
constexpr uint32_t kZemCpuSha = 1;
constexpr uint32_t kZemCpuAes = 2;
uint32_t ZemDetectCryptoInstructions();
