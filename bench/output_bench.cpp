// output_bench.cpp - one large entry through each output file stream
//
// Writes SIZE bytes of zeros (default 1 GiB) in BLOCK-sized writes (default
// 64 KiB, the size of a decoder's output step) through the direct stream and
// through the buffered stream into a file in DIR, and prints the time and
// the process's peak resident memory above what it held before the stream
// was made. With --fsync the file is forced to the disk before the clock
// stops, as dd's conv=fsync does. Compare with
//   dd if=/dev/zero of=DIR/F bs=1M count=1024 [conv=fsync]
// (bench/output_bench.sh runs both).
//
//   tvx_bench_output [--size BYTES] [--block BYTES] [--fsync] [--stream direct|buffered|both] DIR
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "io/buf_out_file_stream.h"
#include "io/out_file_stream.h"
#include "platform/os.h"

namespace {

// A line "Key:   N kB" of /proc/self/status, in bytes; -1 where there is none.
long long StatusBytes(const char* key) {
  std::ifstream f("/proc/self/status");
  std::string line;
  const size_t n = std::strlen(key);
  while (std::getline(f, line)) {
    if (line.compare(0, n, key) == 0 && line.size() > n && line[n] == ':')
      return std::atoll(line.c_str() + n + 1) * 1024;
  }
  return -1;
}

// Starts a new peak: Linux resets VmHWM to the current VmRSS when 5 is
// written to clear_refs.
bool ResetPeak() {
  std::ofstream f("/proc/self/clear_refs");
  f << "5";
  f.flush();
  return static_cast<bool>(f);
}

std::u16string Wide(const std::string& s) {
  std::u16string w(s.size() + 1, u'\0');
  int n = zos::MultiByteToWideChar(zos::kCpUtf8, 0, s.c_str(), -1, &w[0], static_cast<int>(w.size()));
  w.resize(n > 0 ? static_cast<size_t>(n - 1) : 0);
  return w;
}

struct Result {
  bool ok;
  double seconds;
  long long peakAbove;  // bytes, -1 when unknown
};

Result Run(IZemOutStream* stream, const std::u16string& path, uint64_t size,
           const std::vector<uint8_t>& block, bool fsync) {
  Result r{false, 0, -1};
  const bool peak = ResetPeak();
  const long long base = StatusBytes("VmRSS");
  const auto t0 = std::chrono::steady_clock::now();
  uint32_t code = 0;
  if (!stream->Open(path.c_str(), &code, nullptr, 0)) {
    std::fprintf(stderr, "open failed: %u\n", code);
    return r;
  }
  bool ok = true;
  for (uint64_t done = 0; done < size && ok;) {
    const uint32_t n = static_cast<uint32_t>(size - done < block.size() ? size - done : block.size());
    ok = stream->Write(block.data(), n);
    done += n;
  }
  ok = stream->Close(false) && ok;
  if (ok && fsync) {
    zos::FileHandle h =
        zos::CreateFile(path.c_str(), zos::kGenericWrite, zos::kShareRead, zos::kOpenExisting, 0);
    ok = h != zos::kInvalidFile && zos::FlushFileBuffers(h);
    if (h != zos::kInvalidFile) zos::CloseFile(h);
  }
  const auto t1 = std::chrono::steady_clock::now();
  const long long hwm = StatusBytes("VmHWM");
  r.ok = ok;
  r.seconds = std::chrono::duration<double>(t1 - t0).count();
  if (peak && base >= 0 && hwm >= 0) r.peakAbove = hwm - base;
  return r;
}

void Report(const char* name, const Result& r, uint64_t size) {
  if (!r.ok) {
    std::printf("%-9s failed\n", name);
    return;
  }
  std::printf("%-9s %8.3f s  %8.1f MiB/s  peak +%lld KiB\n", name, r.seconds, size / r.seconds / 1048576.0,
              r.peakAbove >= 0 ? r.peakAbove / 1024 : -1);
}

}  // namespace

int ZemConsoleMain(int argc, char16_t** argv) {
  uint64_t size = 1ull << 30;
  size_t blockSize = 64 * 1024;
  bool fsync = false;
  std::string which = "both", dir;
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    std::string a;
    for (const char16_t* p = argv[i]; *p; ++p) a.push_back(static_cast<char>(*p));
    args.push_back(a);
  }
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--size" && i + 1 < args.size())
      size = std::strtoull(args[++i].c_str(), nullptr, 10);
    else if (args[i] == "--block" && i + 1 < args.size())
      blockSize = std::strtoull(args[++i].c_str(), nullptr, 10);
    else if (args[i] == "--fsync")
      fsync = true;
    else if (args[i] == "--stream" && i + 1 < args.size())
      which = args[++i];
    else
      dir = args[i];
  }
  if (dir.empty() || blockSize == 0 || blockSize > 0xFFFFFFFFu) {
    std::fprintf(stderr,
                 "usage: tvx_bench_output [--size BYTES] [--block BYTES] [--fsync] "
                 "[--stream direct|buffered|both] DIR\n");
    return 2;
  }
  std::vector<uint8_t> block(blockSize, 0);  // touched now, so part of the baseline
  ZemStreamOptions options;
  std::printf("%llu bytes in writes of %zu bytes%s\n", static_cast<unsigned long long>(size), blockSize,
              fsync ? ", forced to disk" : "");
  const std::u16string path = Wide(dir + "/tvx-bench-output.bin");
  if (which == "both" || which == "direct") {
    ZemRef<IZemOutStream> s(new CZemOutFileStream(&options));
    Report("direct", Run(s.get(), path, size, block, fsync), size);
    zos::DeleteFile(path.c_str());
  }
  if (which == "both" || which == "buffered") {
    ZemRef<IZemOutStream> s(new CZemBufOutFileStream(&options));
    Report("buffered", Run(s.get(), path, size, block, fsync), size);
    zos::DeleteFile(path.c_str());
  }
  return 0;
}
