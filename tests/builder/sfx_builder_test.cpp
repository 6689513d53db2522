// sfx_builder_test.cpp - self-extractors built from real files, opened and extracted by the engine
#include "builder/sfx_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <system_error>

#include "builder/run_check.h"
#include "builder/settings_text.h"
#include "builder/volume_writer.h"
#include "engine/archive_open.h"
#include "engine/payload.h"
#include "engine/sfx_open.h"
#include "engine/unzip.h"
#include "engine/zip_format.h"
#include "engine/zip_record_decode.h"
#include "io/in_file_stream.h"
#include "io/le.h"
#include "platform/result_codes.h"
#include "tests/builder/build_report.h"
#include "tests/builder/pe_resources_test.h"
#include "tests/support/quiet_events.h"
#include "tests/support/test_util.h"

namespace {

namespace fs = tvx_test::fs;
using tvx_test::Bytes;
using tvx_test::TempDir;
using tvx_test::Wide;

using Report = tvx_test::BuildReport;

// Collects the failures of one extraction by entry name; Extract reads the map afterwards. The map
// keeps one code for a name, the last one reported, and its begin() is the first name in sort
// order, not the first error in time.
class Sink : public tvx_test::QuietEvents {
 public:
  virtual ~Sink() = default;
  std::map<std::string, uint32_t> errors;
  void OnError(uint32_t code, ZemEntry* e, uint32_t, int32_t*) override {
    // An error without an entry, or with an unnamed one, goes under "?" instead of dereferencing
    // null.
    errors[e && e->name ? tvx_test::Narrow(e->name) : std::string("?")] = code;
  }
};

// Opens a self-extractor as the stub does: the archive behind the image and
// the marker, within the signed bytes, joined with its own scheme of
// continuation volumes when the file's archive is incomplete.
bool OpenLikeTheStub(CZemUnZip* zip, const ZemStreamOptions* options, const fs::path& sfx, uint32_t* code) {
  auto* file = new CZemInFileStream(options);
  ZemRef<IZemInStream> hold(file);
  ZemPayloadLayout layout;
  if (!file->Open(Wide(sfx).c_str()) || !FindPayloadBase(file, &layout)) {
    *code = ZEM_ERR_OPEN_FILE;
    return false;
  }
  ZemPayloadProblem problem;
  ZemRef<IZemInStream> s;
  s.Attach(OpenPayloadStream(options, file, layout, nullptr, &problem));
  if (!s) {
    *code = problem.code;
    return false;
  }
  if (!zip->Open(s.get(), layout.base)) {
    *code = zip->GetLastError();
    return false;
  }
  return true;
}

// Extracts everything; the first failure's code, 0 when all went well.
uint32_t Extract(const fs::path& sfx, const fs::path& out, const char16_t* password = nullptr) {
  ZemStreamOptions options;
  CZemUnZip zip(&options);
  Sink sink;
  uint32_t code = 0;
  if (!OpenLikeTheStub(&zip, &options, sfx, &code)) return code;
  zip.SetEvent(&sink);
  if (password) zip.SetPassword(password, zos::kCpAnsi);
  // A false result with no entry error is a failure of the archive as a whole, so the code comes
  // from the unzipper. A true result is not enough either: an error that the sink noted for an
  // entry still counts as a failure.
  if (!zip.ExtractAllTo(Wide(out).c_str()))
    return sink.errors.empty() ? zip.GetLastError() : sink.errors.begin()->second;
  return sink.errors.empty() ? 0 : sink.errors.begin()->second;
}

uint64_t WriteTime(const fs::path& p) {
  zos::FileInfo info{};
  EXPECT_TRUE(zos::GetFileInfo(Wide(p).c_str(), &info));
  return (static_cast<uint64_t>(info.lastWrite.high) << 32) | info.lastWrite.low;
}

// The bytes of a file, read in one piece (the trees compared are megabytes).
Bytes Contents(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  Bytes b(static_cast<size_t>(fs::file_size(p)));
  // data() of an empty vector may be null, so an empty file skips the read.
  if (!b.empty()) f.read(reinterpret_cast<char*>(b.data()), static_cast<std::streamsize>(b.size()));
  return b;
}

bool ReadOnly(const fs::path& p) {
  return (zos::GetFileAttributes(Wide(p).c_str()) & zos::kAttrReadOnly) != 0;
}

// Every file of src is in out with its bytes, write time and read-only flag;
// every folder is there.
void ExpectSameTree(const fs::path& src, const fs::path& out, bool times = true) {
  // The walk covers src only, so a file in out that src lacks goes unnoticed here. The count
  // guards against an empty source, which would otherwise pass without a single comparison.
  size_t n = 0;
  for (auto it = fs::recursive_directory_iterator(src); it != fs::recursive_directory_iterator(); ++it) {
    const fs::path got = out / fs::relative(it->path(), src);
    SCOPED_TRACE(got.u8string());
    if (it->is_directory()) {
      EXPECT_TRUE(fs::is_directory(got));
      continue;
    }
    ++n;
    // ASSERT leaves only this function: the calling test goes on, with the failure recorded.
    ASSERT_TRUE(fs::is_regular_file(got));
    EXPECT_TRUE(Contents(got) == Contents(it->path()));
    if (times) {
      // The whole file time is compared, in units of 100 nanoseconds. The DOS time of a ZIP entry
      // counts in steps of two seconds and would not do, so the archive has to carry the full time
      // as well.
      EXPECT_EQ(WriteTime(got), WriteTime(it->path()));
    }
    EXPECT_EQ(ReadOnly(got), ReadOnly(it->path()));
  }
  EXPECT_GT(n, 0u);
}

// The line numbers start again after 977 lines, which gives the compressor long repeats. The last
// line is cut so that exactly n bytes come back.
Bytes Text(size_t n) {
  std::string s;
  for (size_t i = 0; s.size() < n; ++i)
    s += "line " + std::to_string(i % 977) + " of a text that compresses\n";
  s.resize(n);
  return tvx_test::BytesOf(s);
}

// The input tree: text and random data, an empty file and folder, a
// read-only file, names in Korean with an emoji, a file larger than one read.
fs::path MakeInput(const TempDir& dir) {
  // Other tests rely on this tree: seven files and three folders (docs, docs/deep, empty folder),
  // with fixed places in the sorted entry table. A file added here changes the counts and the
  // indexes they check.
  const fs::path in = dir / "payload";
  fs::create_directories(in / "docs" / "deep");
  fs::create_directories(in / "empty folder");
  tvx_test::WriteFile(in / "readme.txt", "Hello from the payload.\n");
  tvx_test::WriteFile(in / "docs" / "text.txt", Text(100000));
  tvx_test::WriteFile(in / "docs" / "deep" / "random.bin", tvx_test::Pattern(150000, 7));
  tvx_test::WriteFile(in / "docs" / "big.txt", Text(CZemEntryEncoder::kReadSize + 1000));
  tvx_test::WriteFile(in / "empty.txt", "");
  tvx_test::WriteFile(dir / "payload" / fs::u8path("\xED\x95\x9C\xEA\xB8\x80 \xF0\x9F\x98\x80.txt"),
                      "utf-8 name");
  tvx_test::WriteFile(in / "ro.txt", "read only");
  // Set after the content is written, since a read-only file could not be opened for writing any
  // more.
  zos::SetFileAttributes(Wide(in / "ro.txt").c_str(), zos::kAttrReadOnly);
  return in;
}

fs::path MakeStub(const TempDir& dir) {
  const fs::path stub = dir / "stub.exe";
  tvx_test::WriteFile(stub, tvx_test::MakePeImage({{".text", 0x400, 0x600}}));
  return stub;
}

ZemBuildOptions Options(const fs::path& out, const fs::path& stub, const fs::path& in) {
  ZemBuildOptions o;
  o.output = Wide(out);
  o.stub = Wide(stub);
  // The trailing /. packs the content of the folder without the folder, so entries are named docs/
  // and not payload/docs/.
  o.inputs = {Wide(in) + u"/."};
  std::string error;
  Report r;
  EXPECT_TRUE(BuildSettingsComment(ZemSettingsRequest{}, &r, &o.comment, &error));
  // Set whatever the cipher is. A build with ZemCipher::kNone makes no use of it, and its files
  // extract without a password.
  o.password = "Secret-pass_1";
  return o;
}

// A caller that passes error may expect a failure and checks the result and the message itself.
// Without it, a failed build is recorded here together with its message.
bool Build(const ZemBuildOptions& o, ZemBuildSummary* summary = nullptr, std::string* error = nullptr) {
  Report r;
  ZemBuildSummary s;
  std::string e;
  const bool ok = BuildSelfExtractor(o, &r, summary ? summary : &s, error ? error : &e);
  if (!error) {
    EXPECT_TRUE(ok) << e;
  }
  return ok;
}

// Names of the files in a folder that are not the listed ones.
std::vector<std::string> Leftovers(const fs::path& folder, const std::vector<std::string>& expected) {
  // Folders are listed too. An expected name that is absent is not reported, so a caller has to
  // check for that on its own.
  std::vector<std::string> extra;
  for (const auto& e : fs::directory_iterator(folder)) {
    const std::string n = e.path().filename().u8string();
    if (std::find(expected.begin(), expected.end(), n) == expected.end()) extra.push_back(n);
  }
  return extra;
}

const ZemCipher kCiphers[] = {ZemCipher::kNone, ZemCipher::kZipCrypto, ZemCipher::kAes128, ZemCipher::kAes192,
                              ZemCipher::kAes256};

TEST(SfxBuilder, EveryMethodAndCipherExtractsExactly) {
  TempDir dir;
  const fs::path in = MakeInput(dir), stub = MakeStub(dir);
  // In the ZIP format's numbering 0 is stored, 14 is LZMA and 95 is XZ. With five ciphers that
  // makes 15 builds, each written over the one before.
  for (uint16_t method : {0, 14, 95}) {
    for (ZemCipher cipher : kCiphers) {
      SCOPED_TRACE(std::to_string(method) + "/" + std::to_string(static_cast<int>(cipher)));
      const fs::path out = dir / "out.exe";
      ZemBuildOptions o = Options(out, stub, in);
      o.method = method;
      o.cipher = cipher;
      o.level = 1;  // the fast preset: the level changes the bytes, not the format
      ZemBuildSummary summary;
      ASSERT_TRUE(Build(o, &summary));
      EXPECT_EQ(summary.files, 7u);
      EXPECT_EQ(summary.folders, 3u);
      EXPECT_EQ(summary.volumes, 1u);
      // Random data and the two short files are stored whatever the method.
      EXPECT_EQ(summary.stored, method == 0 ? 7u : 5u);
      const fs::path x = dir / "x";
      EXPECT_EQ(Extract(out, x, cipher == ZemCipher::kNone ? nullptr : u"Secret-pass_1"), 0u);
      ExpectSameTree(in, x);
      if (cipher != ZemCipher::kNone && method == 0) {
        const fs::path y = dir / "y";
        EXPECT_EQ(Extract(out, y, u"wrong password"), ZEM_ERR_WRONG_PASSWORD);
        fs::remove_all(y);
      }
      // ro.txt comes out read-only, which can make remove_all fail on Windows, and x has to be
      // gone so that the next round extracts into a fresh folder.
      for (auto& p : fs::recursive_directory_iterator(x))
        zos::SetFileAttributes(Wide(p.path()).c_str(), zos::kAttrNormal);
      fs::remove_all(x);
    }
  }
}

TEST(SfxBuilder, EntriesBeyondTheMemoryBudgetAndStoredFilesReadTwice) {
  // A budget of one piece sends entries to temporary files; a spool limit
  // below the files' sizes makes stored entries come from their files again,
  // encrypted by the writer.
  TempDir dir;
  const fs::path in = MakeInput(dir), stub = MakeStub(dir);
  for (uint16_t method : {0, 14}) {
    for (ZemCipher cipher : {ZemCipher::kNone, ZemCipher::kZipCrypto, ZemCipher::kAes256}) {
      SCOPED_TRACE(std::to_string(method) + "/" + std::to_string(static_cast<int>(cipher)));
      const fs::path folder = dir / "o";
      fs::create_directories(folder);
      ZemBuildOptions o = Options(folder / "out.exe", stub, in);
      o.method = method;
      o.cipher = cipher;
      // text.txt with 100000 bytes, random.bin with 150000 and big.txt lie above both limits, the
      // short files below both, so one build takes both ways.
      o.memoryBudget = 64 * 1024;
      o.spoolLimit = 20000;
      o.threads = 3;
      ASSERT_TRUE(Build(o));
      // Looked at right after the build: a temporary file it put beside its output has to be gone
      // by now.
      EXPECT_EQ(Leftovers(folder, {"out.exe"}), std::vector<std::string>());
      const fs::path x = dir / "x";
      EXPECT_EQ(Extract(folder / "out.exe", x, cipher == ZemCipher::kNone ? nullptr : u"Secret-pass_1"), 0u);
      ExpectSameTree(in, x);
      for (auto& p : fs::recursive_directory_iterator(x))
        zos::SetFileAttributes(Wide(p.path()).c_str(), zos::kAttrNormal);
      fs::remove_all(x);
      fs::remove_all(folder);
    }
  }
}

TEST(SfxBuilder, TheSameBytesWhateverTheThreadsWithTimesClamped) {
  TempDir dir;
  const fs::path in = MakeInput(dir), stub = MakeStub(dir);
  const int64_t epoch = 1577880000;  // 2020-01-01 12:00:00 UTC, before the files were made
  // A file large enough to be compressed ahead of its turn.
  tvx_test::WriteFile(dir / "large.txt", Text(5 << 20));
  Bytes first;
  for (uint32_t threads : {1u, 4u, 8u}) {
    ZemBuildOptions o = Options(dir / "out.exe", stub, in);
    o.inputs.push_back(Wide(dir / "large.txt"));
    o.threads = threads;
    o.haveEpoch = true;
    o.epoch = epoch;
    ASSERT_TRUE(Build(o));
    const Bytes b = tvx_test::ReadFile(dir / "out.exe");
    if (first.empty())
      first = b;
    else
      EXPECT_TRUE(b == first) << threads << " threads";
  }
  ZemStreamOptions options;
  CZemUnZip zip(&options);
  uint32_t code = 0;
  ASSERT_TRUE(OpenLikeTheStub(&zip, &options, dir / "out.exe", &code)) << std::hex << code;
  const zos::FileTime limit = UnixToFileTime(epoch);
  ZemEntryTable* t = zip.GetEntryTable();
  ASSERT_EQ(t->Count(), 11u);
  for (size_t i = 0; i < t->Count(); ++i) {
    const ZemEntry* e = t->GetEntry(static_cast<int64_t>(i));
    SCOPED_TRACE(tvx_test::Narrow(e->name));
    ASSERT_NE(e->Times(), nullptr);
    EXPECT_EQ(e->Times()->lastWrite.low, limit.low);
    EXPECT_EQ(e->Times()->lastWrite.high, limit.high);
    EXPECT_EQ(e->Times()->lastAccess.high, limit.high);
    EXPECT_TRUE(e->nameIsUtf8);
  }
  // The MS-DOS time of every central record: 2020-01-01 12:00:00, read as UTC.
  size_t records = 0;
  for (size_t at = 0; at + kZemCentralRecordSize <= first.size(); ++at) {
    ZemCentralRecord r;
    if (ZemLe32(first.data() + at) != kZemSigCentral ||
        !ZemDecodeCentralRecord(first.data() + at, kZemCentralRecordSize, &r))
      continue;
    EXPECT_EQ(r.image.dosDateTime, 0x50216000u);
    ++records;
  }
  EXPECT_EQ(records, t->Count());
  EXPECT_EQ(std::u16string(t->GetEntry(0)->name), u"docs\\");
  EXPECT_EQ(std::u16string(t->GetEntry(7)->name), u"large.txt");
  EXPECT_EQ(t->GetEntry(7)->method, 14u);
  EXPECT_EQ(t->GetEntry(10)->attributes & ZEM_ATTR_READONLY, 0u);
  // ro.txt sorts before the Korean name.
  EXPECT_EQ(std::u16string(t->GetEntry(9)->name), u"ro.txt");
  EXPECT_NE(t->GetEntry(9)->attributes & ZEM_ATTR_READONLY, 0u);
  EXPECT_STREQ(reinterpret_cast<const char*>(u8"\uD55C\uAE00 \U0001F600.txt"),
               tvx_test::Narrow(t->GetEntry(10)->name).c_str());
}

TEST(SfxBuilder, ContinuationVolumesJoinedByTheStubsScheme) {
  TempDir dir;
  const fs::path in = MakeInput(dir), stub = MakeStub(dir);
  ZemBuildOptions o = Options(dir / "set.exe", stub, in);
  // Stored entries keep the archive's size predictable. It has to need three volumes of 600 KiB
  // here and two of 1000 KiB further down, so a change to the input tree can upset both counts.
  o.method = 0;
  o.volumeSize = 600 * 1024;
  ZemBuildSummary summary;
  ASSERT_TRUE(Build(o, &summary));
  ASSERT_EQ(summary.volumes, 4u);
  uint64_t total = 0;
  for (const char* n : {"set.exe", "set.e01", "set.e02", "set.e03"}) {
    SCOPED_TRACE(n);
    ASSERT_TRUE(fs::exists(dir / n));
    EXPECT_LE(fs::file_size(dir / n), o.volumeSize);
    total += fs::file_size(dir / n);
  }
  // outputBytes counts the whole set, not set.exe alone.
  EXPECT_EQ(total, summary.outputBytes);
  EXPECT_FALSE(fs::exists(dir / "set.e04"));
  // set.exe is the stub, the marker and 20 zeros, then the size and SHA-256
  // of each of the three volumes.
  EXPECT_EQ(fs::file_size(dir / "set.exe"), fs::file_size(stub) + 32 + 3 * 40 + 16);
  EXPECT_EQ(Extract(dir / "set.exe", dir / "x"), 0u);
  ExpectSameTree(in, dir / "x");

  // A later build with fewer volumes removes the old set's last ones, which
  // the self-extractor would otherwise join.
  o.volumeSize = 1000 * 1024;
  ASSERT_TRUE(Build(o, &summary));
  EXPECT_EQ(summary.volumes, 3u);
  // Three volumes are now set.exe, set.e01 and set.e02, so the set.e03 of the first build is the
  // one to go.
  ASSERT_EQ(summary.removedVolumes.size(), 1u);
  EXPECT_FALSE(fs::exists(dir / "set.e03"));
  EXPECT_EQ(Extract(dir / "set.exe", dir / "x2"), 0u);
  ExpectSameTree(in, dir / "x2");

  // Without its last volume, or without the first one, the set does not open:
  // the volume record names both.
  const Bytes last = tvx_test::ReadFile(dir / "set.e02");
  fs::remove(dir / "set.e02");
  EXPECT_EQ(Extract(dir / "set.exe", dir / "x3"), ZEM_ERR_MISSING_VOLUME);
  // Put back first, so that the next case lacks set.e01 alone.
  tvx_test::WriteFile(dir / "set.e02", last);
  fs::remove(dir / "set.e01");
  EXPECT_EQ(Extract(dir / "set.exe", dir / "x4"), ZEM_ERR_MISSING_VOLUME);
  // The set has to be refused before the destination folder is made.
  EXPECT_FALSE(fs::exists(dir / "x3"));
  EXPECT_FALSE(fs::exists(dir / "x4"));
}

// A volume set's first file carries the texts of the missing-volume message
// in its stub's resources (the settings are at the end of the last volume);
// a single file carries none, and neither does an image without resources.
TEST(SfxBuilder, AVolumeSetsFirstFileCarriesTheMissingVolumeTexts) {
  TempDir dir;
  const fs::path in = MakeInput(dir), stub = dir / "real-stub.exe";
  tvx_test::WriteFile(stub, tvx_test::RealStub());
  ZemBuildOptions o = Options(dir / "set.exe", stub, in);
  o.method = 0;
  o.comment =
      "\xEF\xBB\xBF[CONFIG]\r\nTITLE=Acme "
      "\xEC\x84\xA4\xEC\xB9\x98\r\n[LANG]\r\nMB_OK=\xED\x99\x95\xEC\x9D\xB8\r\n"
      "MSG_MISSING_VOLUME=Part missing.\r\n";
  auto texts = [](const fs::path& exe) -> std::u16string {
    CZemPeResources pe;
    std::string error;
    if (!pe.Load(tvx_test::ReadFile(exe), &error)) return u"(no resources: " + Wide(fs::u8path(error)) + u")";
    const ZemResource* r = pe.Find(kZemRtRcData, kZemVolumeTextsResource);
    if (!r) return u"(none)";
    std::u16string out;
    for (size_t i = 0; i + 1 < r->data.size(); i += 2)
      out += static_cast<char16_t>(r->data[i] | (r->data[i + 1] << 8));
    return out;
  };
  o.volumeSize = 600 * 1024;
  ASSERT_TRUE(Build(o));
  ASSERT_TRUE(fs::exists(dir / "set.e01"));
  EXPECT_EQ(texts(dir / "set.exe"), std::u16string(u"Acme \uC124\uCE58\0\uD655\uC778\0Part missing.\0", 25));
  EXPECT_EQ(Extract(dir / "set.exe", dir / "x"), 0u);
  ExpectSameTree(in, dir / "x");

  o.volumeSize = 0;
  o.output = Wide(dir / "one.exe");
  ASSERT_TRUE(Build(o));
  EXPECT_EQ(texts(dir / "one.exe"), u"(none)");

  o.stub = Wide(MakeStub(dir));
  o.output = Wide(dir / "bare.exe");
  o.volumeSize = 600 * 1024;
  ASSERT_TRUE(Build(o));
  EXPECT_EQ(Extract(dir / "bare.exe", dir / "y"), 0u);
}

TEST(SfxBuilder, EveryVolumeOfASetIsCheckedBeforeAnythingIsWritten) {
  TempDir dir;
  const fs::path in = MakeInput(dir), stub = MakeStub(dir);
  ZemBuildOptions o = Options(dir / "set.exe", stub, in);
  o.method = 0;
  o.volumeSize = 600 * 1024;
  ZemBuildSummary summary;
  ASSERT_TRUE(Build(o, &summary));
  ASSERT_EQ(summary.volumes, 4u);
  const Bytes e01 = tvx_test::ReadFile(dir / "set.e01"), e02 = tvx_test::ReadFile(dir / "set.e02");
  struct Case {
    const char* what;
    // Called inside the loop, not when the table is built. The lambdas hold references to e01, e02
    // and dir, so these have to outlive the table.
    std::function<void()> spoil;
    uint32_t code;
  };
  // The code tells what differs from the volume record: a volume cut short gives
  // ZEM_ERR_TRUNCATED, the right size with other bytes ZEM_ERR_CHECK, and a volume beyond the
  // recorded three ZEM_ERR_STRUCTURE. set.e01 and set.e02 are both full, so one in place of the
  // other keeps the size and only the hash can tell.
  const Case cases[] = {
      {"a byte of set.e02 replaced",
       [&] {
         Bytes b = e02;
         // One flipped bit leaves the size as it was.
         b[b.size() / 2] ^= 1;
         tvx_test::WriteFile(dir / "set.e02", b);
       },
       ZEM_ERR_CHECK},
      {"set.e01 truncated", [&] { tvx_test::WriteFile(dir / "set.e01", Bytes(e01.begin(), e01.end() - 1)); },
       ZEM_ERR_TRUNCATED},
      {"set.e04 added", [&] { tvx_test::WriteFile(dir / "set.e04", e01); }, ZEM_ERR_STRUCTURE},
      {"set.e01 in place of set.e02", [&] { tvx_test::WriteFile(dir / "set.e02", e01); }, ZEM_ERR_CHECK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.spoil();
    EXPECT_EQ(Extract(dir / "set.exe", dir / "x"), c.code);
    EXPECT_FALSE(fs::exists(dir / "x"));
    // Each case starts from the whole set again. Removing set.e04 does no harm where the case did
    // not add it, as remove just returns false then.
    tvx_test::WriteFile(dir / "set.e01", e01);
    tvx_test::WriteFile(dir / "set.e02", e02);
    fs::remove(dir / "set.e04");
  }
  // The restored set opens again, which shows that the refusals came from the changes alone.
  EXPECT_EQ(Extract(dir / "set.exe", dir / "x"), 0u);
  ExpectSameTree(in, dir / "x");
}

TEST(SfxBuilder, TheOutputInsideAnInputIsLeftOut) {
  // A build into the folder it packs, made again: the first self-extractor,
  // its volumes, a temporary file of a broken build and a hard link to the
  // output stay out of the second one.
  TempDir dir;
  const fs::path in = MakeInput(dir), stub = MakeStub(dir);
  for (const uint64_t volumeSize : {uint64_t{0}, uint64_t{600 * 1024}}) {
    SCOPED_TRACE(volumeSize);
    const fs::path out = in / (volumeSize ? "set.exe" : "setup.exe");
    ZemBuildOptions o = Options(out, stub, in);
    o.volumeSize = volumeSize;
    o.method = 0;
    ZemBuildSummary first, second;
    ASSERT_TRUE(Build(o, &first));
    ASSERT_GT(first.files, 0u);
    const fs::path stopped = fs::path(out).concat(".0123456789abcdef.tvsfx-tmp");
    tvx_test::WriteFile(stopped, "a build that was stopped");
    fs::create_hard_link(out, dir / "link-to-out.exe");
    fs::rename(dir / "link-to-out.exe", in / "docs" / "link-to-out.exe");
    Report r;
    std::string error;
    ASSERT_TRUE(BuildSelfExtractor(o, &r, &second, &error)) << error;
    EXPECT_EQ(second.files, first.files);
    const std::string all = r.All();
    EXPECT_NE(all.find("'docs/link-to-out.exe' is left out"), std::string::npos) << all;
    EXPECT_NE(all.find(".tvsfx-tmp' is left out"), std::string::npos) << all;
    if (volumeSize) {
      EXPECT_NE(all.find("'set.e01' is left out"), std::string::npos) << all;
    }
    // The output alone as an input leaves nothing to pack.
    ZemBuildOptions alone = o;
    alone.inputs = {Wide(out)};
    EXPECT_FALSE(BuildSelfExtractor(alone, &r, &second, &error));
    EXPECT_NE(error.find("nothing to pack"), std::string::npos) << error;
    const fs::path x = dir / ("x" + std::to_string(volumeSize));
    EXPECT_EQ(Extract(out, x), 0u);
    EXPECT_FALSE(fs::exists(x / out.filename()));
    fs::remove(stopped);
    fs::remove(in / "docs" / "link-to-out.exe");
  }
}

// The temporary name is new for every file a build writes (random, created
// exclusively): nothing planted at a name anyone could guess beside OUT is
// opened, removed or written through.
// (Symbolic links: the Windows build runs under wine, which makes none.)
#ifndef _WIN32
TEST(SfxBuilder, ALinkAtAGuessedTemporaryNameIsNotTouched) {
  TempDir dir;
  const fs::path in = MakeInput(dir), stub = MakeStub(dir);
  const fs::path out = dir / "setup.exe";
  tvx_test::WriteFile(dir / "victim.txt", "the victim");
  std::error_code ec;
  fs::create_symlink(dir / "victim.txt", fs::path(out).concat(".tvsfx-tmp"), ec);
  ASSERT_FALSE(ec) << "no symbolic link made: " << ec.message();
  ZemBuildSummary summary;
  ASSERT_TRUE(Build(Options(out, stub, in), &summary));
  EXPECT_EQ(tvx_test::ReadFile(dir / "victim.txt"), tvx_test::BytesOf("the victim"));
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(fs::path(out).concat(".tvsfx-tmp"))));
  EXPECT_EQ(Extract(out, dir / "x"), 0u);
  const std::u16string a = CZemVolumeWriter::NewTempNameOf(u"setup.exe");
  const std::u16string b = CZemVolumeWriter::NewTempNameOf(u"setup.exe");
  EXPECT_NE(a, b);
  std::u16string base;
  EXPECT_TRUE(CZemVolumeWriter::TempNameBase(a, &base));
  EXPECT_EQ(base, u"setup.exe");
  EXPECT_FALSE(CZemVolumeWriter::TempNameBase(u"setup.exe.tvsfx-tmp", &base));
}
#endif  // _WIN32

// Two builds to one output at once: each writes and renames only its own
// file, so the one that reports success last left its own archive there
// (with one shared temporary name, one build renamed the other's file and
// reported success with the other's archive).
TEST(SfxBuilder, TwoWritersToOneOutputRenameOnlyWhatEachWrote) {
  TempDir dir;
  const std::u16string out = Wide(dir / "setup.exe");
  for (const uint64_t volumeSize : {uint64_t{0}, uint64_t{4}}) {
    SCOPED_TRACE(volumeSize);
    CZemVolumeWriter first, second;
    uint32_t e = 0;
    ASSERT_TRUE(first.Open(out, volumeSize, &e)) << e;
    ASSERT_TRUE(second.Open(out, volumeSize, &e)) << e;
    ASSERT_TRUE(first.Write("first build", 11));
    ASSERT_TRUE(second.Write("second", 6));
    std::vector<std::u16string> removed;
    ASSERT_TRUE(first.Commit(&removed)) << first.SystemError();
    const tvx_test::Bytes head = tvx_test::ReadFile(dir / "setup.exe");
    EXPECT_EQ(std::string(head.begin(), head.begin() + 4), "firs");
    ASSERT_TRUE(second.Commit(&removed)) << second.SystemError();
    const tvx_test::Bytes now = tvx_test::ReadFile(dir / "setup.exe");
    EXPECT_EQ(std::string(now.begin(), now.begin() + 4), "seco");
    // No temporary file is left.
    for (const auto& f : fs::directory_iterator(dir.path()))
      EXPECT_EQ(f.path().u8string().find("tvsfx-tmp"), std::string::npos) << f.path();
  }
}

TEST(SfxBuilder, FailuresLeaveNothingBehind) {
  TempDir dir;
  const fs::path in = MakeInput(dir), stub = MakeStub(dir);
  const fs::path folder = dir / "o";
  fs::create_directories(folder);
  // A failed build has to leave this content as it is, so the builder may not replace the output
  // before the new file is complete.
  tvx_test::WriteFile(folder / "out.exe", "the earlier build");
  std::string error;

  ZemBuildOptions o = Options(folder / "out.exe", stub, in);
  o.inputs.push_back(Wide(dir / "missing.txt"));
  EXPECT_FALSE(Build(o, nullptr, &error));
  EXPECT_NE(error.find("missing.txt': not found"), std::string::npos) << error;
  EXPECT_EQ(tvx_test::ReadFile(folder / "out.exe"), tvx_test::BytesOf("the earlier build"));

  // A disk that fills up: in the middle of the entries (and of the
  // temporary files of a small memory budget), and in the end records.
  ZemBuildOptions measure = Options(dir / "measure.exe", stub, in);
  measure.method = 0;
  ASSERT_TRUE(Build(measure));
  // The finished size sets the last case below: whole - 50 lets all but the last 50 bytes through,
  // so the disk fills up in the end records. Both builds use method 0, so their sizes agree.
  const uint64_t whole = fs::file_size(dir / "measure.exe");
  struct Case {
    uint64_t writable;
    uint16_t method;
    uint64_t memory;
  } cases[] = {{100000, 0, 0}, {100000, 14, 64 * 1024}, {whole - 50, 0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.writable);
    ZemBuildOptions full = Options(folder / "out.exe", stub, in);
    full.method = c.method;
    full.memoryBudget = c.memory;
    zos::testing::FailWritesAfter(c.writable, zos::kErrDiskFull);
    const bool ok = Build(full, nullptr, &error);
    // Cleared before anything is checked, so that later writes in the test do not fail as well.
    zos::testing::ClearWriteFailure();
    EXPECT_FALSE(ok);
    EXPECT_NE(error.find("disk full"), std::string::npos) << error;
    EXPECT_EQ(Leftovers(folder, {"out.exe"}), std::vector<std::string>());
    EXPECT_EQ(tvx_test::ReadFile(folder / "out.exe"), tvx_test::BytesOf("the earlier build"));
  }

  o = Options(folder / "out.exe", dir / "no-stub.exe", in);
  EXPECT_FALSE(Build(o, nullptr, &error));
  EXPECT_NE(error.find("no-stub.exe"), std::string::npos) << error;
  tvx_test::WriteFile(dir / "text.exe", "not an image");
  o = Options(folder / "out.exe", dir / "text.exe", in);
  EXPECT_FALSE(Build(o, nullptr, &error));
  EXPECT_NE(error.find("no Windows executable"), std::string::npos) << error;

  o = Options(folder / "out.zip", stub, in);
  // The volumes take the output's name with .e01, .e02 and so on in place of .exe, so a set needs
  // an output that ends in .exe.
  o.volumeSize = 1 << 20;
  EXPECT_FALSE(Build(o, nullptr, &error));
  EXPECT_NE(error.find("*.exe"), std::string::npos) << error;
  o = Options(folder / "out.exe", stub, in);
  // Too small a volume is refused at once, not split into a great many files.
  o.volumeSize = 4096;
  EXPECT_FALSE(Build(o, nullptr, &error));
  EXPECT_NE(error.find("volume size"), std::string::npos) << error;
  EXPECT_EQ(Leftovers(folder, {"out.exe"}), std::vector<std::string>());
}

TEST(SfxBuilder, AStubsSignatureAndTrailingBytesAreLeftOut) {
  TempDir dir;
  const fs::path in = MakeInput(dir);
  // An image of 0x800 bytes whose certificate table entry points behind it,
  // followed by 0x100 bytes of "signature".
  Bytes image = tvx_test::MakePeImage({{".text", 0x400, 0x400}});
  // The PE header starts at 0x80 in this image. Its 4-byte signature and the 20-byte file header
  // come first, so the optional header lies 24 bytes further on.
  const size_t opt = 0x80 + 24;
  image[opt + 92] = 16;  // NumberOfRvaAndSizes
  const uint32_t certAt = 0x800, certSize = 0x100;
  // The data directories of a PE32 header start at offset 96 with 8 bytes each, and entry 4 is the
  // certificate table. Unlike the others it holds a file offset and not an address in memory, so
  // 0x800 is the first byte behind the image.
  std::memcpy(&image[opt + 96 + 8 * 4], &certAt, 4);
  std::memcpy(&image[opt + 96 + 8 * 4 + 4], &certSize, 4);
  Bytes signedStub = image;
  // 0x900 less 0x800 gives the 256 bytes that the warning has to name.
  signedStub.resize(0x900, 0xAB);
  tvx_test::WriteFile(dir / "signed.exe", signedStub);
  ZemBuildOptions o = Options(dir / "out.exe", dir / "signed.exe", in);
  Report r;
  ZemBuildSummary s;
  std::string error;
  ASSERT_TRUE(BuildSelfExtractor(o, &r, &s, &error)) << error;
  ASSERT_EQ(r.warnings.size(), 1u);
  EXPECT_NE(r.warnings[0].find("256 bytes behind its image"), std::string::npos) << r.warnings[0];
  EXPECT_NE(r.warnings[0].find("code signature"), std::string::npos);
  const Bytes out = tvx_test::ReadFile(dir / "out.exe");
  Bytes expected = image;
  // The entry has to be cleared in the output: left in place, it would point at the marker and the
  // archive, which now start at 0x800.
  std::memset(&expected[opt + 96 + 8 * 4], 0, 8);
  // 0x800 bytes of image and 12 of marker. In a shorter file the comparisons below would read past
  // the end, so this one stops the test.
  ASSERT_GT(out.size(), expected.size() + 12);
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), out.begin()));
  EXPECT_EQ(std::string(out.begin() + 0x800, out.begin() + 0x80C), std::string("DIZEROZUVER\0", 12));
  EXPECT_EQ(Extract(dir / "out.exe", dir / "x"), 0u);
  ExpectSameTree(in, dir / "x");
}

}  // namespace

namespace {

ZemBuildItem Item(const std::string& name) {
  ZemBuildItem i;
  i.name = name;
  // A trailing slash makes an item a folder, as in MyApp/. The empty check comes first because
  // back() needs at least one character.
  i.folder = !name.empty() && name.back() == '/';
  return i;
}

TEST(SfxBuilder, RunIsCheckedAgainstThePackedNames) {
  const std::vector<ZemBuildItem> items = {Item("MyApp/"),      Item("MyApp/setup.bat"),
                                           Item("MyApp/Bin/"),  Item("MyApp/Bin/tool.exe"),
                                           Item("install.exe"), Item("con.txt")};
  struct Case {
    const char16_t* run;
    const char* finding;  // empty: no warning
  };
  const Case cases[] = {
      {u"install.exe", ""},
      {u"INSTALL /quiet", ""},  // letter case, .exe added, arguments
      {u"\"MyApp\\setup.bat\" /q", ""},
      {u"MyApp/BIN/Tool.exe", ""},
      {u".\\install.exe", ""},
      {u"co_.txt", ""},  // the name the user gets
      {u"cmd /c MyApp\\setup.bat", ""},
      {u"msiexec.exe /i x.msi", ""},
      {u"%SystemRoot%\\notepad.exe", ""},
      {u"C:\\Tools\\x.exe", ""},
      {u"", ""},
      {u"setup.bat",
       "RUN starts 'setup.bat', which no packed file gives at that place under the destination folder, where "
       "the "
       "self-extractor starts it (packed: 'MyApp/setup.bat'; RUN=MyApp\\setup.bat would start it)"},
      {u"\"Bin\\tool.exe\" -x", "RUN starts 'Bin\\tool.exe', which no packed file gives"},
      {u"missing.exe", "RUN starts 'missing.exe', which no packed file gives"},
      {u"MyApp", "RUN starts 'MyApp', which no packed file gives"},  // a folder is no program
      {u"..\\x.exe", "RUN starts '..\\x.exe', outside the destination folder"},
      {u"\"MyApp\\..\\..\\setup.bat\"", "RUN starts 'MyApp\\..\\..\\setup.bat', outside the destination"},
      {u"MyApp\\..\\text.txt", "RUN starts 'MyApp\\..\\text.txt', which no packed file gives"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(tvx_test::Narrow(c.run));
    const std::string got = ZemCheckRun(c.run, items);
    if (!*c.finding)
      EXPECT_EQ(got, "");
    else
      EXPECT_EQ(got.compare(0, strlen(c.finding), c.finding), 0) << got;
  }
  // Through a build: the warning names the entry it found elsewhere.
  TempDir dir;
  const fs::path in = MakeInput(dir), stub = MakeStub(dir);
  ZemBuildOptions o = Options(dir / "run.exe", stub, in);
  Report r;
  ZemSettingsRequest request;
  request.config = {{u"RUN", u"text.txt"}};
  std::string error;
  ASSERT_TRUE(BuildSettingsComment(request, &r, &o.comment, &error)) << error;
  ZemBuildSummary summary;
  ASSERT_TRUE(BuildSelfExtractor(o, &r, &summary, &error)) << error;
  EXPECT_TRUE(r.Has("RUN starts 'text.txt'") && r.Has("(packed: 'docs/text.txt'; RUN=docs\\text.txt"))
      << r.All();
  // RUN without TARGET: the user is offered a new folder named after the output.
  EXPECT_TRUE(r.Has("RUN is set and TARGET is empty: the self-extractor offers the new folder 'run\\'"))
      << r.All();
  for (const char16_t* target : {u"C:\\Setup", u""}) {
    Report withTarget;
    request.config = {{u"RUN", u"docs\\text.txt"}, {u"TARGET", target}};
    ASSERT_TRUE(BuildSettingsComment(request, &withTarget, &o.comment, &error)) << error;
    ASSERT_TRUE(BuildSelfExtractor(o, &withTarget, &summary, &error)) << error;
    EXPECT_EQ(withTarget.Has("TARGET is empty"), !*target) << withTarget.All();
    EXPECT_FALSE(withTarget.Has("RUN starts")) << withTarget.All();
  }
}

TEST(SfxBuilder, TargetOnlyAnAdministratorMayWriteWantsAdmin) {
  const struct {
    const char16_t* target;
    bool admin, warned;
  } cases[] = {
      {u"%ProgramFiles%\\Example", false, true},
      {u"%PROGRAMFILES(X86)%\\Example", false, true},
      {u"C:\\Program Files\\Example", false, true},
      {u"c:\\program files", false, true},
      {u"%SystemRoot%\\Fonts", false, true},
      {u"%ProgramFiles%\\Example", true, false},
      {u"%LOCALAPPDATA%\\Programs\\Example", false, false},
      {u"C:\\Program Files Data\\x", false, false},
      {u"D:\\Windows\\x", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(tvx_test::Narrow(c.target));
    EXPECT_EQ(!ZemCheckTargetRights(c.target, c.admin).empty(), c.warned);
  }
  // Through a build.
  TempDir dir;
  const fs::path in = MakeInput(dir), stub = MakeStub(dir);
  ZemBuildOptions o = Options(dir / "pf.exe", stub, in);
  Report r;
  ZemSettingsRequest request;
  request.config = {{u"TARGET", u"%ProgramFiles%\\Example"}};
  std::string error;
  ASSERT_TRUE(BuildSettingsComment(request, &r, &o.comment, &error)) << error;
  ZemBuildSummary summary;
  ASSERT_TRUE(BuildSelfExtractor(o, &r, &summary, &error)) << error;
  EXPECT_TRUE(r.Has("TARGET %ProgramFiles%\\Example can only be written with administrator rights"))
      << r.All();
}

// The default build picks per entry: XZ in blocks from 8 MiB on, LZMA
// below, Store for what does not get smaller; the dry run says the same.
TEST(SfxBuilder, TheAutomaticMethodPerEntry) {
  TempDir dir;
  const fs::path in = dir / "payload";
  fs::create_directories(in);
  tvx_test::WriteFile(in / "large.txt", Text((8u << 20) + 1));
  tvx_test::WriteFile(in / "under.txt", Text((8u << 20) - 1));
  tvx_test::WriteFile(in / "small.txt", Text(5000));
  tvx_test::WriteFile(in / "random.bin", tvx_test::Pattern(200000, 3));
  const fs::path stub = MakeStub(dir);
  ZemBuildOptions o = Options(dir / "auto.exe", stub, in);
  EXPECT_EQ(o.method, kZemMethodAuto) << "the default";
  const std::map<std::string, uint16_t> expected = {
      {"large.txt", 95}, {"under.txt", 14}, {"small.txt", 14}, {"random.bin", 0}};
  ZemBuildSummary summary;
  ASSERT_TRUE(Build(o, &summary));
  ZemStreamOptions options;
  CZemUnZip zip(&options);
  uint32_t code = 0;
  ASSERT_TRUE(OpenLikeTheStub(&zip, &options, dir / "auto.exe", &code)) << std::hex << code;
  std::map<std::string, uint16_t> got;
  const ZemEntryTable* t = zip.GetEntryTable();
  for (size_t i = 0; i < t->Count(); ++i) {
    const ZemEntry* e = t->GetEntry(static_cast<int64_t>(i));
    if (!(e->attributes & ZEM_ATTR_FOLDER)) {
      std::string name = tvx_test::Narrow(e->name);
      std::replace(name.begin(), name.end(), '\\', '/');
      got[name] = static_cast<uint16_t>(e->method);
    }
  }
  EXPECT_EQ(got, expected);
  EXPECT_EQ(Extract(dir / "auto.exe", dir / "x"), 0u);
  ExpectSameTree(in, dir / "x");
  o.dryRun = true;
  ASSERT_TRUE(Build(o, &summary));
  for (const auto& e : summary.planned) {
    // The dry run cannot know what does not get smaller: random.bin is planned as LZMA.
    if (!e.folder && e.name != "random.bin") {
      EXPECT_EQ(e.method, expected.at(e.name)) << e.name;
    }
  }
}

TEST(SfxBuilder, ADryRunListsWhatTheUserGetsAndWritesNothing) {
  TempDir dir;
  const fs::path in = MakeInput(dir), stub = MakeStub(dir);
  ZemBuildOptions o = Options(dir / "dry.exe", stub, in);
  o.dryRun = true;
  o.method = 95;
  ZemBuildSummary summary;
  ASSERT_TRUE(Build(o, &summary));
  EXPECT_FALSE(fs::exists(dir / "dry.exe"));
  EXPECT_EQ(Leftovers(dir.path(), {"payload", "stub.exe"}), std::vector<std::string>());
  std::map<std::string, ZemPlannedEntry> byName;
  // operator[] adds an empty entry for a name that is not there, so a missing file shows up below
  // as a wrong size or method. The count is therefore taken from planned and not from the map.
  for (const auto& e : summary.planned) byName[e.name] = e;
  ASSERT_EQ(summary.planned.size(), 10u);
  EXPECT_EQ(summary.files, 7u);
  EXPECT_EQ(summary.folders, 3u);
  EXPECT_TRUE(byName["docs/"].folder);
  EXPECT_EQ(byName["docs/deep/random.bin"].size, 150000u);
  // A real build stores this random data. The dry run names the method that was asked for.
  EXPECT_EQ(byName["docs/deep/random.bin"].method, 95);
  EXPECT_EQ(byName["empty.txt"].method, 0) << "an empty file is stored";
  // The checks of a real build still run.
  o.stub = Wide(dir / "payload" / "readme.txt");
  std::string error;
  EXPECT_FALSE(Build(o, &summary, &error));
  EXPECT_NE(error.find("no Windows executable"), std::string::npos) << error;
}

TEST(SfxBuilder, AnOutputThatIsAFolderIsNamedSo) {
  TempDir dir;
  const fs::path in = MakeInput(dir), stub = MakeStub(dir);
  fs::create_directories(dir / "dist");
  std::string error;
  EXPECT_FALSE(Build(Options(dir / "dist", stub, in), nullptr, &error));
  // The message is compared as a whole, since it has to show the folder twice: as the name given
  // and inside the suggested one.
  EXPECT_EQ(error, "'" + (dir / "dist").u8string() +
                       "' is a folder: -o names the self-extractor to write, such as '" +
                       (dir / "dist").u8string() + "/setup.exe'");
  EXPECT_TRUE(fs::is_empty(dir / "dist"));
}

// An XZ entry large enough for threads is a stream of several blocks: the
// engine reads it back, and the bytes do not depend on the thread count.
TEST(SfxBuilder, LargeXzEntriesInBlocksOnSeveralThreads) {
  TempDir dir;
  const fs::path in = dir / "big", stub = MakeStub(dir);
  fs::create_directories(in);
  Bytes big = Text(12u << 20);
  const Bytes noise = tvx_test::Pattern(1u << 20, 3);
  // The noise fills the bytes from 5 to 6 MiB, inside the second of the 4 MiB blocks, so a block
  // that compresses badly in part lies between two of plain text.
  std::copy(noise.begin(), noise.end(), big.begin() + (5u << 20));
  tvx_test::WriteFile(in / "big.txt", big);
  Bytes first;
  for (uint32_t threads : {1u, 4u}) {
    ZemBuildOptions o = Options(dir / "xz.exe", stub, in);
    o.method = 95;
    o.level = 1;  // a 1 MiB dictionary: 4 MiB blocks, three of them
    o.threads = threads;
    o.haveEpoch = true;  // reading the file moves its access time: clamp every time
    // A moment in 2001, earlier than the files the test writes, so their times are all clamped to
    // the same value.
    o.epoch = 1000000000;
    ASSERT_TRUE(Build(o));
    const Bytes out = tvx_test::ReadFile(dir / "xz.exe");
    if (threads == 1)
      first = out;
    else
      EXPECT_TRUE(out == first) << "the same blocks whatever the threads";
    // Each round gets its own folder, so that nothing left from one extraction can pass for the
    // result of the other.
    const fs::path x = dir / ("x" + std::to_string(threads));
    ASSERT_EQ(Extract(dir / "xz.exe", x), 0u);
    EXPECT_TRUE(Contents(x / "big.txt") == big);
  }
}

}  // namespace
