// The index of the client records by their key, so that finding the record
// of an event costs one probe instead of a scan of thousands of records.
#pragma once

#include <cstdint>
#include <vector>

#include "intake/conn_event.h"

namespace stats {

// A record's key as one comparable value: the name is zero-padded behind
// its NUL, so that bytes left after the NUL of an event's name do not
// matter, and is cut to 15 characters.
struct ClientKey {
  std::uint32_t clientAddress;
  std::uint32_t firewallAddress;
  char name[intake::kInterfaceNameSize];

  static ClientKey Make(std::uint32_t clientAddress, std::uint32_t firewallAddress,
                        const char* interfaceName);
  bool operator==(const ClientKey& other) const;
};

// An open-addressing hash table from key to record index, with linear
// probing and at most half its slots in use. Each slot holds the key and
// the index together, so that a lookup touches one cache line.
//
// The table grows without a pause: a table twice the size takes the new
// keys at once, and every insertion moves a few slots of the old table
// over, so the old one is empty long before the new one fills. Meanwhile a
// lookup that misses in the new table looks in the old one too. A copy of
// a whole table at once stalled the cycle in which the records passed a
// power of two (70 ms at 131,072 records).
class ClientIndex {
 public:
  ClientIndex() = default;
  ~ClientIndex();
  ClientIndex(const ClientIndex&) = delete;
  ClientIndex& operator=(const ClientIndex&) = delete;

  // The index stored for `key`, or -1.
  std::int32_t Find(const ClientKey& key) const;
  // Stores `index` for `key`, which must not be in the table yet.
  void Insert(const ClientKey& key, std::int32_t index);
  // Removes `key` if present.
  void Erase(const ClientKey& key);
  // Stores `index` for `key`, which is in the table, in place of the index
  // it had (its record moved).
  void SetIndex(const ClientKey& key, std::int32_t index);
  // Slots of the tables together: what a walk over every entry reads.
  std::size_t TableSize() const { return table_.size + old_.size; }
  // Lowers by one every stored index above `index`, after the record at
  // `index` was removed and those behind it moved down.
  void CloseGap(std::int32_t index);
  // Replaces every stored index i by newIndex[i], after a removal of many
  // records at once.
  void Renumber(const std::vector<std::int32_t>& newIndex);
  // Asks the processor to start loading the slot where `key` would be
  // found, ahead of a Find.
  void Prefetch(const ClientKey& key) const;

  // Makes room for `count` keys in an empty index at once, so that a load
  // of that many neither grows the table nor prepares the next one while
  // it inserts. Does nothing for an index that holds keys, or when the
  // memory cannot be had (the insertions then grow it as ever).
  void Reserve(std::size_t count);

  // Exchanges the whole contents with `other`: a table filled elsewhere
  // (a load on another thread) takes this one's place in constant time.
  void Swap(ClientIndex& other);

  // Whether an old table is still being moved over; for tests.
  bool IsGrowing() const { return old_.cells != nullptr; }

 private:
  struct alignas(32) Slot {
    ClientKey key;
    // The record index plus one, so that zero bytes are a free slot and a
    // new table costs nothing until it is used; kMoved in the old table
    // marks a slot moved over or erased, which a probe passes.
    std::int32_t ref;
  };
  static constexpr std::int32_t kMoved = -1;

  // Slots in one block; the size is 0 or a power of two. (Not `slots`:
  // Qt's headers take that word as a macro, and they see this header.)
  struct Table {
    Slot* cells = nullptr;
    std::size_t size = 0;

    std::size_t Home(const ClientKey& key) const { return Hash(key) & (size - 1); }
    // The slot holding `key`, or null.
    Slot* Lookup(const ClientKey& key) const;
  };

  static std::uint64_t Hash(const ClientKey& key);
  // Puts `key` in the new table, which has room.
  void Place(const ClientKey& key, std::int32_t ref);
  // Starts moving to a table twice the size.
  void Grow();
  // Moves up to `count` slots of the old table over.
  void MoveOver(std::size_t count);
  // Makes next_ once the table is three eighths full, and touches its
  // pages in step with the insertions until the table is half full.
  void Prepare();

  Table table_;            // takes every insertion
  Table old_;              // being moved over into table_; no slots when not growing
  std::size_t moved_ = 0;  // slots of old_ moved over so far
  std::size_t used_ = 0;   // keys in both tables together
  // The table that Grow will take, made early (from three eighths full on)
  // and its pages touched a few per insertion: a new page costs a fault
  // the first time it is written, and the keys of a growth land on random
  // pages, so left to them all the faults would come in one cycle.
  Table next_;
  std::size_t preparedFrom_ = 0;  // used_ when next_ was made
  std::size_t touchedPages_ = 0;  // pages of next_ written so far
};

}  // namespace stats
