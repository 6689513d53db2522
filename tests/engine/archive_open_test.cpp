// archive_open_test.cpp - recognising split sets by name and signature, opening them by path
#include "engine/archive_open.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/payload.h"
#include "io/in_file_stream.h"
#include "io/le.h"
#include "io/multi_in_stream.h"
#include "platform/result_codes.h"
#include "tests/io/volume_test_util.h"
#include "tests/support/quiet_events.h"
#include "tests/support/test_util.h"
#include "tests/support/zip_builder.h"

namespace {

using tvx_test::Bytes;
using tvx_test::TempDir;
using tvx_test::Wide;
using tvx_vol::Join;
using tvx_vol::Padded;
using tvx_vol::ReadRest;
using tvx_vol::Sig;
using tvx_vol::Slice;

// Builds small archive files in a temporary directory, opens them through OpenArchiveStream, and
// checks which split scheme is found, which volumes are joined and what bytes come out. The
// builders at the top make just enough signature and layout for detection, and a table of cases
// feeds one test that runs detection and opening on the same path. Later tests go through AsMulti
// to tell a joined stream from a single file stream, then cover framing, progress and cancelling,
// failures and the header probes. The last ones open real split sets and follow the end record to
// the central directory. Each test has its own directory or only reads fixtures, so their order
// does not matter.
Bytes Filler(size_t n, uint32_t seed = 30) { return tvx_test::Pattern(n, seed); }

// Bytes that end in an end record (with a comment of `comment` bytes) but do
// not start with a local header: the last piece of a split ZIP.
Bytes ZipTail(size_t lead, uint16_t comment = 0) {
  // The lead must be at least 1 byte, since the first one is overwritten. ZipTail(10, 10) gives 10
  // + 22 + 10 = 42 bytes with the end record 32 bytes from the end, so a look at only the last 22
  // bytes would miss it.
  Bytes b = Filler(lead);
  b[0] = 0x11;  // not "PK"
  Bytes end(22 + comment, 'c');
  // Only the fixed 22 bytes are cleared; the comment behind them keeps its 'c' bytes, and its
  // length goes into the last two bytes of the fixed part.
  std::memset(end.data(), 0, 22);
  std::memcpy(end.data(), "PK\x05\x06", 4);
  ZemPutLe16(end, 20, comment);
  b.insert(b.end(), end.begin(), end.end());
  return b;
}

// Behind the image: the layout of a file-list self-extractor. The length at
// 765 is 10, so "FILE:LIST" stands at 765 + 4 + 10 + 12.
Bytes FileListTail(size_t size) {
  // The size must be at least 800, because the text is written at 791 and is 9 bytes long.
  // IsFileListSfx asks for more than that: 829 bytes.
  Bytes b(size, 0);
  ZemPutLe32(b, 765, 10);
  std::memcpy(&b[765 + 4 + 10 + 12], "FILE:LIST", 9);
  return b;
}

// One file to create in the case's directory; the name is relative to it.
struct File {
  const char* name;
  Bytes data;
};

// One directory layout and what opening one of its files must give. A volume list with a single
// name still expects a joined stream; only an empty list expects a plain one.
struct SchemeCase {
  const char* what;
  std::vector<File> files;
  const char* open;  // the file given
  uint32_t scheme;
  std::vector<const char*> volumes;  // in order; empty for a single file stream
};

std::vector<SchemeCase> SchemeCases() {
  // Stands in wherever the content must not matter, mostly in later volumes. It also serves as
  // X.part1.exe, which is therefore recognised by its name alone.
  const Bytes any = Filler(64);
  // The same bytes give scheme 6 as X.part1.rar but 7 as X.rar, so there the name decides. Behind
  // an executable image named X.exe the flags decide: 0x0101 gives 6 and 0x0001 gives 7.
  const Bytes rar4First = tvx_vol::Rar4(0x0101);
  return {
      {"no extension", {{"X", any}}, "X", 0, {}},
      {"numbered", {{"X.001", any}, {"X.002", any}, {"X.003", any}}, "X.001", 1, {"X.001", "X.002", "X.003"}},
      {"numbered, tiny", {{"X.001", Bytes(3, 1)}}, "X.001", 1, {"X.001"}},
      {"split zip",
       {{"X.z01", any}, {"X.z02", any}, {"X.zip", ZipTail(40)}},
       "X.zip",
       2,
       {"X.z01", "X.z02", "X.zip"}},
      {"split zip, end record 32 bytes from the end",
       {{"X.z01", any}, {"X.zip", ZipTail(10, 10)}},
       "X.zip",
       2,
       {"X.z01", "X.zip"}},
      {"split jar", {{"X.z01", any}, {"X.jar", ZipTail(40)}}, "X.jar", 2, {"X.z01", "X.jar"}},
      {"zip that starts with a local header",
       {{"X.z01", any}, {"X.zip", Padded(Sig("PK\x03\x04", 4), 64)}},
       "X.zip",
       0,
       {}},
      {"empty zip", {{"X.zip", Padded(Sig("PK\x05\x06\0\0\0\0", 8), 22)}}, "X.zip", 0, {}},
      {"zip without end record", {{"X.zip", any}}, "X.zip", 0, {}},
      {"split zipx", {{"X.zx01", any}, {"X.zipx", ZipTail(40)}}, "X.zipx", 3, {"X.zx01", "X.zipx"}},
      {"alz", {{"X.alz", tvx_vol::Alz(64)}, {"X.a00", tvx_vol::Alz(64)}}, "X.alz", 4, {"X.alz", "X.a00"}},
      {"alz without closing mark", {{"X.alz", Padded(Sig("ALZ\x01", 4), 64)}}, "X.alz", 0, {}},
      {"egg",
       {{"X.vol1.egg", tvx_vol::Egg(64)}, {"X.vol2.egg", any}, {"X.vol3.egg", any}},
       "X.vol1.egg",
       5,
       {"X.vol1.egg", "X.vol2.egg", "X.vol3.egg"}},
      {"egg under another extension",
       {{"X.vol1.bin", tvx_vol::Egg(64)}, {"X.vol2.bin", any}},
       "X.vol1.bin",
       5,
       {"X.vol1.bin", "X.vol2.bin"}},
      {"rar 5 first volume",
       {{"X.part1.rar", tvx_vol::Rar5(1, 0x01)}, {"X.part2.rar", any}, {"X.part3.rar", any}},
       "X.part1.rar",
       8,
       {"X.part1.rar", "X.part2.rar", "X.part3.rar"}},
      {"rar 5 encrypted headers",
       {{"X.part01.rar", tvx_vol::Rar5(4, 0)}, {"X.part02.rar", any}},
       "X.part01.rar",
       8,
       {"X.part01.rar", "X.part02.rar"}},
      {"rar 5 encrypted headers, plain name", {{"X.rar", tvx_vol::Rar5(4, 0)}}, "X.rar", 0, {}},
      {"rar 5 later volume", {{"X.part2.rar", tvx_vol::Rar5(1, 0x03)}}, "X.part2.rar", 0, {}},
      {"rar 4 first volume, new names",
       {{"X.part1.rar", rar4First}, {"X.part2.rar", any}},
       "X.part1.rar",
       6,
       {"X.part1.rar", "X.part2.rar"}},
      {"rar 4 first volume, old names",
       {{"X.rar", rar4First}, {"X.r00", any}, {"X.r01", any}},
       "X.rar",
       7,
       {"X.rar", "X.r00", "X.r01"}},
      {"rar 4 single archive", {{"X.rar", tvx_vol::Rar4(0)}}, "X.rar", 7, {"X.rar"}},
      {"arj",
       {{"X.arj", tvx_vol::Arj(0x04)}, {"X.a01", any}, {"X.a02", any}},
       "X.arj",
       9,
       {"X.arj", "X.a01", "X.a02"}},
      {"arj, no volume flag", {{"X.arj", tvx_vol::Arj(0x00)}, {"X.a01", any}}, "X.arj", 0, {}},
      {"exe named as part 1",
       {{"X.part1.exe", any}, {"X.part2.rar", any}, {"X.part3.rar", any}},
       "X.part1.exe",
       6,
       {"X.part1.exe", "X.part2.rar", "X.part3.rar"}},
      {"rar 4 self-extractor",
       {{"X.exe", tvx_vol::ImageWith(tvx_vol::Rar4(0x0001))}, {"X.r00", any}},
       "X.exe",
       7,
       {"X.exe", "X.r00"}},
      {"rar 4 self-extractor, first of new names",
       {{"X.exe", tvx_vol::ImageWith(tvx_vol::Rar4(0x0101))}},
       "X.exe",
       6,
       {"X.exe"}},
      {"file-list self-extractor",
       {{"X.exe", tvx_vol::ImageWith(FileListTail(900))}, {"X.002", any}},
       "X.exe",
       10,
       {"X.exe", "X.002"}},
      {"own self-extractor",
       {{"X.exe", tvx_vol::ImageWith(Join({Sig("DIZEROZUVER", 12), any}))}, {"X.e01", any}},
       "X.exe",
       11,
       {"X.exe", "X.e01"}},
      {"own self-extractor under another name",
       {{"setup.bin", tvx_vol::ImageWith(Join({Sig("DIZEROZUVER", 12), any}))}, {"setup.b01", any}},
       "setup.bin",
       11,
       {"setup.bin", "setup.b01"}},
      {"egg self-extractor",
       {{"X.vol1.exe", tvx_vol::ImageWith(tvx_vol::Egg(64))}, {"X.vol2.egg", any}},
       "X.vol1.exe",
       5,
       {"X.vol1.exe", "X.vol2.egg"}},
      {"plain executable", {{"X.exe", tvx_vol::ImageWith(any)}}, "X.exe", 0, {}},
      {"cabinet chain",
       {{"a.cab", tvx_vol::Cab(0x0002, "", "b.cab", 80)},
        {"b.cab", tvx_vol::Cab(0x0007, "a.cab", "c.cab", 90, 0, 6)},
        {"c.cab", tvx_vol::Cab(0x0001, "b.cab", "", 70)}},
       "a.cab",
       12,
       {"a.cab", "b.cab", "c.cab"}},
      {"later cabinet",
       {{"b.cab", tvx_vol::Cab(0x0003, "a.cab", "c.cab", 80)}, {"c.cab", any}},
       "b.cab",
       0,
       {}},
      {"single cabinet", {{"a.cab", tvx_vol::Cab(0, "", "", 80)}}, "a.cab", 0, {}},
      {"isz",
       {{"X.isz", tvx_vol::Isz()}, {"X.i01", any}, {"X.i02", any}},
       "X.isz",
       13,
       {"X.isz", "X.i01", "X.i02"}},
      {"isz, two-digit parts",
       {{"X.part01.isz", tvx_vol::Isz()}, {"X.part02.isz", any}},
       "X.part01.isz",
       14,
       {"X.part01.isz", "X.part02.isz"}},
      {"isz, three-digit parts",
       {{"X.part001.isz", tvx_vol::Isz()}, {"X.part002.isz", any}},
       "X.part001.isz",
       15,
       {"X.part001.isz", "X.part002.isz"}},
      {"isz i00", {{"X.i00", Bytes(10, 0)}, {"X.i01", any}}, "X.i00", 16, {"X.i00", "X.i01"}},
  };
}

// Detection is checked first on a stream of its own, then through the opener, so a failure shows
// whether the scheme or the joining is wrong.
TEST(ArchiveOpen, RecognisesEachNamingScheme) {
  for (const auto& c : SchemeCases()) {
    SCOPED_TRACE(c.what);
    // A fresh directory for each case, as many cases share names like X.zip and X.z01, and a
    // leftover file would be taken for a volume.
    TempDir dir;
    for (const auto& f : c.files) tvx_test::WriteFile(dir / f.name, f.data);
    const std::u16string path = Wide(dir / c.open);
    {
      // The inner block ends this stream's life before OpenArchiveStream opens the same path.
      CZemInFileStream s(nullptr);
      ASSERT_TRUE(s.Open(path.c_str()));
      EXPECT_EQ(DetectVolumeScheme(path.c_str(), &s), c.scheme);
    }
    ZemStreamOptions options;
    // Starts at a value that is not success, so the check for 0 below proves that the opener
    // writes the error on success too.
    uint32_t error = 99;
    IZemInStream* in = OpenArchiveStream(&options, path.c_str(), nullptr, 0, nullptr, &error);
    ASSERT_NE(in, nullptr);
    ZemRef<IZemInStream> hold(in);
    EXPECT_EQ(error, 0u);
    void* mv = nullptr;
    if (c.volumes.empty()) {
      // A file outside any scheme must come back as a stream that does not offer the multi-volume
      // interface at all, not as a set of one.
      EXPECT_EQ(in->QueryInterface(IID_IZemMultiInStream, &mv), kZemNoInterface);
      continue;
    }
    ASSERT_EQ(in->QueryInterface(IID_IZemMultiInStream, &mv), kZemOk);
    ZemRef<IZemMultiInStream> multi;
    // QueryInterface added a reference; it is handed to the holder here, while AsMulti gives it
    // back at once.
    multi.Attach(static_cast<IZemMultiInStream*>(mv));
    EXPECT_EQ(multi->GetVolumeScheme(), c.scheme);
    // Fatal on a mismatch, because the loop below uses the expected count to index the volumes.
    ASSERT_EQ(multi->GetVolumeCount(), c.volumes.size());
    for (uint32_t i = 0; i < c.volumes.size(); ++i)
      EXPECT_EQ(std::u16string(multi->GetVolume(i)->GetPath()), Wide(dir / c.volumes[i])) << i;
    // Detection and the search for volumes have read from the files by now; the caller must still
    // get the stream at its start.
    EXPECT_EQ(multi->GetPosition(), 0);
  }
}

// Returns a borrowed pointer that the caller must not release and may use only while it holds the
// stream. Null means either that the opening failed or that the stream is a single file, so one
// check against null covers both.
IZemMultiInStream* AsMulti(IZemInStream* in) {
  void* mv = nullptr;
  if (!in || in->QueryInterface(IID_IZemMultiInStream, &mv) != kZemOk) return nullptr;
  static_cast<IZemMultiInStream*>(mv)->Release();  // the caller's reference on `in` keeps it
  return static_cast<IZemMultiInStream*>(mv);
}

// The joined data is shorter than the files together. For the EGG set it is 90 + (70 - 33) + (50 -
// 33) = 144 bytes out of 210.
TEST(ArchiveOpen, FramedFormatsJoinOnlyTheirData) {
  TempDir dir;
  // EGG: later volumes start with a 33-byte header.
  const Bytes e1 = tvx_vol::Egg(90), e2 = Filler(70, 31), e3 = Filler(50, 32);
  // The three sets share one directory, so their base names differ to keep each search for volumes
  // to its own files.
  tvx_test::WriteFile(dir / "X.vol1.egg", e1);
  tvx_test::WriteFile(dir / "X.vol2.egg", e2);
  tvx_test::WriteFile(dir / "X.vol3.egg", e3);
  // File-list self-extractor: later volumes start with 4 bytes, all but the
  // last end in 20.
  const Bytes f1 = tvx_vol::ImageWith(FileListTail(900)), f2 = Filler(300, 33), f3 = Filler(200, 34);
  tvx_test::WriteFile(dir / "F.exe", f1);
  tvx_test::WriteFile(dir / "F.002", f2);
  tvx_test::WriteFile(dir / "F.003", f3);
  // Cabinets: what follows the cabinet size in the header is not data.
  const Bytes c1 = tvx_vol::Cab(0x0002, "", "C2.cab", 100, 90), c2 = tvx_vol::Cab(0x0001, "C1.cab", "", 80);
  tvx_test::WriteFile(dir / "C1.cab", c1);
  tvx_test::WriteFile(dir / "C2.cab", c2);

  // The expected bytes leave the framing out; the file sizes are those on disk, with the framing
  // in.
  struct Case {
    const char* open;
    Bytes expected;
    std::vector<size_t> fileSizes;
  };
  const Case cases[] = {
      {"X.vol1.egg", Join({e1, Slice(e2, 33, 70), Slice(e3, 33, 50)}), {90, 70, 50}},
      {"F.exe",
       Join({Slice(f1, 0, f1.size() - 20), Slice(f2, 4, 280), Slice(f3, 4, 200)}),
       {f1.size(), 300, 200}},
      {"C1.cab", Join({Slice(c1, 0, 90), c2}), {100, c2.size()}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.open);
    ZemStreamOptions options;
    ZemRef<IZemInStream> in(
        OpenArchiveStream(&options, Wide(dir / c.open).c_str(), nullptr, 0, nullptr, nullptr));
    IZemMultiInStream* multi = AsMulti(in.get());
    ASSERT_NE(multi, nullptr);
    // The size must count the same bytes that reading delivers, otherwise a search from the end
    // would start in the wrong place.
    EXPECT_EQ(in->GetSize(), static_cast<int64_t>(c.expected.size()));
    EXPECT_EQ(ReadRest(in.get(), {11, 64}), c.expected);
    // Volume offsets count whole files, framing included.
    int64_t offset = 0;
    // For the EGG set the offsets are 0, 90 and 160, although the third volume's data starts at 90
    // + 37 = 127 in the joined stream. An offset from this call is therefore not always a position
    // to seek to.
    ASSERT_EQ(multi->GetVolumeCount(), c.fileSizes.size());
    for (uint32_t i = 0; i < c.fileSizes.size(); ++i) {
      EXPECT_EQ(multi->GetVolumeOffset(i), offset) << i;
      offset += static_cast<int64_t>(c.fileSizes[i]);
    }
  }
}

// Records the volumes the opener reports; cancels at the given count.
class VolumeSink : public tvx_test::QuietEvents {
 public:
  // The default is the largest value of the type, a count that these tests do not reach, so such a
  // sink never cancels.
  explicit VolumeSink(uintptr_t cancelAt = ~uintptr_t(0)) : cancelAt_(cancelAt) {}
  virtual ~VolumeSink() = default;
  // Checks that each report comes without an entry, at 0 percent and with the cancel flag clear,
  // then notes the path and the count. The flag is only ever set here, never cleared.
  void OnOpening(ZemEntry* entry, float percent, const void* value1, uintptr_t value2,
                 int32_t* cancel) override {
    EXPECT_EQ(entry, nullptr);
    EXPECT_EQ(percent, 0.0f);
    EXPECT_EQ(*cancel, 0);
    // Copies the text, so the list does not depend on the pointer after the call returns.
    paths.push_back(static_cast<const char16_t*>(value1));
    counts.push_back(value2);
    if (value2 == cancelAt_) *cancel = 1;
  }

  std::vector<std::u16string> paths;
  std::vector<uintptr_t> counts;

 private:
  // The count, starting from 0, at which the sink asks to stop.
  uintptr_t cancelAt_;
};

TEST(ArchiveOpen, SinkHearsOfEachVolumeFound) {
  TempDir dir;
  for (const char* n : {"X.001", "X.002", "X.003"}) tvx_test::WriteFile(dir / n, Filler(40));
  ZemStreamOptions options;
  VolumeSink sink;
  ZemRef<IZemInStream> in(
      OpenArchiveStream(&options, Wide(dir / "X.001").c_str(), nullptr, 0, &sink, nullptr));
  ASSERT_NE(AsMulti(in.get()), nullptr);
  // The file that was opened is not reported, only those found after it. The count is the number
  // of earlier reports, so X.002 comes with 0 and X.003 with 1.
  EXPECT_EQ(sink.paths, (std::vector<std::u16string>{Wide(dir / "X.002"), Wide(dir / "X.003")}));
  EXPECT_EQ(sink.counts, (std::vector<uintptr_t>{0, 1}));
}

TEST(ArchiveOpen, CancelInTheSinkFailsTheOpening) {
  TempDir dir;
  for (const char* n : {"X.z01", "X.z02"}) tvx_test::WriteFile(dir / n, Filler(40));
  tvx_test::WriteFile(dir / "X.zip", ZipTail(40));
  // Cancels once at the first volume found and once at the second, to show that an opening with
  // some volumes already accepted still fails as a whole.
  for (uintptr_t at : {0, 1}) {
    ZemStreamOptions options;
    VolumeSink sink(at);
    uint32_t error = 0;
    EXPECT_EQ(OpenArchiveStream(&options, Wide(dir / "X.zip").c_str(), nullptr, 0, &sink, &error), nullptr);
    EXPECT_EQ(error, 1223u);
    // Cancelling at 0 leaves one report and at 1 leaves two: nothing more is reported after the
    // flag is set.
    EXPECT_EQ(sink.counts.size(), at + 1);
  }
}

TEST(ArchiveOpen, FailuresToOpenGiveTheSystemError) {
  TempDir dir;
  ZemStreamOptions options;
  uint32_t error = 0;
  EXPECT_EQ(OpenArchiveStream(&options, Wide(dir / "missing.zip").c_str(), nullptr, 0, nullptr, &error),
            nullptr);
  EXPECT_EQ(error, zos::kErrFileNotFound);
  // Neither form of the path is given. The opener must return null with some error; which one is
  // left open.
  EXPECT_EQ(OpenArchiveStream(&options, nullptr, nullptr, 0, nullptr, &error), nullptr);
  EXPECT_NE(error, 0u);
}

TEST(ArchiveOpen, NarrowPathOpensASingleFile) {
  TempDir dir;
  for (const char* n : {"X.001", "X.002"}) tvx_test::WriteFile(dir / n, Filler(40));
  ZemStreamOptions options;
  const std::string narrow = tvx_test::Narrow(Wide(dir / "X.001"));
  // 65001 is the code page number of UTF-8. X.002 lies next to the file, yet a path given only in
  // narrow form is not searched for volumes, so the result is X.001 alone with its 40 bytes.
  ZemRef<IZemInStream> in(OpenArchiveStream(&options, nullptr, narrow.c_str(), 65001, nullptr, nullptr));
  ASSERT_TRUE(in);
  EXPECT_EQ(AsMulti(in.get()), nullptr);
  EXPECT_EQ(in->GetSize(), 40);
}

// The end record without a local header in front still marks the file as the last piece of a set,
// so the stream is a joined one with a single volume of 40 + 22 = 62 bytes.
TEST(ArchiveOpen, SplitZipWithoutEarlierVolumesIsTheLoneFile) {
  TempDir dir;
  const Bytes last = ZipTail(40);
  tvx_test::WriteFile(dir / "X.zip", last);
  ZemStreamOptions options;
  ZemRef<IZemInStream> in(
      OpenArchiveStream(&options, Wide(dir / "X.zip").c_str(), nullptr, 0, nullptr, nullptr));
  IZemMultiInStream* multi = AsMulti(in.get());
  ASSERT_NE(multi, nullptr);
  EXPECT_EQ(multi->GetVolumeCount(), 1u);
  // Asked of the joined stream itself, which here names the file that was opened.
  EXPECT_EQ(std::u16string(multi->GetPath()), Wide(dir / "X.zip"));
  EXPECT_EQ(ReadRest(in.get(), {100}), last);
}

TEST(ArchiveOpen, Rar5HeaderProbe) {
  struct Case {
    Bytes header;
    int expected;
  };
  // Starts as a header that is not a volume, so the expected result can only come from the archive
  // flags found behind the extra size.
  Bytes withExtra = tvx_vol::Rar5(1, 0);
  withExtra[14] = 0x01;  // header flags: an extra area follows
  // Seven bits per byte, low ones first, and the top bit says that another byte follows: 5 + (2 <<
  // 7) = 261. The archive flags move by the two bytes of this field, so the probe has to decode it
  // to find them.
  withExtra[15] = 0x85;  // its size in two bytes: 0x05 | 0x02 << 7
  withExtra[16] = 0x02;
  withExtra[17] = 0x01;  // archive flags: a volume
  Bytes overlong = tvx_vol::Rar5(1, 0x01);
  // Each of these bytes has its top bit set. The probe must give up at the end of its 32 bytes and
  // report an ordinary header instead of reading on.
  for (int i = 12; i < 32; ++i) overlong[i] = 0x80;  // no integer ends within the 32 bytes
  const Case cases[] = {
      {tvx_vol::Rar5(1, 0x01), kZemRar5FirstVolume},
      {tvx_vol::Rar5(1, 0x03), kZemRar5Other},  // a volume number: not the first
      {tvx_vol::Rar5(1, 0x00), kZemRar5Other},  // not a volume
      {tvx_vol::Rar5(2, 0x01), kZemRar5Other},  // not the main header
      {tvx_vol::Rar5(4, 0x00), kZemRar5EncryptedHeaders},
      {withExtra, kZemRar5FirstVolume},
      {overlong, kZemRar5Other},
  };
  for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i)
    EXPECT_EQ(ProbeRar5Header(cases[i].header.data()), cases[i].expected) << i;
}

// The text would fit into 800 bytes, yet a tail of 828 is refused: finding the text is not enough,
// the tail must also have its full minimum length.
TEST(ArchiveOpen, FileListSelfExtractorNeedsItsWholeLayout) {
  TempDir dir;
  struct Case {
    Bytes tail;
    bool expected;
  };
  Bytes longLength = FileListTail(900);
  // With this length the text would be looked for at 765 + 4 + 65535 + 12 = 66316, far beyond the
  // 900 bytes of the tail.
  ZemPutLe32(longLength, 765, 0xFFFF);
  Bytes noText = FileListTail(900);
  // Changes only the first letter of the text, at 791; length and size stay valid.
  noText[765 + 4 + 10 + 12] = 'X';
  const Case cases[] = {
      {FileListTail(900), true},  {FileListTail(829), true},  // exactly the shortest tail
      {FileListTail(828), false},                             // one byte short
      {longLength, false},        {noText, false},
  };
  for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
    // The same file is rewritten in each round; the stream on it is local to the loop body and
    // gone before the next write.
    tvx_test::WriteFile(dir / "s.exe", tvx_vol::ImageWith(cases[i].tail));
    CZemInFileStream s(nullptr);
    ASSERT_TRUE(s.Open(Wide(dir / "s.exe").c_str()));
    EXPECT_EQ(IsFileListSfx(&s, tvx_vol::kImageEnd), cases[i].expected) << i;
  }
}

// An image (no marker) with a zip behind it, then a certificate table that
// holds a second zip: the table, which a signature does not cover, is cut
// off before the end record is looked for.
TEST(ArchiveOpen, ASignedImageIsReadInFrontOfItsCertificateTable) {
  TempDir dir;
  tvx_test::ZipLayout own;
  // The image is the prefix of the archive, so BuildZip places the zip behind it in one buffer.
  own.prefix = tvx_test::MakePeImage({{".text", 0x400, 0x600}});
  Bytes file = tvx_test::BuildZip({tvx_test::Stored("publisher.txt", "p")}, own);
  while (file.size() % 8) file.push_back(0);
  // The table starts on a multiple of 8, after the padding. Everything in front of this offset is
  // what the opened stream may show.
  const uint32_t table = static_cast<uint32_t>(file.size());
  tvx_test::ZipLayout planted;
  // The prefix is as long as all that will stand in front of the second zip: the file up to the
  // table and the table's 8-byte header. Its offsets then fit its final place, and it would open
  // as a valid archive if the table were not cut off.
  planted.prefix = Bytes(table + 8, 0);
  Bytes evil = tvx_test::BuildZip({tvx_test::Stored("evil.txt", "e")}, planted);
  // Drops the zero prefix again, because the real bytes are already in the file.
  evil.erase(evil.begin(), evil.begin() + table + 8);
  while ((evil.size() + 8) % 8) evil.push_back(0);
  // The length of a certificate entry includes its own 8-byte header.
  const uint32_t length = static_cast<uint32_t>(evil.size() + 8);
  // Makes room for that header: length, revision and type, filled in below.
  file.resize(table + 8);
  ZemPutLe32(file, table, length);
  ZemPutLe16(file, table + 4, 0x0200);  // revision 2
  ZemPutLe16(file, table + 6, 0x0002);  // PKCS#7 signed data
  file.insert(file.end(), evil.begin(), evil.end());
  // The optional header's data directory count and the security directory.
  const uint32_t optional = 0x80 + 4 + 20;
  // The PE header is at 0x80, followed by a 4-byte signature and a 20-byte file header, so the
  // optional header starts at 152. In its 32-bit form the directory count is at 152 + 92 = 244,
  // and the security directory, number 4 of 8 bytes each, at 152 + 96 + 32 = 280. The fields are
  // overwritten in place, so no zip offset moves.
  ZemPutLe32(file, optional + 92, 16);
  // Unlike the other directories, this one holds a file offset and not an address in the loaded
  // image.
  ZemPutLe32(file, optional + 96 + 8 * 4, table);
  ZemPutLe32(file, optional + 96 + 8 * 4 + 4, length);
  tvx_test::WriteFile(dir / "other.exe", file);

  ZemStreamOptions options;
  uint32_t error = 0;
  ZemRef<IZemInStream> in(
      OpenArchiveStream(&options, Wide(dir / "other.exe").c_str(), nullptr, 0, nullptr, &error));
  ASSERT_TRUE(in) << error;
  // The stream must end exactly where the table begins.
  EXPECT_EQ(in->GetSize(), static_cast<int64_t>(table));
  int64_t at = -1;
  ASSERT_TRUE(FindEndRecord(in.get(), &at));
  // The second zip's end record is nearer to the end of the file; a hit in front of the table
  // shows that the first zip was found.
  EXPECT_LT(at, static_cast<int64_t>(table));

  // A table that reaches beyond the file is refused.
  ZemPutLe32(file, optional + 96 + 8 * 4 + 4, length + 8);
  // The file ends at table + length, so the enlarged entry reaches 8 bytes past it. The opener
  // refuses such a file instead of cutting at a doubtful place.
  tvx_test::WriteFile(dir / "bad.exe", file);
  EXPECT_EQ(OpenArchiveStream(&options, Wide(dir / "bad.exe").c_str(), nullptr, 0, nullptr, &error), nullptr);
  EXPECT_EQ(error, static_cast<uint32_t>(ZEM_ERR_STRUCTURE));
}

// Real split sets made by Info-ZIP zip and 7zz (tests/fixtures/make-volumes.sh).
class SplitFixtures : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = tvx_test::FixtureDir() / "volumes"; }
  // Returns the fixture files whose names start with the prefix, in volume order. Sorting by name
  // gives that order only while the piece numbers have the same number of digits.
  std::vector<tvx_test::fs::path> Pieces(const std::string& prefix) const {
    std::vector<tvx_test::fs::path> out;
    for (const auto& e : tvx_test::fs::directory_iterator(dir_)) {
      const std::string n = e.path().filename().u8string();
      if (n.compare(0, prefix.size(), prefix) == 0) out.push_back(e.path());
    }
    // Directory iteration has no defined order. For the Info-ZIP set, digits sort before letters,
    // so .z01 and .z02 come before .zip, which is the last volume.
    std::sort(out.begin(), out.end());
    return out;
  }
  tvx_test::fs::path dir_;
};

// The central directory that the end record names must start where the
// joined stream and the volume offsets say.
void ExpectCentralDirectory(IZemMultiInStream* multi, bool split) {
  int64_t end = -1;
  // A failed fatal check leaves only this helper; the calling test goes on, so the call stands
  // last there.
  ASSERT_TRUE(FindEndRecord(multi, &end));
  uint8_t rec[22];
  // Reads without a seek: FindEndRecord leaves the stream at the record it found.
  ASSERT_TRUE(multi->Read(rec, sizeof(rec)));
  // Bytes 6 and 7 hold the number of the disk where the central directory starts, counted from 0,
  // so it serves directly as a volume index.
  const uint16_t cdDisk = ZemLe16(rec + 6);
  // In a true split archive the offset at 16 counts from the start of that disk, so the volume's
  // offset is added. In an archive that was merely cut into pieces it counts from the start of the
  // whole.
  const int64_t cd = (split ? multi->GetVolumeOffset(cdDisk) : 0) + ZemLe32(rec + 16);
  ASSERT_EQ(multi->Seek(cd, zos::kSeekBegin), cd);
  uint8_t sig[4];
  ASSERT_TRUE(multi->Read(sig, 4));
  // The signature of a central directory header, "PK" 1 2, read as a little-endian number.
  EXPECT_EQ(ZemLe32(sig), 0x02014B50u);
}

TEST_F(SplitFixtures, InfoZipSetEndsWithTheZipFile) {
  std::vector<tvx_test::fs::path> pieces = Pieces("info-zip.z");  // .z01 ... and .zip, sorted
  // Three pieces guarantee a middle volume, and an absent fixture fails here instead of passing on
  // an empty list.
  ASSERT_GE(pieces.size(), 3u);
  ZemStreamOptions options;
  // The set is opened by its last file, yet the volumes must be listed from .z01 on.
  ZemRef<IZemInStream> in(
      OpenArchiveStream(&options, Wide(dir_ / "info-zip.zip").c_str(), nullptr, 0, nullptr, nullptr));
  IZemMultiInStream* multi = AsMulti(in.get());
  ASSERT_NE(multi, nullptr);
  EXPECT_EQ(multi->GetVolumeScheme(), kZemVolSplitZip);
  ASSERT_EQ(multi->GetVolumeCount(), pieces.size());
  Bytes all;
  int64_t offset = 0;
  for (uint32_t i = 0; i < pieces.size(); ++i) {
    EXPECT_EQ(std::u16string(multi->GetVolume(i)->GetPath()), Wide(pieces[i]));
    EXPECT_EQ(multi->GetVolumeOffset(i), offset);
    Bytes b = tvx_test::ReadFile(pieces[i]);
    offset += static_cast<int64_t>(b.size());
    all.insert(all.end(), b.begin(), b.end());
  }
  EXPECT_EQ(multi->GetSize(), offset);
  // Compared as a plain condition, so a mismatch does not print the whole contents.
  EXPECT_TRUE(ReadRest(multi, {4097, 333}) == all);
  ExpectCentralDirectory(multi, true);
}

TEST_F(SplitFixtures, SevenZipSetStartsAtPieceOne) {
  std::vector<tvx_test::fs::path> pieces = Pieces("7zz.zip.");
  ASSERT_GE(pieces.size(), 3u);
  ZemStreamOptions options;
  // Here the first piece is the one to open, and the later ones are found by counting up from it.
  ZemRef<IZemInStream> in(OpenArchiveStream(&options, Wide(pieces[0]).c_str(), nullptr, 0, nullptr, nullptr));
  IZemMultiInStream* multi = AsMulti(in.get());
  ASSERT_NE(multi, nullptr);
  EXPECT_EQ(multi->GetVolumeScheme(), kZemVolNumbered);
  ASSERT_EQ(multi->GetVolumeCount(), pieces.size());
  Bytes all;
  for (const auto& p : pieces) {
    Bytes b = tvx_test::ReadFile(p);
    all.insert(all.end(), b.begin(), b.end());
  }
  EXPECT_EQ(multi->GetSize(), static_cast<int64_t>(all.size()));
  EXPECT_TRUE(ReadRest(multi, {65536 + 5, 9}) == all);
  // The pieces are one ordinary zip cut at fixed places, so its offsets already fit the joined
  // stream and no volume offset is added.
  ExpectCentralDirectory(multi, false);
}

}  // namespace
