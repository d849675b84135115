#include "stats/client_index.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "platform/movable_memory.h"

namespace stats {
namespace {

constexpr std::size_t kFirstSlots = 64;

}  // namespace

ClientKey ClientKey::Make(std::uint32_t clientAddress, std::uint32_t firewallAddress,
                          const char* interfaceName) {
  ClientKey key;
  key.clientAddress = clientAddress;
  key.firewallAddress = firewallAddress;
  std::memset(key.name, 0, sizeof key.name);
  if (interfaceName != nullptr) {
    for (std::size_t i = 0; i + 1 < sizeof key.name && interfaceName[i] != '\0'; ++i) {
      key.name[i] = interfaceName[i];
    }
  }
  return key;
}

bool ClientKey::operator==(const ClientKey& other) const {
  return clientAddress == other.clientAddress && firewallAddress == other.firewallAddress &&
         std::memcmp(name, other.name, sizeof name) == 0;
}

std::uint64_t ClientIndex::Hash(const ClientKey& key) {
  // Multiplicative mixing of the three 64-bit words of the key; the
  // addresses of one network differ only in their low bits, which the
  // multiplications carry into the high bits that the final shift brings
  // down.
  std::uint64_t words[2];
  std::memcpy(words, key.name, sizeof words);
  std::uint64_t hash = (static_cast<std::uint64_t>(key.clientAddress) << 32 | key.firewallAddress) *
                       0x9E3779B97F4A7C15ull;
  hash ^= words[0] * 0xC2B2AE3D27D4EB4Full;
  hash ^= words[1] * 0x165667B19E3779F9ull;
  return hash ^ (hash >> 31);
}

ClientIndex::~ClientIndex() {
  std::free(table_.cells);
  std::free(old_.cells);
  std::free(next_.cells);
}

void ClientIndex::Reserve(std::size_t count) {
  if (used_ != 0 || old_.cells != nullptr || next_.cells != nullptr)
    return;
  // Below three eighths full, where Prepare would start on the next table.
  std::size_t size = kFirstSlots;
  while (size * 3 <= count * 8) size *= 2;
  if (size <= table_.size)
    return;
  auto* cells = static_cast<Slot*>(
      platform::AllocationRefused(size * sizeof(Slot)) ? nullptr : std::calloc(size, sizeof(Slot)));
  if (cells == nullptr)
    return;
  std::free(table_.cells);
  table_ = Table{cells, size};
}

void ClientIndex::Swap(ClientIndex& other) {
  std::swap(table_, other.table_);
  std::swap(old_, other.old_);
  std::swap(moved_, other.moved_);
  std::swap(used_, other.used_);
  std::swap(next_, other.next_);
  std::swap(preparedFrom_, other.preparedFrom_);
  std::swap(touchedPages_, other.touchedPages_);
}

ClientIndex::Slot* ClientIndex::Table::Lookup(const ClientKey& key) const {
  if (cells == nullptr)
    return nullptr;
  const std::size_t mask = size - 1;
  for (std::size_t i = Home(key);; i = (i + 1) & mask) {
    Slot& slot = cells[i];
    if (slot.ref == 0)
      return nullptr;
    if (slot.ref > 0 && slot.key == key)
      return &slot;
  }
}

std::int32_t ClientIndex::Find(const ClientKey& key) const {
  const Slot* slot = table_.Lookup(key);
  if (slot == nullptr)
    slot = old_.Lookup(key);
  return slot != nullptr ? slot->ref - 1 : -1;
}

void ClientIndex::Place(const ClientKey& key, std::int32_t ref) {
  const std::size_t mask = table_.size - 1;
  std::size_t i = table_.Home(key);
  while (table_.cells[i].ref != 0) i = (i + 1) & mask;
  table_.cells[i] = Slot{key, ref};
}

void ClientIndex::Insert(const ClientKey& key, std::int32_t index) {
  Prepare();
  if ((used_ + 1) * 2 > table_.size)
    Grow();
  Place(key, index + 1);
  ++used_;
  // Moving four cells per insertion empties the old table (half the size
  // of the new one) while the new one takes at most an eighth of its size
  // in new keys, so it never passes half full before the old one is gone.
  MoveOver(4);
}

void ClientIndex::Erase(const ClientKey& key) {
  if (Slot* slot = old_.Lookup(key)) {
    // The old table keeps its probe runs whole: the slot is only marked,
    // and the table goes once it is moved over.
    slot->ref = kMoved;
    --used_;
    return;
  }
  if (table_.cells == nullptr)
    return;
  const std::size_t mask = table_.size - 1;
  std::size_t hole = table_.Home(key);
  while (true) {
    if (table_.cells[hole].ref == 0)
      return;
    if (table_.cells[hole].key == key)
      break;
    hole = (hole + 1) & mask;
  }
  // Backward-shift deletion: move later members of the probe run into the
  // hole wherever their home allows, so that no lookup stops early at it.
  for (std::size_t next = (hole + 1) & mask; table_.cells[next].ref != 0;
       next = (next + 1) & mask) {
    const std::size_t home = table_.Home(table_.cells[next].key);
    // The entry at `next` may move to `hole` when its home does not lie in
    // the cyclic range (hole, next].
    const bool homeInRange =
        hole <= next ? (home > hole && home <= next) : (home > hole || home <= next);
    if (!homeInRange) {
      table_.cells[hole] = table_.cells[next];
      hole = next;
    }
  }
  table_.cells[hole].ref = 0;
  --used_;
}

void ClientIndex::SetIndex(const ClientKey& key, std::int32_t index) {
  Slot* slot = table_.Lookup(key);
  if (slot == nullptr)
    slot = old_.Lookup(key);
  if (slot != nullptr)
    slot->ref = index + 1;
}

void ClientIndex::CloseGap(std::int32_t index) {
  // Refs are indices plus one: a ref above index + 1 is an index above
  // `index`.
  for (Table* table : {&table_, &old_}) {
    for (std::size_t i = 0; i < table->size; ++i) {
      if (table->cells[i].ref > index + 1)
        --table->cells[i].ref;
    }
  }
}

void ClientIndex::Renumber(const std::vector<std::int32_t>& newIndex) {
  for (Table* table : {&table_, &old_}) {
    for (std::size_t i = 0; i < table->size; ++i) {
      std::int32_t& ref = table->cells[i].ref;
      if (ref > 0)
        ref = newIndex[static_cast<std::size_t>(ref - 1)] + 1;
    }
  }
}

void ClientIndex::Prefetch(const ClientKey& key) const {
  if (table_.cells != nullptr)
    __builtin_prefetch(&table_.cells[table_.Home(key)]);
  if (old_.cells != nullptr)
    __builtin_prefetch(&old_.cells[old_.Home(key)]);
}

void ClientIndex::Grow() {
  // Should the old table still be there (it cannot be, at four slots per
  // insertion), it is finished first.
  MoveOver(old_.size);
  const std::size_t size = table_.cells == nullptr ? kFirstSlots : table_.size * 2;
  Table next = next_;
  // Taken over (or freed) here either way, so that a failure below leaves
  // nothing behind that points at it.
  next_ = Table{};
  if (next.cells == nullptr || next.size != size) {
    std::free(next.cells);
    // Zero bytes are free slots: a large table comes as untouched pages
    // from the system.
    next = Table{static_cast<Slot*>(platform::AllocationRefused(size * sizeof(Slot))
                                        ? nullptr
                                        : std::calloc(size, sizeof(Slot))),
                 size};
    if (next.cells == nullptr)
      throw std::bad_alloc();
  }
  old_ = table_;
  moved_ = 0;
  table_ = next;
}

void ClientIndex::Prepare() {
  constexpr std::size_t kPage = 4096;
  // Small tables are cheap to make when they are needed.
  constexpr std::size_t kPreparedFrom = 1 << 14;
  if (table_.size < kPreparedFrom || old_.cells != nullptr)
    return;
  if (next_.cells == nullptr) {
    if (used_ * 8 < table_.size * 3)
      return;
    next_ = Table{static_cast<Slot*>(std::calloc(table_.size * 2, sizeof(Slot))), table_.size * 2};
    // Without the memory now, Grow tries again when it must.
    if (next_.cells == nullptr) {
      next_ = Table{};
      return;
    }
    preparedFrom_ = used_;
    touchedPages_ = 0;
  }
  // The pages written so far follow the insertions made since next_ was
  // made, so that all are written by the time the table is half full.
  const std::size_t pages = next_.size * sizeof(Slot) / kPage;
  const std::size_t window = table_.size / 2 > preparedFrom_ ? table_.size / 2 - preparedFrom_ : 1;
  const std::size_t done = used_ > preparedFrom_ ? used_ - preparedFrom_ : 0;
  const std::size_t target = done >= window ? pages : pages * done / window;
  auto* bytes = reinterpret_cast<volatile unsigned char*>(next_.cells);
  for (; touchedPages_ < target; ++touchedPages_) bytes[touchedPages_ * kPage] = 0;
}

void ClientIndex::MoveOver(std::size_t count) {
  if (old_.cells == nullptr)
    return;
  for (; count > 0 && moved_ < old_.size; --count, ++moved_) {
    Slot& slot = old_.cells[moved_];
    if (slot.ref > 0) {
      Place(slot.key, slot.ref);
      slot.ref = kMoved;
    }
  }
  if (moved_ == old_.size) {
    std::free(old_.cells);
    old_ = Table{};
    moved_ = 0;
  }
}

}  // namespace stats
