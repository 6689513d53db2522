// pe_resources_test.cpp - the stub's resources rewritten: icons, version information, manifest, headers
#include "builder/pe_resources.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <set>

#include "engine/payload.h"
#include "io/in_file_stream.h"
#include "tests/builder/pe_resources_test.h"
#include "tests/support/test_util.h"

namespace tvx_test {

Bytes RealStub() {
  const fs::path p = GivenDir("TVX_WIN32_BIN") / "torvanix-sfx.exe";
  Bytes stub = ReadFile(p);
  if (stub.empty()) ADD_FAILURE() << "no stub at " << p.u8string();
  return stub;
}

Bytes BrandIcon() { return ReadFile(SourceDir() / "resources" / "icons" / "app-107.ico"); }

}  // namespace tvx_test

namespace {

using tvx_test::Bytes;

// The offset is not checked against the size, so at + 1 must lie inside the bytes, and at + 3 for
// Le32.
uint16_t Le16(const Bytes& b, size_t at) { return static_cast<uint16_t>(b[at] | (b[at + 1] << 8)); }
// The upper half is widened to unsigned 32 bits before the shift, because a uint16_t would be
// promoted to int and 0x8000 << 16 does not fit there.
uint32_t Le32(const Bytes& b, size_t at) {
  return Le16(b, at) | (static_cast<uint32_t>(Le16(b, at + 2)) << 16);
}

// Where the image ends by its section table, as the self-extractor finds its payload.
int64_t ImageEnd(const Bytes& image, const tvx_test::TempDir& dir) {
  const auto path = dir / "image.exe";
  tvx_test::WriteFile(path, image);
  ZemStreamOptions options;
  auto* file = new CZemInFileStream(&options);
  ZemRef<IZemInStream> hold(file);
  EXPECT_TRUE(file->Open(tvx_test::Wide(path).c_str()));
  return FindImageEnd(file);
}

// The strings of a version resource, walked as the system walks it.
std::map<std::u16string, std::u16string> VersionStrings(const Bytes& v) {
  std::map<std::u16string, std::u16string> out;
  // Offsets count from the start of the whole resource: at is where the node begins and value is
  // where its value, or its first child if it has no value, begins.
  struct Node {
    size_t at, length, valueLength, value;
    std::u16string key;
  };
  auto node = [&v](size_t at) {
    // A node starts with three 16-bit fields, length, value length and type; the type is not
    // needed here, and the key follows at offset 6.
    Node n{at, Le16(v, at), Le16(v, at + 2), 0, {}};
    size_t p = at + 6;
    for (; Le16(v, p); p += 2) n.key += static_cast<char16_t>(Le16(v, p));
    // p stands on the key's closing zero; adding 2 passes it and the rest rounds up to a multiple
    // of 4. For the root, 15 characters end at 6 + 30 = 36, and (36 + 2 + 3) & ~3 gives 40.
    n.value = (p + 2 + 3) & ~size_t{3};
    return n;
  };
  const Node root = node(0);
  EXPECT_EQ(root.key, u"VS_VERSION_INFO");
  EXPECT_EQ(root.length, v.size());
  // The children begin behind the fixed block: 40 + 52 = 92, which is a multiple of 4 already.
  for (size_t c = (root.value + root.valueLength + 3) & ~size_t{3}; c < root.length;) {
    const Node child = node(c);
    if (child.key == u"StringFileInfo") {
      // StringFileInfo has no value of its own, so the place computed for one is where its string
      // table starts.
      const Node table = node(child.value);
      EXPECT_EQ(table.key, u"040904B0");
      for (size_t s = table.value; s < table.at + table.length;) {
        const Node str = node(s);
        std::u16string value;
        for (size_t i = 0; i + 1 < str.valueLength; ++i)
          value += static_cast<char16_t>(Le16(v, str.value + 2 * i));
        out[str.key] = value;
        // A node's length leaves out the padding behind it, so the next start is rounded up.
        s = (s + str.length + 3) & ~size_t{3};
      }
    }
    c = (c + child.length + 3) & ~size_t{3};
  }
  return out;
}

TEST(PeResources, WrittenBackUnchangedTheImageStaysWhole) {
  const Bytes stub = tvx_test::RealStub();
  ASSERT_FALSE(stub.empty());
  CZemPeResources pe;
  std::string error;
  ASSERT_TRUE(pe.Load(stub, &error)) << error;
  const std::vector<ZemResource> before = pe.Resources();
  // The dialogs, both icon groups and their icons, the manifest and the version.
  for (uint16_t type : {uint16_t{5}, kZemRtIcon, kZemRtGroupIcon, kZemRtManifest, kZemRtVersion})
    EXPECT_TRUE(
        std::any_of(before.begin(), before.end(), [type](const ZemResource& r) { return r.type.id == type; }))
        << "type " << type;
  ASSERT_NE(pe.Find(kZemRtGroupIcon, 107), nullptr);
  ASSERT_NE(pe.Find(kZemRtGroupIcon, 130), nullptr);
  Bytes image;
  ASSERT_TRUE(pe.Store(&image, &error)) << error;
  CZemPeResources again;
  ASSERT_TRUE(again.Load(image, &error)) << error;
  ASSERT_EQ(again.Resources().size(), before.size());
  for (const ZemResource& r : before) {
    bool found = false;
    for (const ZemResource& a : again.Resources())
      found |= a.type == r.type && a.name == r.name && a.language == r.language && a.data == r.data;
    EXPECT_TRUE(found) << "type " << r.type.id << " name " << r.name.id;
  }
  tvx_test::TempDir dir;
  EXPECT_EQ(ImageEnd(image, dir), static_cast<int64_t>(image.size()));
  const size_t pe32 = Le32(image, 0x3C);
  EXPECT_EQ(Le32(image, pe32 + 24 + 64), ZemPeChecksum(image));
}

// The stub's own icons: the small icon's group is written by hand
// (resources/make-icons.py) and names the large icon's images by number, so
// every entry must name an image of its size and byte count, stored once.
TEST(PeResources, TheStubsIconGroupsNameItsImages) {
  const Bytes stub = tvx_test::RealStub();
  ASSERT_FALSE(stub.empty());
  CZemPeResources pe;
  std::string error;
  ASSERT_TRUE(pe.Load(stub, &error)) << error;
  const struct {
    uint16_t group;
    std::vector<uint32_t> pixels;
  } groups[] = {{107, {16, 20, 24, 32, 48, 256}}, {130, {16, 20, 24, 32}}};
  std::set<uint16_t> named;
  for (const auto& c : groups) {
    const ZemResource* g = pe.Find(kZemRtGroupIcon, c.group);
    ASSERT_NE(g, nullptr) << c.group;
    ASSERT_EQ(g->data.size(), 6 + 14 * c.pixels.size()) << c.group;
    EXPECT_EQ(Le16(g->data, 2), 1u);
    EXPECT_EQ(Le16(g->data, 4), c.pixels.size());
    for (size_t i = 0; i < c.pixels.size(); ++i) {
      const size_t e = 6 + 14 * i;
      const uint16_t id = Le16(g->data, e + 12);
      named.insert(id);
      const ZemResource* icon = pe.Find(kZemRtIcon, id);
      ASSERT_NE(icon, nullptr) << "group " << c.group << " names icon " << id;
      EXPECT_EQ(g->data[e] ? g->data[e] : 256u, c.pixels[i]);
      EXPECT_EQ(g->data[e + 1] ? g->data[e + 1] : 256u, c.pixels[i]);
      EXPECT_EQ(Le32(g->data, e + 8), icon->data.size()) << "icon " << id;
      // A PNG image: its header's width and height (big-endian) are the entry's.
      ASSERT_GE(icon->data.size(), 24u);
      const uint8_t png[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
      EXPECT_TRUE(std::equal(png, png + 8, icon->data.begin())) << "icon " << id;
      EXPECT_EQ((icon->data[18] << 8) | icon->data[19], static_cast<int>(c.pixels[i]));
      EXPECT_EQ((icon->data[22] << 8) | icon->data[23], static_cast<int>(c.pixels[i]));
    }
  }
  size_t icons = 0;
  for (const ZemResource& r : pe.Resources()) icons += r.type.id == kZemRtIcon;
  EXPECT_EQ(icons, named.size()) << "every image is named";
  EXPECT_EQ(named.size(), groups[0].pixels.size()) << "the small icon's images are the large icon's";
  tvx_test::TempDir dir;
  tvx_test::CheckWithTheSystem(stub, ZemBranding{}, dir);
}

TEST(PeResources, BrandedIconVersionAndManifest) {
  const Bytes stub = tvx_test::RealStub();
  ASSERT_FALSE(stub.empty());
  ZemBranding b;
  b.icon = tvx_test::BrandIcon();
  b.version = {
      {u"ProductName", u"Demo \uD55C\uAE00"}, {u"FileVersion", u"1.2.3.4"}, {u"ProductVersion", u"7"}};
  b.admin = true;
  Bytes image = stub;
  std::string error;
  ASSERT_TRUE(ZemBrandImage(b, &image, &error)) << error;
  CZemPeResources pe;
  ASSERT_TRUE(pe.Load(image, &error)) << error;

  // Every image of the .ico is an icon; both groups list them all.
  const size_t count = Le16(b.icon, 4);
  ASSERT_GT(count, 0u);
  for (uint16_t group : {uint16_t{107}, uint16_t{130}}) {
    const ZemResource* g = pe.Find(kZemRtGroupIcon, group);
    ASSERT_NE(g, nullptr);
    ASSERT_EQ(g->data.size(), 6 + 14 * count);
    EXPECT_EQ(Le16(g->data, 4), count);
    for (size_t i = 0; i < count; ++i) {
      const size_t e = 6 + 14 * i, ie = 6 + 16 * i;
      EXPECT_TRUE(std::equal(g->data.begin() + e, g->data.begin() + e + 12, b.icon.begin() + ie));
      const ZemResource* icon = pe.Find(kZemRtIcon, Le16(g->data, e + 12));
      ASSERT_NE(icon, nullptr);
      const uint32_t size = Le32(b.icon, ie + 8), at = Le32(b.icon, ie + 12);
      EXPECT_EQ(icon->data, Bytes(b.icon.begin() + at, b.icon.begin() + at + size));
    }
  }
  size_t icons = 0;
  for (const ZemResource& r : pe.Resources()) icons += r.type.id == kZemRtIcon;
  EXPECT_EQ(icons, count) << "the stub's own icons are gone";

  const ZemResource* v = pe.Find(kZemRtVersion, 1);
  ASSERT_NE(v, nullptr);
  const std::map<std::u16string, std::u16string> strings = {
      {u"ProductName", u"Demo \uD55C\uAE00"}, {u"FileVersion", u"1.2.3.4"}, {u"ProductVersion", u"7"}};
  EXPECT_EQ(VersionStrings(v->data), strings);
  // The fixed numbers: VS_FIXEDFILEINFO behind the 40-byte head.
  EXPECT_EQ(Le32(v->data, 40), 0xFEEF04BDu);
  EXPECT_EQ(Le32(v->data, 48), 0x00010002u);
  EXPECT_EQ(Le32(v->data, 52), 0x00030004u);
  EXPECT_EQ(Le32(v->data, 56), 0x00070000u);
  EXPECT_EQ(Le32(v->data, 60), 0u);

  const ZemResource* m = pe.Find(kZemRtManifest, 1);
  ASSERT_NE(m, nullptr);
  const std::string manifest(m->data.begin(), m->data.end());
  EXPECT_NE(manifest.find("level=\"requireAdministrator\""), std::string::npos);
  EXPECT_EQ(manifest.find("asInvoker"), std::string::npos);
  // The identity is the product's.
  EXPECT_NE(manifest.find("name=\"Demo\" version=\"1.2.3.4\""), std::string::npos) << manifest;
  EXPECT_NE(manifest.find("<description>Demo \xED\x95\x9C\xEA\xB8\x80</description>"), std::string::npos);

  tvx_test::TempDir dir;
  EXPECT_EQ(ImageEnd(image, dir), static_cast<int64_t>(image.size()));
  tvx_test::CheckWithTheSystem(image, b, dir);

  // A stub branded once asks for administrator rights already.
  EXPECT_FALSE(ZemBrandImage(b, &image, &error));
  EXPECT_EQ(error, "the stub's manifest has no execution level asInvoker to change");
}

TEST(PeResources, DamagedInputsAreRefused) {
  const Bytes stub = tvx_test::RealStub();
  const Bytes ico = tvx_test::BrandIcon();
  auto ico16 = [&ico](size_t at, uint16_t v) {
    Bytes b = ico;
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
    return b;
  };
  auto ico32 = [&ico](size_t at, uint32_t v) {
    Bytes b = ico;
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
    return b;
  };
  ASSERT_GE(Le16(ico, 4), 2u);  // the brand icon has several images
  const auto WholeFileTimes = [](size_t count, size_t size) {
    Bytes b(size, 0x55);
    const size_t directory = 6 + 16 * count;
    std::fill(b.begin(), b.begin() + directory, 0);
    b[2] = 1;
    b[4] = static_cast<uint8_t>(count);
    b[5] = static_cast<uint8_t>(count >> 8);
    for (size_t i = 0; i < count; ++i) {
      const size_t e = 6 + 16 * i;
      b[e] = b[e + 1] = 16;
      const uint32_t n = static_cast<uint32_t>(size - directory), at = static_cast<uint32_t>(directory);
      for (int k = 0; k < 4; ++k) {
        b[e + 8 + k] = static_cast<uint8_t>(n >> (8 * k));
        b[e + 12 + k] = static_cast<uint8_t>(at >> (8 * k));
      }
    }
    return b;
  };
  struct Case {
    Bytes icon;
    const char* error;
  };
  const Case icons[] = {
      {Bytes{0, 0, 1}, "'i.ico' is no .ico file"},
      {ico16(2, 2), "'i.ico' is no .ico file"},  // a cursor
      {ico16(4, 0), "'i.ico' holds no image"},
      {ico16(4, 4000), "'i.ico' is cut short"},
      {Bytes(ico.begin(), ico.end() - 1), "'i.ico' is cut short"},
      // The second image starts inside the first; an image inside the directory.
      {ico32(6 + 16 + 12, Le32(ico, 6 + 12) + 1), "'i.ico' has images that overlap"},
      {ico32(6 + 12, 6), "'i.ico' has an image inside its directory"},
      // 65,535 entries that all name the whole rest of a 1 MiB file: refused
      // at once, not 64 GiB asked for.
      {WholeFileTimes(65535, 1 << 20), "'i.ico' has images that overlap"},
  };
  for (const Case& c : icons) {
    ZemBranding b;
    b.icon = c.icon;
    b.iconName = "'i.ico'";
    Bytes image = stub;
    std::string error;
    EXPECT_FALSE(ZemBrandImage(b, &image, &error));
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(image, stub);
  }
  if (stub.empty()) return;
  // A resource directory whose type table claims more entries than the section holds.
  CZemPeResources pe;
  std::string error;
  ASSERT_TRUE(pe.Load(stub, &error));
  const size_t lfanew = Le32(stub, 0x3C);
  const uint32_t rva = Le32(stub, lfanew + 24 + 96 + 16);
  size_t raw = 0;
  const size_t sections = Le16(stub, lfanew + 6), table = lfanew + 24 + Le16(stub, lfanew + 20);
  for (size_t i = 0; i < sections; ++i)
    if (Le32(stub, table + 40 * i + 12) == rva) raw = Le32(stub, table + 40 * i + 20);
  ASSERT_NE(raw, 0u);
  Bytes damaged = stub;
  damaged[raw + 14] = 0xFF;
  damaged[raw + 15] = 0x7F;
  EXPECT_FALSE(pe.Load(damaged, &error));
  EXPECT_EQ(error, "the stub's resource directory is damaged");
  // A subdirectory pointing back at the root.
  damaged = stub;
  damaged[raw + 16 + 4] = 0;
  damaged[raw + 16 + 5] = 0;
  damaged[raw + 16 + 6] = 0;
  damaged[raw + 16 + 7] = 0x80;
  EXPECT_FALSE(pe.Load(damaged, &error));
  EXPECT_FALSE(pe.Load(Bytes(stub.begin(), stub.begin() + 0x200), &error));
}

// Every node of a version resource has 16-bit lengths: values that do not
// fit are refused with a message (a 40,000-character CompanyName gave a
// resource in which the version functions found neither CompanyName nor
// FileVersion); the longest that fit are written so that they find them.
TEST(PeResources, VersionValuesThatDoNotFitAreRefused) {
  const Bytes stub = tvx_test::RealStub();
  ASSERT_FALSE(stub.empty());
  struct Case {
    std::vector<std::pair<std::u16string, std::u16string>> version;
    const char* error;  // null: accepted
  };
  const std::u16string huge(40000, u'c'), large(30000, u'c'), quarter(9000, u'q');
  const Case cases[] = {
      {{{u"CompanyName", huge}, {u"FileVersion", u"1.2.3.4"}},
       "--version-info CompanyName is 40000 characters long: a version resource holds at most about 32762 "
       "characters of a key and its value"},
      {{{u"CompanyName", quarter},
        {u"FileDescription", quarter},
        {u"ProductName", quarter},
        {u"Comments", quarter}},
       "the --version-info values take 72"},
      {{{u"CompanyName", large}, {u"FileVersion", u"1.2.3.4"}}, nullptr},
  };
  for (const Case& c : cases) {
    ZemBranding b;
    b.version = c.version;
    Bytes image = stub;
    std::string error;
    const bool ok = ZemBrandImage(b, &image, &error);
    EXPECT_EQ(ok, c.error == nullptr) << error;
    if (c.error) {
      EXPECT_EQ(error.compare(0, strlen(c.error), c.error), 0) << error;
      EXPECT_EQ(image, stub);
      continue;
    }
    tvx_test::TempDir dir;
    tvx_test::CheckWithTheSystem(image, b, dir);
  }
}

TEST(PeResources, VersionKeysAndNumbers) {
  std::u16string key;
  std::string error;
  // The key is matched without regard to case and comes back in its proper spelling.
  EXPECT_TRUE(ZemCheckVersionKey(u"legalcopyright", &key, &error));
  EXPECT_EQ(key, u"LegalCopyright");
  EXPECT_FALSE(ZemCheckVersionKey(u"Copyright", &key, &error));
  // Position 0 pins the start of the message and leaves the rest of the key list free to change.
  EXPECT_EQ(error.find("unknown version key 'Copyright' (CompanyName, FileDescription"), 0u) << error;
  struct Case {
    const char16_t* text;
    bool ok;
    uint32_t high, low;
  };
  // One to four parts of 16 bits are packed two to a number, with missing parts as 0: "2.5" gives
  // 0x00020005 and 0. A part above 65535, an empty part, a fifth part or any other character is
  // refused.
  const Case cases[] = {
      {u"1.2.3.4", true, 0x10002, 0x30004},
      {u"65535.0.0.65535", true, 0xFFFF0000, 0xFFFF},
      {u"3", true, 0x30000, 0},
      {u"2.5", true, 0x20005, 0},
      {u"1.2.3.4.5", false, 0, 0},
      {u"65536", false, 0, 0},
      {u"1..2", false, 0, 0},
      {u"1.2-beta", false, 0, 0},
      {u"", false, 0, 0},
      {u"v1", false, 0, 0},
      {u"1.", false, 0, 0},
  };
  for (const Case& c : cases) {
    uint32_t high = 0, low = 0;
    EXPECT_EQ(ZemParseVersionNumber(c.text, &high, &low), c.ok) << tvx_test::Narrow(c.text);
    if (c.ok) {
      EXPECT_EQ(high, c.high);
      EXPECT_EQ(low, c.low);
    }
  }
}

}  // namespace
