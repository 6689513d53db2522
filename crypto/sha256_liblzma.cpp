// sha256_liblzma.cpp - liblzma's SHA-256 through crypto/sha256.h, for the stub
//
// liblzma hashes with SHA-256 where an XZ stream asks for that check, and
// always over the index records of a stream. Its own SHA-256 is some 5 KiB of
// code beside ours; the stub links a liblzma without it
// (cmake/build-liblzma-win32.sh) and these three functions in its place, so
// that one SHA-256 serves both. The other programs keep liblzma whole.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

#include "crypto/sha256.h"

extern "C" {

// liblzma's check state (check/check.h in its sources): a 64-byte buffer that
// holds the digest once the check is finished, then the state of the check
// itself. Between init and finish liblzma leaves the whole record to the
// check's functions, so a ZemSha256 lives in it.
struct lzma_check_state {
  union {
    uint8_t u8[64];
    uint32_t u32[16];
    uint64_t u64[8];
  } buffer;
  union {
    uint32_t crc32;
    uint64_t crc64;
    struct {
      uint32_t state[8];
      uint64_t size;
    } sha256;
  } state;
};

void lzma_sha256_init(lzma_check_state* check);
void lzma_sha256_update(const uint8_t* buf, size_t size, lzma_check_state* check);
void lzma_sha256_finish(lzma_check_state* check);

}  // extern "C"

static_assert(sizeof(ZemSha256) <= sizeof(lzma_check_state) &&
                  alignof(ZemSha256) <= alignof(lzma_check_state),
              "the SHA-256 state must fit in liblzma's check state");
static_assert(kZemSha256DigestSize <= sizeof(lzma_check_state::buffer), "the digest goes into the buffer");

namespace {

ZemSha256* Hash(lzma_check_state* check) { return std::launder(reinterpret_cast<ZemSha256*>(check)); }

}  // namespace

void lzma_sha256_init(lzma_check_state* check) { (new (check) ZemSha256)->Init(); }

void lzma_sha256_update(const uint8_t* buf, size_t size, lzma_check_state* check) {
  Hash(check)->Update(buf, size);
}

void lzma_sha256_finish(lzma_check_state* check) {
  uint8_t digest[kZemSha256DigestSize];
  Hash(check)->Final(digest);
  std::memcpy(check->buffer.u8, digest, sizeof digest);
}
