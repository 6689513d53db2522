// cpu_other.cpp - processors for which there is no instruction code
//
// Nothing is offered, so the ciphers always take their portable paths and the
// stand-ins below are never called.
#include "crypto/cpu_features.h"
#include "crypto/instructions.h"

uint32_t ZemDetectCryptoInstructions() { return 0; }

void ZemSha1BlocksShaNi(uint32_t*, const uint8_t*, size_t) {}
void ZemPbkdf2IterateShaNi(const uint32_t*, const uint32_t*, ZemPbkdf2Lane*, size_t, uint32_t) {}
void ZemAesEncryptBlockAesNi(const ZemAesKeySchedule&, const uint8_t*, uint8_t*) {}
void ZemAesCtrXorAesNi(const ZemAesKeySchedule&, uint8_t*, uint8_t*, size_t) {}
