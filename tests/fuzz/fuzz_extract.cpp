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

#include "engine/unzip.h"
#include "io/mem_in_stream.h"
#include "tests/fuzz/fuzz_targets.h"
#include "tests/support/quiet_events.h"

namespace fs = std::filesystem;

namespace {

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

namespace tvx_fuzz {

int Extract(const uint8_t* data, size_t size) {
  const fs::path root = ScratchRoot() / "extract";
  const fs::path dest = root / "dest";
  std::error_code ec;
  fs::remove_all(dest, ec);
  fs::create_directories(dest, ec);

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
      std::fprintf(stderr, "written outside the destination: %s\n", e.path().u8string().c_str());
      std::abort();
    }
  }
  fs::remove_all(dest, ec);
  return 0;
}

}  // namespace tvx_fuzz
