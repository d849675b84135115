#include "ui/selector_model.h"

#include <algorithm>
#include <cstring>

#include "intake/ipv4_text.h"
#include "stats/core_offer.h"

namespace ui {
namespace {

// Past this many changes since the last look, the mirror is rebuilt whole:
// each replayed change costs the drop-down list a move of all entries
// behind it (some 20 microseconds at 100,000 entries), a rebuild about a
// seventh of a microsecond per entry; this many replays cost less than a
// rebuild from some 40,000 entries up, and little below that.
constexpr std::size_t kReplayLimit = 256;

std::string TextOf(std::uint32_t address) {
  char text[intake::kIPv4BufferSize];
  intake::FormatIPv4(address, text);
  return text;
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

// The two kinds of list entries, behind the same three verbs.
bool InsertEntry(AddressMap<std::uint8_t>& entries, std::uint32_t address, std::uint64_t) {
  return entries.Insert(address, 0);
}
bool InsertEntry(std::unordered_map<std::string, std::uint64_t>& entries, const std::string& name,
                 std::uint64_t stamp) {
  return entries.emplace(name, stamp).second;
}
bool EraseEntry(AddressMap<std::uint8_t>& entries, std::uint32_t address) {
  return entries.Erase(address);
}
bool EraseEntry(std::unordered_map<std::string, std::uint64_t>& entries, const std::string& name) {
  return entries.erase(name) != 0;
}

}  // namespace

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
  if (records_.Remove(key))
    deleted_.push_back(key);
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
  if (InsertEntry(list.entries, value, nextNumber_)) {
    ++nextNumber_;
    if constexpr (std::is_same_v<Value, std::uint32_t>)
      list.order.Touch(value);
    Log(list, true, value);
  }
}

template <class Value>
void SelectorModel::Remove(List<Value>& list, const Value& value) {
  if (!EraseEntry(list.entries, value))
    return;
  if constexpr (std::is_same_v<Value, std::uint32_t>)
    list.order.Touch(value);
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
    // only the names of records deleted since may have lost theirs.
    for (const Key& key : deleted_) {
      if (key.firewall == filterFirewall_ && !records_.FirewallHasInterface(key.firewall, key.name))
        gone.emplace_back(key.name);
    }
  }
  for (const std::string& name : gone) Remove(interfaces_, name);
}

void SelectorModel::PruneClients(bool everyEntry) {
  std::vector<std::uint32_t> gone;
  if (everyEntry) {
    clients_.entries.ForEach([&](std::uint32_t client, std::uint8_t) {
      if (!records_.ClientFits(filterFirewall_, filterInterface_, client))
        gone.push_back(client);
    });
  } else {
    for (const Key& key : deleted_) {
      if (clients_.entries.Contains(key.client) &&
          !records_.ClientFits(filterFirewall_, filterInterface_, key.client))
        gone.push_back(key.client);
    }
  }
  for (const std::uint32_t client : gone) Remove(clients_, client);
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

void SelectorModel::ListClients(bool everyRecord) {
  auto fits = [this](std::uint32_t firewall, const char* name) {
    return (filterFirewall_ == 0 || firewall == filterFirewall_) &&
           (filterInterface_.empty() || filterInterface_ == name);
  };
  if (!everyRecord) {
    for (const auto& [key, number] : created_) {
      if (fits(key.firewall, key.name))
        Add(clients_, key.client);
    }
    return;
  }
  records_.ForEach([&](const SelectorRecords::Record& record) {
    if (fits(record.firewall, record.name))
      Add(clients_, record.client);
  });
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
  PruneClients(!sameFilter);

  // 4. Entries for records not listed yet. Every firewall of a record is
  // listed at the refresh after its creation and never pruned; interfaces
  // and clients need every record looked at again only when the filter
  // they depend on has moved.
  for (const auto& [key, number] : created_) Add(firewalls_, key.firewall);
  ListInterfaces(!sameFirewall);
  ListClients(!sameFilter);

  // 5. The client filter, last, from the pruned and filled list.
  if (clients_.pick == Pick::kNone)
    clients_.pick = Pick::kTotal;
  filterClient_ = clients_.pick == Pick::kEntry ? clients_.picked : 0;

  created_.clear();
  deleted_.clear();
  refreshed_ = true;
}

void SelectorModel::SelectTotal(Selector selector) {
  switch (selector) {
    case Selector::kFirewall:
      firewalls_.pick = List<std::uint32_t>::Pick::kTotal;
      break;
    case Selector::kInterface:
      interfaces_.pick = List<std::string>::Pick::kTotal;
      break;
    case Selector::kClient:
      clients_.pick = List<std::uint32_t>::Pick::kTotal;
      break;
  }
}

void SelectorModel::SelectNone(Selector selector) {
  switch (selector) {
    case Selector::kFirewall:
      firewalls_.pick = List<std::uint32_t>::Pick::kNone;
      break;
    case Selector::kInterface:
      interfaces_.pick = List<std::string>::Pick::kNone;
      break;
    case Selector::kClient:
      clients_.pick = List<std::uint32_t>::Pick::kNone;
      break;
  }
}

void SelectorModel::SelectText(Selector selector, const std::string& text) {
  if (text == kTotalText) {
    SelectTotal(selector);
    return;
  }
  if (!Holds(selector, text)) {
    SelectNone(selector);
    return;
  }
  switch (selector) {
    case Selector::kFirewall:
      firewalls_.pick = List<std::uint32_t>::Pick::kEntry;
      firewalls_.picked = intake::ParseIPv4(text.c_str());
      break;
    case Selector::kInterface:
      interfaces_.pick = List<std::string>::Pick::kEntry;
      interfaces_.picked = text;
      break;
    case Selector::kClient:
      clients_.pick = List<std::uint32_t>::Pick::kEntry;
      clients_.picked = intake::ParseIPv4(text.c_str());
      break;
  }
}

namespace {

template <class List>
std::optional<std::string> PickedText(const List& list) {
  switch (list.pick) {
    case List::Pick::kNone:
      return std::nullopt;
    case List::Pick::kTotal:
      return std::string(SelectorModel::kTotalText);
    case List::Pick::kEntry:
      break;
  }
  return std::string(TextOf(list.picked));
}

void AddressTexts(const AddressMap<std::uint8_t>& entries, AddressOrder& order,
                  std::vector<std::string>& texts) {
  // Long work on the window's thread, which may share a core with the
  // receiver: the core is offered now and then throughout.
  stats::CoreOffer coreOffer;
  // The fixed-width texts sort as their addresses do.
  const std::vector<std::uint32_t>& addresses = order.Sorted(entries, coreOffer);
  texts.reserve(addresses.size() + 1);
  texts.emplace_back(SelectorModel::kTotalText);
  for (const std::uint32_t address : addresses) {
    texts.push_back(TextOf(address));
    coreOffer.Step();
  }
}

}  // namespace

std::optional<std::string> SelectorModel::SelectedText(Selector selector) const {
  switch (selector) {
    case Selector::kFirewall:
      return PickedText(firewalls_);
    case Selector::kInterface:
      return PickedText(interfaces_);
    case Selector::kClient:
      break;
  }
  return PickedText(clients_);
}

std::vector<std::string> SelectorModel::Texts(Selector selector) const {
  std::vector<std::string> texts;
  Texts(selector, texts);
  return texts;
}

void SelectorModel::Texts(Selector selector, std::vector<std::string>& texts) const {
  texts.clear();
  switch (selector) {
    case Selector::kFirewall:
      AddressTexts(firewalls_.entries, firewalls_.order, texts);
      return;
    case Selector::kClient:
      AddressTexts(clients_.entries, clients_.order, texts);
      return;
    case Selector::kInterface:
      break;
  }
  std::vector<std::pair<std::string, std::uint64_t>> names(interfaces_.entries.begin(),
                                                           interfaces_.entries.end());
  std::sort(names.begin(), names.end(), [](const auto& a, const auto& b) {
    const int order = CompareNames(a.first, b.first);
    return order != 0 ? order < 0 : a.second < b.second;
  });
  texts.emplace_back(kTotalText);
  for (auto& [name, number] : names) texts.push_back(std::move(name));
}

bool SelectorModel::Holds(Selector selector, const std::string& text) const {
  if (text == kTotalText)
    return true;
  if (selector == Selector::kInterface)
    return interfaces_.entries.contains(text);
  const std::uint32_t address = intake::ParseIPv4(text.c_str());
  const auto& entries = selector == Selector::kFirewall ? firewalls_.entries : clients_.entries;
  return entries.Contains(address) && TextOf(address) == text;
}

std::size_t SelectorModel::Count(Selector selector) const {
  switch (selector) {
    case Selector::kFirewall:
      return firewalls_.entries.Size() + 1;
    case Selector::kInterface:
      return interfaces_.entries.size() + 1;
    case Selector::kClient:
      break;
  }
  return clients_.entries.Size() + 1;
}

SelectorModel::Changes SelectorModel::TakeChanges(Selector selector) {
  auto take = [](auto& list) {
    Changes changes{list.rebuild, std::move(list.changes)};
    list.rebuild = false;
    list.changes.clear();
    return changes;
  };
  switch (selector) {
    case Selector::kFirewall:
      return take(firewalls_);
    case Selector::kInterface:
      return take(interfaces_);
    case Selector::kClient:
      break;
  }
  return take(clients_);
}

}  // namespace ui
