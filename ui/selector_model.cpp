#include "ui/selector_model.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "intake/ipv4_text.h"
#include "stats/core_offer.h"

namespace ui {
namespace {

// Past this many changes since the last look, the mirror is rebuilt whole
// (an address list then shows the model's set itself, and every later
// mirror of it is one reset): each replayed change costs the drop-down list
// a move of all entries behind it (some 20 microseconds at 100,000
// entries), a rebuild of the interface list a string per entry.
constexpr std::size_t kReplayLimit = 256;

std::string TextOf(std::uint32_t address) {
  return SelectorModel::AddressText(address);
}

const std::string& TextOf(const std::string& name) {
  return name;
}

// Simple case folding of one Latin-1 character, as Unicode defines it: the
// capitals of ASCII and of Latin-1 (without the multiplication sign) fold to
// their small letters, the micro sign to the Greek small mu, and everything
// else, the sharp s and y with diaeresis among it, stays.
char16_t Fold(unsigned char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7))
    return static_cast<char16_t>(c + 0x20);
  if (c == 0xB5)
    return u'\u03BC';
  return c;
}

// The two kinds of list entries, behind the same verbs. (Addresses leave
// many at a time: AddressSet::EraseSorted.)
bool InsertEntry(AddressSet& entries, std::uint32_t address, std::uint64_t) {
  return entries.Insert(address);
}
bool InsertEntry(std::unordered_map<std::string, std::uint64_t>& entries, const std::string& name,
                 std::uint64_t stamp) {
  return entries.emplace(name, stamp).second;
}
bool EraseEntry(std::unordered_map<std::string, std::uint64_t>& entries, const std::string& name) {
  return entries.erase(name) != 0;
}

}  // namespace

std::string SelectorModel::AddressText(std::uint32_t address) {
  char text[intake::kIPv4BufferSize];
  intake::FormatIPv4(address, text);
  return text;
}

int SelectorModel::CompareNames(const std::string& a, const std::string& b) {
  const std::size_t common = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < common; ++i) {
    const int difference =
        Fold(static_cast<unsigned char>(a[i])) - Fold(static_cast<unsigned char>(b[i]));
    if (difference != 0)
      return difference;
  }
  return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

void SelectorModel::ClientCreated(std::uint32_t client, std::uint32_t firewall, const char* name) {
  const Key key = Key::Make(client, firewall, name);
  if (records_.Add(key, nextNumber_))
    created_.emplace_back(key, nextNumber_++);
}

void SelectorModel::ClientDeleted(std::uint32_t client, std::uint32_t firewall, const char* name) {
  const Key key = Key::Make(client, firewall, name);
  // Whether the client still fits is asked now, while its records are at
  // hand, rather than for tens of thousands of deletions in one refresh.
  if (records_.Remove(key))
    deleted_.push_back({key, records_.ClientFits(filterFirewall_, filterInterface_, client)});
}

bool SelectorModel::Fits(std::uint32_t firewall, const char* name) const {
  return (filterFirewall_ == 0 || firewall == filterFirewall_) &&
         (filterInterface_.empty() || filterInterface_ == name);
}

template <class Value>
void SelectorModel::Log(List<Value>& list, bool added, const Value& value) {
  if (list.rebuild)
    return;
  if (list.changes.size() >= kReplayLimit) {
    list.rebuild = true;
    list.changes.clear();
    return;
  }
  list.changes.push_back({added, TextOf(value)});
}

template <class Value>
void SelectorModel::Add(List<Value>& list, const Value& value) {
  if (InsertEntry(list.entries, value, nextNumber_))
    Added(list, value);
}

template <class Value>
void SelectorModel::Remove(List<Value>& list, const Value& value) {
  if (EraseEntry(list.entries, value))
    Removed(list, value);
}

template <class Value>
void SelectorModel::Added(List<Value>& list, const Value& value) {
  ++nextNumber_;
  Log(list, true, value);
}

template <class Value>
void SelectorModel::Removed(List<Value>& list, const Value& value) {
  // The selected entry gone, the list has no selection until the refresh
  // falls back to "   TOTAL".
  if (list.pick == List<Value>::Pick::kEntry && list.picked == value)
    list.pick = List<Value>::Pick::kNone;
  Log(list, false, value);
}

void SelectorModel::PruneInterfaces(bool everyEntry) {
  std::vector<std::string> gone;
  if (everyEntry) {
    for (const auto& [name, number] : interfaces_.entries) {
      if (!records_.FirewallHasInterface(filterFirewall_, name))
        gone.push_back(name);
    }
  } else {
    // Everything listed had a record of this firewall at the last refresh;
    // only the names of records deleted since may have lost theirs. A
    // firewall has a handful of names: each is looked up once, not once
    // for each of tens of thousands of deletions.
    constexpr std::size_t kNamesKept = 16;
    std::vector<const char*> looked;
    for (const Deletion& deletion : deleted_) {
      const Key& key = deletion.key;
      if (key.firewall != filterFirewall_)
        continue;
      const auto same = [&key](const char* name) {
        return std::memcmp(name, key.name, sizeof key.name) == 0;
      };
      if (std::any_of(looked.begin(), looked.end(), same))
        continue;
      if (looked.size() < kNamesKept)
        looked.push_back(key.name);
      if (!records_.FirewallHasInterface(key.firewall, key.name))
        gone.emplace_back(key.name);
    }
  }
  for (const std::string& name : gone) Remove(interfaces_, name);
}

void SelectorModel::PruneClients() {
  // The filters are those of the last refresh, which each deletion since
  // was told with. A client whose record took its last that fits them
  // goes, unless a record created since fits them: no other record of it
  // can have come since. They leave in ascending order, through the list's
  // blocks one after the other.
  std::vector<std::uint32_t> gone;
  for (const Deletion& deletion : deleted_) {
    if (!deletion.clientFits)
      gone.push_back(deletion.key.client);
  }
  if (gone.empty())
    return;
  std::vector<std::uint32_t> back;
  for (const auto& [key, number] : created_) {
    if (Fits(key.firewall, key.name))
      back.push_back(key.client);
  }
  SortAddresses(gone);
  gone.erase(std::unique(gone.begin(), gone.end()), gone.end());
  SortAddresses(back);
  std::vector<std::uint32_t> leaving;
  std::set_difference(gone.begin(), gone.end(), back.begin(), back.end(),
                      std::back_inserter(leaving));
  gone.clear();
  clients_.entries.EraseSorted(leaving, &gone);
  for (const std::uint32_t client : gone) Removed(clients_, client);
}

void SelectorModel::ListInterfaces(bool everyRecord) {
  // An empty name counts as listed (the list's search finds its first
  // entry for an empty text), and so does a name equal to "   TOTAL".
  auto missing = [this](std::uint32_t firewall, const char* name) {
    return (filterFirewall_ == 0 || firewall == filterFirewall_) && name[0] != '\0' &&
           std::strcmp(name, kTotalText) != 0 && !interfaces_.entries.contains(name);
  };
  if (!everyRecord) {
    for (const auto& [key, number] : created_) {
      if (missing(key.firewall, key.name))
        Add(interfaces_, std::string(key.name));
    }
    return;
  }
  // The names are listed in the order of the first record that has each:
  // names that differ only in case are placed in the order they came.
  std::unordered_map<std::string, std::uint64_t> first;
  records_.ForEach([&](const SelectorRecords::Record& record) {
    if (!missing(record.firewall, record.name))
      return;
    const auto [at, inserted] = first.emplace(record.name, record.number);
    if (!inserted)
      at->second = std::min(at->second, record.number);
  });
  std::vector<std::pair<std::uint64_t, std::string>> order;
  order.reserve(first.size());
  for (auto& [name, number] : first) order.emplace_back(number, name);
  std::sort(order.begin(), order.end());
  for (const auto& [number, name] : order) Add(interfaces_, name);
}

void SelectorModel::ListClients() {
  for (const auto& [key, number] : created_) {
    if (Fits(key.firewall, key.name))
      Add(clients_, key.client);
  }
}

void SelectorModel::RelistClients() {
  // The list becomes the clients of every record that fits the filters:
  // those listed that have none go, then those not listed come, as a
  // pruning of every entry and a listing of every record would have it.
  // One walk over the records and a sort, rather than a lookup of each
  // listed client's records and a search in the list for each record: a
  // few million of either would take seconds.
  stats::CoreOffer coreOffer;
  std::vector<std::uint32_t> fitting;
  records_.ForEach([&](const SelectorRecords::Record& record) {
    if (Fits(record.firewall, record.name))
      fitting.push_back(record.client);
    coreOffer.Step();
  });
  SortAddresses(fitting, &coreOffer);
  fitting.erase(std::unique(fitting.begin(), fitting.end()), fitting.end());
  std::vector<std::uint32_t> listed;
  clients_.entries.AppendTo(listed);
  std::vector<std::uint32_t> changed;
  std::set_difference(listed.begin(), listed.end(), fitting.begin(), fitting.end(),
                      std::back_inserter(changed));
  clients_.entries.EraseSorted(changed);
  for (const std::uint32_t client : changed) Removed(clients_, client);
  changed.clear();
  std::set_difference(fitting.begin(), fitting.end(), listed.begin(), listed.end(),
                      std::back_inserter(changed));
  for (const std::uint32_t client : changed) Added(clients_, client);
  clients_.entries.InsertSorted(changed);
}

void SelectorModel::Refresh() {
  using Pick = List<std::uint32_t>::Pick;
  // Records created and deleted again since the last refresh are not there
  // to be listed.
  if (!deleted_.empty()) {
    std::erase_if(created_, [this](const auto& created) {
      const SelectorRecords::Record* record = records_.Find(created.first);
      return record == nullptr || record->number != created.second;
    });
  }

  // 1. The firewall filter, read before the interface pruning that needs it.
  // A chosen entry prunes even when its address is 0.0.0.0, whose filter
  // then reads as none: the pruning keeps only that firewall's interfaces,
  // and the listing below brings every record's back. Neither holds from
  // one refresh to the next, so that choice is redone in full each time.
  const bool firewallChosen = firewalls_.pick == Pick::kEntry;
  const std::uint32_t firewall = firewallChosen ? firewalls_.picked : 0;
  const bool sameFirewall =
      refreshed_ && firewall == filterFirewall_ && !(firewallChosen && firewall == 0);
  filterFirewall_ = firewall;
  if (firewallChosen)
    PruneInterfaces(!sameFirewall);

  // 2. The interface filter, after that pruning and before the client one.
  if (interfaces_.pick == List<std::string>::Pick::kNone)
    interfaces_.pick = List<std::string>::Pick::kTotal;
  std::string interface =
      interfaces_.pick == List<std::string>::Pick::kEntry ? interfaces_.picked : std::string();
  const bool sameFilter = sameFirewall && interface == filterInterface_;
  filterInterface_ = std::move(interface);

  // 3. Clients that no record behind the chosen firewall and interface has.
  if (sameFilter) {
    PruneClients();
  } else {
    RelistClients();
  }

  // 4. Entries for records not listed yet. Every firewall of a record is
  // listed at the refresh after its creation and never pruned; interfaces
  // and clients need every record looked at again only when the filter
  // they depend on has moved.
  for (const auto& [key, number] : created_) Add(firewalls_, key.firewall);
  ListInterfaces(!sameFirewall);
  if (sameFilter)
    ListClients();

  // 5. The client filter, last, from the pruned and filled list.
  if (clients_.pick == Pick::kNone)
    clients_.pick = Pick::kTotal;
  filterClient_ = clients_.pick == Pick::kEntry ? clients_.picked : 0;

  // The room of a refresh over a few million records (a restored run's, at
  // the start) is not kept for the handful that each later one brings.
  constexpr std::size_t kKeptRoom = 65536;
  created_.clear();
  deleted_.clear();
  if (created_.capacity() > kKeptRoom)
    decltype(created_)().swap(created_);
  if (deleted_.capacity() > kKeptRoom)
    decltype(deleted_)().swap(deleted_);
  refreshed_ = true;
}

}  // namespace ui
