// volume_writer.cpp - buffered output under temporary names, cut into volumes, renamed at the end
#include "builder/volume_writer.h"

#include <cstring>

#include "builder/build_text.h"
#include "io/in_file_stream.h"
#include "io/out_path.h"
#include "io/volume_names.h"

namespace {

const char16_t kTempSuffix[] = u".tvsfx-tmp";
constexpr size_t kTempRandomBytes = 8;  // 16 hex digits between the final name and the suffix

bool IsHexDigit(char16_t c) { return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f'); }

}  // namespace

// An empty result means that the scheme has no name for n. StartVolume treats that as an error,
// Commit's clean-up as the end of the series.
std::u16string CZemVolumeWriter::VolumeNameOf(const std::u16string& path, uint32_t n) {
  if (n == 0) return path;
  ZemVolumeNamer namer;
  if (!namer.Init(kZemVolSfx, path.c_str()) || !namer.Build(n)) return std::u16string();
  return namer.Candidate();
}

std::u16string CZemVolumeWriter::NewTempNameOf(const std::u16string& path) {
  const std::u16string prefix = path + u'.';
  const ZemWideString name = ZemUniqueName(prefix.c_str(), prefix.size(), kTempRandomBytes, kTempSuffix);
  return name.OwnsMemory() ? std::u16string(name.c_str()) : std::u16string();
}

bool CZemVolumeWriter::TempNameBase(const std::u16string& name, std::u16string* base) {
  const size_t suffix = sizeof(kTempSuffix) / sizeof(kTempSuffix[0]) - 1;
  const size_t digits = 2 * kTempRandomBytes;
  if (name.size() < 2 + digits + suffix || name.compare(name.size() - suffix, suffix, kTempSuffix) != 0)
    return false;
  const size_t dot = name.size() - suffix - digits - 1;
  if (name[dot] != u'.') return false;
  for (size_t i = dot + 1; i < dot + 1 + digits; ++i)
    if (!IsHexDigit(name[i])) return false;
  *base = name.substr(0, dot);
  return true;
}

// Keeps the first failure, so later errors that follow from it don't hide the cause. A code of 0
// is replaced, because error_ being nonzero is what stops the other methods. It returns false so
// that callers can return its result directly.
bool CZemVolumeWriter::Fail(uint32_t code, const std::u16string& path) {
  if (!error_) {
    error_ = code ? code : zos::kErrGenFailure;
    failedPath_ = path;
  }
  return false;
}

bool CZemVolumeWriter::Open(const std::u16string& path, uint64_t volumeSize, uint32_t* systemError) {
  // Drops what an earlier use left unfinished, so that one writer can serve several outputs in
  // turn.
  Abort();
  path_ = path;
  volumeSize_ = volumeSize;
  buffer_.reserve(kBufferSize);
  disk_ = 0;
  offset_ = total_ = 0;
  error_ = 0;
  digests_.clear();
  const bool ok = StartVolume(0);
  *systemError = error_;
  return ok;
}

bool CZemVolumeWriter::StartVolume(uint32_t n) {
  const std::u16string final = VolumeName(n);
  if (final.empty()) return Fail(zos::kErrInvalidName, path_);
  // A name of this build's own, created new: another build to the same
  // output never writes to it or renames it, and nothing planted at a name
  // (a link) is ever opened. Shared for deletion, so that an interruption
  // can delete it while open.
  const std::u16string prefix = final + u'.';
  ZemWideString name;
  uint32_t code = 0;
  file_ = ZemCreateUniqueFile(prefix.c_str(), prefix.size(), kTempRandomBytes, kTempSuffix, &name, &code, 0);
  if (file_ == zos::kInvalidFile) return Fail(code, name.OwnsMemory() ? std::u16string(name.c_str()) : final);
  const std::u16string temp = name.c_str();
  zos::RemoveOnInterrupt(temp.c_str());
  temps_.push_back(temp);
  return true;
}

// Write never lets offset_ pass volumeSize_, so the subtraction can't wrap. The huge value for "no
// limit" lets callers compare without a special case.
uint64_t CZemVolumeWriter::Room() const { return volumeSize_ ? volumeSize_ - offset_ : ~0ull; }

void CZemVolumeWriter::FinishDigest() {
  // OUT.exe gets no digest: it carries the record itself and couldn't hold its own hash.
  if (disk_ == 0) return;
  ZemVolumeDigest d;
  d.size = offset_;
  sha_.Final(d.sha256);
  digests_.push_back(d);
}

// Each volume gives 8 bytes of size and its SHA-256, then come a 4-byte count and the signature,
// numbers in little-endian order. With the count and signature last, the record can be read from
// the file's end.
bool CZemVolumeWriter::AppendVolumeRecord() {
  std::vector<uint8_t> record;
  record.reserve(digests_.size() * kZemVolumeRecordEntrySize + kZemVolumeRecordTrailerSize);
  auto put = [&record](uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) record.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  for (const ZemVolumeDigest& d : digests_) {
    put(d.size, 8);
    record.insert(record.end(), d.sha256, d.sha256 + sizeof(d.sha256));
  }
  put(digests_.size(), 4);
  record.insert(record.end(), kZemVolumeRecordSignature,
                kZemVolumeRecordSignature + sizeof(kZemVolumeRecordSignature));
  // NextVolume closed this file when the first continuation volume began, so it is reopened for
  // appending. It still has its temporary name, which is why Commit calls this before renaming.
  const std::u16string& first = temps_.front();
  zos::FileHandle h =
      zos::CreateFile(first.c_str(), zos::kGenericWrite, zos::kShareRead, zos::kOpenExisting, 0);
  if (h == zos::kInvalidFile) return Fail(zos::GetLastError(), first);
  uint32_t written = 0;
  const bool ok = zos::SetFilePointer(h, 0, zos::kSeekEnd, nullptr) &&
                  zos::WriteFile(h, record.data(), static_cast<uint32_t>(record.size()), &written) &&
                  written == record.size();
  // The error is saved before CloseFile can replace it. CloseFile stands first in the next
  // condition so that the handle is closed after a failed write too.
  const uint32_t e = ok ? 0 : zos::GetLastError();
  if (!zos::CloseFile(h) || !ok) return Fail(e ? e : zos::GetLastError(), first);
  total_ += record.size();
  return true;
}

bool CZemVolumeWriter::Flush() {
  size_t done = 0;
  while (done < buffer_.size()) {
    const uint32_t part = static_cast<uint32_t>(buffer_.size() - done);
    uint32_t written = 0;
    // A write may take only part of the bytes, and the loop goes on from there. A success with 0
    // bytes counts as a full disk, or the loop would never end.
    if (!zos::WriteFile(file_, buffer_.data() + done, part, &written) || written == 0) {
      const uint32_t e = zos::GetLastError();
      return Fail(e ? e : zos::kErrDiskFull, temps_.back());
    }
    done += written;
  }
  buffer_.clear();
  return true;
}

bool CZemVolumeWriter::Write(const void* data, size_t n) {
  if (error_) return false;
  const auto* p = static_cast<const uint8_t*>(data);
  while (n > 0) {
    // The next volume starts only when another byte needs it, so data that exactly fills a volume
    // leaves no empty one behind. With 72 bytes of room, a write of 200 puts 72 here and 128 in
    // the next volume.
    if (Room() == 0 && !NextVolume()) return false;
    const size_t k = static_cast<size_t>(n < Room() ? n : Room());
    // Bytes already buffered must reach the file before a large piece goes out directly, or the
    // order would be wrong.
    if (buffer_.size() + k > kBufferSize && !Flush()) return false;
    if (k >= kBufferSize) {
      // A whole buffer's worth goes out directly.
      size_t done = 0;
      while (done < k) {
        // The system call takes a 32-bit count, so pieces go out in steps of at most 1 GiB.
        const uint32_t part = static_cast<uint32_t>(k - done < (1u << 30) ? k - done : (1u << 30));
        uint32_t written = 0;
        if (!zos::WriteFile(file_, p + done, part, &written) || written == 0) {
          const uint32_t e = zos::GetLastError();
          return Fail(e ? e : zos::kErrDiskFull, temps_.back());
        }
        done += written;
      }
    } else {
      buffer_.insert(buffer_.end(), p, p + k);
    }
    if (disk_ > 0) sha_.Update(p, k);
    offset_ += k;
    total_ += k;
    p += k;
    n -= k;
  }
  return true;
}

bool CZemVolumeWriter::KeepTogether(uint64_t n) {
  if (error_) return false;
  // A record larger than a whole volume can't be kept in one, so it is left to be split. With 30
  // bytes of room, a record of 46 moves to the next volume.
  if (!volumeSize_ || n > volumeSize_ || Room() >= n) return true;
  return NextVolume();
}

bool CZemVolumeWriter::NextVolume() {
  if (error_) return false;
  if (!Flush()) return false;
  zos::CloseFile(file_);
  file_ = zos::kInvalidFile;
  // Must come before disk_ and offset_ change, since it reads both: the number to skip OUT.exe,
  // the offset as the volume's size.
  FinishDigest();
  ++disk_;
  offset_ = 0;
  sha_.Init();
  return StartVolume(disk_);
}

bool CZemVolumeWriter::Commit(std::vector<std::u16string>* removed) {
  if (error_) {
    Abort();
    return false;
  }
  if (!Flush()) {
    Abort();
    return false;
  }
  if (!zos::CloseFile(file_)) {
    file_ = zos::kInvalidFile;
    Fail(zos::GetLastError(), temps_.back());
    Abort();
    return false;
  }
  file_ = zos::kInvalidFile;
  FinishDigest();
  if (!digests_.empty() && !AppendVolumeRecord()) {
    Abort();
    return false;
  }
  for (size_t i = temps_.size(); i-- > 0;) {
    const std::u16string final = VolumeName(static_cast<uint32_t>(i));
    if (!ZemRenameIntoPlace(temps_[i].c_str(), final.c_str(), false)) {
      Fail(zos::GetLastError(), final);
      Abort();
      return false;
    }
    zos::KeepOnInterrupt(temps_[i].c_str());
    temps_.pop_back();
  }
  // Only names of the self-extractor's own scheme: for OUT.zip the same rule
  // would name the user's OUT.z01 of another split set.
  for (uint32_t n = disk_ + 1; ZemIsExeName(path_) && n < kZemVolNumberLimit; ++n) {
    const std::u16string stale = VolumeName(n);
    if (stale.empty() || !IsExistingFile(stale.c_str())) break;
    zos::SetFileAttributes(stale.c_str(), zos::kAttrNormal);
    if (!zos::DeleteFile(stale.c_str())) return Fail(zos::GetLastError(), stale);
    if (removed) removed->push_back(stale);
  }
  return true;
}

// Closes before deleting, and may be called repeatedly. error_ and failedPath_ are kept, so the
// cause can still be asked for after Commit has called this.
void CZemVolumeWriter::Abort() {
  if (file_ != zos::kInvalidFile) {
    zos::CloseFile(file_);
    file_ = zos::kInvalidFile;
  }
  for (const auto& t : temps_) {
    zos::DeleteFile(t.c_str());
    zos::KeepOnInterrupt(t.c_str());
  }
  temps_.clear();
  buffer_.clear();
}
