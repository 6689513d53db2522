// sfx_builder.h - building a self-extractor: the stub, the marker, the archive, the settings
//
// The output is the stub's image, the 12-byte payload marker and a ZIP
// archive whose offsets are absolute in the file, whose comment is the
// settings text. In continuation volumes, OUT.exe holds the stub and the
// marker alone and the archive fills OUT.e01, OUT.e02 ..., its offsets
// counted within each volume. Entries are
// compressed by several threads, one encoder each, and written in input
// order by the calling thread, so the threads change the speed, never the
// bytes: a build without encryption is the same byte for byte each time
// (with SOURCE_DATE_EPOCH clamping the times).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "builder/entry_encoder.h"
#include "builder/input_tree.h"

// The method of tvsfx make's default build, chosen per entry: XZ in
// independent blocks (several threads at once) for an entry of at least
// ZemEncodeSettings::xzThreadedMinimum bytes (8 MiB), LZMA below, Store for
// what does not get smaller. No ZIP method has this number.
constexpr uint16_t kZemMethodAuto = 0xFFFF;
// The method `method` (kZemMethodAuto or a ZIP method) gives an entry of size
// bytes.
uint16_t ZemEntryMethod(uint16_t method, uint64_t size);

struct ZemBuildOptions {
  std::u16string output;               // OUT.exe
  std::u16string stub;                 // the stub to begin with
  std::vector<std::u16string> inputs;  // files and folders
  uint16_t method = kZemMethodAuto;    // kZemMethodAuto, or Store, Deflate, LZMA or XZ for every entry
  uint32_t level = 5;                  // 0..9
  ZemCipher cipher = ZemCipher::kNone;
  std::string password;            // the bytes the ciphers use (ASCII)
  std::string comment;             // the archive comment (BuildSettingsComment)
  uint64_t volumeSize = 0;         // 0: one file; else the largest volume
  uint32_t threads = 0;            // 0: one per processor
  bool haveEpoch = false;          // SOURCE_DATE_EPOCH is set:
  int64_t epoch = 0;               //   no time after it, MS-DOS times in UTC
  uint64_t memoryBudget = 0;       // bytes the spools may hold; 0: a default
  uint64_t spoolLimit = 16 << 20;  // stored entries above this are read twice, not spooled
  // The publisher's resources, written into the stub's image before anything
  // is appended: an .ico file (empty: the stub's icons), version strings
  // (none: the stub's version information), the manifest asking for
  // administrator rights.
  std::u16string icon;
  std::vector<std::pair<std::u16string, std::u16string>> versionInfo;
  bool admin = false;
  bool dryRun = false;  // check and list the entries (summary.planned), write nothing
  // Store every symbolic link as a link entry (Unix mode S_IFLNK, the link's
  // text as its stored data) instead of following links to files of the
  // inputs and leaving out the others (CollectInputs).
  bool storeLinks = false;
};

// The smallest volume size: the end records with the longest comment fit.
constexpr uint64_t kZemMinVolumeSize = 128 * 1024;

class IZemBuildProgress : public IZemBuildReport {
 public:
  // The input bytes written so far, of all; the entry being written.
  virtual void Progress(uint64_t done, uint64_t total, const std::string& entry) = 0;

 protected:
  ~IZemBuildProgress() = default;
};

// An entry as a dry run lists it.
struct ZemPlannedEntry {
  std::string name;  // the path the user will get under the destination ('/' separators)
  bool folder = false;
  uint64_t size = 0;
  // Asked for: Store for folders and empty files; a file that does not get
  // smaller is stored.
  uint16_t method = kZemMethodStore;
};

struct ZemBuildSummary {
  uint64_t files = 0;
  uint64_t folders = 0;
  uint64_t inputBytes = 0;
  uint64_t outputBytes = 0;  // all volumes
  uint32_t volumes = 0;
  uint32_t threads = 0;
  uint64_t stored = 0;                         // file entries written with Store
  bool zip64 = false;                          // the Zip64 end records were needed
  std::vector<std::u16string> removedVolumes;  // continuation volumes of an earlier build
  std::vector<ZemPlannedEntry> planned;        // a dry run's entries, in archive order
};

// Builds the self-extractor. True when the output (and its volumes) are in
// place (a dry run: when the build would start; nothing is written). False with *error (UTF-8): nothing is
// left under the output's name or the temporary names, and an earlier output of that name is unchanged.
// Warnings beyond the inputs' own: a RUN program that no entry gives.
bool BuildSelfExtractor(const ZemBuildOptions& options, IZemBuildProgress* report, ZemBuildSummary* summary,
                        std::string* error);
