// entry_crypto.h - the decryption front: password holder and per-entry decryption dispatch
//
// Every extractor holds one CZemCrypto for its lifetime. It keeps the password
// (as typed and as bytes in a code page), learns the cipher from each entry
// record, reads and checks the entry's encryption header, decrypts the data in
// place as it is read and checks the WinZip AES authentication code after it.
// When no password is stored, or the stored one fails an entry's check, it asks
// the event sink for one (IZemEvent::OnAskPassword).
//
// Calling order per entry: Prepare; reads of the encrypted data, each followed
// by Decrypt; Finish after the last data byte.
//
// Secrets: both password forms, the derived keys and the cipher contexts are
// wiped whenever they are replaced, cleared or destroyed. No password is ever
// written to a message or an error text; failures are result codes only.
#pragma once

#include <cstdint>

#include "crypto/winzip_aes.h"
#include "crypto/zip_crypto.h"
#include "engine/records.h"
#include "io/convert.h"
#include "io/streams.h"

// The setter handed to OnAskPassword: holds the text the sink gives. One is
// made per request; its string is wiped when it goes away.
class CZemSetPasswd : public ISetStr {
 public:
  CZemSetPasswd() = default;
  virtual ~CZemSetPasswd() = default;
  // Replaces the held text; null makes it empty.
  void SetStr(const char16_t* text) override;
  const char16_t* Text() const { return text_.c_str(); }

 private:
  ZemWideString text_;
};

class CZemCrypto : public CZemZipCrypto, public CZemAesCrypto {
 public:
  CZemCrypto();
  ~CZemCrypto();
  CZemCrypto(const CZemCrypto&) = delete;
  CZemCrypto& operator=(const CZemCrypto&) = delete;

  // Clears the stored password; then, for a non-null, non-empty text, stores a
  // copy of it and, as the password bytes, its WideCharToMultiByte conversion
  // with codePage (flags 0, 3 x n + 1 bytes of room). A failed conversion leaves
  // the bytes null with the text stored.
  void SetPassword(const char16_t* text, uint32_t codePage);
  // The byte form: clears the stored password; then, for non-null, non-empty
  // bytes, stores a copy of them and their MultiByteToWideChar conversion with
  // codePage as the text (null when that fails).
  void SetPasswordBytes(const char* bytes, uint32_t codePage);
  // Frees both forms after wiping them.
  void ClearPassword();
  // True when either form is stored.
  bool HasPassword() const { return passwordBytes_ != nullptr || passwordText_.OwnsMemory(); }

  // Starts an entry. entry and remaining must not be null; sink may be null;
  // stream stands at the first byte of the entry's stored data and *remaining
  // counts the stored bytes not yet consumed. codePage converts a password the
  // sink gives during the call.
  // True: the stream stands at the first encrypted data byte and *remaining
  // has lost the encryption header (and, for WinZip AES, the 10-byte code) so
  // that it counts exactly the encrypted data.
  // False, with GetError():
  //   ZEM_ERR_NEGATIVE_SIZE   *remaining is negative
  //   ZEM_ERR_ENCRYPTION      a type not handled (strong encryption included),
  //                           refused before any password request
  //   ZEM_ERR_NO_PASSWORD     none stored and the sink gives none
  //   ZEM_ERR_WRONG_PASSWORD  the password fails the entry's check and the sink
  //                           gives no other
  //   ZEM_ERR_READ_DATA       the encryption header (salt and verifier) cannot be
  //                           read in full, or the entry is too short to hold it
  //                           and the authentication code
  // After a failure the cipher state is wiped; the stream position is undefined.
  bool Prepare(IZemEvent* sink, ZemEntry* entry, IZemInStream* stream, int64_t* remaining, uint32_t codePage);
  // Decrypts length bytes in place, continuing the entry's key stream; any
  // length. Unencrypted or refused entries: the buffer is left unchanged.
  void Decrypt(uint8_t* buffer, uint32_t length);
  // Ends the entry after its last data byte. WinZip AES: reads the 10-byte
  // authentication code and compares it in constant time with the computed
  // one (the context is wiped either way); false with
  // ZEM_ERR_READ_DATA when it cannot be read, ZEM_ERR_CHECK when it differs.
  // Other types: true.
  bool Finish();
  // Asks the sink for a password (retry 0 first, 1 after a failed one). True
  // when the sink answered 0 and the password it gave is now stored; an empty
  // one clears the stored password and gives false. No sink, or any other
  // answer: false, the stored password unchanged.
  bool RequestPassword(ZemEntry* entry, int32_t retry, IZemEvent* sink, uint32_t codePage);

  // Result code of the last failure; 0 after a successful Prepare.
  uint32_t GetError() const { return error_; }
  // Encryption type of the current entry.
  int32_t GetType() const { return type_; }

 private:
  bool PrepareZip(IZemEvent* sink, ZemEntry* entry, uint32_t codePage);
  bool PrepareAes(IZemEvent* sink, ZemEntry* entry, uint32_t codePage);
  bool Fail(uint32_t code);

  char* passwordBytes_ = nullptr;  // owned, NUL-terminated; what the ciphers use
  ZemWideString passwordText_;     // as the user typed it; wiped when freed
  int32_t type_ = ZEM_CRYPT_NONE;
  uint32_t error_ = 0;
  IZemInStream* stream_ = nullptr;  // not owned
};
