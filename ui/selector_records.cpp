/*
 * Keeps the record keys in three structures that Add and Remove must change together: the places
 * in records_, the chain of places that byClient_ starts for each client, and a count per firewall
 * and name. Lookups by client walk that client's chain, while the firewall and interface question
 * reads the counts alone. Links are indexes into records_, so a freed place can be taken again
 * without moving other records.
 */
#include "ui/selector_records.h"

#include <cstring>

namespace ui {

SelectorRecords::Key SelectorRecords::Key::Make(std::uint32_t client, std::uint32_t firewall,
                                                const char* name) {
  Key key{client, firewall, {}};
  // At most 15 bytes are copied and the rest is zero, so the memcmp comparisons of whole name
  // arrays match equal names.
  std::strncpy(key.name, name, sizeof key.name - 1);
  return key;
}

const SelectorRecords::Record* SelectorRecords::Find(const Key& key) const {
  const std::int32_t* first = byClient_.Find(key.client);
  for (std::int32_t i = first != nullptr ? *first : -1; i >= 0;) {
    const Record& record = records_[static_cast<std::size_t>(i)];
    if (record.firewall == key.firewall && std::memcmp(record.name, key.name, sizeof key.name) == 0)
      return &record;
    i = record.next;
  }
  return nullptr;
}

bool SelectorRecords::Add(const Key& key, std::uint64_t number) {
  // The new record goes first in its client's chain.
  bool firstOfClient = false;
  // A client not yet known gets -1, which then ends its chain; a duplicate key is possible only
  // for a known one.
  std::int32_t& first = byClient_.FindOrInsert(key.client, -1, firstOfClient);
  if (!firstOfClient && Find(key) != nullptr)
    return false;
  std::int32_t place;
  if (freePlaces_.empty()) {
    place = static_cast<std::int32_t>(records_.size());
    records_.emplace_back();
  } else {
    place = freePlaces_.back();
    freePlaces_.pop_back();
  }
  Record& record = records_[static_cast<std::size_t>(place)];
  // Takes the old head as its next before `first` moves: with place 7 at the head, new place 9
  // gives 9, then 7.
  record = {key.client, key.firewall, {}, number, first};
  std::memcpy(record.name, key.name, sizeof record.name);
  first = place;
  FirewallInterface pair{key.firewall, {}};
  std::memcpy(pair.name, key.name, sizeof pair.name);
  ++interfacesByFirewall_[pair];
  return true;
}

bool SelectorRecords::Remove(const Key& key) {
  std::int32_t* first = byClient_.Find(key.client);
  if (first == nullptr)
    return false;
  // Unlinks the record from its client's chain.
  std::int32_t* link = first;
  // `link` is either the map's head or a record's `next`, so removing the first record needs no
  // case of its own.
  while (*link >= 0) {
    Record& record = records_[static_cast<std::size_t>(*link)];
    if (record.firewall == key.firewall && std::memcmp(record.name, key.name, sizeof key.name) == 0)
      break;
    link = &record.next;
  }
  if (*link < 0)
    return false;
  const std::int32_t place = *link;
  Record& record = records_[static_cast<std::size_t>(place)];
  *link = record.next;
  // Makes ForEach pass over the place until Add reuses it.
  record.number = kFree;
  freePlaces_.push_back(place);
  if (*first < 0)
    byClient_.Erase(key.client);
  FirewallInterface pair{key.firewall, {}};
  std::memcpy(pair.name, key.name, sizeof pair.name);
  const auto count = interfacesByFirewall_.find(pair);
  // A count of zero must not stay, since FirewallHasInterface tests only whether the pair is
  // present.
  if (--count->second == 0)
    interfacesByFirewall_.erase(count);
  return true;
}

bool SelectorRecords::ClientFits(std::uint32_t firewall, const std::string& name,
                                 std::uint32_t client) const {
  const std::int32_t* first = byClient_.Find(client);
  for (std::int32_t i = first != nullptr ? *first : -1; i >= 0;) {
    const Record& record = records_[static_cast<std::size_t>(i)];
    if ((firewall == 0 || record.firewall == firewall) && (name.empty() || name == record.name))
      return true;
    i = record.next;
  }
  return false;
}

bool SelectorRecords::FirewallHasInterface(std::uint32_t firewall, const std::string& name) const {
  // Records hold names of up to 15 characters: a longer one has none.
  FirewallInterface pair{firewall, {}};
  if (name.size() >= sizeof pair.name)
    return false;
  std::memcpy(pair.name, name.data(), name.size());
  return interfacesByFirewall_.contains(pair);
}

}  // namespace ui
