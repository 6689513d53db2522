// crypto_test.cpp - the decryption front on real encrypted entries made by 7zz and Info-ZIP
#include "engine/entry_crypto.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "io/in_file_stream.h"
#include "io/le.h"
#include "platform/result_codes.h"
#include "tests/support/quiet_events.h"
#include "tests/support/test_util.h"

namespace {

using tvx_test::Bytes;
using tvx_test::FixtureDir;
using tvx_test::fs::path;

// The password tests/fixtures/make-crypto.sh encrypts with.
const char16_t kPassword[] = u"Tvx secret-42";

// What the ZIP reader learns from an entry's local header.
struct StoredEntry {
  uint64_t dataOffset = 0;
  // Covers everything stored for the entry: encryption header, data and, for WinZip AES, the
  // trailing code.
  int64_t compressedSize = 0;
  int32_t type = ZEM_CRYPT_NONE;
  uint8_t checkByte = 0;
};

// The first local header of a ZIP file: the encryption type from flag bit 0
// and a WinZip AES extra field, the check byte from the DOS time when flag bit
// 3 is set and from the CRC-32 otherwise, the compressed size from the Zip64
// extra field when the header has none.
bool ParseFirstEntry(const Bytes& zip, StoredEntry* e) {
  if (zip.size() < 30 || ZemLe32(zip.data()) != 0x04034B50) return false;
  const uint8_t* h = zip.data();
  const uint16_t flags = ZemLe16(h + 6);
  const uint32_t crc = ZemLe32(h + 14);
  uint64_t packed = ZemLe32(h + 18);
  const uint32_t unpacked = ZemLe32(h + 22);
  const uint16_t nameLength = ZemLe16(h + 26);
  const uint16_t extraLength = ZemLe16(h + 28);
  // Name and extra field must lie wholly inside the buffer, because the walk below reads through
  // raw pointers.
  if (zip.size() < 30u + nameLength + extraLength) return false;
  e->type = (flags & 1) ? ZEM_CRYPT_ZIP : ZEM_CRYPT_NONE;
  // h[11] is the high byte of the DOS time. With flag bit 3 the CRC-32 was not yet known when the
  // header was written, so the time stands in for it.
  e->checkByte = (flags & 8) ? h[11] : static_cast<uint8_t>(crc >> 24);
  const uint8_t* x = h + 30 + nameLength;
  const uint8_t* end = x + extraLength;
  // Each field needs 4 bytes for id and size. A size reaching past the end stops the walk, and
  // what earlier fields gave is kept.
  while (end - x >= 4) {
    const uint16_t id = ZemLe16(x);
    const uint16_t size = ZemLe16(x + 2);
    const uint8_t* data = x + 4;
    if (size > end - data) break;
    if (id == 0x0001 && packed == 0xFFFFFFFF) {  // Zip64: uncompressed size first when it is missing
      // With both header sizes at 0xFFFFFFFF the compressed size is in bytes 8 to 15, so the field
      // needs 16 bytes; with only the compressed one missing it is in bytes 0 to 7 and 8 are
      // enough.
      const size_t at = unpacked == 0xFFFFFFFF ? 8 : 0;
      if (size >= at + 8) packed = ZemLe64(data + at);
    }
    // The strength byte 1, 2 or 3 becomes ZEM_CRYPT_AES128 plus 0, 1 or 2, replacing the type
    // taken from the flag bit. Another strength leaves that type as it was.
    if (id == 0x9901 && size >= 7 && data[4] >= 1 && data[4] <= 3) e->type = ZEM_CRYPT_AES128 + data[4] - 1;
    x = data + size;
  }
  e->dataOffset = 30u + nameLength + extraLength;
  e->compressedSize = static_cast<int64_t>(packed);
  return true;
}

// The file input stream, counting the bytes it delivers and the seeks.
class CountingStream : public CZemInFileStream {
 public:
  explicit CountingStream(const ZemStreamOptions* options) : CZemInFileStream(options) {}
  bool ReadPartial(void* buffer, uint32_t n, uint32_t* count) override {
    // A local count lets the caller pass a null count and still have its bytes added, also when
    // the read fails part of the way.
    uint32_t got = 0;
    bool ok = CZemInFileStream::ReadPartial(buffer, n, &got);
    bytesRead += got;
    if (count) *count = got;
    return ok;
  }
  int64_t Seek(int64_t offset, uint32_t origin) override {
    ++seeks;
    return CZemInFileStream::Seek(offset, origin);
  }
  uint64_t bytesRead = 0;
  int seeks = 0;
};

// Answers OnAskPassword from a script and records the retry flags. Past the
// end of the script it leaves the answer untouched.
class ScriptedSink : public tvx_test::QuietEvents {
 public:
  struct Reply {
    int32_t answer;
    std::u16string password;  // given through the setter unless answer is 1 and it is empty
  };
  explicit ScriptedSink(std::vector<Reply> replies = {}) : replies_(std::move(replies)) {}
  virtual ~ScriptedSink() = default;

  void OnAskPassword(ZemEntry*, int32_t retry, int32_t* answer, ISetStr* setter) override {
    // Recorded before the script is consulted, so a request past its end still shows up in
    // retries.
    retries.push_back(retry);
    if (next_ >= replies_.size()) return;
    const Reply& r = replies_[next_++];
    // An empty password with answer 0 still goes through the setter, since that is how a test
    // clears a stored password. A password with answer 1 is set too, to show that the answer
    // decides.
    if (r.answer == 0 || !r.password.empty()) setter->SetStr(r.password.c_str());
    *answer = r.answer;
  }

  // One element per request: 0 when no password had been tried yet, 1 after one had failed.
  std::vector<int32_t> retries;

 private:
  std::vector<Reply> replies_;
  size_t next_ = 0;
};

// Bytes of the encryption header (salt and verifier for WinZip AES) in front
// of the data, and of the trailing authentication code.
uint32_t HeaderSize(int32_t type) {
  // The AES helpers take type - 1 as their mode. AES-256 has 16 bytes of salt and 2 of verifier,
  // 18 in all; traditional encryption has a 12-byte header.
  return type == ZEM_CRYPT_ZIP ? kZemZipHeaderSize
                               : ZemAesSaltLength(static_cast<uint32_t>(type - 1)) + kZemAesVerifierSize;
}
uint32_t TrailerSize(int32_t type) { return type == ZEM_CRYPT_ZIP ? 0 : kZemAesCodeSize; }

// Narrows unit by unit, which keeps the text intact only for ASCII, as the passwords here are.
std::string Ascii(const std::u16string& s) { return std::string(s.begin(), s.end()); }

// A wrong password that fails this entry's check. The headers are random, so
// one wrong password in 256 (traditional) or 65536 (WinZip AES) would pass a
// given entry; the candidates are tried against the stored bytes instead.
std::u16string FailingPassword(const Bytes& zip, const StoredEntry& e) {
  const uint8_t* header = zip.data() + e.dataOffset;
  // Ends only when a candidate fails. The first letter changes fastest: i = 0 gives "wrong-aa", 1
  // gives "wrong-ba" and 26 gives "wrong-ab".
  for (int i = 0;; ++i) {
    std::u16string candidate = u"wrong-" + std::u16string(1, static_cast<char16_t>(u'a' + i % 26)) +
                               std::u16string(1, static_cast<char16_t>(u'a' + i / 26));
    std::string bytes = Ascii(candidate);
    if (e.type == ZEM_CRYPT_ZIP) {
      // New keys for every candidate, so nothing from the previous try carries over.
      CZemZipCrypto keys;
      keys.InitKeys(bytes.c_str());
      if (!keys.CheckHeader(header, e.checkByte)) return candidate;
    } else {
      CZemAesCrypto ctx;
      uint8_t verifier[2];
      const uint32_t mode = static_cast<uint32_t>(e.type - 1);
      AesInit(mode, reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<uint32_t>(bytes.size()),
              header, verifier, &ctx);
      // The stored verifier follows the salt directly. One differing byte is enough to reject the
      // candidate.
      const uint8_t* stored = header + ZemAesSaltLength(mode);
      if (verifier[0] != stored[0] || verifier[1] != stored[1]) return candidate;
    }
  }
}

// Reads count bytes in pieces of odd sizes through Read, decrypting each.
Bytes ReadDecrypted(IZemInStream* stream, CZemCrypto* crypto, int64_t count) {
  // Sizes just below, at and above the 16-byte AES block, and odd ones, make calls end in the
  // middle of a block. A cipher that lost its position between calls would give wrong bytes from
  // there on. The largest piece equals the buffer size.
  static const uint32_t kPieces[] = {1, 7, 13, 4093, 15, 16, 17, 8191, 3, 32768};
  std::vector<uint8_t> buffer(32768);
  Bytes out;
  for (size_t k = 0; count > 0; ++k) {
    uint32_t n = static_cast<uint32_t>(std::min<int64_t>(kPieces[k % 10], count));
    if (!stream->Read(buffer.data(), n)) {
      // A non-fatal failure, as this function returns a value; the caller goes on with the bytes
      // read so far.
      ADD_FAILURE() << "read failed with " << count << " bytes left";
      break;
    }
    crypto->Decrypt(buffer.data(), n);
    out.insert(out.end(), buffer.begin(), buffer.begin() + n);
    count -= n;
  }
  return out;
}

// One fixture archive opened at its entry's data, as the extractor hands it
// to Prepare.
class OpenEntry {
 public:
  explicit OpenEntry(const path& zip) : stream_(&options_) {
    archive_ = tvx_test::ReadFile(zip);
    parsed_ = ParseFirstEntry(archive_, &stored_);
    const std::u16string wide = tvx_test::Wide(zip);
    // A constructor cannot use gtest's fatal assertions, so the result is kept in opened_ and each
    // test asserts ok() first. A header that did not parse leaves the file unopened.
    opened_ = parsed_ && stream_.Open(wide.c_str()) &&
              stream_.Seek(static_cast<int64_t>(stored_.dataOffset), zos::kSeekBegin) ==
                  static_cast<int64_t>(stored_.dataOffset);
    entry_.encryptionType = stored_.type;
    entry_.SetCheckByte(stored_.checkByte);
    remaining = stored_.compressedSize;
    // Cleared after the seek above, so the counters show only what happens from Prepare on.
    stream_.bytesRead = 0;
    stream_.seeks = 0;
  }
  bool ok() const { return opened_; }
  bool Prepare(CZemCrypto* crypto, IZemEvent* sink = nullptr) {
    return crypto->Prepare(sink, &entry_, &stream_, &remaining, 0);
  }
  CountingStream& stream() { return stream_; }
  ZemEntry& entry() { return entry_; }
  const StoredEntry& stored() const { return stored_; }
  const Bytes& archive() const { return archive_; }

  // Passed to Prepare by address: it goes in as the stored size and comes back as the size of the
  // encrypted data alone. Public so that tests can put a wrong size in before the call.
  int64_t remaining = 0;

 private:
  // Must stay declared before stream_, whose constructor receives its address: members are
  // constructed in declaration order.
  ZemStreamOptions options_;
  CountingStream stream_;
  Bytes archive_;
  StoredEntry stored_;
  ZemEntry entry_;
  bool parsed_ = false;
  bool opened_ = false;
};

// Names an archive, the file holding its entry's expected plain bytes, and the type
// ParseFirstEntry must find in it.
struct Fixture {
  const char* archive;
  const char* plain;
  int32_t type;
};

const Fixture kFixtures[] = {
    {"aes128.zip", "plain.bin", ZEM_CRYPT_AES128},
    {"aes192.zip", "plain.bin", ZEM_CRYPT_AES192},
    {"aes256.zip", "plain.bin", ZEM_CRYPT_AES256},
    {"aes256-empty.zip", "empty.bin", ZEM_CRYPT_AES256},
    {"zipcrypto-7zz.zip", "plain.bin", ZEM_CRYPT_ZIP},
    {"zipcrypto-infozip.zip", "plain.bin", ZEM_CRYPT_ZIP},  // check byte from the DOS time
    {"zipcrypto-stream.zip", "plain.bin", ZEM_CRYPT_ZIP},   // the same, sizes in Zip64 fields
};

// The entries the password and damage tests run on: one per cipher family.
const char* const kPasswordFixtures[] = {"zipcrypto-infozip.zip", "zipcrypto-7zz.zip", "aes128.zip",
                                         "aes256.zip"};

class CryptoFront : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = FixtureDir() / "crypto"; }
  path Archive(const char* name) const { return dir_ / name; }
  Bytes Plain(const char* name = "plain.bin") const { return tvx_test::ReadFile(dir_ / name); }

  path dir_;
};

TEST_F(CryptoFront, EveryFixtureDecryptsInOddPieces) {
  for (const auto& f : kFixtures) {
    SCOPED_TRACE(f.archive);
    OpenEntry e(Archive(f.archive));
    ASSERT_TRUE(e.ok());
    ASSERT_EQ(e.stored().type, f.type);
    const Bytes plain = Plain(f.plain);
    CZemCrypto crypto;
    crypto.SetPassword(kPassword, 0);
    ASSERT_TRUE(e.Prepare(&crypto)) << crypto.GetError();
    EXPECT_EQ(crypto.GetError(), 0u);
    // The entries are stored uncompressed, so without the overhead the count equals the plain
    // size. For AES-256 Prepare takes off 18 bytes in front and 10 behind.
    EXPECT_EQ(e.remaining, static_cast<int64_t>(plain.size())) << "only the encrypted data is left";
    // Only the header has been consumed; an authentication code still lies behind the data, and
    // Finish reads it.
    EXPECT_EQ(e.stream().GetPosition(), static_cast<int64_t>(e.stored().dataOffset + HeaderSize(f.type)));
    Bytes got = ReadDecrypted(&e.stream(), &crypto, e.remaining);
    // Comes after all the data has been read, because for WinZip AES the stream must then stand at
    // the authentication code.
    EXPECT_TRUE(crypto.Finish()) << crypto.GetError();
    EXPECT_TRUE(got == plain);
  }
}

TEST_F(CryptoFront, PasswordFromTheSinkOpensTheEntry) {
  for (const char* name : kPasswordFixtures) {
    SCOPED_TRACE(name);
    OpenEntry e(Archive(name));
    ASSERT_TRUE(e.ok());
    CZemCrypto crypto;
    // No password is set beforehand, so the one request arrives with retry 0.
    ScriptedSink sink({{0, kPassword}});
    ASSERT_TRUE(e.Prepare(&crypto, &sink)) << crypto.GetError();
    EXPECT_EQ(sink.retries, std::vector<int32_t>{0});
    EXPECT_TRUE(crypto.HasPassword());
    EXPECT_TRUE(ReadDecrypted(&e.stream(), &crypto, e.remaining) == Plain());
    EXPECT_TRUE(crypto.Finish());
  }
}

TEST_F(CryptoFront, PasswordCorrectedOnRetryIsTestedAgainstTheSameHeaderBytes) {
  for (const char* name : kPasswordFixtures) {
    SCOPED_TRACE(name);
    OpenEntry e(Archive(name));
    ASSERT_TRUE(e.ok());
    CZemCrypto crypto;
    // The stored password is tried first and fails, so the sink's first request already carries
    // retry 1.
    crypto.SetPassword(FailingPassword(e.archive(), e.stored()).c_str(), 0);
    ScriptedSink sink({{0, kPassword}});
    ASSERT_TRUE(e.Prepare(&crypto, &sink)) << crypto.GetError();
    EXPECT_EQ(sink.retries, std::vector<int32_t>{1});
    // The header was read once, and the stream never moved back.
    EXPECT_EQ(e.stream().bytesRead, HeaderSize(e.stored().type));
    EXPECT_EQ(e.stream().seeks, 0);
    // Shows that the failed try left nothing behind in the cipher state that would garble the
    // data.
    EXPECT_TRUE(ReadDecrypted(&e.stream(), &crypto, e.remaining) == Plain())
        << "decrypted from the first byte";
    EXPECT_TRUE(crypto.Finish());
  }
}

struct RefusingSink {
  const char* what;
  bool withSink;
  std::vector<ScriptedSink::Reply> replies;
  bool clearsPassword;  // the sink's empty password replaced the stored one
};

// Used with a wrong password stored and with none: the ways to refuse are the same, but the error
// code and the retry flag differ.
const RefusingSink kRefusals[] = {
    {"no sink", false, {}, false},
    {"answer left untouched", true, {}, false},
    {"answer 0 with an empty password", true, {{0, u""}}, true},
    {"a password with answer 1", true, {{1, kPassword}}, false},
};

TEST_F(CryptoFront, WrongPasswordAndNoOtherFromTheSink) {
  for (const char* name : kPasswordFixtures) {
    for (const auto& r : kRefusals) {
      SCOPED_TRACE(std::string(name) + ", " + r.what);
      OpenEntry e(Archive(name));
      ASSERT_TRUE(e.ok());
      CZemCrypto crypto;
      crypto.SetPassword(FailingPassword(e.archive(), e.stored()).c_str(), 0);
      ScriptedSink sink(r.replies);
      EXPECT_FALSE(e.Prepare(&crypto, r.withSink ? &sink : nullptr));
      // Stays "wrong password" even where the sink's empty reply cleared the stored one, since a
      // password had been tried.
      EXPECT_EQ(crypto.GetError(), ZEM_ERR_WRONG_PASSWORD);
      EXPECT_EQ(sink.retries, r.withSink ? std::vector<int32_t>{1} : std::vector<int32_t>{});
      EXPECT_EQ(crypto.HasPassword(), !r.clearsPassword);
    }
  }
}

TEST_F(CryptoFront, NoPasswordAndNoneFromTheSink) {
  for (const auto& r : kRefusals) {
    SCOPED_TRACE(r.what);
    OpenEntry e(Archive("aes256.zip"));
    ASSERT_TRUE(e.ok());
    CZemCrypto crypto;
    ScriptedSink sink(r.replies);
    EXPECT_FALSE(e.Prepare(&crypto, r.withSink ? &sink : nullptr));
    EXPECT_EQ(crypto.GetError(), ZEM_ERR_NO_PASSWORD);
    EXPECT_EQ(sink.retries, r.withSink ? std::vector<int32_t>{0} : std::vector<int32_t>{});
    // A password handed over with answer 1 is not kept either.
    EXPECT_FALSE(crypto.HasPassword());
    // The password is asked for before the header is read, so a refusal leaves the stream
    // untouched.
    EXPECT_EQ(e.stream().bytesRead, 0u);
  }
}

TEST_F(CryptoFront, PasswordLongerThan128BytesNeverOpensWinZipAes) {
  OpenEntry e(Archive("aes256.zip"));
  ASSERT_TRUE(e.ok());
  CZemCrypto crypto;
  // One byte over the limit. The sink's reply, 13 + 200 = 213 characters, is too long as well
  // although it begins with the right password. Both fail, so there are two requests with retry 1,
  // and the exhausted script ends the asking.
  crypto.SetPassword(std::u16string(129, u'x').c_str(), 0);
  ScriptedSink sink({{0, std::u16string(kPassword) + std::u16string(200, u'y')}});
  EXPECT_FALSE(e.Prepare(&crypto, &sink));
  EXPECT_EQ(crypto.GetError(), ZEM_ERR_WRONG_PASSWORD);
  EXPECT_EQ(sink.retries, (std::vector<int32_t>{1, 1}));
}

TEST_F(CryptoFront, DamagedAuthenticationCodeOrDataFailsInFinish) {
  const Bytes original = tvx_test::ReadFile(Archive("aes256.zip"));
  StoredEntry stored;
  ASSERT_TRUE(ParseFirstEntry(original, &stored));
  const uint64_t end = stored.dataOffset + static_cast<uint64_t>(stored.compressedSize);
  struct Damage {
    const char* what;
    uint64_t at;
    bool dataIntact;
  };
  // The code is the last 10 bytes of the stored data. The third offset skips 18 bytes of salt and
  // verifier and lands on data byte 5000.
  const Damage damages[] = {
      {"first code byte", end - 10, true},
      {"last code byte", end - 1, true},
      {"an encrypted data byte", stored.dataOffset + 18 + 5000, false},
  };
  for (const auto& d : damages) {
    SCOPED_TRACE(d.what);
    tvx_test::TempDir dir;
    Bytes damaged = original;
    damaged[d.at] ^= 0x01;
    tvx_test::WriteFile(dir / "damaged.zip", damaged);
    OpenEntry e(dir / "damaged.zip");
    ASSERT_TRUE(e.ok());
    CZemCrypto crypto;
    crypto.SetPassword(kPassword, 0);
    // Salt and verifier are undamaged, so the password is accepted and the damage can show only in
    // Finish.
    ASSERT_TRUE(e.Prepare(&crypto));
    const Bytes got = ReadDecrypted(&e.stream(), &crypto, e.remaining);
    // A flipped code bit leaves the plain data whole; a flipped data bit changes it, and Finish
    // reports ZEM_ERR_CHECK for both.
    EXPECT_EQ(got == Plain(), d.dataIntact) << "all the data is delivered before the code is checked";
    EXPECT_FALSE(crypto.Finish());
    EXPECT_EQ(crypto.GetError(), ZEM_ERR_CHECK);
  }
}

TEST_F(CryptoFront, StreamEndingInsideHeaderSaltVerifierOrCode) {
  struct Cut {
    const char* archive;
    const char* where;
    int64_t keep;       // bytes of stored data kept; negative: counted back from its end
    bool prepareFails;  // else Finish fails
  };
  // Each length ends inside the named part. For AES-256, 15 is one byte short of the salt and 17
  // has half the verifier; AES-192 has a 12-byte salt, so 13 does the same there. -4 leaves 6 of
  // the 10 code bytes.
  const Cut cuts[] = {
      {"zipcrypto-infozip.zip", "the 12-byte header", 5, true},
      {"zipcrypto-7zz.zip", "the 12-byte header", 11, true},
      {"aes128.zip", "the salt", 3, true},
      {"aes256.zip", "the salt", 15, true},
      {"aes256.zip", "the verifier", 17, true},
      {"aes192.zip", "the verifier", 13, true},
      {"aes256.zip", "the authentication code", -4, false},
      {"aes256-empty.zip", "the authentication code", -9, false},
  };
  for (const auto& c : cuts) {
    SCOPED_TRACE(std::string(c.archive) + ", inside " + c.where);
    const Bytes original = tvx_test::ReadFile(Archive(c.archive));
    StoredEntry stored;
    ASSERT_TRUE(ParseFirstEntry(original, &stored));
    // The empty AES-256 entry stores 18 + 0 + 10 = 28 bytes, so -9 keeps 19: salt, verifier and
    // one byte of the code.
    const int64_t keep = c.keep >= 0 ? c.keep : stored.compressedSize + c.keep;
    tvx_test::TempDir dir;
    tvx_test::WriteFile(
        dir / "cut.zip",
        Bytes(original.begin(), original.begin() + static_cast<int64_t>(stored.dataOffset) + keep));
    // The local header is kept whole and still states the full size, so the shortage comes to
    // light only when the stream runs out.
    OpenEntry e(dir / "cut.zip");
    ASSERT_TRUE(e.ok());
    CZemCrypto crypto;
    crypto.SetPassword(kPassword, 0);
    if (c.prepareFails) {
      EXPECT_FALSE(e.Prepare(&crypto));
      EXPECT_EQ(crypto.GetError(), ZEM_ERR_READ_DATA);
      continue;
    }
    // Header and data are complete here, so only the read of the code in Finish can fail.
    ASSERT_TRUE(e.Prepare(&crypto));
    ReadDecrypted(&e.stream(), &crypto, e.remaining);
    EXPECT_FALSE(crypto.Finish());
    EXPECT_EQ(crypto.GetError(), ZEM_ERR_READ_DATA);
  }
}

TEST_F(CryptoFront, StoredSizeTooSmallForTheEncryptionOverheadIsRefusedUnread) {
  for (const char* name : kPasswordFixtures) {
    SCOPED_TRACE(name);
    OpenEntry e(Archive(name));
    ASSERT_TRUE(e.ok());
    // One byte less than an entry without data needs: 11 for traditional encryption, 19 for
    // AES-128, 27 for AES-256.
    e.remaining = HeaderSize(e.stored().type) + TrailerSize(e.stored().type) - 1;
    CZemCrypto crypto;
    crypto.SetPassword(kPassword, 0);
    EXPECT_FALSE(e.Prepare(&crypto));
    EXPECT_EQ(crypto.GetError(), ZEM_ERR_READ_DATA);
    EXPECT_EQ(e.stream().bytesRead, 0u);
  }
}

TEST_F(CryptoFront, NegativeRemainingCountIsRefused) {
  OpenEntry e(Archive("aes256.zip"));
  ASSERT_TRUE(e.ok());
  // Has an error code of its own, apart from a size that is merely too small, and is refused
  // before the sink is asked.
  e.remaining = -1;
  CZemCrypto crypto;
  ScriptedSink sink({{0, kPassword}});
  EXPECT_FALSE(e.Prepare(&crypto, &sink));
  EXPECT_EQ(crypto.GetError(), ZEM_ERR_NEGATIVE_SIZE);
  EXPECT_TRUE(sink.retries.empty());
  EXPECT_EQ(e.stream().bytesRead, 0u);
}

TEST_F(CryptoFront, UnencryptedEntryIsNeitherReadNorChanged) {
  OpenEntry e(Archive("zipcrypto-7zz.zip"));
  ASSERT_TRUE(e.ok());
  // The archive really is encrypted; only the type given to Prepare says otherwise. Prepare must
  // go by that type, and Decrypt and Finish must then do nothing to the data.
  e.entry().encryptionType = ZEM_CRYPT_NONE;
  const int64_t before = e.remaining;
  CZemCrypto crypto;
  ScriptedSink sink;
  ASSERT_TRUE(e.Prepare(&crypto, &sink));
  EXPECT_EQ(e.remaining, before);
  uint8_t data[5] = {1, 2, 3, 4, 5};
  crypto.Decrypt(data, sizeof data);
  EXPECT_EQ(data[0], 1);
  EXPECT_EQ(data[4], 5);
  EXPECT_TRUE(crypto.Finish());
  EXPECT_EQ(e.stream().bytesRead, 0u);
  EXPECT_TRUE(sink.retries.empty());
}

TEST_F(CryptoFront, StrongAndUnknownEncryptionRefusedBeforeAnyPasswordRequest) {
  for (int32_t type : {258, 262, 264, 269, 256, 5, 255, -1}) {
    SCOPED_TRACE(type);
    OpenEntry e(Archive("aes256.zip"));
    ASSERT_TRUE(e.ok());
    e.entry().encryptionType = type;
    CZemCrypto crypto;
    // The sink would give the right password, so the refusal can come only from the type.
    ScriptedSink sink({{0, kPassword}});
    EXPECT_FALSE(e.Prepare(&crypto, &sink));
    EXPECT_EQ(crypto.GetError(), ZEM_ERR_ENCRYPTION);
    EXPECT_TRUE(sink.retries.empty());
    EXPECT_EQ(e.stream().bytesRead, 0u);
  }
}

TEST_F(CryptoFront, PasswordFromBytesOpensEntries) {
  for (const char* name : {"aes192.zip", "zipcrypto-infozip.zip"}) {
    SCOPED_TRACE(name);
    OpenEntry e(Archive(name));
    ASSERT_TRUE(e.ok());
    CZemCrypto crypto;
    // The password is ASCII, so its bytes must lead to the same keys as the text form does.
    crypto.SetPasswordBytes(Ascii(kPassword).c_str(), 0);
    ASSERT_TRUE(e.Prepare(&crypto));
    EXPECT_TRUE(ReadDecrypted(&e.stream(), &crypto, e.remaining) == Plain());
    EXPECT_TRUE(crypto.Finish());
  }
}

TEST(CryptoPassword, StoredClearedAndReplaced) {
  CZemCrypto crypto;
  EXPECT_FALSE(crypto.HasPassword());
  crypto.SetPassword(u"secret", 0);
  EXPECT_TRUE(crypto.HasPassword());
  crypto.SetPassword(u"", 0);
  EXPECT_FALSE(crypto.HasPassword()) << "an empty text clears";
  crypto.SetPasswordBytes("secret", 0);
  EXPECT_TRUE(crypto.HasPassword());
  // Null clears like an empty text, here a password that was set as bytes.
  crypto.SetPassword(nullptr, 0);
  EXPECT_FALSE(crypto.HasPassword());
  // Set again first, since ClearPassword on an empty object would prove nothing.
  crypto.SetPassword(u"secret", 0);
  crypto.ClearPassword();
  EXPECT_FALSE(crypto.HasPassword());
  // A text the code page cannot convert is kept as text only.
  crypto.SetPassword(u"secret", 65002);
  EXPECT_TRUE(crypto.HasPassword());
}

}  // namespace
