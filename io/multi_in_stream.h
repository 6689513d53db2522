// multi_in_stream.h - a set of volume files read as one joined input stream
//
// CZemMultiInFileStream holds one file input stream per volume, in volume
// order, and maps positions of the joined stream onto them. Each volume
// contributes the byte range [header, size - trailer) of its file: some
// splitting formats put bytes of their own at the start or end of a volume,
// and those are not archive data. The stream is filled only by AttachVolumes
// (Open refuses), which adds the given file and searches the following
// volumes by the naming rules of io/volume_names.h.
//
// Each volume keeps its own 64 KiB read-ahead buffer and gives it back as
// soon as it has been read to its end, so a sequential pass holds the buffer
// of one volume only.
#pragma once

#include <cstdint>

#include "io/streams.h"
#include "io/volume_names.h"

// Hears of each volume a search finds, before it is opened: its path and
// the number of volumes found so far. False ends the search.
class IZemVolumeFound {
 public:
  virtual bool OnVolumeFound(const char16_t* path, uint32_t found) = 0;

 protected:
  ~IZemVolumeFound() = default;
};

class CZemMultiInFileStream : public IZemMultiInStream, public CZemUnknownImp {
 public:
  // `options` is not owned; every volume stream the search opens gets it.
  explicit CZemMultiInFileStream(const ZemStreamOptions* options);
  ~CZemMultiInFileStream() override;

  // Answers IID_IZemInStream and IID_IZemMultiInStream with the same pointer.
  ZemHResult QueryInterface(const ZemIid& iid, void** out) override;
  uint32_t AddRef() override { return AddRefImpl(); }
  uint32_t Release() override { return ReleaseImpl(); }
  // Both close the stream and give false: volumes come only from AttachVolumes.
  bool Open(const char16_t* path) override;
  bool OpenNarrow(const char* path, uint32_t codePage) override;
  // Exactly n bytes of the joined stream, or false.
  bool Read(void* buffer, uint32_t n) override;
  // Up to n bytes; *count (may be null) says how many were delivered. True
  // with a short count when the data ends; false when nothing could be read
  // (past the end, a failed volume read, n above 0x7FFFFFFF). After a failed
  // read every read fails until the next Seek.
  bool ReadPartial(void* buffer, uint32_t n, uint32_t* count) override;
  // Origin 0 start, 1 current, 2 end; other origins leave the position. The
  // result is the new position; -1 when the volume holding it could not be
  // positioned. A target before 0 leaves the stream as it was and gives the
  // old position. A position past the data is allowed: reads then fail.
  int64_t Seek(int64_t offset, uint32_t origin) override;
  int64_t GetPosition() override { return position_; }
  int64_t GetSize() override { return totalSize_; }
  // Releases every volume; the scheme, the path, the filter and the callback
  // are forgotten. Always true.
  bool Close() override;
  bool IsEnd() override { return position_ >= totalSize_; }
  // The path the volume search started from; null when closed.
  const char16_t* GetPath() override { return path_.OrNull(); }
  // Passed on to every volume, and to volumes added later.
  void FreeBuffer() override {}
  bool IsOpen() override { return count_ != 0; }
  bool IsWritable() override { return false; }
  bool Write(const void*, uint32_t) override { return false; }
  uint32_t GetErrorCode() override { return 0; }

  // True once after a read or a seek moved to another volume.
  bool TakeVolumeChanged() override;
  // The current volume's path. While no volume has been current yet, the
  // last volume's after a seek past the end, else null.
  const char16_t* GetCurrentVolumePath() override;
  // Sum of the whole file sizes of the volumes before `index`; 0 for index 0
  // and any index outside 1 .. count - 1.
  int64_t GetVolumeOffset(uint32_t index) override;
  uint32_t GetVolumeScheme() override { return scheme_; }
  uint32_t GetVolumeCount() override { return count_; }
  // The volume's own stream, no reference added; null outside the range.
  IZemInStream* GetVolume(uint32_t index) override;
  // 0xFFFFFFFF (-1) after construction; 0 after Close.
  uint32_t GetCurrentVolumeIndex() override { return static_cast<uint32_t>(current_); }
  bool Reserved26(uint32_t, uint32_t) override { return true; }
  uint32_t Reserved27(uint32_t, uint32_t, uint32_t) override { return 0; }
  uint32_t Reserved28(uint32_t) override { return 0; }

  // The callback ended the last search at a volume it found.
  bool SearchCancelled() const { return cancel_; }

 private:
  friend bool AttachVolumes(IZemInStream* file, CZemMultiInFileStream* multi, uint32_t scheme,
                            IZemVolumeFound* found, bool narrow, const char* narrowPath);
  friend bool FindVolumes(CZemMultiInFileStream* multi, const char16_t* path, uint32_t number);
  friend bool AddVolume(CZemMultiInFileStream* multi, IZemInStream* file);

  struct Volume {
    IZemInStream* stream;  // one reference
    int64_t size;          // the whole file, measured when the volume was added
    int32_t header;        // bytes at the start that are not archive data
    int32_t trailer;       // bytes at the end that are not archive data
    int64_t DataLength() const { return size - header - trailer; }
  };

  bool Append(const Volume& v);
  // Makes the next volume holding data current, from its header on; false
  // when there is none. Sets the past-end flag when that volume cannot be
  // positioned.
  bool MoveToNextVolume();

  Volume* volumes_ = nullptr;
  uint32_t capacity_ = 0;
  int32_t current_ = -1;
  uint32_t count_ = 0;
  int64_t position_ = 0;   // in the joined stream
  int64_t volumePos_ = 0;  // in the current volume's file
  int64_t totalSize_ = 0;
  bool pastEnd_ = false;
  bool volumeChanged_ = false;
  ZemWideString path_;
  IZemVolumeFound* found_ = nullptr;  // not owned; may be null
  uint32_t codePage_ = 0;             // for names read from cabinet headers
  uint32_t scheme_ = kZemVolNone;
  const ZemStreamOptions* options_;  // not owned
  bool cancel_ = false;              // the callback ended the search
};

// Fills `multi` with `file` and the volumes that belong with it by `scheme`:
// closes `multi`, then adds the given file as the first volume and searches
// the ones after it (for schemes 2 and 3 the given file is the last volume
// and the earlier ones are searched first), then seeks to 0. The callback,
// when set, hears of every volume found and may end the search
// (SearchCancelled() then says so). `file` must be open; `multi` takes its own
// reference on it, the caller keeps its own. True when the file was added and
// the search found what the scheme expects; false otherwise, with whatever was
// found in the stream (at least the given file unless memory ran out). The
// narrow flag and path stand for a file opened by a narrow path; the search
// then runs over the file stream's converted path with the same rules.
bool AttachVolumes(IZemInStream* file, CZemMultiInFileStream* multi, uint32_t scheme, IZemVolumeFound* found,
                   bool narrow, const char* narrowPath);

// Tries the names of the multi stream's scheme from `number` on, starting
// from `path`, and adds every existing file as a volume; stops at the first
// name that does not exist, equals `path` (ignoring case) or cannot be
// opened, and at number 100,000,000. False when the scheme has no naming rule,
// the path is shorter than 5 characters, the callback ended the search, a cabinet chain
// passed 1,000 volumes, or the stream has no volume at all afterwards. On
// success the stream's path is a copy of `path`; for schemes 4 and 10 the last
// volume keeps its trailer bytes.
bool FindVolumes(CZemMultiInFileStream* multi, const char16_t* path, uint32_t number);

// Appends `file` as the next volume with the header and trailer bytes of the
// stream's scheme, taking one reference of its own, and gives it the stream's
// filter. False when `file` is null or memory ran out (nothing appended), and
// for a cabinet whose header claims more bytes than the file has (appended
// without a trailer).
bool AddVolume(CZemMultiInFileStream* multi, IZemInStream* file);
