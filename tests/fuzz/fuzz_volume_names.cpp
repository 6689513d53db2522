// fuzz_volume_names.cpp - libFuzzer target: volume naming and scheme detection
// over arbitrary file names and first bytes.
//
// The input's first byte picks a naming scheme, the next 32 bytes are the
// file's first bytes as the scheme detection reads them, the rest is a file
// name (UTF-16, little-endian). For every scheme the namer builds the names of
// the first volumes; checks, besides the sanitizers: a built candidate is
// NUL-terminated within the namer's capacity, and the volume-digit position
// lies inside the name.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/archive_open.h"
#include "io/mem_in_stream.h"
#include "io/volume_names.h"
#include "tests/fuzz/fuzz_targets.h"

namespace {

void CheckCandidate(const ZemVolumeNamer& namer) {
  const char16_t* c = namer.Candidate();
  if (!c) return;
  size_t n = 0;
  while (n < namer.Capacity() && c[n] != 0) ++n;
  if (n == namer.Capacity()) std::abort();
}

}  // namespace

namespace tvx_fuzz {

int VolumeNames(const uint8_t* data, size_t size) {
  constexpr size_t kHead = 1 + 32;
  if (size < kHead) return 0;
  const uint32_t scheme = data[0] % (kZemVolLastScheme + 1);
  std::u16string name;
  for (size_t i = kHead; i + 1 < size; i += 2) {
    char16_t c = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
    if (c == 0) break;
    name.push_back(c);
  }

  const size_t digits = FindVolumeDigits(name.c_str());
  if (!name.empty() && digits >= name.size()) std::abort();

  // The names are tried in the fuzzer's scratch folder, where they do not
  // exist: the rules that look for files take their "missing" branch.
  std::u16string path = (ScratchRoot() / "volumes" / "").u16string() + name;
  ZemVolumeNamer namer;
  if (namer.Init(scheme, path.c_str())) {
    for (uint32_t n : {0u, 1u, 2u, 9u, 10u, 99u, 100u, 999u, 1000u, kZemVolNumberLimit - 1}) {
      if (namer.Build(n)) CheckCandidate(namer);
    }
  }

  auto* stream = new CZemMemInStream(data + 1, 32);
  ZemRef<IZemInStream> hold(stream);
  (void)DetectVolumeScheme(path.c_str(), stream);
  (void)ProbeRar5Header(data + 1);
  return 0;
}

}  // namespace tvx_fuzz
