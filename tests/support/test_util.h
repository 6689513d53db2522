// test_util.h - real files in fresh folders, for tests on both builds
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tvx_test {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// A fresh, empty folder under the system's temporary folder, removed (with
// everything in it, read-only files included) when the object goes away.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }
  fs::path operator/(const std::string& name) const { return path_ / fs::u8path(name); }

 private:
  fs::path path_;
};

// The path as the engine's wide text (the platform's separators).
std::u16string Wide(const fs::path& p);
std::string Narrow(const std::u16string& s);  // UTF-8

void WriteFile(const fs::path& p, const Bytes& data);
void WriteFile(const fs::path& p, const std::string& data);
Bytes ReadFile(const fs::path& p);
Bytes BytesOf(const std::string& s);
// Deterministic pseudo-random bytes.
Bytes Pattern(size_t n, uint32_t seed = 1);

// A sparse file of the given size (holes read as zeros) with data written at
// the given offsets. False when the file system cannot hold it.
bool MakeSparseFile(const fs::path& p, uint64_t size, const std::vector<std::pair<uint64_t, Bytes>>& pieces);

// A folder the test run is given (CTest passes --tvx-given=NAME=FOLDER,
// tests/CMakeLists.txt; by hand the environment variable NAME will do):
// TVX_WIN32_BIN, the Windows build's binaries. A name not given or naming no
// folder fails the calling test, saying so.
fs::path GivenDir(const char* variable);

// The folder of fixtures made by tests/fixtures/make-fixtures.sh in the test
// run's set-up step (GivenDir("TVX_FIXTURES")).
fs::path FixtureDir();

// The project's source folder (for committed test inputs).
fs::path SourceDir();

// A minimal PE image: DOS header, PE header, optional header of the given
// magic (0x10B or 0x20B), and sections given as name, PointerToRawData,
// SizeOfRawData. The file is as long as the furthest section end (at least
// the headers).
struct PeSection {
  std::string name;
  uint32_t rawPointer;
  uint32_t rawSize;
};
Bytes MakePeImage(const std::vector<PeSection>& sections, uint16_t magic = 0x10B, int32_t lfanew = 0x80);

// GoogleTest's set-up from the program's UTF-16 arguments (the options it
// reads are ASCII; anything else becomes '?'), taking out the folders given
// as --tvx-given=NAME=FOLDER (GivenDir).
void InitGoogleTestFromWide(int argc, char16_t** argv);

}  // namespace tvx_test
