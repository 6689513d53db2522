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
  return true;
}

ZemEntry* ZemEntryTable::GetEntry(int64_t index) const {
  if (index < 0 || static_cast<uint64_t>(index) >= count_) return nullptr;
  return items_[index];
}

void ZemEntryTable::Clear() {
  if (!borrowed_)
    for (size_t i = 0; i < count_; ++i) delete items_[i];
  delete[] items_;
  items_ = nullptr;
  capacity_ = count_ = 0;
  borrowed_ = false;
}

bool ZemEntryTable::Borrow(const ZemEntryTable& from) {
  Clear();
  if (from.count_ == 0) return true;
  items_ = new (std::nothrow) ZemEntry*[from.count_];
  if (!items_) return false;
  std::memcpy(items_, from.items_, from.count_ * sizeof(ZemEntry*));
  capacity_ = count_ = from.count_;
  borrowed_ = true;
  return true;
}
