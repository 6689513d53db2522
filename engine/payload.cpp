// payload.cpp - image end and end-record search
#include "engine/payload.h"

#include <cstring>
#include <memory>
#include <new>

#include "io/le.h"

const char kZemPayloadMarker[12] = {'D', 'I', 'Z', 'E', 'R', 'O', 'Z', 'U', 'V', 'E', 'R', 0};

namespace {

constexpr uint16_t kDosMagic = 0x5A4D;       // "MZ"
constexpr uint32_t kDosHeaderSize = 64;
constexpr uint32_t kLfanewOffset = 0x3C;     // offset of the PE header
constexpr uint32_t kFileHeaderSize = 20;     // COFF file header
constexpr uint16_t kPe32Magic = 0x10B;       // optional header of 224 bytes
constexpr uint16_t kPe32PlusMagic = 0x20B;   // optional header of 240 bytes
constexpr uint32_t kSectionSize = 40;

int64_t ImageEnd(IZemInStream* s) {
  if (s->Seek(0, zos::kSeekBegin) != 0) return -1;
  uint8_t dos[kDosHeaderSize];
  if (!s->Read(dos, sizeof(dos)) || ZemLe16(dos) != kDosMagic) return -1;
  int64_t lfanew = static_cast<int32_t>(ZemLe32(dos + kLfanewOffset));
  if (s->Seek(lfanew, zos::kSeekBegin) != lfanew) return -1;
  uint8_t head[4 + kFileHeaderSize + 2];  // signature, file header, magic
  if (!s->Read(head, sizeof(head))) return -1;
  uint16_t sections = ZemLe16(head + 4 + 2);
  uint16_t magic = ZemLe16(head + 4 + kFileHeaderSize);
  uint8_t skip[238];
  uint32_t rest;
  if (magic == kPe32Magic)
    rest = 222;
  else if (magic == kPe32PlusMagic)
    rest = 238;
  else
    return -1;
  if (!s->Read(skip, rest)) return -1;
  uint32_t end = 0;
  uint8_t sec[kSectionSize];
  for (uint32_t i = 0; i < sections; ++i) {
    if (!s->Read(sec, sizeof(sec))) return -1;
    uint32_t rawSize = ZemLe32(sec + 16);
    if (rawSize == 0) continue;
    uint32_t sectionEnd = ZemLe32(sec + 20) + rawSize;  // unsigned 32-bit sum
    // WinZip's own self-extractors carry their archive in a "_winzip_"
    // section; it is payload, not image.
    if (sectionEnd > end && std::memcmp(sec, "_winzip_", 8) != 0) end = sectionEnd;
  }
  return static_cast<int64_t>(end);
}

}  // namespace

int64_t FindImageEnd(IZemInStream* stream) {
  if (!stream) return -1;
  int64_t saved = stream->GetPosition();
  int64_t end = ImageEnd(stream);
  stream->Seek(saved, zos::kSeekBegin);
  return end;
}

bool FindEndRecord(IZemInStream* stream, int64_t* offset) {
  constexpr int64_t kWindow = 1028;   // 1,024 new bytes and 4 of overlap
  constexpr int64_t kStep = 1024;
  constexpr int64_t kReach = 65535;   // 22-byte record plus a comment of up to 65,513 bytes
  *offset = -1;
  if (!stream) return false;
  std::unique_ptr<uint8_t[]> buf(new (std::nothrow) uint8_t[kWindow]);
  if (!buf) return false;
  const int64_t size = stream->GetSize();
  const int64_t limit = size < kReach ? size : kReach;
  if (limit <= 4) return false;
  int64_t back = 4;
  for (;;) {
    back = back + kStep < limit ? back + kStep : limit;
    const int64_t start = size - back;
    const int64_t length = back < kWindow ? back : kWindow;
    if (stream->Seek(start, zos::kSeekBegin) != start) return false;
    if (!stream->Read(buf.get(), static_cast<uint32_t>(length))) return false;
    for (int64_t i = length - 4; i >= 0; --i) {
      if (buf[i] == 0x50 && buf[i + 1] == 0x4B && buf[i + 2] == 0x05 && buf[i + 3] == 0x06) {
        *offset = start + i;
        stream->Seek(*offset, zos::kSeekBegin);
        return true;
      }
    }
    if (back >= limit) return false;
  }
}
