// The client records' keys as the selectors look them up: by client address
// (does a record of this client fit the filters?) and by firewall and
// interface (does this firewall still have this interface?). Records are
// numbered in the order of their creation, which the selectors need for the
// order of interface names that compare equal.
#pragma once

#include <compare>
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "ui/address_map.h"

namespace ui {

class SelectorRecords {
 public:
  struct Key {
    std::uint32_t client;
    std::uint32_t firewall;
    char name[16];  // zero-padded behind the name, cut to 15 characters
    bool operator==(const Key& other) const = default;
    static Key Make(std::uint32_t client, std::uint32_t firewall, const char* name);
  };
  struct Record {
    std::uint32_t client;
    std::uint32_t firewall;
    char name[16];         // zero-padded behind the name
    std::uint64_t number;  // order of creation; kFree for a free place
    std::int32_t next;     // the client's next record, or -1
  };

  // Adds a record numbered `number`; false (nothing changed) when a record
  // has this key already.
  bool Add(const Key& key, std::uint64_t number);
  // Removes the record with this key; false when there is none.
  bool Remove(const Key& key);
  // The record with this key, or null. May return null.
  const Record* Find(const Key& key) const;

  // Whether a record of `client` has this firewall (0: any) and this
  // interface name (empty: any).
  bool ClientFits(std::uint32_t firewall, const std::string& name, std::uint32_t client) const;
  // Whether a record has this firewall and this interface name.
  bool FirewallHasInterface(std::uint32_t firewall, const std::string& name) const;

  // Calls `visit(record)` for every record, in no particular order.
  template <class Visit>
  void ForEach(Visit visit) const {
    for (const Record& record : records_) {
      if (record.number != kFree)
        visit(record);
    }
  }

 private:
  static constexpr std::uint64_t kFree = ~std::uint64_t{0};

  // Each client's records are chained from its first, which byClient_
  // finds: a client has one record for each firewall and interface it was
  // seen through, mostly just one. Deleted records leave free places that
  // new ones take.
  std::deque<Record> records_;  // grows without moving what it holds
  std::vector<std::int32_t> freePlaces_;
  AddressMap<std::int32_t> byClient_;
  // How many records each firewall has with each interface name; keyed by
  // the name's bytes as a record holds them, so that a lookup for each
  // record made or deleted makes no string.
  struct FirewallInterface {
    std::uint32_t firewall;
    char name[16];  // zero-padded
    auto operator<=>(const FirewallInterface&) const = default;
  };
  std::map<FirewallInterface, std::int32_t> interfacesByFirewall_;
};

}  // namespace ui
