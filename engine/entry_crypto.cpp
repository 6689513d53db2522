// entry_crypto.cpp - password holder, password requests and the Prepare/Decrypt/Finish dispatch
#include "engine/entry_crypto.h"

#include <cstring>
#include <new>
#include <utility>

#include "platform/os.h"
#include "platform/result_codes.h"

namespace {

// Frees a NUL-terminated secret after overwriting it and its terminator.
void FreeSecret(char*& bytes) {
  if (!bytes) return;
  ZemSecureZero(bytes, std::strlen(bytes) + 1);
  delete[] bytes;
  bytes = nullptr;
}

// The conversions of io/convert.h, with every buffer wiped before it is
// freed, so no failed conversion leaves a copy of the password behind.
char* SecretToBytes(const char16_t* text, uint32_t codePage) {
  size_t n = ZemWcsLen(text);
  if (3 * n + 1 > 0x7FFFFFFF) return nullptr;
  const int room = static_cast<int>(3 * n + 1);  // the longest byte form of n UTF-16 units
  char* buf = new (std::nothrow) char[room];
  if (!buf) return nullptr;
  if (zos::WideCharToMultiByte(codePage, 0, text, -1, buf, room) == 0) {
    ZemSecureZero(buf, static_cast<size_t>(room));
    delete[] buf;
    return nullptr;
  }
  return buf;
}

char16_t* SecretToText(const char* bytes, uint32_t codePage) {
  size_t n = std::strlen(bytes);
  if (n + 1 > 0x7FFFFFFF) return nullptr;
  const int room = static_cast<int>(n + 1);
  char16_t* buf = new (std::nothrow) char16_t[room];
  if (!buf) return nullptr;
  bool ok = zos::MultiByteToWideChar(codePage, 0, bytes, -1, buf, room) != 0;
  if (ok && codePage == zos::kCpGb18030) {
    // As BytesToWide: GB18030 text holding '?' is decoded again as GBK.
    bool question = false;
    for (const char16_t* p = buf; *p && !question; ++p) question = *p == u'?';
    if (question) ok = zos::MultiByteToWideChar(zos::kCpGbk, 0, bytes, -1, buf, room) != 0;
  }
  if (!ok) {
    ZemSecureZero(buf, static_cast<size_t>(room) * sizeof(char16_t));
    delete[] buf;
    return nullptr;
  }
  return buf;
}

char* CopySecret(const char* bytes) {
  size_t n = std::strlen(bytes) + 1;
  char* copy = new (std::nothrow) char[n];
  if (copy) std::memcpy(copy, bytes, n);
  return copy;
}

// Equal in time independent of where the first difference is.
bool ConstantTimeEqual(const uint8_t* a, const uint8_t* b, size_t n) {
  uint8_t diff = 0;
  for (size_t i = 0; i < n; ++i) diff = static_cast<uint8_t>(diff | (a[i] ^ b[i]));
  return diff == 0;
}

}  // namespace

void CZemSetPasswd::SetStr(const char16_t* text) {
  if (text) {
    text_.Assign(text);
  } else {
    text_.Clear();
  }
}

CZemCrypto::CZemCrypto() = default;

CZemCrypto::~CZemCrypto() { ClearPassword(); }

void CZemCrypto::ClearPassword() {
  FreeSecret(passwordBytes_);
  passwordText_.Clear();
}

void CZemCrypto::SetPassword(const char16_t* text, uint32_t codePage) {
  // Both forms are made before the old ones go: text may be the stored one.
  ZemWideString newText;
  char* newBytes = nullptr;
  if (text && *text) {
    newText.Copy(text);
    newBytes = SecretToBytes(text, codePage);
  }
  ClearPassword();
  passwordText_ = std::move(newText);
  passwordBytes_ = newBytes;
}

void CZemCrypto::SetPasswordBytes(const char* bytes, uint32_t codePage) {
  char* newBytes = nullptr;
  ZemWideString newText;
  if (bytes && *bytes) {
    newBytes = CopySecret(bytes);
    newText.Adopt(SecretToText(bytes, codePage));
  }
  ClearPassword();
  passwordBytes_ = newBytes;
  passwordText_ = std::move(newText);
}

bool CZemCrypto::RequestPassword(ZemEntry* entry, int32_t retry, IZemEvent* sink, uint32_t codePage) {
  if (!sink) return false;
  CZemSetPasswd setter;
  int32_t answer = 1;  // anything but 0: no password given
  sink->OnAskPassword(entry, retry, &answer, &setter);
  if (answer != 0) return false;
  SetPassword(setter.Text(), codePage);
  return HasPassword();
}

bool CZemCrypto::Fail(uint32_t code) {
  error_ = code;
  ClearKeys();
  ClearContext();
  return false;
}

bool CZemCrypto::Prepare(IZemEvent* sink, ZemEntry* entry, IZemInStream* stream, int64_t* remaining,
                         uint32_t codePage) {
  error_ = 0;
  type_ = entry->encryptionType;
  stream_ = stream;
  ClearKeys();
  ClearContext();
  if (*remaining < 0) return Fail(ZEM_ERR_NEGATIVE_SIZE);
  if (type_ == ZEM_CRYPT_NONE) return true;
  // Everything but the two handled ciphers is refused before any password
  // request: no password can open it.
  if (type_ < ZEM_CRYPT_ZIP || type_ > ZEM_CRYPT_AES256) return Fail(ZEM_ERR_ENCRYPTION);

  const int64_t overhead = type_ == ZEM_CRYPT_ZIP ? kZemZipHeaderSize
                                                  : ZemAesSaltLength(static_cast<uint32_t>(type_ - 1)) +
                                                        kZemAesVerifierSize + kZemAesCodeSize;
  if (!HasPassword() && !RequestPassword(entry, 0, sink, codePage)) return Fail(ZEM_ERR_NO_PASSWORD);
  // Stored data shorter than the encryption overhead end inside it.
  if (!stream_ || *remaining < overhead) return Fail(ZEM_ERR_READ_DATA);
  *remaining -= overhead;
  return type_ == ZEM_CRYPT_ZIP ? PrepareZip(sink, entry, codePage) : PrepareAes(sink, entry, codePage);
}

bool CZemCrypto::PrepareZip(IZemEvent* sink, ZemEntry* entry, uint32_t codePage) {
  uint8_t header[kZemZipHeaderSize];
  if (!stream_->Read(header, sizeof header)) return Fail(ZEM_ERR_READ_DATA);
  // The 12 bytes read once serve every password tried.
  for (;;) {
    InitKeys(passwordBytes_);
    if (CheckHeader(header, entry->CheckByte())) return true;
    if (!RequestPassword(entry, 1, sink, codePage)) return Fail(ZEM_ERR_WRONG_PASSWORD);
  }
}

bool CZemCrypto::PrepareAes(IZemEvent* sink, ZemEntry* entry, uint32_t codePage) {
  const uint32_t mode = static_cast<uint32_t>(type_ - 1);  // 1, 2, 3 for AES-128, -192, -256
  uint8_t salt[16];
  uint8_t stored[kZemAesVerifierSize];
  if (!stream_->Read(salt, ZemAesSaltLength(mode)) || !stream_->Read(stored, sizeof stored))
    return Fail(ZEM_ERR_READ_DATA);
  for (;;) {
    ZemAesInitTables();
    const uint32_t length = passwordBytes_ ? static_cast<uint32_t>(std::strlen(passwordBytes_)) : 0;
    uint8_t derived[kZemAesVerifierSize];
    int r = AesInit(mode, reinterpret_cast<const uint8_t*>(passwordBytes_), length, salt, derived, this);
    if (r == kZemAesOk && derived[0] == stored[0] && derived[1] == stored[1]) return true;
    ClearContext();
    if (!RequestPassword(entry, 1, sink, codePage)) return Fail(ZEM_ERR_WRONG_PASSWORD);
  }
}

void CZemCrypto::Decrypt(uint8_t* buffer, uint32_t length) {
  switch (type_) {
    case ZEM_CRYPT_ZIP:
      DecryptBuffer(buffer, length);
      break;
    case ZEM_CRYPT_AES128:
    case ZEM_CRYPT_AES192:
    case ZEM_CRYPT_AES256:
      AesDecrypt(buffer, length, this);
      break;
    default:
      break;
  }
}

bool CZemCrypto::Finish() {
  if (type_ < ZEM_CRYPT_AES128 || type_ > ZEM_CRYPT_AES256) return true;
  uint8_t computed[kZemAesCodeSize];
  AesEnd(computed, this);
  if (!stream_) return Fail(ZEM_ERR_READ_DATA);
  uint8_t stored[kZemAesCodeSize];
  if (!stream_->Read(stored, sizeof stored)) return Fail(ZEM_ERR_READ_DATA);
  if (!ConstantTimeEqual(computed, stored, sizeof stored)) return Fail(ZEM_ERR_CHECK);
  return true;
}
