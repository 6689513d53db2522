// streams.cpp - interface ids and the shared QueryInterface answer
#include "io/streams.h"

// Our own identifiers; the three stream ids differ only in their last byte.
const ZemIid IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const ZemIid IID_IZemInStream = {
    0x7A3C51E0, 0x94D2, 0x4B1F, {0x8E, 0x6A, 0x2D, 0x90, 0x5B, 0xC4, 0x17, 0x00}};
const ZemIid IID_IZemMultiInStream = {
    0x7A3C51E0, 0x94D2, 0x4B1F, {0x8E, 0x6A, 0x2D, 0x90, 0x5B, 0xC4, 0x17, 0x01}};
const ZemIid IID_IZemOutStream = {
    0x7A3C51E0, 0x94D2, 0x4B1F, {0x8E, 0x6A, 0x2D, 0x90, 0x5B, 0xC4, 0x17, 0x02}};

ZemHResult ZemQueryInterface(IZemUnknown* self, const ZemIid& iid, void** out, const ZemIid* const* accepted,
                             int acceptedCount) {
  if (!out) return kZemNoInterface;
  for (int i = 0; i < acceptedCount; ++i) {
    if (*accepted[i] == iid) {
      *out = self;
      self->AddRef();
      return kZemOk;
    }
  }
  return kZemNoInterface;
}
