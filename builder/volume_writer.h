// volume_writer.h - the output of a build: one file, or OUT.exe and its continuation volumes
//
// Everything is written under temporary names of the writer's own (the
// final name, a dot, 16 random hex digits and ".tvsfx-tmp"), created new,
// and renamed only by Commit, so a failed build leaves no half-written
// self-extractor, an existing one stays as it was until the new one is
// complete, and two builds to one output never write to or rename each
// other's files: each renames what it wrote. With a volume size, the bytes are cut into
// OUT.exe, OUT.e01, OUT.e02 ... (the self-extractor's own continuation
// scheme) of at most that many bytes each; the self-extractor joins them by
// those names. A volume set's OUT.exe ends in the volume record
// (engine/payload.h): the size and SHA-256 of every continuation volume, so
// that signing OUT.exe signs the whole set.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "crypto/sha256.h"
#include "engine/payload.h"
#include "platform/os.h"

class CZemVolumeWriter {
 public:
  // Room for one system write; whole buffers go out in one call.
  static constexpr size_t kBufferSize = 1 << 20;

  CZemVolumeWriter() = default;
  ~CZemVolumeWriter() { Abort(); }
  CZemVolumeWriter(const CZemVolumeWriter&) = delete;
  CZemVolumeWriter& operator=(const CZemVolumeWriter&) = delete;

  // Starts the first file. volumeSize 0 writes one file. False with
  // *systemError when the temporary file cannot be created.
  bool Open(const std::u16string& path, uint64_t volumeSize, uint32_t* systemError);
  // Appends bytes, starting new volumes where the size limit falls. False
  // with SystemError() set; the build is then over (Abort).
  bool Write(const void* data, size_t n);
  // Makes sure the next n bytes land in one volume: starts the next volume
  // when fewer than n bytes are left in this one (n not above the volume size).
  bool KeepTogether(uint64_t n);
  // Ends the current volume here; the next byte starts the next one.
  bool NextVolume();

  // The volume the next byte goes to (0: OUT.exe), and its offset there.
  uint32_t Disk() const { return disk_; }
  uint64_t Offset() const { return offset_; }
  // Bytes left in the current volume (all ones without a volume size).
  uint64_t Room() const;
  // Bytes written in all (after Commit, the volume record included).
  uint64_t Total() const { return total_; }
  uint32_t SystemError() const { return error_; }
  // The name of the file the last failure happened on.
  const std::u16string& FailedPath() const { return failedPath_; }

  // Writes what is buffered, closes the last file, appends the volume record
  // to OUT.exe when there are continuation volumes, renames every volume to
  // its final name (the continuation volumes first, OUT.exe last), then, for
  // an output named *.exe, deletes continuation volumes of an earlier build
  // that follow the last one (the self-extractor would join them). *removed
  // gets their names.
  // False with SystemError() set; every temporary file is deleted then.
  bool Commit(std::vector<std::u16string>* removed);
  // Closes and deletes every temporary file; nothing final is touched.
  void Abort();

  // The final name of volume n (0: the path given to Open).
  std::u16string VolumeName(uint32_t n) const { return VolumeNameOf(path_, n); }
  // The same for an output path: the path itself for 0, else its .eNN name
  // (empty where the scheme has no such name).
  static std::u16string VolumeNameOf(const std::u16string& path, uint32_t n);
  // A new name for a file to be written under until Commit (empty when the
  // system's random numbers fail).
  static std::u16string NewTempNameOf(const std::u16string& path);
  // True for a name NewTempNameOf gives (a build's temporary file), with
  // *base the path it was made for.
  static bool TempNameBase(const std::u16string& name, std::u16string* base);

 private:
  bool Flush();
  bool StartVolume(uint32_t n);
  bool Fail(uint32_t code, const std::u16string& path);
  // Ends the digest of the current continuation volume.
  void FinishDigest();
  bool AppendVolumeRecord();

  std::u16string path_;
  uint64_t volumeSize_ = 0;
  std::vector<std::u16string> temps_;  // one per volume, in order
  zos::FileHandle file_ = zos::kInvalidFile;
  std::vector<uint8_t> buffer_;
  uint32_t disk_ = 0;
  uint64_t offset_ = 0;
  uint64_t total_ = 0;
  uint32_t error_ = 0;
  std::u16string failedPath_;
  ZemSha256 sha_;                         // of the current continuation volume
  std::vector<ZemVolumeDigest> digests_;  // of the finished ones, OUT.e01 first
};
