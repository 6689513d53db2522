// fuzz_scratch.cpp - the scratch folder of the fuzz targets that touch files.
#include <string>
#include <system_error>

#include "platform/os.h"
#include "tests/fuzz/fuzz_targets.h"

namespace tvx_fuzz {

const std::filesystem::path& ScratchRoot() {
  static const std::filesystem::path root = [] {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path base = fs::is_directory("/dev/shm", ec) ? fs::path("/dev/shm") : fs::temp_directory_path();
    uint32_t tag = 0;
    zos::GenRandom(&tag, sizeof tag);
    fs::path r = base / ("tvx-fuzz-" + std::to_string(tag));
    fs::create_directories(r, ec);
    return r;
  }();
  return root;
}

}  // namespace tvx_fuzz
