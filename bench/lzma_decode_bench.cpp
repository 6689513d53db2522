// lzma_decode_bench.cpp - the time liblzma alone needs to decode an archive's
// LZMA entries (the floor under tvsfx extract's own overhead)
//
// usage: tvx_bench_lzma ARCHIVE.zip
// Lists the archive with the engine, then for every method-14 entry reads its
// compressed bytes into memory (not timed) and decodes them with liblzma's raw
// LZMA1 decoder into a scratch buffer (timed). No CRC, no output files.
#include <lzma.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/unzip.h"
#include "io/le.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: tvx_bench_lzma ARCHIVE.zip\n");
    return 2;
  }
  std::u16string path;
  for (const char* p = argv[1]; *p; ++p) path.push_back(static_cast<unsigned char>(*p));
  ZemStreamOptions options;
  CZemUnZip zip(&options);
  if (!zip.OpenFile(path.c_str(), 0)) {
    std::fprintf(stderr, "cannot open %s\n", argv[1]);
    return 2;
  }
  IZemInStream* in = zip.GetInStream();
  ZemEntryTable* t = zip.GetEntryTable();
  std::vector<uint8_t> out(1 << 16), data;
  double seconds = 0;
  uint64_t produced = 0, entries = 0;
  lzma_stream strm = LZMA_STREAM_INIT;
  for (size_t i = 0; i < t->Count(); ++i) {
    ZemEntry* e = t->GetEntry(static_cast<int64_t>(i));
    if (e->method != 14 || e->compressedSize < 9) continue;
    uint8_t head[30];
    in->Seek(static_cast<int64_t>(e->localHeaderOffset), 0);
    if (!in->Read(head, 30)) continue;
    in->Seek(ZemLe16(head + 26) + ZemLe16(head + 28), 1);
    data.resize(e->compressedSize);
    if (!in->Read(data.data(), static_cast<uint32_t>(data.size()))) continue;
    const auto t0 = std::chrono::steady_clock::now();
    lzma_filter f[2] = {{LZMA_FILTER_LZMA1EXT, nullptr}, {LZMA_VLI_UNKNOWN, nullptr}};
    if (lzma_properties_decode(&f[0], nullptr, data.data() + 4, 5) != LZMA_OK) continue;
    auto* o = static_cast<lzma_options_lzma*>(f[0].options);
    o->ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
    o->ext_size_low = static_cast<uint32_t>(e->uncompressedSize);
    o->ext_size_high = static_cast<uint32_t>(e->uncompressedSize >> 32);
    const lzma_ret init = lzma_raw_decoder(&strm, f);
    std::free(o);
    if (init != LZMA_OK) continue;
    strm.next_in = data.data() + 9;
    strm.avail_in = data.size() - 9;
    lzma_ret r;
    do {
      strm.next_out = out.data();
      strm.avail_out = out.size();
      r = lzma_code(&strm, LZMA_RUN);
      produced += out.size() - strm.avail_out;
    } while (r == LZMA_OK && (strm.avail_in > 0 || strm.avail_out == 0));
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    ++entries;
  }
  lzma_end(&strm);
  std::printf("liblzma alone: %llu LZMA entries, %llu bytes decoded in %.3f s\n",
              static_cast<unsigned long long>(entries), static_cast<unsigned long long>(produced), seconds);
  return 0;
}
