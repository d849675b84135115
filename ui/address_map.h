// A hash table from IPv4 address values to small values, in one flat array:
// open addressing with linear probing, at most half the slots in use, and
// deletion by moving the entries behind a hole back into it (no markers of
// deleted entries). The selector model keeps hundreds of thousands of
// addresses and creates them by the hundred thousand in one drain; a node
// per entry would cost an allocation each.
//
// The table grows without a pause: a table twice the size takes the new
// keys at once, and every change moves a few slots of the old table over,
// so the old one is empty long before the new one fills; meanwhile a
// lookup that misses in the new table looks in the old one too. Moving a
// table of millions in one go stopped the window for most of a second.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <type_traits>
#include <utility>

namespace ui {

template <class Value>
class AddressMap {
  static_assert(std::is_trivially_copyable_v<Value>, "slots are zero bytes until used");

 public:
  AddressMap() = default;
  ~AddressMap() {
    std::free(slots_.cells);
    std::free(old_.cells);
  }
  AddressMap(const AddressMap&) = delete;
  AddressMap& operator=(const AddressMap&) = delete;
  AddressMap(AddressMap&& other) noexcept { *this = std::move(other); }
  AddressMap& operator=(AddressMap&& other) noexcept {
    std::swap(slots_, other.slots_);
    std::swap(old_, other.old_);
    std::swap(moved_, other.moved_);
    std::swap(used_, other.used_);
    return *this;
  }

  // The value stored for `key`, or null. May return null.
  Value* Find(std::uint32_t key) {
    if (Slot* slot = SlotIn(slots_, key))
      return &slot->value;
    if (Slot* slot = SlotIn(old_, key))
      return &slot->value;
    return nullptr;
  }
  const Value* Find(std::uint32_t key) const { return const_cast<AddressMap*>(this)->Find(key); }
  bool Contains(std::uint32_t key) const { return Find(key) != nullptr; }

  // Stores `value` for `key`; false (and nothing changed) when `key` is
  // there already.
  bool Insert(std::uint32_t key, const Value& value) {
    bool inserted = false;
    FindOrInsert(key, value, inserted);
    return inserted;
  }

  // The value stored for `key`, stored as `value` first when `key` was not
  // there; `inserted` tells which.
  Value& FindOrInsert(std::uint32_t key, const Value& value, bool& inserted) {
    if (2 * (used_ + 1) > slots_.size)
      Grow();
    // An entry still in the old table is moved over first, so that it is
    // found where a new one would go.
    if (Slot* old = SlotIn(old_, key)) {
      Place(*old);
      old->state = kRemoved;
    }
    MoveOver(kMovedPerChange);
    std::size_t i = Home(key);
    for (; slots_.cells[i].state == kUsed; i = Next(i)) {
      if (slots_.cells[i].key == key) {
        inserted = false;
        return slots_.cells[i].value;
      }
    }
    slots_.cells[i] = {key, kUsed, value};
    ++used_;
    inserted = true;
    return slots_.cells[i].value;
  }

  // Removes `key`; false when it was not there.
  bool Erase(std::uint32_t key) {
    // In the old table a removed entry only turns into a marker that
    // probes pass, so that the entries behind it stay where the moving
    // over expects them.
    if (Slot* old = SlotIn(old_, key)) {
      old->state = kRemoved;
      --used_;
      return true;
    }
    if (SlotIn(slots_, key) == nullptr)
      return false;
    Slot* const cells = slots_.cells;
    std::size_t hole = Home(key);
    while (cells[hole].key != key) hole = Next(hole);
    // Each entry behind the hole, up to the next free slot, moves into the
    // hole unless its home lies cyclically after the hole and at or before
    // its own place: then a probe from its home still reaches it.
    for (std::size_t i = Next(hole); cells[i].state == kUsed; i = Next(i)) {
      const std::size_t home = Home(cells[i].key);
      const bool reachable = hole <= i ? (hole < home && home <= i) : (hole < home || home <= i);
      if (!reachable) {
        cells[hole] = cells[i];
        hole = i;
      }
    }
    cells[hole].state = kFree;
    --used_;
    MoveOver(kMovedPerChange);
    return true;
  }

  std::size_t Size() const { return used_; }

  // Calls `visit(key, value)` for every entry, in no particular order.
  template <class Visit>
  void ForEach(Visit visit) const {
    for (const Table* table : {&slots_, &old_}) {
      for (std::size_t i = 0; i < table->size; ++i) {
        if (table->cells[i].state == kUsed)
          visit(table->cells[i].key, table->cells[i].value);
      }
    }
  }

 private:
  // A slot is free or holds an entry; in the old table one that held an
  // entry removed or moved over since is a marker that probes pass. The new
  // table never holds markers.
  static constexpr std::uint8_t kFree = 0;
  static constexpr std::uint8_t kUsed = 1;
  static constexpr std::uint8_t kRemoved = 2;
  // Slots moved over per change: the old table (half the new one's size)
  // is empty after an eighth of the new one's slots have been taken.
  static constexpr std::size_t kMovedPerChange = 8;

  struct Slot {
    std::uint32_t key;
    std::uint8_t state;
    Value value;
  };
  // A table of 2^bits slots, zero bytes until used: a large one comes as
  // untouched pages from the system, whose first writes fault them in one
  // at a time, instead of a table written whole when it is made.
  struct Table {
    Slot* cells = nullptr;
    std::size_t size = 0;  // 0 or a power of two
    int bits = 0;
  };

  // Fibonacci hashing: neighbouring addresses spread over the table.
  static std::size_t HomeIn(int bits, std::uint32_t key) {
    return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> (64 - bits));
  }
  std::size_t Home(std::uint32_t key) const { return HomeIn(slots_.bits, key); }
  std::size_t Next(std::size_t i) const { return (i + 1) & (slots_.size - 1); }

  // The slot holding `key` in `table`, or null.
  static Slot* SlotIn(const Table& table, std::uint32_t key) {
    if (table.cells == nullptr)
      return nullptr;
    const std::size_t mask = table.size - 1;
    for (std::size_t i = HomeIn(table.bits, key);; i = (i + 1) & mask) {
      if (table.cells[i].state == kFree)
        return nullptr;
      if (table.cells[i].state == kUsed && table.cells[i].key == key)
        return &table.cells[i];
    }
  }

  // Puts an entry whose key the new table does not hold into it; the new
  // table has room.
  void Place(const Slot& slot) {
    std::size_t i = Home(slot.key);
    while (slots_.cells[i].state == kUsed) i = Next(i);
    slots_.cells[i] = {slot.key, kUsed, slot.value};
  }

  void Grow() {
    // Should the old table still be there (it cannot be, at the pace it is
    // moved over), it is finished first.
    MoveOver(old_.size);
    const int bits = slots_.cells == nullptr ? 4 : slots_.bits + 1;
    auto* cells = static_cast<Slot*>(std::calloc(std::size_t{1} << bits, sizeof(Slot)));
    if (cells == nullptr)
      throw std::bad_alloc();
    old_ = slots_;
    moved_ = 0;
    slots_ = Table{cells, std::size_t{1} << bits, bits};
  }

  // Moves up to `count` slots of the old table over.
  void MoveOver(std::size_t count) {
    if (old_.cells == nullptr)
      return;
    for (; count > 0 && moved_ < old_.size; --count, ++moved_) {
      Slot& slot = old_.cells[moved_];
      if (slot.state == kUsed) {
        Place(slot);
        slot.state = kRemoved;
      }
    }
    if (moved_ == old_.size) {
      std::free(old_.cells);
      old_ = Table{};
      moved_ = 0;
    }
  }

  Table slots_;            // takes every insertion
  Table old_;              // being moved over; no cells when not growing
  std::size_t moved_ = 0;  // slots of old_ moved over so far
  std::size_t used_ = 0;   // entries in both tables together
};

}  // namespace ui
