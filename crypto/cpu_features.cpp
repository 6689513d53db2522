// cpu_features.cpp - the processor's offer, asked once, and the test switch
#include "crypto/cpu_features.h"

#include <atomic>

namespace {

// kKnown | kZemCpu* bits once asked; 0 before. Threads that ask at the same
// time each ask the processor and store the same answer.
constexpr uint32_t kKnown = 0x80000000u;
std::atomic<uint32_t> g_offer{0};
std::atomic<bool> g_forcePortable{false};

uint32_t Offer() {
  uint32_t offer = g_offer.load(std::memory_order_relaxed);
  if (offer == 0) {
    offer = kKnown | ZemDetectCryptoInstructions();
    g_offer.store(offer, std::memory_order_relaxed);
  }
  return offer;
}

}  // namespace

bool ZemCpuHasShaInstructions() { return (Offer() & kZemCpuSha) != 0; }
bool ZemCpuHasAesInstructions() { return (Offer() & kZemCpuAes) != 0; }

bool ZemCryptoUsesShaInstructions() {
  return !g_forcePortable.load(std::memory_order_relaxed) && ZemCpuHasShaInstructions();
}

bool ZemCryptoUsesAesInstructions() {
  return !g_forcePortable.load(std::memory_order_relaxed) && ZemCpuHasAesInstructions();
}

void ZemForcePortableCrypto(bool force) { g_forcePortable.store(force, std::memory_order_relaxed); }
