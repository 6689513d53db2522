// volume_bench.cpp - sequential reading of a joined 3-volume stream against one file of the same size
//
//   tvx_bench_volumes [MB per volume (200)] [runs (5)] [folder (the system's temporary folder)]
//
// Writes X.001, X.002, X.003 of the given size and one.bin holding the three
// joined, reads each once to warm the cache, then times sequential reads of
// the whole data through CZemMultiInFileStream (opened by OpenArchiveStream)
// and through a single CZemInFileStream, in turns, for several request
// sizes. Prints the best and median throughput of each and their ratio.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/archive_open.h"
#include "io/in_file_stream.h"
#include "io/streams.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t kMiB = 1024 * 1024;

// Deterministic bytes; each volume gets its own seed so that misplaced
// volume data would change the checksum.
void FillPattern(std::vector<uint8_t>& b, uint32_t seed) {
  uint32_t x = seed * 2654435761u + 1;
  for (auto& c : b) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<uint8_t>(x);
  }
}

bool WriteVolumes(const fs::path& dir, size_t volumeBytes) {
  std::ofstream one(dir / "one.bin", std::ios::binary | std::ios::trunc);
  std::vector<uint8_t> block(kMiB);
  for (int v = 1; v <= 3; ++v) {
    std::ofstream part(dir / ("X.00" + std::to_string(v)), std::ios::binary | std::ios::trunc);
    for (size_t done = 0; done < volumeBytes; done += block.size()) {
      FillPattern(block, static_cast<uint32_t>(v * 100000 + done / kMiB));
      const size_t n = std::min(block.size(), volumeBytes - done);
      part.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(n));
      one.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(n));
    }
    if (!part) return false;
  }
  return static_cast<bool>(one);
}

// Reads the stream to its end in requests of `chunk` bytes; returns the
// bytes read and, when `sum` is given, a checksum of them.
uint64_t ReadAll(IZemInStream* s, std::vector<uint8_t>& buf, uint32_t chunk, uint64_t* sum) {
  s->Seek(0, zos::kSeekBegin);
  uint64_t total = 0;
  for (;;) {
    uint32_t got = 0;
    if (!s->ReadPartial(buf.data(), chunk, &got) || got == 0) break;
    if (sum)
      for (uint32_t i = 0; i < got; ++i) *sum = *sum * 31 + buf[i];
    total += got;
    if (got < chunk) break;
  }
  return total;
}

double Seconds(IZemInStream* s, std::vector<uint8_t>& buf, uint32_t chunk, uint64_t expected) {
  const auto t0 = std::chrono::steady_clock::now();
  const uint64_t n = ReadAll(s, buf, chunk, nullptr);
  const auto t1 = std::chrono::steady_clock::now();
  if (n != expected) {
    std::fprintf(stderr, "short read: %llu of %llu bytes\n", static_cast<unsigned long long>(n),
                 static_cast<unsigned long long>(expected));
    std::exit(1);
  }
  return std::chrono::duration<double>(t1 - t0).count();
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const size_t mb = argc > 1 ? static_cast<size_t>(std::atoi(argv[1])) : 200;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
  const fs::path dir = (argc > 3 ? fs::path(argv[3]) : fs::temp_directory_path()) / "tvx-volume-bench";
  if (mb == 0 || runs <= 0) {
    std::fprintf(stderr, "usage: tvx_bench_volumes [MB per volume] [runs] [folder]\n");
    return 2;
  }
  std::error_code ec;
  fs::create_directories(dir, ec);
  const size_t volumeBytes = mb * kMiB;
  const uint64_t total = 3ull * volumeBytes;
  std::printf("writing 3 x %zu MiB and one file of %zu MiB in %s\n", mb, 3 * mb, dir.u8string().c_str());
  if (!WriteVolumes(dir, volumeBytes)) {
    std::fprintf(stderr, "cannot write the files\n");
    return 1;
  }

  ZemStreamOptions options;
  uint32_t error = 0;
  ZemRef<IZemInStream> joined(
      OpenArchiveStream(&options, (dir / "X.001").u16string().c_str(), nullptr, 0, nullptr, &error));
  ZemRef<IZemInStream> single(new CZemInFileStream(&options));
  if (!joined || !single->Open((dir / "one.bin").u16string().c_str())) {
    std::fprintf(stderr, "cannot open the files (error %u)\n", error);
    return 1;
  }
  void* multi = nullptr;
  if (joined->QueryInterface(IID_IZemMultiInStream, &multi) != kZemOk) {
    std::fprintf(stderr, "X.001 did not open as a volume set\n");
    return 1;
  }
  static_cast<IZemMultiInStream*>(multi)->Release();

  std::vector<uint8_t> buf(kMiB);
  // Warm the cache and check that both deliver the same bytes.
  uint64_t sumJoined = 0, sumSingle = 0;
  if (ReadAll(joined.get(), buf, 1 << 20, &sumJoined) != total ||
      ReadAll(single.get(), buf, 1 << 20, &sumSingle) != total || sumJoined != sumSingle) {
    std::fprintf(stderr, "the joined stream differs from the single file\n");
    return 1;
  }

  std::printf("%10s %14s %14s %14s %14s %8s\n", "request", "joined best", "single best", "joined median",
              "single median", "ratio");
  for (uint32_t chunk : {4096u, 16384u, 65536u, 1u << 20}) {
    std::vector<double> tj, ts;
    for (int r = 0; r < runs; ++r) {
      tj.push_back(Seconds(joined.get(), buf, chunk, total));
      ts.push_back(Seconds(single.get(), buf, chunk, total));
    }
    const double mbs = static_cast<double>(total) / kMiB;
    const double bj = *std::min_element(tj.begin(), tj.end()), bs = *std::min_element(ts.begin(), ts.end());
    const double mj = Median(tj), ms = Median(ts);
    // Ratio of the medians: time of the joined stream over the single file.
    const double ratio = mj / ms;
    std::printf("%10u %9.0f MB/s %9.0f MB/s %9.0f MB/s %9.0f MB/s %8.3f%s\n", chunk, mbs / bj, mbs / bs,
                mbs / mj, mbs / ms, ratio, ratio > 1.10 ? "  (over 10 %)" : "");
  }
  joined.Reset();
  single.Reset();
  for (const char* n : {"X.001", "X.002", "X.003", "one.bin"}) fs::remove(dir / n, ec);
  fs::remove(dir, ec);
  return 0;
}
