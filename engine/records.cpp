// records.cpp - entries and the entry table
#include "engine/records.h"

#include <cstring>
#include <new>

namespace {

size_t WideLength(const char16_t* s) {
  size_t n = 0;
  while (s[n]) ++n;
  return n;
}

// The UTF-16 units a name block takes: the wide name and its terminator,
// then the raw bytes and theirs, rounded up to whole units.
size_t BlockUnits(size_t wide, size_t raw) { return wide + 1 + (raw + 2) / 2; }

// The block must hold at least BlockUnits(wideLength, rawLength) units. A wide name of 2 units and
// a raw name of 3 bytes take 2 + 1 + (3 + 2) / 2 = 5 units, the last two holding the 3 bytes and
// their zero.
void FillBlock(char16_t* block, const char16_t* wide, size_t wideLength, const char* raw, size_t rawLength) {
  std::memcpy(block, wide, wideLength * sizeof(char16_t));
  block[wideLength] = 0;
  char* bytes = reinterpret_cast<char*>(block + wideLength + 1);
  std::memcpy(bytes, raw, rawLength);
  bytes[rawLength] = 0;
}

}  // namespace

ZemEntry::~ZemEntry() {
  DropNames();
  // ZemEntryRare has no destructor of its own, so its comment has to go before the record that
  // points to it.
  if (rare) delete[] rare->comment;
  delete rare;
}

const char* ZemEntry::RawName() const {
  if (!name) return nullptr;
  return reinterpret_cast<const char*>(name + WideLength(name) + 1);
}

char* ZemEntry::RawName() { return const_cast<char*>(static_cast<const ZemEntry*>(this)->RawName()); }

ZemFileTimes* ZemEntry::MakeTimes() {
  if (!rare) rare = new (std::nothrow) ZemEntryRare;
  if (!rare) return nullptr;
  // Zeroed on the first call only; a later call hands back the times already stored.
  if (!rare->hasTimes) {
    rare->times = ZemFileTimes{};
    rare->hasTimes = true;
  }
  return &rare->times;
}

bool ZemEntry::SetCheckByte(uint8_t byte) {
  if (!rare) rare = new (std::nothrow) ZemEntryRare;
  if (!rare) return false;
  rare->checkByte = byte;
  rare->hasCheckByte = true;
  return true;
}

bool ZemEntry::SetComment(char16_t* text) {
  if (!rare) rare = new (std::nothrow) ZemEntryRare;
  if (!rare) {
    delete[] text;
    return false;
  }
  delete[] rare->comment;
  rare->comment = text;
  return true;
}

bool ZemEntry::SetNames(const char16_t* wide, const char* raw) {
  const size_t wideLength = WideLength(wide), rawLength = std::strlen(raw);
  char16_t* block = new (std::nothrow) char16_t[BlockUnits(wideLength, rawLength)];
  if (!block) return false;
  FillBlock(block, wide, wideLength, raw, rawLength);
  // The old names go only after the copy is made, so wide and raw may point into them, and a
  // failed allocation leaves them in place.
  DropNames();
  name = block;
  return true;
}

void ZemEntry::DropNames() {
  // A block in the name store is shared with other entries and freed by the table's Clear, so here
  // it is only forgotten.
  if (!namesInStore) delete[] name;
  name = nullptr;
  namesInStore = false;
}

namespace {

// Doubles a pointer array (from 16, or from first) to hold one more.
template <class T>
bool Grow(T**& items, size_t count, size_t* capacity, size_t first = 16) {
  // Expects count <= *capacity. When the allocation fails, the old array and its capacity stay
  // usable.
  if (count < *capacity) return true;
  const size_t want = *capacity ? *capacity * 2 : first;
  T** grown = new (std::nothrow) T*[want];
  if (!grown) return false;
  if (count) std::memcpy(grown, items, count * sizeof(T*));
  delete[] items;
  items = grown;
  *capacity = want;
  return true;
}

}  // namespace

char16_t* ZemEntryTable::NameRoom(size_t units) {
  // The limit is 32768 / 4 = 8192 units. A shorter name that no longer fits opens a new block, so
  // at most 8191 units are left unused at the end of the old one.
  const bool own = units > kNameBlockUnits / 4;  // a long name: a block of its own
  if (!own && nameRoom_ - nameUsed_ >= units) {
    char16_t* at = names_[nameBlockCount_ - 1] + nameUsed_;
    nameUsed_ += units;
    return at;
  }
  if (!Grow(names_, nameBlockCount_, &nameBlockCapacity_)) return nullptr;
  char16_t* block = new (std::nothrow) char16_t[own ? units : kNameBlockUnits];
  if (!block) return nullptr;
  if (own && nameBlockCount_ > 0) {
    // Kept in front of the block being filled, which stays the last.
    names_[nameBlockCount_] = names_[nameBlockCount_ - 1];
    names_[nameBlockCount_ - 1] = block;
    // nameUsed_ and nameRoom_ stay as they are, since they still describe the last block.
    ++nameBlockCount_;
    return block;
  }
  names_[nameBlockCount_++] = block;
  nameUsed_ = units;
  nameRoom_ = own ? units : kNameBlockUnits;
  return block;
}

bool ZemEntryTable::ItemRoom() {
  if (!items_) {
    size_t want = kInitialCapacity;
    while (want <= count_) want *= 2;
    items_ = new (std::nothrow) ZemEntry*[want];
    if (!items_) return false;
    // While items_ is null every entry came from Append, so entry i is also slot i of the blocks.
    // With 5000 entries the array gets 8192 pointers, and entry 5000 would be block 1, slot 904.
    for (size_t i = 0; i < count_; ++i) items_[i] = &blocks_[i / kBlockEntries][i % kBlockEntries];
    itemCapacity_ = want;
  }
  return Grow(items_, count_, &itemCapacity_);
}

ZemEntry* ZemEntryTable::Append(ZemEntry* from) {
  if (!from || borrowed_) return nullptr;
  if (items_ && !ItemRoom()) return nullptr;
  // blockUsed_ is compared, not count_, which also counts adopted entries. A block left unused by
  // a later failure is picked up by the next call.
  if (blockUsed_ == blockCount_ * kBlockEntries) {
    if (!Grow(blocks_, blockCount_, &blockCapacity_)) return nullptr;
    ZemEntry* block = new (std::nothrow) ZemEntry[kBlockEntries];
    if (!block) return nullptr;
    blocks_[blockCount_++] = block;
  }
  char16_t* names = nullptr;
  if (from->name) {
    const char* raw = from->RawName();
    const size_t wideLength = WideLength(from->name), rawLength = std::strlen(raw);
    names = NameRoom(BlockUnits(wideLength, rawLength));
    if (!names) return nullptr;
    FillBlock(names, from->name, wideLength, raw, rawLength);
  }
  // Nothing can fail from here on; every allocation came earlier, so a null return leaves from
  // untouched.
  ZemEntry* e = &blocks_[blockUsed_ / kBlockEntries][blockUsed_ % kBlockEntries];
  ++blockUsed_;
  if (items_) items_[count_] = e;
  ++count_;
  // Must precede the member copy: it frees from's own block, whose text is already in the store,
  // and the copy then carries a null name.
  from->DropNames();
  *e = *from;
  e->name = names;
  e->namesInStore = names != nullptr;
  // The new entry owns the rare members now; left in place, the pointer would be freed twice.
  from->rare = nullptr;
  return e;
}

ZemEntry* ZemEntryTable::GetEntry(int64_t index) const {
  if (index < 0 || static_cast<uint64_t>(index) >= count_) return nullptr;
  const size_t i = static_cast<size_t>(index);
  return items_ ? items_[i] : &blocks_[i / kBlockEntries][i % kBlockEntries];
}

bool ZemEntryTable::Add(ZemEntry* entry) {
  // Both arrays get their room before either is written, so on failure the entry is in neither and
  // stays the caller's.
  if (!entry || borrowed_ || !ItemRoom() || !Grow(adopted_, adoptedCount_, &adoptedCapacity_)) return false;
  adopted_[adoptedCount_++] = entry;
  items_[count_++] = entry;
  return true;
}

void ZemEntryTable::Clear() {
  // A borrowing table owns its pointer arrays but not the entries they lead to, so only the arrays
  // are freed below.
  if (!borrowed_) {
    for (size_t i = 0; i < blockCount_; ++i) delete[] blocks_[i];
    for (size_t i = 0; i < adoptedCount_; ++i) delete adopted_[i];
  }
  delete[] blocks_;
  blocks_ = nullptr;
  blockCount_ = blockCapacity_ = blockUsed_ = count_ = 0;
  delete[] items_;
  items_ = nullptr;
  itemCapacity_ = 0;
  delete[] adopted_;
  adopted_ = nullptr;
  adoptedCount_ = adoptedCapacity_ = 0;
  for (size_t i = 0; i < nameBlockCount_; ++i) delete[] names_[i];
  delete[] names_;
  names_ = nullptr;
  nameBlockCount_ = nameBlockCapacity_ = nameUsed_ = nameRoom_ = 0;
  borrowed_ = false;
}

bool ZemEntryTable::Borrow(const ZemEntryTable& from) {
  Clear();
  if (from.count_ == 0) return true;
  // The same entries in the same order: the pointers of from, or its blocks.
  if (from.items_) {
    items_ = new (std::nothrow) ZemEntry*[from.count_];
    if (!items_) return false;
    std::memcpy(items_, from.items_, from.count_ * sizeof(ZemEntry*));
    itemCapacity_ = from.count_;
  } else {
    blocks_ = new (std::nothrow) ZemEntry*[from.blockCount_];
    if (!blocks_) return false;
    std::memcpy(blocks_, from.blocks_, from.blockCount_ * sizeof(ZemEntry*));
    blockCount_ = blockCapacity_ = from.blockCount_;
    blockUsed_ = from.blockUsed_;
  }
  count_ = from.count_;
  // From here Append and Add refuse, and Clear leaves the entries alone.
  borrowed_ = true;
  return true;
}
