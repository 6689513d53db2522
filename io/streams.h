// streams.h - the reference-counted stream interfaces of the engine
//
// The engine never touches files itself: it reads archives through
// IZemInStream (IZemMultiInStream for volume sets) and writes entries through
// IZemOutStream. Operations stand in a fixed slot order; only that order and
// their meaning bind, not COM layout compatibility.
//
// Ownership: a stream object starts with reference count 0. Its creator either
// deletes it directly (it never got an owner) or hands it to the first owner,
// which calls AddRef; the last Release deletes it through the virtual
// destructor of CZemUnknownImp.
//
// Failures are results, never exceptions: bool false (or a null pointer) with
// the reason in GetErrorCode() or in an error-out argument.
#pragma once

#include <atomic>
#include <cstdint>

#include "io/convert.h"

// 32-bit status of QueryInterface.
using ZemHResult = int32_t;
constexpr ZemHResult kZemOk = 0;
constexpr ZemHResult kZemNoInterface = static_cast<ZemHResult>(0x80004002u);  // E_NOINTERFACE

// A 128-bit interface identifier.
struct ZemIid {
  uint32_t data1;
  uint16_t data2;
  uint16_t data3;
  uint8_t data4[8];
};
inline bool operator==(const ZemIid& a, const ZemIid& b) {
  if (a.data1 != b.data1 || a.data2 != b.data2 || a.data3 != b.data3) return false;
  for (int i = 0; i < 8; ++i)
    if (a.data4[i] != b.data4[i]) return false;
  return true;
}
inline bool operator!=(const ZemIid& a, const ZemIid& b) { return !(a == b); }

// The three stream ids share their first fifteen bytes and end in 00, 01, 02.
extern const ZemIid IID_IUnknown;
extern const ZemIid IID_IZemInStream;
extern const ZemIid IID_IZemMultiInStream;
extern const ZemIid IID_IZemOutStream;

class IZemUnknown {
 public:
  virtual ZemHResult QueryInterface(const ZemIid& iid, void** out) = 0;  // slot 0
  virtual uint32_t AddRef() = 0;                                         // slot 1
  virtual uint32_t Release() = 0;                                        // slot 2

 protected:
  ~IZemUnknown() = default;
};

// Input stream. bool results: true for success.
class IZemInStream : public IZemUnknown {
 public:
  virtual bool Open(const char16_t* path) = 0;                              // 3
  virtual bool OpenNarrow(const char* path, uint32_t codePage) = 0;         // 4
  virtual bool Read(void* buffer, uint32_t n) = 0;                          // 5: exactly n
  virtual bool ReadPartial(void* buffer, uint32_t n, uint32_t* count) = 0;  // 6: up to n
  virtual int64_t Seek(int64_t offset, uint32_t origin) = 0;                // 7
  virtual int64_t GetPosition() = 0;                                        // 8
  virtual int64_t GetSize() = 0;                                            // 9
  virtual bool Close() = 0;                                                 // 10
  virtual bool IsEnd() = 0;                                                 // 11
  virtual const char16_t* GetPath() = 0;                                    // 12
  virtual void ReservedSlot13() {}                                          // 13: unused
  virtual void FreeBuffer() = 0;                                            // 14
  virtual bool IsOpen() = 0;                                                // 15
  virtual bool IsWritable() = 0;                                            // 16
  virtual bool Write(const void* data, uint32_t n) = 0;                     // 17
  virtual uint32_t GetErrorCode() = 0;                                      // 18

 protected:
  ~IZemInStream() = default;
};

// A set of volumes read as one joined stream.
class IZemMultiInStream : public IZemInStream {
 public:
  virtual bool TakeVolumeChanged() = 0;                                 // 19
  virtual const char16_t* GetCurrentVolumePath() = 0;                   // 20
  virtual int64_t GetVolumeOffset(uint32_t index) = 0;                  // 21
  virtual uint32_t GetVolumeScheme() = 0;                               // 22
  virtual uint32_t GetVolumeCount() = 0;                                // 23
  virtual IZemInStream* GetVolume(uint32_t index) = 0;                  // 24: no reference added
  virtual uint32_t GetCurrentVolumeIndex() = 0;                         // 25
  virtual bool Reserved26(uint32_t a, uint32_t b) = 0;                  // 26: true, no effect
  virtual uint32_t Reserved27(uint32_t a, uint32_t b, uint32_t c) = 0;  // 27: 0
  virtual uint32_t Reserved28(uint32_t a) = 0;                          // 28: 0

 protected:
  ~IZemMultiInStream() = default;
};

// Output stream for one extracted file or folder.
class IZemOutStream : public IZemUnknown {
 public:
  virtual bool Open(const char16_t* path, uint32_t* error, char16_t* usedPath,
                    uint32_t usedPathSize) = 0;  // 3
  virtual bool OpenReparsePoint(const char16_t* path, uint32_t data1, uint32_t data2, uint32_t attributes,
                                uint32_t* error) = 0;                          // 4
  virtual bool Write(const void* data, uint32_t n) = 0;                        // 5
  virtual bool WriteByte(uint8_t b) = 0;                                       // 6
  virtual bool Flush() = 0;                                                    // 7
  virtual bool Close(bool deleteFile) = 0;                                     // 8
  virtual bool SetExpectedSize(uint64_t size) = 0;                             // 9
  virtual bool SetFileTimes(int64_t unixTime, const ZemFileTimes* times) = 0;  // 10
  virtual bool SetAttributes(uint32_t attributes) = 0;                         // 11
  virtual bool Reserved12() = 0;                                               // 12
  virtual const char16_t* GetPath() = 0;                                       // 13
  virtual bool CreateDirectory(const char16_t* path, uint32_t attributes,
                               uint32_t* error) = 0;  // 14
  virtual uint32_t GetErrorCode() = 0;                // 15
  virtual int64_t Seek(int64_t position) = 0;         // 16
  virtual int64_t GetPosition() = 0;                  // 17

 protected:
  ~IZemOutStream() = default;
};

// Second base of every stream class: the reference count and the virtual
// destructor through which Release deletes the object.
class CZemUnknownImp {
 public:
  CZemUnknownImp() = default;
  // Pure: only a stream that derives from it is ever deleted (through
  // ReleaseImpl), which also keeps the compiler from guessing otherwise.
  virtual ~CZemUnknownImp() = 0;
  CZemUnknownImp(const CZemUnknownImp&) = delete;
  CZemUnknownImp& operator=(const CZemUnknownImp&) = delete;

 protected:
  uint32_t AddRefImpl() { return static_cast<uint32_t>(refs_.fetch_add(1) + 1); }
  uint32_t ReleaseImpl() {
    int32_t left = refs_.fetch_sub(1) - 1;
    if (left != 0) return static_cast<uint32_t>(left);
    delete this;
    return 0;
  }

 private:
  std::atomic<int32_t> refs_{0};
};

inline CZemUnknownImp::~CZemUnknownImp() = default;

// Answers QueryInterface for the ids a stream class lists; nothing else,
// not even IID_IUnknown.
ZemHResult ZemQueryInterface(IZemUnknown* self, const ZemIid& iid, void** out, const ZemIid* const* accepted,
                             int acceptedCount);

// The options record: thirteen 32-bit members, counted from 1, created once by
// the host and handed by pointer to the extractor, every stream and the target
// callback. Nothing changes it after construction.
struct ZemStreamOptions {
  uint32_t member1 = 1;
  uint32_t member2 = 0;
  uint32_t member3 = 0;
  uint32_t member4 = 0;
  uint32_t unixNamesUtf8 = 1;   // 5: Unix-made names (host 3) are UTF-8 when the name code page is 0 or 1
  uint32_t macosxRedecode = 0;  // 6: re-decode all names when "__MACOSX/" entries are present
  uint32_t skipMacosx = 0;      // 7: leave out entries under "__MACOSX/"
  uint32_t longPaths = 0;       // 8: long-path retry on the output side ("\\?\" form)
  uint32_t shareDelete = 0;     // 9: input files may be deleted or renamed by others while open
  uint32_t member10 = 0;
  uint32_t member11 = 0;
  uint32_t deleteOnCancel = 0;  // 12: delete the partial output of an entry cancelled while decoding
  uint32_t member13 = 1;
};
static_assert(sizeof(ZemStreamOptions) == 13 * 4, "thirteen 32-bit members");

// Holds one reference to a stream and releases it when it goes away.
template <class T>
class ZemRef {
 public:
  ZemRef() = default;
  explicit ZemRef(T* p) : p_(p) {
    if (p_) p_->AddRef();
  }
  ZemRef(const ZemRef& o) : ZemRef(o.p_) {}
  ZemRef& operator=(const ZemRef& o) {
    Reset(o.p_);
    return *this;
  }
  ~ZemRef() { Reset(); }
  void Reset(T* p = nullptr) {
    if (p) p->AddRef();
    T* old = p_;
    p_ = p;
    if (old) old->Release();
  }
  // Takes over a reference the caller already holds.
  void Attach(T* p) {
    Reset();
    p_ = p;
  }
  T* Detach() {
    T* p = p_;
    p_ = nullptr;
    return p;
  }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  T* p_ = nullptr;
};
