// pe_resources_system_none.cpp - no system readers of PE resources on this platform: the portable checks
// stand alone
#include "tests/builder/pe_resources_test.h"

namespace tvx_test {

void CheckWithTheSystem(const Bytes&, const ZemBranding&, const TempDir&) {}

}  // namespace tvx_test
