// A hash table from IPv4 address values to small values, in one flat array:
// open addressing with linear probing, at most half the slots in use, and
// deletion by moving the entries behind a hole back into it (no markers of
// deleted entries). The selector model keeps hundreds of thousands of
// addresses and creates them by the hundred thousand in one drain; a node
// per entry would cost an allocation each.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ui {

template <class Value>
class AddressMap {
 public:
  // The value stored for `key`, or null. May return null.
  Value* Find(std::uint32_t key) {
    if (slots_.empty())
      return nullptr;
    for (std::size_t i = Home(key);; i = Next(i)) {
      if (!slots_[i].used)
        return nullptr;
      if (slots_[i].key == key)
        return &slots_[i].value;
    }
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
    if (2 * (used_ + 1) > slots_.size())
      Grow();
    std::size_t i = Home(key);
    for (; slots_[i].used; i = Next(i)) {
      if (slots_[i].key == key) {
        inserted = false;
        return slots_[i].value;
      }
    }
    slots_[i] = {key, true, value};
    ++used_;
    inserted = true;
    return slots_[i].value;
  }

  // Removes `key`; false when it was not there.
  bool Erase(std::uint32_t key) {
    if (slots_.empty())
      return false;
    std::size_t hole = Home(key);
    for (; slots_[hole].key != key; hole = Next(hole)) {
      if (!slots_[hole].used)
        return false;
    }
    if (!slots_[hole].used)
      return false;
    // Each entry behind the hole, up to the next free slot, moves into the
    // hole unless its home lies cyclically after the hole and at or before
    // its own place: then a probe from its home still reaches it.
    for (std::size_t i = Next(hole); slots_[i].used; i = Next(i)) {
      const std::size_t home = Home(slots_[i].key);
      const bool reachable = hole <= i ? (hole < home && home <= i) : (hole < home || home <= i);
      if (!reachable) {
        slots_[hole] = slots_[i];
        hole = i;
      }
    }
    slots_[hole].used = false;
    --used_;
    return true;
  }

  std::size_t Size() const { return used_; }

  // Calls `visit(key, value)` for every entry, in no particular order.
  template <class Visit>
  void ForEach(Visit visit) const {
    for (const Slot& slot : slots_) {
      if (slot.used)
        visit(slot.key, slot.value);
    }
  }

 private:
  struct Slot {
    std::uint32_t key;
    bool used;
    Value value;
  };

  // Fibonacci hashing: neighbouring addresses spread over the table.
  std::size_t Home(std::uint32_t key) const {
    return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> (64 - bits_));
  }
  std::size_t Next(std::size_t i) const { return (i + 1) & (slots_.size() - 1); }

  void Grow() {
    std::vector<Slot> old;
    old.swap(slots_);
    bits_ = old.empty() ? 4 : bits_ + 1;
    slots_.assign(std::size_t{1} << bits_, Slot{0, false, Value{}});
    // The keys are distinct and the new table has room: each goes into the
    // first free slot from its home.
    for (const Slot& slot : old) {
      if (!slot.used)
        continue;
      std::size_t i = Home(slot.key);
      while (slots_[i].used) i = Next(i);
      slots_[i] = slot;
    }
  }

  std::vector<Slot> slots_;  // empty or a power of two
  std::size_t used_ = 0;
  int bits_ = 0;
};

}  // namespace ui
