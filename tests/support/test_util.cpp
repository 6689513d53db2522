// test_util.cpp - helpers for tests that use real files
#include "tests/support/test_util.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <system_error>

namespace tvx_test {

namespace {
// Gives tests real files and byte inputs: scratch folders that delete themselves, whole-file reads
// and writes, sparse files, small PE images and repeatable pseudo-random data. TempDir names a
// folder from a clock-seeded random number and this counter, which keeps names within one process
// apart even when the random part repeats. Its destructor first restores write permission through
// MakeWritable, then deletes the tree.
std::atomic<unsigned> g_counter{0};

void MakeWritable(const fs::path& root) {
  std::error_code ec;
  if (!fs::exists(root, ec)) return;
  // The root needs full owner access first, or its contents could not be listed. Below it, each
  // entry is changed before the iterator steps on and so before it enters that folder.
  fs::permissions(root, fs::perms::owner_all, fs::perm_options::add, ec);
  if (!fs::is_directory(root, ec)) return;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    fs::permissions(it->path(), fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add, ec);
  }
}
}  // namespace

TempDir::TempDir() {
  auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
  std::mt19937 rng(static_cast<unsigned>(stamp));
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path p = fs::temp_directory_path() /
                 ("tvx-test-" + std::to_string(rng() % 1000000) + "-" + std::to_string(g_counter++));
    std::error_code ec;
    // create_directory returns false for a folder that already exists, so only a newly made one is
    // accepted and a clash leads to another name.
    if (fs::create_directory(p, ec)) {
      path_ = p;
      return;
    }
  }
  // After 100 failed attempts the whole test program ends, so no TempDir exists without a folder.
  std::abort();
}

TempDir::~TempDir() {
  MakeWritable(path_);
  std::error_code ec;
  fs::remove_all(path_, ec);
}

std::u16string Wide(const fs::path& p) { return fs::path(p).make_preferred().u16string(); }

std::string Narrow(const std::u16string& s) { return fs::path(s).u8string(); }

void WriteFile(const fs::path& p, const Bytes& data) {
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

void WriteFile(const fs::path& p, const std::string& data) { WriteFile(p, BytesOf(data)); }

Bytes ReadFile(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

Bytes BytesOf(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes Pattern(size_t n, uint32_t seed) {
  Bytes b(n);
  // Seed 0 starts from state 1 thanks to the + 1; from state 0 the shifts and xors below would
  // give zeros for ever.
  uint32_t x = seed * 2654435761u + 1;
  for (size_t i = 0; i < n; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b[i] = static_cast<uint8_t>(x);
  }
  return b;
}

bool MakeSparseFile(const fs::path& p, uint64_t size, const std::vector<std::pair<uint64_t, Bytes>>& pieces) {
  {
    // The inner scope closes the emptied file before resize_file changes it by path.
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    if (!f) return false;
  }
  std::error_code ec;
  fs::resize_file(p, size, ec);
  if (ec) return false;
  // Opening with both in and out keeps the contents; out alone would cut the file back to zero
  // length.
  std::fstream f(p, std::ios::binary | std::ios::in | std::ios::out);
  for (const auto& piece : pieces) {
    f.seekp(static_cast<std::streamoff>(piece.first));
    f.write(reinterpret_cast<const char*>(piece.second.data()),
            static_cast<std::streamsize>(piece.second.size()));
  }
  return static_cast<bool>(f);
}

namespace {
std::map<std::string, std::string>& Given() {
  static std::map<std::string, std::string> given;
  return given;
}
}  // namespace

fs::path GivenDir(const char* variable) {
  const auto it = Given().find(variable);
  const char* d = it != Given().end() ? it->second.c_str() : std::getenv(variable);
  if (!d || !*d) {
    ADD_FAILURE() << variable << " is not given: run the tests through ctest (tests/CMakeLists.txt gives it)";
    return fs::path("/nonexistent") / variable;
  }
  std::string dir(d);
  // Under wine the Linux root is drive Z:.
  if (fs::path::preferred_separator == '\\' && dir[0] == '/') dir = "Z:" + dir;
  const fs::path p = fs::u8path(dir);
  std::error_code ec;
  if (!fs::is_directory(p, ec)) ADD_FAILURE() << variable << "=" << d << " is not a folder";
  return p;
}

fs::path FixtureDir() { return GivenDir("TVX_FIXTURES"); }

fs::path SourceDir() {
  std::string dir(TVX_SOURCE_DIR);
  if (fs::path::preferred_separator == '\\' && dir[0] == '/') dir = "Z:" + dir;
  return fs::u8path(dir);
}

Bytes MakePeImage(const std::vector<PeSection>& sections, uint16_t magic, int32_t lfanew) {
  const uint32_t optSize = magic == 0x20B ? 240 : 224;
  // With lfanew 0x80, magic 0x10B and one section this is 128 + 4 + 20 + 224 + 40 = 416.
  const uint32_t headerEnd =
      static_cast<uint32_t>(lfanew) + 4 + 20 + optSize + 40u * static_cast<uint32_t>(sections.size());
  uint32_t fileSize = headerEnd;
  for (const auto& s : sections)
    if (s.rawSize && s.rawPointer + s.rawSize > fileSize) fileSize = s.rawPointer + s.rawSize;
  Bytes b(fileSize, 0);
  b[0] = 'M';
  b[1] = 'Z';
  std::memcpy(&b[0x3C], &lfanew, 4);
  uint8_t* pe = &b[static_cast<uint32_t>(lfanew)];
  std::memcpy(pe, "PE\0\0", 4);
  pe[4] = 0x4C;  // i386
  pe[5] = 0x01;
  pe[6] = static_cast<uint8_t>(sections.size());
  pe[7] = static_cast<uint8_t>(sections.size() >> 8);
  // 224 and 240 both fit in the low byte, so the high byte stays zero.
  pe[20] = static_cast<uint8_t>(optSize);
  pe[24] = static_cast<uint8_t>(magic);
  pe[25] = static_cast<uint8_t>(magic >> 8);
  uint8_t* sec = pe + 24 + optSize;
  for (const auto& s : sections) {
    // Names are cut at 8 bytes; shorter ones are padded by the zeros already there.
    std::memcpy(sec, s.name.data(), s.name.size() < 8 ? s.name.size() : 8);
    std::memcpy(sec + 16, &s.rawSize, 4);
    std::memcpy(sec + 20, &s.rawPointer, 4);
    sec += 40;
  }
  return b;
}

void InitGoogleTestFromWide(int argc, char16_t** argv) {
  static const std::u16string kGiven = u"--tvx-given=";
  std::vector<std::string> args;
  for (int i = 0; i < argc; ++i) {
    const std::u16string arg(argv[i]);
    if (arg.compare(0, kGiven.size(), kGiven) == 0) {
      const std::string given = Narrow(arg.substr(kGiven.size()));
      const size_t eq = given.find('=');
      if (eq != std::string::npos) Given()[given.substr(0, eq)] = given.substr(eq + 1);
      continue;
    }
    std::string s;
    for (const char16_t* p = argv[i]; *p; ++p) s.push_back(static_cast<char>(*p < 0x80 ? *p : '?'));
    args.push_back(s);
  }
  std::vector<char*> ptrs;
  for (auto& a : args) ptrs.push_back(&a[0]);
  ptrs.push_back(nullptr);
  int n = static_cast<int>(args.size());
  testing::InitGoogleTest(&n, ptrs.data());
}

}  // namespace tvx_test
