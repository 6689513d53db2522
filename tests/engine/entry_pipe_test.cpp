// entry_pipe_test.cpp - every method through every cipher, fed in small pieces
#include <gtest/gtest.h>

#include <string>

#include "engine/result_codes.h"
#include "engine/unzip.h"
#include "io/in_file_stream.h"
#include "tests/support/quiet_events.h"
#include "tests/support/test_util.h"

namespace {

namespace fs = tvx_test::fs;
using tvx_test::TempDir;

// A file's input stream that hands out at most `piece` bytes per read, so
// every decoder sees its input end at odd places.
class PieceStream : public IZemInStream, public CZemUnknownImp {
 public:
  PieceStream(IZemInStream* file, uint32_t piece) : file_(file), piece_(piece) {}
  ZemHResult QueryInterface(const ZemIid& iid, void** out) override {
    static const ZemIid* const kIds[] = {&IID_IZemInStream};
    return ZemQueryInterface(this, iid, out, kIds, 1);
  }
  uint32_t AddRef() override { return AddRefImpl(); }
  uint32_t Release() override { return ReleaseImpl(); }
  bool Open(const char16_t*) override { return false; }
  bool OpenNarrow(const char*, uint32_t) override { return false; }
  bool Read(void* buffer, uint32_t n) override {
    auto* p = static_cast<uint8_t*>(buffer);
    while (n > 0) {
      uint32_t got = 0;
      if (!ReadPartial(p, n, &got)) return false;
      p += got;
      n -= got;
    }
    return true;
  }
  bool ReadPartial(void* buffer, uint32_t n, uint32_t* count) override {
    return file_->ReadPartial(buffer, n < piece_ ? n : piece_, count);
  }
  int64_t Seek(int64_t offset, uint32_t origin) override { return file_->Seek(offset, origin); }
  int64_t GetPosition() override { return file_->GetPosition(); }
  int64_t GetSize() override { return file_->GetSize(); }
  bool Close() override { return file_->Close(); }
  bool IsEnd() override { return file_->IsEnd(); }
  const char16_t* GetPath() override { return file_->GetPath(); }
  void SetFilter(IZemStreamFilter* f) override { file_->SetFilter(f); }
  void FreeBuffer() override { file_->FreeBuffer(); }
  bool IsOpen() override { return file_->IsOpen(); }
  bool IsWritable() override { return false; }
  bool Write(const void*, uint32_t) override { return false; }
  uint32_t GetErrorCode() override { return file_->GetErrorCode(); }

 private:
  ZemRef<IZemInStream> file_;
  uint32_t piece_;
};

class ErrorSink : public tvx_test::QuietEvents {
 public:
  virtual ~ErrorSink() = default;
  std::string failed;  // "name:code" of every failed entry
  void OnError(uint32_t code, ZemEntry* e, uint32_t, int32_t*) override {
    failed +=
        (e && e->name ? tvx_test::Narrow(e->name) : std::string("?")) + ":" + std::to_string(code) + " ";
  }
};

// Opens archive through a PieceStream and extracts it into out.
bool ExtractInPieces(const fs::path& archive, uint32_t piece, const fs::path& out, ErrorSink* sink) {
  ZemStreamOptions options;
  auto* file = new CZemInFileStream(&options);
  ZemRef<IZemInStream> hold(file);
  if (!file->Open(tvx_test::Wide(archive).c_str())) return false;
  ZemRef<IZemInStream> pieces(new PieceStream(file, piece));
  CZemUnZip zip(&options);
  zip.SetEvent(sink);
  if (!zip.Open(pieces.get(), 0)) return false;
  zip.SetPassword(u"Pipe-pass_7", zos::kCpAnsi);
  return zip.ExtractAllTo(tvx_test::Wide(out).c_str());
}

const char* const kMethods[] = {"store", "lzma", "lzma-eos", "xz"};

TEST(EntryPipe, EveryMethodAndCipherInEveryPieceSize) {
  if (tvx_test::FixtureDir().empty()) GTEST_SKIP() << "no fixtures (TVX_FIXTURES)";
  const fs::path dir = tvx_test::FixtureDir() / "pipe";
  const auto big = tvx_test::ReadFile(dir / "src" / "big.txt");
  const auto small = tvx_test::ReadFile(dir / "src" / "small.txt");
  for (const char* method : kMethods) {
    for (const char* crypt : {"none", "zipcrypto", "aes256"}) {
      for (uint32_t piece : {1u, 37u, 4096u}) {
        const std::string file = std::string(method) + "-" + crypt + ".zip";
        SCOPED_TRACE(file + " in pieces of " + std::to_string(piece));
        TempDir out;
        ErrorSink sink;
        EXPECT_TRUE(ExtractInPieces(dir / file, piece, out.path(), &sink));
        EXPECT_EQ(sink.failed, "");
        EXPECT_EQ(tvx_test::ReadFile(out.path() / "big.txt"), big);
        EXPECT_EQ(tvx_test::ReadFile(out.path() / "small.txt"), small);
      }
    }
  }
}

TEST(EntryPipe, DamagedByteFailsOnlyItsEntry) {
  if (tvx_test::FixtureDir().empty()) GTEST_SKIP() << "no fixtures (TVX_FIXTURES)";
  const fs::path dir = tvx_test::FixtureDir() / "pipe";
  for (const char* method : kMethods) {
    for (uint32_t piece : {37u, 4096u}) {
      SCOPED_TRACE(std::string(method) + " in pieces of " + std::to_string(piece));
      TempDir out;
      ErrorSink sink;
      EXPECT_FALSE(
          ExtractInPieces(dir / ("damaged-" + std::string(method) + ".zip"), piece, out.path(), &sink));
      EXPECT_EQ(sink.failed, "big.txt:" + std::to_string(ZEM_ERR_CHECK) + " ");
      EXPECT_EQ(tvx_test::ReadFile(out.path() / "small.txt"), tvx_test::ReadFile(dir / "src" / "small.txt"));
    }
  }
}

}  // namespace
