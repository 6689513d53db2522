// read_bench.cpp - CZemInFileStream reading a file in fixed-size requests
//
// usage: tvx_bench_read FILE [REQUEST_BYTES]   (default 8192)
// Prints the bytes read, the seconds taken, MB/s and the system reads made.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "io/in_file_stream.h"

// Opens the file through CZemInFileStream, then times a loop of ReadPartial calls and reports the
// throughput beside the number of system reads, which shows how requests turn into reads.
int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: tvx_bench_read FILE [REQUEST_BYTES]\n");
    return 2;
  }
  const uint32_t request = argc > 2 ? static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10)) : 8192;
  std::u16string path;
  for (const char* p = argv[1]; *p; ++p) path.push_back(static_cast<unsigned char>(*p));
  ZemStreamOptions options;
  CZemInFileStream* s = new CZemInFileStream(&options);
  ZemRef<IZemInStream> ref(s);
  if (!s->Open(path.c_str())) {
    std::fprintf(stderr, "cannot open %s: system error %u\n", argv[1], s->GetErrorCode());
    return 2;
  }
  std::vector<uint8_t> storage(request + 4096);
  // Moves the start up to the next multiple of 4096: an address 100 past a boundary is moved by
  // 3996, an aligned one by 0. The 4096 spare bytes in storage cover the largest move.
  uint8_t* aligned = storage.data() + (4096 - reinterpret_cast<uintptr_t>(storage.data()) % 4096) % 4096;
  struct {
    uint8_t* p;
    uint8_t* data() { return p; }
    uint8_t operator[](size_t i) { return p[i]; }
  } buf{aligned};
  // Taken after Open, so reads made while opening are left out of the difference.
  const zos::CallCounters before = zos::GetCallCounters();
  const auto t0 = std::chrono::steady_clock::now();
  uint64_t total = 0, sum = 0;
  uint32_t got = 0;
  while (s->ReadPartial(buf.data(), request, &got)) {
    total += got;
    // Adds just the first byte of a request, so the result depends on the request size as well as
    // the data.
    sum += buf[0];
  }
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::printf("%llu bytes in %.3f s: %.0f MB/s, %llu system reads (checksum %llu)\n",
              static_cast<unsigned long long>(total), secs, total / secs / 1e6,
              static_cast<unsigned long long>(zos::GetCallCounters().reads - before.reads),
              static_cast<unsigned long long>(sum));
  return 0;
}
