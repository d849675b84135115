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
class ClientIndex {
 public:
  // The index stored for `key`, or -1.
  std::int32_t Find(const ClientKey& key) const;
  // Stores `index` for `key`, which must not be in the table yet.
  void Insert(const ClientKey& key, std::int32_t index);
  // Removes `key` if present.
  void Erase(const ClientKey& key);
  // Lowers by one every stored index above `index`, after the record at
  // `index` was removed and those behind it moved down.
  void CloseGap(std::int32_t index);
  // Replaces every stored index i by newIndex[i], after a removal of many
  // records at once.
  void Renumber(const std::vector<std::int32_t>& newIndex);
  // Asks the processor to start loading the slot where `key` would be
  // found, ahead of a Find.
  void Prefetch(const ClientKey& key) const;

 private:
  struct alignas(32) Slot {
    ClientKey key;
    std::int32_t index;  // -1: free
  };

  static std::uint64_t Hash(const ClientKey& key);
  std::size_t Home(const ClientKey& key) const { return Hash(key) & (slots_.size() - 1); }
  void Grow();

  std::vector<Slot> slots_;  // size 0 or a power of two
  std::size_t used_ = 0;
};

}  // namespace stats
