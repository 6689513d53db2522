// fuzz_deflate.cpp - libFuzzer target: arbitrary bytes as one Deflate entry's data
//
// The input is the entry's declared size (4 bytes, little-endian) and then
// its stored bytes; the target wraps them in a one-entry archive (method 8,
// CRC-32 field 0, so that only the decoder and the size checks judge the
// data) and extracts it into a fresh folder. Checks, besides the sanitizers:
// the file never grows past the declared size, and a successful run wrote
// exactly that many bytes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "engine/unzip.h"
#include "io/le.h"
#include "io/mem_in_stream.h"
#include "tests/fuzz/fuzz_targets.h"

namespace fs = std::filesystem;

namespace {

// Local header, data, central record and end record of one entry "f".
std::vector<uint8_t> OneEntryZip(const uint8_t* data, uint32_t size, uint32_t declared) {
  std::vector<uint8_t> z;
  auto fixed = [&](bool central) {
    ZemAppendLe16(z, 20);  // version needed
    ZemAppendLe16(z, 0);   // flags
    ZemAppendLe16(z, 8);   // Deflate
    ZemAppendLe32(z, 0);   // MS-DOS time
    ZemAppendLe32(z, 0);   // CRC-32: not compared
    ZemAppendLe32(z, size);
    ZemAppendLe32(z, declared);
    ZemAppendLe16(z, 1);  // name length
    ZemAppendLe16(z, 0);  // extra length
    if (central) {
      ZemAppendLe16(z, 0);  // comment length
      ZemAppendLe16(z, 0);  // disk
      ZemAppendLe16(z, 0);  // internal attributes
      ZemAppendLe32(z, 0);  // external attributes
      ZemAppendLe32(z, 0);  // local header offset
    }
    z.push_back('f');
  };
  ZemAppendLe32(z, 0x04034B50);
  fixed(false);
  z.insert(z.end(), data, data + size);
  const uint32_t central = static_cast<uint32_t>(z.size());
  ZemAppendLe32(z, 0x02014B50);
  ZemAppendLe16(z, 20);  // made by
  fixed(true);
  const uint32_t centralSize = static_cast<uint32_t>(z.size()) - central;
  ZemAppendLe32(z, 0x06054B50);
  ZemAppendLe16(z, 0);
  ZemAppendLe16(z, 0);
  ZemAppendLe16(z, 1);
  ZemAppendLe16(z, 1);
  ZemAppendLe32(z, centralSize);
  ZemAppendLe32(z, central);
  ZemAppendLe16(z, 0);
  return z;
}

}  // namespace

namespace tvx_fuzz {

int Deflate(const uint8_t* data, size_t size) {
  if (size < 4 || size > (1u << 20)) return 0;
  // At most 16 MiB of output, so that each run stays short.
  const uint32_t declared =
      (data[0] | data[1] << 8 | data[2] << 16 | static_cast<uint32_t>(data[3]) << 24) & 0xFFFFFF;
  const std::vector<uint8_t> archive = OneEntryZip(data + 4, static_cast<uint32_t>(size - 4), declared);

  const fs::path dest = ScratchRoot() / "deflate" / "dest";
  std::error_code ec;
  fs::remove_all(dest, ec);
  fs::create_directories(dest, ec);
  ZemStreamOptions options;
  auto* stream = new CZemMemInStream(archive.data(), archive.size());
  ZemRef<IZemInStream> hold(stream);
  bool ok = false;
  {
    CZemUnZip zip(&options);
    if (zip.Open(stream, 0)) ok = zip.ExtractAllTo(dest.u16string().c_str());
  }
  const fs::path out = dest / "f";
  const uintmax_t written = fs::exists(out) ? fs::file_size(out) : 0;
  if (written > declared || (ok && written != declared)) {
    std::fprintf(stderr, "declared %u bytes, wrote %ju, run %s\n", declared, written,
                 ok ? "succeeded" : "failed");
    std::abort();
  }
  fs::remove_all(dest, ec);
  return 0;
}

}  // namespace tvx_fuzz
