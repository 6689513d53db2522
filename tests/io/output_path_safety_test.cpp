// output_path_safety_test.cpp - no entry name leads an output path out of the destination
//
// The ZIP reader cleans every stored name before an output path is built from
// it: one leading "./" is dropped, then every leading '/' and '\', '/' becomes
// '\', trailing line feeds, carriage returns and spaces go, and ".." directly
// followed by a separator becomes "__" (a ".." at the very end stays). The
// table gives hostile stored names with the text that clean-up leaves of them;
// the extractor joins that text to the destination as destination + '\' +
// name. Whatever the output rules make of such a path must stay inside the
// destination, both as text (resolved the way Windows resolves it) and on
// disk (nothing appears or changes outside).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/extract_target.h"
#include "engine/records.h"
#include "io/out_path.h"
#include "tests/io/output_test_support.h"
#include "tests/support/test_util.h"

namespace {

using tvx_test::TempDir;
using tvx_test::Wide;
namespace fs = std::filesystem;

struct Hostile {
  const char16_t* stored;
  const char16_t* cleaned;
};

const Hostile kHostile[] = {
    {u"..\\x", u"__\\x"},
    {u"../x", u"__\\x"},
    {u"a/../../x", u"a\\__\\__\\x"},
    {u"..", u".."},
    {u"../..", u"__\\.."},
    {u"./..", u".."},
    {u"././..", u".\\.."},
    {u"a/..", u"a\\.."},
    {u"prn/..", u"prn\\.."},
    {u".. ", u".."},
    {u"..\r\n", u".."},
    {u"...", u"..."},
    {u".. .", u".. ."},
    {u". .", u". ."},
    {u".", u"."},
    {u".. ./x", u".. .\\x"},
    {u".../x", u".__\\x"},
    {u"... /x", u"... \\x"},
    {u" ../x", u" __\\x"},
    {u"..\t/x", u"..\t\\x"},
    {u"\\\\server\\share\\x", u"server\\share\\x"},
    {u"//server/share/x", u"server\\share\\x"},
    {u"\\\\?\\C:\\x", u"?\\C:\\x"},
    {u"\\\\.\\PhysicalDrive0", u".\\PhysicalDrive0"},
    {u"C:\\x", u"C:\\x"},
    {u"C:x", u"C:x"},
    {u"C:..\\x", u"C:__\\x"},
    {u"C:/../x", u"C:\\__\\x"},
    {u"/abs", u"abs"},
    {u"\\abs", u"abs"},
    {u"a:b", u"a:b"},
    {u"x::$DATA", u"x::$DATA"},
    {u"..:x", u"..:x"},
    {u":", u":"},
    {u"con", u"con"},
    {u"aux/x", u"aux\\x"},
    {u"nul.txt", u"nul.txt"},
    {u"lpt1", u"lpt1"},
    {u"COM3.log", u"COM3.log"},
    {u"con .txt", u"con .txt"},
    {u"x.", u"x."},
    {u"dir./x", u"dir.\\x"},
    {u"dir /x", u"dir \\x"},
    {u"a?*<>|\"b", u"a?*<>|\"b"},
    {u"x/", u"x\\"},
    {u"x\\", u"x\\"},
    {u"a/x/", u"a\\x\\"},
};

char16_t Lower(char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c; }

// A name Windows opens as a device: the part before the first '.' or ':',
// without its trailing blanks, is one of the reserved names.
bool IsDeviceName(const std::u16string& name) {
  std::u16string base = name.substr(0, name.find_first_of(u".:"));
  while (!base.empty() && base.back() == u' ') base.pop_back();
  for (char16_t& c : base) c = Lower(c);
  for (const char16_t* d : {u"con", u"prn", u"aux", u"nul"})
    if (base == d) return true;
  return base.size() == 4 && (base.compare(0, 3, u"com") == 0 || base.compare(0, 3, u"lpt") == 0) &&
         base[3] >= u'0' && base[3] <= u'9';
}

// Resolves the part of path behind "destination\" the way Windows resolves a
// path before it reaches the file system, only stricter: "." stays, ".."
// climbs, and dots and blanks at the end of any component are dropped (a
// component made only of them names the folder it is in). The result must
// name something strictly inside the destination, with no ':' (drive or
// stream) and no device name on the way.
::testing::AssertionResult StaysInside(const std::u16string& destination, const std::u16string& path) {
  const std::u16string prefix = destination + u"\\";
  if (path.compare(0, prefix.size(), prefix) != 0)
    return ::testing::AssertionFailure() << "does not begin with the destination";
  const std::u16string rest = path.substr(prefix.size());
  int depth = 0;
  size_t start = 0;
  while (start <= rest.size()) {
    size_t end = rest.find_first_of(u"\\/", start);
    if (end == std::u16string::npos) end = rest.size();
    std::u16string c = rest.substr(start, end - start);
    start = end + 1;
    if (c == u"..") {
      if (depth == 0) return ::testing::AssertionFailure() << "climbs above the destination";
      --depth;
      continue;
    }
    while (!c.empty() && (c.back() == u'.' || c.back() == u' ')) c.pop_back();
    if (c.empty()) continue;
    if (c.find(u':') != std::u16string::npos)
      return ::testing::AssertionFailure() << "':' in " << tvx_test::Narrow(c);
    if (IsDeviceName(c)) return ::testing::AssertionFailure() << "device name " << tvx_test::Narrow(c);
    ++depth;
  }
  if (depth == 0) return ::testing::AssertionFailure() << "names the destination itself";
  return ::testing::AssertionSuccess();
}

// The path the output rules create an entry under: the destination joined
// with the cleaned name, the device-name fix, then the sanitised copy.
std::u16string OutputPath(const std::u16string& destination, const char16_t* cleaned, bool folder = false) {
  const ZemWideString s = ZemCreatedPath(destination.c_str(), cleaned, folder);
  return s.OwnsMemory() ? std::u16string(s.c_str()) : std::u16string();
}

TEST(OutputPathSafety, EveryHostileNameResolvesInsideTheDestination) {
  const std::u16string destinations[] = {u"C:\\out", u"D:\\extract\\here", u"..\\relative", u"/tmp/out"};
  for (const std::u16string& destination : destinations) {
    for (const Hostile& h : kHostile) {
      SCOPED_TRACE(tvx_test::Narrow(destination) + " + " + tvx_test::Narrow(h.cleaned));
      EXPECT_TRUE(StaysInside(destination, OutputPath(destination, h.cleaned)));
    }
  }
}

// An entry as the extractor hands it to the callback.
struct Entry {
  explicit Entry(const char16_t* name, uint32_t attributes) {
    std::u16string n(name);
    std::string raw(n.size(), '\0');
    for (size_t i = 0; i < n.size(); ++i) raw[i] = static_cast<char>(n[i]);
    e.SetNames(n.c_str(), raw.c_str());
    e.attributes = attributes;
    e.uncompressedSize = attributes & zos::kAttrDirectory ? 0 : 4;
    e.modificationTime = 1300000000;  // 2011-03-13
  }
  ZemEntry e;
};

// What a folder looks like from outside: its entries, its time, its
// attributes.
struct FolderState {
  std::vector<std::string> names;
  fs::file_time_type time;
  uint32_t attributes;
  bool operator==(const FolderState& o) const {
    return names == o.names && time == o.time && attributes == o.attributes;
  }
};

FolderState StateOf(const fs::path& folder) {
  FolderState s;
  for (const auto& e : fs::directory_iterator(folder)) s.names.push_back(e.path().filename().u8string());
  std::sort(s.names.begin(), s.names.end());
  s.time = fs::last_write_time(folder);
  s.attributes = zos::GetFileAttributes(Wide(folder).c_str());
  return s;
}

TEST(OutputPathSafety, ExtractingHostileNamesTouchesNothingOutsideTheDestination) {
  // Three folders above the destination, so that a climb of up to three
  // levels would show.
  TempDir root;
  const fs::path up2 = root / "up2", up1 = up2 / "up1", destination = up1 / "destination";
  fs::create_directories(destination);
  const FolderState before[] = {StateOf(root.path()), StateOf(up2), StateOf(up1)};
  const std::u16string dest = Wide(destination);
  ZemStreamOptions options;
  for (const Hostile& h : kHostile) {
    SCOPED_TRACE(tvx_test::Narrow(h.cleaned));
    for (int32_t folder : {0, 1}) {
      const std::u16string path = OutputPath(dest, h.cleaned, folder != 0);
      const uint32_t attributes =
          folder ? zos::kAttrDirectory | zos::kAttrReadOnly | zos::kAttrHidden | zos::kAttrSystem : 0;
      Entry entry(h.cleaned, attributes);
      uint32_t code = 0;
      // Some of these names cannot be created at all; that is fine as long
      // as nothing goes elsewhere.
      IZemOutStream* s = DefaultExtractTarget(&options, &entry.e, path.c_str(), 0, folder, &code, nullptr);
      if (!s) continue;
      if (!folder) {
        s->Write("data", 4);
        s->SetFileTimes(entry.e.modificationTime, nullptr);
        s->SetAttributes(zos::kAttrReadOnly | zos::kAttrHidden);
        s->Close(false);
      }
      s->Release();
    }
  }
  EXPECT_TRUE(StateOf(root.path()) == before[0]);
  EXPECT_TRUE(StateOf(up2) == before[1]);
  EXPECT_TRUE(StateOf(up1) == before[2]);
  EXPECT_EQ(StateOf(up1).names, std::vector<std::string>{"destination"});
}

}  // namespace
