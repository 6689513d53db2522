// cpu_x86.cpp - the processor's SHA and AES instructions through cpuid (x86)
#include <cpuid.h>

#include "crypto/cpu_features.h"

uint32_t ZemDetectCryptoInstructions() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  // Leaf 1: SSE2 (EDX 26), SSSE3 (ECX 9), SSE4.1 (ECX 19), AES-NI (ECX 25).
  // __get_cpuid fails on a processor without cpuid or without the leaf.
  if (!__get_cpuid(1, &a, &b, &c, &d)) return 0;
  const bool vectors = (d & (1u << 26)) && (c & (1u << 9)) && (c & (1u << 19));
  if (!vectors) return 0;
  uint32_t offer = (c & (1u << 25)) ? kZemCpuAes : 0;
  // Leaf 7, subleaf 0: the SHA extensions (EBX 29).
  if (__get_cpuid_count(7, 0, &a, &b, &c, &d) && (b & (1u << 29))) offer |= kZemCpuSha;
  return offer;
}
