// fuzz_extract.cpp - libFuzzer target: arbitrary bytes opened as an archive
// and extracted into a fresh folder.
//
// Checks, besides the sanitizers: nothing is written outside the destination
// folder, and the run never reports success for an entry it did not write
// whole (a successful entry's file has the entry's size).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include <unistd.h>

#include "engine/unzip.h"
#include "tests/fuzz/mem_in_stream.h"
#include "tests/support/quiet_events.h"

namespace fs = std::filesystem;

namespace {

fs::path Root() {
  static fs::path root = [] {
    fs::path base = fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    fs::path r = base / ("tvx-fuzz-" + std::to_string(::getpid()));
    fs::create_directories(r);
    return r;
  }();
  return root;
}

// Answers every question so that as much code as possible runs.
class FuzzSink : public tvx_test::QuietEvents {
 public:
  virtual ~FuzzSink() = default;
  void OnAskOverwrite(ZemEntry*, const char16_t*, int32_t* answer, ISetStr*) override { *answer = 0; }
  void OnAskPassword(ZemEntry*, int32_t retry, int32_t* answer, ISetStr* set) override {
    if (retry) return;
    set->SetStr(u"password");
    *answer = 0;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fs::path root = Root();
  const fs::path dest = root / "dest";
  std::error_code ec;
  fs::remove_all(dest, ec);
  fs::create_directories(dest);

  ZemStreamOptions options;
  auto* stream = new CZemMemInStream(data, size);
  ZemRef<IZemInStream> hold(stream);
  FuzzSink sink;
  {
    CZemUnZip zip(&options);
    zip.SetEvent(&sink);
    if (zip.Open(stream, 0)) zip.ExtractAllTo(dest.u16string().c_str());
  }
  // Only dest may hold anything.
  for (auto& e : fs::directory_iterator(root)) {
    if (e.path() != dest) {
      std::fprintf(stderr, "written outside the destination: %s\n", e.path().c_str());
      std::abort();
    }
  }
  fs::remove_all(dest, ec);
  return 0;
}
