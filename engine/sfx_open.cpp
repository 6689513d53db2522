// sfx_open.cpp - a self-extractor's own data or its checked volume set
#include "engine/sfx_open.h"

#include <cstring>
#include <memory>
#include <new>

#include "engine/archive_open.h"
#include "io/bounded_in_stream.h"
#include "io/in_file_stream.h"
#include "io/multi_in_stream.h"
#include "io/volume_names.h"
#include "platform/result_codes.h"

namespace {

// A volume is hashed through one buffer of this size: 150000 bytes take reads of 65536, 65536 and
// 18928.
constexpr uint32_t kHashChunk = 1 << 16;

// Empty when there is no path or the namer refuses it; a problem is then reported by its code
// alone.
std::u16string VolumeName(const char16_t* path, uint32_t n) {
  ZemVolumeNamer namer;
  if (!path || !namer.Init(kZemVolSfx, path) || !namer.Build(n)) return std::u16string();
  return namer.Candidate();
}

// Compares one volume's size and SHA-256 with the record.
uint32_t CheckVolume(IZemInStream* volume, const ZemVolumeDigest& expected) {
  // The size is compared before any data is read, and a negative one is rejected before the cast
  // could turn it into a huge length.
  const int64_t size = volume->GetSize();
  if (size < 0 || static_cast<uint64_t>(size) != expected.size) return ZEM_ERR_TRUNCATED;
  std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[kHashChunk]);
  if (!buffer) return ZEM_ERR_NO_MEMORY;
  if (volume->Seek(0, zos::kSeekBegin) != 0) return ZEM_ERR_READ_DATA;
  ZemSha256 sha;
  sha.Init();
  for (int64_t left = size; left > 0;) {
    const uint32_t n = left < kHashChunk ? static_cast<uint32_t>(left) : kHashChunk;
    if (!volume->Read(buffer.get(), n)) {
      const uint32_t e = volume->GetErrorCode();
      // A failed read must not return 0, which the caller takes as a match, so a stream without an
      // error number of its own gets the general read error.
      return e ? e : static_cast<uint32_t>(ZEM_ERR_READ_DATA);
    }
    sha.Update(buffer.get(), n);
    left -= n;
  }
  uint8_t digest[kZemSha256DigestSize];
  sha.Final(digest);
  // The digests are public: no constant-time comparison is needed.
  return std::memcmp(digest, expected.sha256, sizeof(digest)) == 0 ? 0u
                                                                   : static_cast<uint32_t>(ZEM_ERR_CHECK);
}

bool Fail(ZemPayloadProblem* problem, uint32_t code, std::u16string path) {
  problem->code = code;
  problem->path = std::move(path);
  return false;
}

// Every recorded volume present and matching, and no volume beyond them.
bool CheckSet(CZemMultiInFileStream* multi, const ZemPayloadLayout& layout, const char16_t* path,
              ZemPayloadProblem* problem) {
  const uint32_t recorded = static_cast<uint32_t>(layout.volumes.size());
  // Volume 0 is the self-extractor itself, so volume i matches record i - 1. The caller has ruled
  // out a count of 0, which would wrap here.
  const uint32_t found = multi->GetVolumeCount() - 1;
  for (uint32_t i = 1; i <= recorded; ++i) {
    // With 3 recorded and 2 found, volumes 1 and 2 are still checked first, and a mismatch there
    // is reported instead of the missing volume 3.
    if (i > found) return Fail(problem, ZEM_ERR_MISSING_VOLUME, VolumeName(path, i));
    const uint32_t code = CheckVolume(multi->GetVolume(i), layout.volumes[i - 1]);
    if (code) return Fail(problem, code, VolumeName(path, i));
  }
  if (found > recorded) return Fail(problem, ZEM_ERR_STRUCTURE, VolumeName(path, recorded + 1));
  return true;
}

}  // namespace

IZemInStream* OpenSelfExtractor(const ZemStreamOptions* options, IZemInStream* file, IZemEvent* sink,
                                ZemSfxOpening* opening) {
  *opening = ZemSfxOpening();
  ZemPayloadLayout& layout = opening->layout;
  const bool image = FindPayloadBase(file, &layout);
  if (layout.refused) {
    opening->handled = true;
    Fail(&opening->problem, ZEM_ERR_STRUCTURE, std::u16string());
    return nullptr;
  }
  if (image && layout.marker) {
    opening->handled = true;
    opening->base = layout.base;
    return OpenPayloadStream(options, file, layout, sink, &opening->problem, &opening->checked);
  }
  if (layout.imageEnd <= 0 || layout.certOffset < 0) return nullptr;
  opening->handled = true;
  opening->base = layout.imageEnd <= layout.certOffset ? layout.imageEnd : 0;
  auto* data = new (std::nothrow) CZemBoundedInStream(file, layout.certOffset);
  if (!data) {
    Fail(&opening->problem, ZEM_ERR_NO_MEMORY, std::u16string());
    return nullptr;
  }
  data->AddRef();  // the caller's
  return data;
}

IZemInStream* OpenPayloadStream(const ZemStreamOptions* options, IZemInStream* file,
                                const ZemPayloadLayout& layout, IZemEvent* sink, ZemPayloadProblem* problem,
                                std::vector<ZemCheckedFile>* checked) {
  *problem = ZemPayloadProblem();
  if (checked) checked->clear();
  auto* data = new (std::nothrow) CZemBoundedInStream(file, layout.dataEnd);
  if (!data) {
    Fail(problem, ZEM_ERR_NO_MEMORY, std::u16string());
    return nullptr;
  }
  ZemRef<IZemInStream> hold(data);
  if (layout.volumes.empty() && HoldsWholeArchive(data, layout.base)) {
    data->Seek(0, zos::kSeekBegin);
    hold.Detach();
    return data;
  }
  auto* multi = new (std::nothrow) CZemMultiInFileStream(options);
  if (!multi) {
    Fail(problem, ZEM_ERR_NO_MEMORY, std::u16string());
    return nullptr;
  }
  ZemRef<IZemInStream> holdMulti(multi);
  ZemVolumesToSink found(sink);
  AttachVolumes(data, multi, kZemVolSfx, sink ? &found : nullptr, false, nullptr);
  const char16_t* path = file->GetPath();
  if (multi->SearchCancelled()) {
    Fail(problem, ZEM_ERR_CANCELLED, std::u16string());
    return nullptr;
  }
  if (multi->GetVolumeCount() == 0) {
    Fail(problem, ZEM_ERR_NO_MEMORY, std::u16string());
    return nullptr;
  }
  if (!layout.volumes.empty()) {
    if (!CheckSet(multi, layout, path, problem)) return nullptr;
    // FindVolumes opened every volume as a file stream of its own; the
    // identity comes from the handle that was hashed, not from the path.
    for (uint32_t i = 1; checked && i < multi->GetVolumeCount(); ++i) {
      auto* volume = static_cast<CZemInFileStream*>(multi->GetVolume(i));
      ZemCheckedFile f;
      f.path = volume->GetPath() ? volume->GetPath() : u"";
      f.size = volume->GetSize();
      if (!volume->GetFileId(&f.id)) {
        Fail(problem, ZEM_ERR_READ_DATA, VolumeName(path, i));
        return nullptr;
      }
      checked->push_back(std::move(f));
    }
  } else {
    // A set without a record: when the joined volumes hold no end record,
    // the one after the last found is missing.
    int64_t at;
    if (!FindEndRecord(multi, &at, layout.base)) {
      Fail(problem, ZEM_ERR_MISSING_VOLUME, VolumeName(path, multi->GetVolumeCount()));
      return nullptr;
    }
  }
  multi->Seek(0, zos::kSeekBegin);
  holdMulti.Detach();
  return multi;
}

namespace {

// `f` opened again: null with *problem filled unless the path still names
// the checked file.
CZemInFileStream* ReopenChecked(const ZemStreamOptions* options, const ZemCheckedFile& f,
                                ZemPayloadProblem* problem) {
  auto* file = new (std::nothrow) CZemInFileStream(options);
  if (!file) {
    Fail(problem, ZEM_ERR_NO_MEMORY, std::u16string());
    return nullptr;
  }
  ZemRef<IZemInStream> hold(file);
  if (!file->Open(f.path.c_str())) {
    Fail(problem, ZEM_ERR_MISSING_VOLUME, f.path);
    return nullptr;
  }
  zos::FileId id;
  if (!file->GetFileId(&id)) {
    Fail(problem, ZEM_ERR_READ_DATA, f.path);
    return nullptr;
  }
  if (!(id == f.id)) {
    Fail(problem, ZEM_ERR_CHECK, f.path);
    return nullptr;
  }
  if (file->GetSize() != f.size) {
    Fail(problem, ZEM_ERR_TRUNCATED, f.path);
    return nullptr;
  }
  hold.Detach();
  return file;
}

}  // namespace

IZemInStream* ReopenCheckedSet(const ZemStreamOptions* options, const ZemCheckedSet& set,
                               ZemPayloadProblem* problem) {
  *problem = ZemPayloadProblem();
  ZemRef<IZemInStream> head;
  head.Attach(ReopenChecked(options, set.head, problem));
  if (!head) return nullptr;
  auto* data = new (std::nothrow) CZemBoundedInStream(head.get(), set.dataEnd);
  if (!data) {
    Fail(problem, ZEM_ERR_NO_MEMORY, std::u16string());
    return nullptr;
  }
  ZemRef<IZemInStream> holdData(data);
  if (set.volumes.empty()) {
    data->Seek(0, zos::kSeekBegin);
    holdData.Detach();
    return data;
  }
  auto* multi = new (std::nothrow) CZemMultiInFileStream(options);
  if (!multi) {
    Fail(problem, ZEM_ERR_NO_MEMORY, std::u16string());
    return nullptr;
  }
  ZemRef<IZemInStream> holdMulti(multi);
  if (!AddVolume(multi, data)) {
    Fail(problem, ZEM_ERR_NO_MEMORY, std::u16string());
    return nullptr;
  }
  for (const ZemCheckedFile& f : set.volumes) {
    ZemRef<IZemInStream> volume;
    volume.Attach(ReopenChecked(options, f, problem));
    if (!volume) return nullptr;
    if (!AddVolume(multi, volume.get())) {
      Fail(problem, ZEM_ERR_NO_MEMORY, std::u16string());
      return nullptr;
    }
  }
  multi->Seek(0, zos::kSeekBegin);
  holdMulti.Detach();
  return multi;
}
