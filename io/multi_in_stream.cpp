// multi_in_stream.cpp - joined reading of volume sets, and the volume search
#include "io/multi_in_stream.h"

#include <cstring>
#include <new>

#include "io/in_file_stream.h"

namespace {

constexpr uint32_t kMaxRead = 0x7FFFFFFF;
constexpr uint32_t kFirstCapacity = 8;
constexpr uint32_t kMaxCabinets = 1000;  // a longer chain is taken as a loop

// Bytes of a volume that are not archive data, by scheme. The first volume
// of an ALZ, EGG or file-list set carries the format's own header instead.
struct Framing {
  int32_t header;
  int32_t trailer;
};
Framing FramingOf(uint32_t scheme, bool first) {
  switch (scheme) {
    case kZemVolAlz:
      return {first ? 0 : 8, 16};
    case kZemVolEgg:
      return {first ? 0 : 33, 0};
    case kZemVolFileListSfx:
      return {first ? 0 : 4, 20};
    default:
      return {0, 0};
  }
}

}  // namespace

CZemMultiInFileStream::CZemMultiInFileStream(const ZemStreamOptions* options) : options_(options) {}

CZemMultiInFileStream::~CZemMultiInFileStream() { Close(); }

ZemHResult CZemMultiInFileStream::QueryInterface(const ZemIid& iid, void** out) {
  static const ZemIid* const kIds[] = {&IID_IZemInStream, &IID_IZemMultiInStream};
  return ZemQueryInterface(static_cast<IZemMultiInStream*>(this), iid, out, kIds, 2);
}

bool CZemMultiInFileStream::Open(const char16_t*) {
  Close();
  return false;
}

bool CZemMultiInFileStream::OpenNarrow(const char*, uint32_t) {
  Close();
  return false;
}

bool CZemMultiInFileStream::Close() {
  for (uint32_t i = 0; i < count_; ++i) volumes_[i].stream->Release();
  delete[] volumes_;
  volumes_ = nullptr;
  capacity_ = 0;
  current_ = 0;
  count_ = 0;
  position_ = volumePos_ = totalSize_ = 0;
  pastEnd_ = volumeChanged_ = false;
  path_.Clear();
  scheme_ = kZemVolNone;
  found_ = nullptr;
  return true;
}

bool CZemMultiInFileStream::TakeVolumeChanged() {
  bool changed = volumeChanged_;
  volumeChanged_ = false;
  return changed;
}

const char16_t* CZemMultiInFileStream::GetCurrentVolumePath() {
  if (current_ < 0) return (pastEnd_ && count_ > 0) ? volumes_[count_ - 1].stream->GetPath() : nullptr;
  if (static_cast<uint32_t>(current_) >= count_) return nullptr;
  return volumes_[current_].stream->GetPath();
}

int64_t CZemMultiInFileStream::GetVolumeOffset(uint32_t index) {
  if (index == 0 || index >= count_) return 0;
  int64_t offset = 0;
  for (uint32_t i = 0; i < index; ++i) offset += volumes_[i].size;
  return offset;
}

IZemInStream* CZemMultiInFileStream::GetVolume(uint32_t index) {
  return index < count_ ? volumes_[index].stream : nullptr;
}

bool CZemMultiInFileStream::Append(const Volume& v) {
  if (count_ == capacity_) {
    uint32_t grown = capacity_ ? capacity_ * 2 : kFirstCapacity;
    if (grown <= capacity_) return false;
    auto* bigger = new (std::nothrow) Volume[grown];
    if (!bigger) return false;
    if (count_) std::memcpy(bigger, volumes_, count_ * sizeof(Volume));
    delete[] volumes_;
    volumes_ = bigger;
    capacity_ = grown;
  }
  volumes_[count_++] = v;
  return true;
}

int64_t CZemMultiInFileStream::Seek(int64_t offset, uint32_t origin) {
  int64_t target;
  switch (origin) {
    case zos::kSeekBegin:
      target = offset;
      break;
    case zos::kSeekCurrent:
      target = position_ + offset;
      break;
    case zos::kSeekEnd:
      target = totalSize_ + offset;
      break;
    default:
      return position_;
  }
  // No volume has bytes before its start: such a seek changes nothing, so
  // the caller sees that it did not land where it asked.
  if (target < 0) return position_;
  position_ = target;
  pastEnd_ = false;
  int64_t c = target;
  for (uint32_t i = 0; i < count_; ++i) {
    const Volume& v = volumes_[i];
    const int64_t length = v.DataLength();
    if (c < length) {
      if (static_cast<int32_t>(i) != current_) volumeChanged_ = true;
      current_ = static_cast<int32_t>(i);
      volumePos_ = v.header + c;
      if (v.stream->Seek(volumePos_, zos::kSeekBegin) != volumePos_) {
        pastEnd_ = true;  // reads must not go on from wherever the volume stands
        return -1;
      }
      return position_;
    }
    c -= length;
  }
  pastEnd_ = true;
  return position_;
}

bool CZemMultiInFileStream::MoveToNextVolume() {
  uint32_t next = static_cast<uint32_t>(current_) + 1;
  // Volumes without data (only a header and a trailer) are passed over.
  while (next < count_ && volumes_[next].DataLength() <= 0) ++next;
  if (next >= count_) return false;
  const Volume& v = volumes_[next];
  current_ = static_cast<int32_t>(next);
  volumePos_ = v.header;
  volumeChanged_ = true;
  if (v.stream->Seek(volumePos_, zos::kSeekBegin) != volumePos_) pastEnd_ = true;
  return true;
}

bool CZemMultiInFileStream::ReadPartial(void* buffer, uint32_t n, uint32_t* count) {
  if (count) *count = 0;
  if (n == 0) return true;
  if (n > kMaxRead || current_ < 0 || static_cast<uint32_t>(current_) >= count_ || pastEnd_) return false;
  auto* dst = static_cast<uint8_t*>(buffer);
  uint32_t done = 0;
  bool ok = true;
  while (done < n) {
    const Volume& v = volumes_[current_];
    const int64_t dataEnd = v.size - v.trailer;
    const int64_t avail = dataEnd - volumePos_;
    const uint32_t want = n - done;
    if (avail <= 0) {
      pastEnd_ = true;
      ok = false;
      break;
    }
    const uint32_t g = avail < want ? static_cast<uint32_t>(avail) : want;
    // The volume's own stream may have been moved by someone holding it
    // (GetVolume); the read must start where this stream stands.
    if (v.stream->GetPosition() != volumePos_ && v.stream->Seek(volumePos_, zos::kSeekBegin) != volumePos_) {
      pastEnd_ = true;
      ok = false;
      break;
    }
    if (!v.stream->Read(dst + done, g)) {
      pastEnd_ = true;
      ok = false;
      break;
    }
    done += g;
    position_ += g;
    volumePos_ += g;
    if (volumePos_ >= dataEnd) {
      v.stream->FreeBuffer();
      if (!MoveToNextVolume()) {
        // The data ends here: a short count, and the next read fails.
        current_ = static_cast<int32_t>(count_ - 1);
        pastEnd_ = true;
      }
      if (pastEnd_) break;
    }
  }
  if (count) *count = done;
  return ok;
}

bool CZemMultiInFileStream::Read(void* buffer, uint32_t n) {
  uint32_t got = 0;
  return ReadPartial(buffer, n, &got) && got == n;
}

bool AddVolume(CZemMultiInFileStream* multi, IZemInStream* file) {
  if (!multi || !file) return false;
  CZemMultiInFileStream::Volume v;
  v.stream = file;
  v.size = file->GetSize();
  const Framing f = FramingOf(multi->scheme_, multi->count_ == 0);
  v.header = f.header;
  v.trailer = f.trailer;
  bool ok = true;
  if (multi->scheme_ == kZemVolCab) {
    int64_t trailer = CabTrailer(file);
    if (trailer < 0) {
      trailer = 0;
      ok = false;
    }
    v.trailer = static_cast<int32_t>(trailer);
  }
  // A volume too short for its own framing contributes no data, rather than
  // a negative length that would shift every position behind it.
  if (v.size < 0) v.size = 0;
  if (v.header > v.size) v.header = static_cast<int32_t>(v.size);
  if (v.trailer > v.size - v.header) v.trailer = static_cast<int32_t>(v.size - v.header);
  if (!multi->Append(v)) return false;
  file->AddRef();
  multi->totalSize_ += v.DataLength();
  return ok;
}

bool FindVolumes(CZemMultiInFileStream* multi, const char16_t* path, uint32_t number) {
  if (!multi || !path) return false;
  const uint32_t scheme = multi->scheme_;
  ZemVolumeNamer namer;
  if (!namer.Init(scheme, path)) return false;
  for (uintptr_t found = 0;; ++found) {
    if (number >= kZemVolNumberLimit) break;
    if (scheme < 1 || scheme > kZemVolLastScheme) return false;
    bool named;
    if (scheme == kZemVolCab) {
      if (multi->count_ > kMaxCabinets) return false;
      named = multi->count_ > 0 &&
              namer.BuildCabinet(multi->volumes_[multi->count_ - 1].stream, multi->codePage_);
    } else {
      named = namer.Build(number);
    }
    const char16_t* candidate = namer.Candidate();
    if (!named || !*candidate || ZemWcsICmpAscii(candidate, path) == 0 || !IsExistingFile(candidate)) break;
    if (multi->found_ && !multi->found_->OnVolumeFound(candidate, static_cast<uint32_t>(found))) {
      multi->cancel_ = true;
      return false;
    }
    auto* volume = new (std::nothrow) CZemInFileStream(multi->options_);
    if (!volume) break;
    ZemRef<IZemInStream> hold(volume);  // the last reference deletes it when it is not added
    if (!volume->Open(candidate)) break;
    const uint32_t before = multi->count_;
    AddVolume(multi, volume);
    if (multi->count_ == before) break;
    ++number;
  }
  if (multi->count_ == 0) return false;
  if (scheme == kZemVolAlz || scheme == kZemVolFileListSfx) {
    // The format's closing bytes sit at the end of the last volume only and
    // belong to the data read there.
    CZemMultiInFileStream::Volume& last = multi->volumes_[multi->count_ - 1];
    multi->totalSize_ += last.trailer;
    last.trailer = 0;
  }
  multi->path_.Copy(path);
  return true;
}

bool AttachVolumes(IZemInStream* file, CZemMultiInFileStream* multi, uint32_t scheme, IZemVolumeFound* found,
                   bool narrow, const char* narrowPath) {
  // A narrow opening is searched over the file stream's path, which the
  // stream converted from the narrow one; the naming rules are the same.
  (void)narrow;
  (void)narrowPath;
  if (!multi) return false;
  multi->Close();
  multi->cancel_ = false;
  if (!file) return false;
  multi->scheme_ = scheme;
  multi->found_ = found;
  const char16_t* p = file->GetPath();
  bool ok;
  switch (scheme) {
    case kZemVolNone:
      ok = AddVolume(multi, file);
      break;
    case kZemVolNumbered:
    case kZemVolEgg:
    case kZemVolRarParts:
    case kZemVolRar5Parts:
      ok = AddVolume(multi, file) && FindVolumes(multi, p, 2);
      break;
    case kZemVolSplitZip:
    case kZemVolSplitZipx: {
      bool foundEarlier = FindVolumes(multi, p, 1);
      ok = AddVolume(multi, file) && foundEarlier;
      break;
    }
    case kZemVolAlz:
    case kZemVolRarOld:
      ok = AddVolume(multi, file) && FindVolumes(multi, p, 0);
      break;
    default:
      if (scheme > kZemVolLastScheme) {
        AddVolume(multi, file);
        ok = false;
      } else {
        ok = AddVolume(multi, file) && FindVolumes(multi, p, 1);
      }
      break;
  }
  // The stream names the file it was attached to even when the search
  // found nothing to add.
  if (!multi->path_.OwnsMemory() && p) multi->path_.Copy(p);
  multi->Seek(0, zos::kSeekBegin);
  return ok;
}
