// pe_resources.h - the resources of the stub's image: read, changed, written back
//
// A publisher's build gives the self-extractor its own icon, version
// information and manifest. The stub's resource section is read into a list
// of resources (type, name, language, bytes), changed there, and written
// back as a new section: the directory tree (named entries before numbered
// ones, each group in ascending order, as the loader's search expects), the
// name strings, the data entries and the data, each piece aligned to 8
// bytes. The section must be the image's last one, in the file and in
// memory, so it can grow or shrink; the section's sizes, the image size, the
// initialised-data size, the resource directory entry and the checksum are
// set to match. The payload is appended behind the rewritten image.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// Resource types the builder changes.
constexpr uint16_t kZemRtIcon = 3;
constexpr uint16_t kZemRtGroupIcon = 14;
constexpr uint16_t kZemRtVersion = 16;
constexpr uint16_t kZemRtManifest = 24;

// A type or name: a number, or a string when `text` is not empty.
struct ZemResourceKey {
  uint16_t id = 0;
  std::u16string text;
  bool operator==(const ZemResourceKey& o) const { return id == o.id && text == o.text; }
};

struct ZemResource {
  ZemResourceKey type;
  ZemResourceKey name;
  uint16_t language = 0;
  std::vector<uint8_t> data;
};

class CZemPeResources {
 public:
  // Reads the resource section of a PE image (PE32 or PE32+). False with
  // *error when the image is no PE image, has no resource section, its
  // resources are not in its last section, or the directory is damaged
  // (an offset outside the section, a loop, a tree deeper than three levels).
  bool Load(const std::vector<uint8_t>& image, std::string* error);

  std::vector<ZemResource>& Resources() { return resources_; }
  const std::vector<ZemResource>& Resources() const { return resources_; }
  // The first resource of the type and numbered name (any language), or null.
  ZemResource* Find(uint16_t type, uint16_t name);

  // The image with the resources written back, its headers set to match
  // and the checksum computed over the result.
  bool Store(std::vector<uint8_t>* image, std::string* error) const;

 private:
  std::vector<ZemResource> resources_;
  std::vector<uint8_t> image_;
  size_t sectionHeader_ = 0;  // offset of the resource section's header
  size_t optionalHeader_ = 0;
  size_t directoryEntry_ = 0;  // the resource entry of the data directories
};

// The PE checksum of an image: 16-bit sums with the carry folded back, the
// checksum field itself counted as zero, plus the length.
uint32_t ZemPeChecksum(const std::vector<uint8_t>& image);

// The options of a branded build.
struct ZemBranding {
  std::vector<uint8_t> icon;  // the bytes of an .ico file; empty: the stub's icons stay
  std::string iconName;       // how messages name it
  // Version strings (CompanyName ... Comments) in the order given; none:
  // the stub's version information stays.
  std::vector<std::pair<std::u16string, std::u16string>> version;
  bool admin = false;  // the manifest asks for requireAdministrator
  // A volume set's texts for the time before the settings can be read
  // (engine/payload.h); empty: none.
  std::vector<uint8_t> volumeTexts;
  bool Empty() const { return icon.empty() && version.empty() && !admin && volumeTexts.empty(); }
};

// The version keys a publisher may give, in the order Explorer lists them.
extern const char16_t* const kZemVersionKeys[9];

// Checks a KEY=VALUE of --version-info: the key one of kZemVersionKeys (any
// letter case; *key gets its proper spelling). False with *error.
bool ZemCheckVersionKey(const std::u16string& given, std::u16string* key, std::string* error);

// "a.b.c.d" (one to four numbers of at most 65535) into the two 32-bit halves
// of a fixed version number; false for anything else.
bool ZemParseVersionNumber(const std::u16string& text, uint32_t* high, uint32_t* low);

// The VS_VERSIONINFO resource for the strings: a fixed part whose file and
// product numbers come from FileVersion and ProductVersion where they read
// as numbers, one string table (U.S. English, Unicode) and its translation.
// Every node's length is a 16-bit field: false with *error naming the value
// that does not fit (about kMaxVersionValue characters with its key), or
// giving the strings' total when they do not fit together.
constexpr size_t kMaxNodeLength = 0xFFFF;
constexpr size_t kMaxVersionValue = (kMaxNodeLength - 6) / 2 - 2;  // less the node head and two NULs
bool ZemVersionResource(const std::vector<std::pair<std::u16string, std::u16string>>& strings,
                        std::vector<uint8_t>* resource, std::string* error);

// Applies the branding to the stub's image: every image of the .ico becomes
// one icon of each of the stub's icon groups (so the window's big and small
// icons and Explorer's all come from it), the version resource is replaced,
// the manifest's execution level changed, the volume texts put in (replacing
// a resource of that number). False with *error: an .ico that
// is damaged or holds no image, a stub without a manifest to change.
bool ZemBrandImage(const ZemBranding& branding, std::vector<uint8_t>* image, std::string* error);
