// entry_pipe_test.cpp - every method through every cipher, fed in small pieces
#include <gtest/gtest.h>

#include <string>

#include "engine/unzip.h"
#include "io/in_file_stream.h"
#include "io/in_stream_base.h"
#include "platform/result_codes.h"
#include "tests/support/quiet_events.h"
#include "tests/support/test_util.h"

namespace {

namespace fs = tvx_test::fs;
using tvx_test::TempDir;

// A file's input stream that hands out at most `piece` bytes per read, so
// every decoder sees its input end at odd places.
class PieceStream : public CZemInStreamBase {
 public:
  PieceStream(IZemInStream* file, uint32_t piece) : file_(file), piece_(piece) {}
  // Cuts the request to piece_, so with a piece of 37 a call for 4096 bytes reads 37 at most. The
  // decoders have to go by count and ask again for the rest.
  bool ReadPartial(void* buffer, uint32_t n, uint32_t* count) override {
    return file_->ReadPartial(buffer, n < piece_ ? n : piece_, count);
  }
  int64_t Seek(int64_t offset, uint32_t origin) override { return file_->Seek(offset, origin); }
  int64_t GetSize() override { return file_->GetSize(); }
  const char16_t* GetPath() override { return file_->GetPath(); }
  uint32_t GetErrorCode() override { return file_->GetErrorCode(); }

 private:
  ZemRef<IZemInStream> file_;
  uint32_t piece_;
};

// Gathers failures in one string, so a single comparison checks which entries failed, with what
// code and how often. Each record ends in a space, which the expected text has to carry too.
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
  // Declared after options and the stream references, so it is destroyed before them.
  CZemUnZip zip(&options);
  zip.SetEvent(sink);
  // A failed open returns the same false as a failed entry. Only the sink's text tells the two
  // apart.
  if (!zip.Open(pieces.get(), 0)) return false;
  zip.SetPassword(u"Pipe-pass_7", zos::kCpAnsi);
  return zip.ExtractAllTo(tvx_test::Wide(out).c_str());
}

// These strings are parts of fixture names. A new method needs one archive per cipher, such as
// "xz-aes256.zip", and a "damaged-xz.zip" of its own.
const char* const kMethods[] = {"store", "lzma", "lzma-eos", "xz"};

TEST(EntryPipe, EveryMethodAndCipherInEveryPieceSize) {
  const fs::path dir = tvx_test::FixtureDir() / "pipe";
  const auto big = tvx_test::ReadFile(dir / "src" / "big.txt");
  const auto small = tvx_test::ReadFile(dir / "src" / "small.txt");
  for (const char* method : kMethods) {
    for (const char* crypt : {"none", "zipcrypto", "aes256"}) {
      // A piece of 1 ends the input after every byte. 37 is no multiple of the 16-byte AES block,
      // so reads end inside blocks.
      for (uint32_t piece : {1u, 37u, 4096u}) {
        const std::string file = std::string(method) + "-" + crypt + ".zip";
        SCOPED_TRACE(file + " in pieces of " + std::to_string(piece));
        // A new folder for each combination, so files left by an earlier pass can't satisfy the
        // comparisons.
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
  const fs::path dir = tvx_test::FixtureDir() / "pipe";
  for (const char* method : kMethods) {
    for (uint32_t piece : {37u, 4096u}) {
      SCOPED_TRACE(std::string(method) + " in pieces of " + std::to_string(piece));
      TempDir out;
      ErrorSink sink;
      EXPECT_FALSE(
          ExtractInPieces(dir / ("damaged-" + std::string(method) + ".zip"), piece, out.path(), &sink));
      // An exact match: one failure, on big.txt, with the check code. A second failed entry or
      // another code would change the string.
      EXPECT_EQ(sink.failed, "big.txt:" + std::to_string(ZEM_ERR_CHECK) + " ");
      EXPECT_EQ(tvx_test::ReadFile(out.path() / "small.txt"), tvx_test::ReadFile(dir / "src" / "small.txt"));
    }
  }
}

}  // namespace
