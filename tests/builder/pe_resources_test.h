// pe_resources_test.h - what the resource tests share between the portable part and the system's check
#pragma once

#include "builder/pe_resources.h"
#include "tests/support/test_util.h"

namespace tvx_test {

// The stub of the Windows build (TVX_WIN32_BIN), empty where there is none.
Bytes RealStub();
// An .ico of the project's own, every image a real one.
Bytes BrandIcon();
// Checks a branded image with the system's own readers where there are
// some (the Windows build: the version and icon functions); elsewhere nothing.
void CheckWithTheSystem(const Bytes& image, const ZemBranding& branding, const TempDir& dir);

}  // namespace tvx_test
