// records.cpp - entries and the entry table
#include "engine/records.h"

#include <cstring>
#include <new>

// The order of ZemEntry's members leaves no padding; a new member goes where
// it keeps it so (an entry more is a megabyte more per million entries).
static_assert(sizeof(void*) != 8 || sizeof(ZemEntry) == 120, "ZemEntry has grown or gained padding");

ZemEntry::~ZemEntry() {
  delete[] rawName;
  delete[] name;
  delete[] comment;
  delete times;
}

namespace {
template <class T>
bool CopyText(const T* from, T** to) {
  *to = nullptr;
  if (!from) return true;
  size_t n = 0;
  while (from[n]) ++n;
  *to = new (std::nothrow) T[n + 1];
  if (!*to) return false;
  for (size_t i = 0; i <= n; ++i) (*to)[i] = from[i];
  return true;
}
}  // namespace

ZemEntry* ZemCopyEntry(const ZemEntry& from) {
  ZemEntry* e = new (std::nothrow) ZemEntry;
  if (!e) return nullptr;
  e->modificationTime = from.modificationTime;
  e->compressedSize = from.compressedSize;
  e->uncompressedSize = from.uncompressedSize;
  e->encryptionType = from.encryptionType;
  e->attributes = from.attributes;
  e->crc32 = from.crc32;
  e->method = from.method;
  e->nameIsUtf8 = from.nameIsUtf8;
  e->overlaps = from.overlaps;
  e->dataOffset = from.dataOffset;
  e->localHeaderOffset = from.localHeaderOffset;
  e->checkBytes[0] = from.checkBytes[0];
  e->checkBytes[1] = from.checkBytes[1];
  e->dosDateTime = from.dosDateTime;
  e->flags = from.flags;
  e->hasCentralRecord = from.hasCentralRecord;
  e->centralCompressedSize = from.centralCompressedSize;
  e->centralUncompressedSize = from.centralUncompressedSize;
  e->centralLocalHeaderOffset = from.centralLocalHeaderOffset;
  e->centralDiskNumber = from.centralDiskNumber;
  e->nameCrc = from.nameCrc;
  e->hasUnixMode = from.hasUnixMode;
  e->unixMode = from.unixMode;
  bool ok = CopyText(from.rawName, &e->rawName) && CopyText(from.name, &e->name) &&
            CopyText(from.comment, &e->comment);
  if (ok && from.times) {
    e->times = new (std::nothrow) ZemFileTimes(*from.times);
    ok = e->times != nullptr;
  }
  if (!ok) {
    delete e;
    return nullptr;
  }
  return e;
}

bool ZemEntryTable::Add(ZemEntry* entry) {
  if (!entry) return false;
  if (count_ == capacity_) {
    size_t want = capacity_ == 0 ? kInitialCapacity : capacity_ * 2;
    auto** grown = new (std::nothrow) ZemEntry*[want];
    if (!grown) return false;
    if (count_) std::memcpy(grown, items_, count_ * sizeof(ZemEntry*));
    delete[] items_;
    items_ = grown;
    capacity_ = want;
  }
  items_[count_++] = entry;
  if (entry->attributes & ZEM_ATTR_FOLDER)
    ++folders_;
  else
    ++files_;
  return true;
}

ZemEntry* ZemEntryTable::GetEntry(int64_t index) const {
  if (index < 0 || static_cast<uint64_t>(index) >= count_) return nullptr;
  return items_[index];
}

void ZemEntryTable::Clear() {
  for (size_t i = 0; i < count_; ++i) delete items_[i];
  delete[] items_;
  items_ = nullptr;
  capacity_ = count_ = files_ = folders_ = 0;
}
