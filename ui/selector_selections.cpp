// The selector model's selections, and what its lists show: the looks at
// the lists that the drop-down lists and the tests take, apart from the
// changes and the refresh (selector_model.cpp).
#include <algorithm>
#include <utility>

#include "intake/ipv4_text.h"
#include "stats/core_offer.h"
#include "ui/selector_model.h"

namespace ui {
namespace {

// Two overloads, one for addresses and one for names, let the PickedText template serve both kinds
// of list.
std::string TextOf(std::uint32_t address) {
  return SelectorModel::AddressText(address);
}

const std::string& TextOf(const std::string& name) {
  return name;
}

}  // namespace

// Only the pick state changes here. The picked value keeps what it last held, and PickedText reads
// it only when the state is kEntry.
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

// The total's text is tested first, since Holds accepts it too but it has no entry to store. A
// text the list does not hold clears the selection instead of leaving the old one.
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
      // Holds has already shown that this text is exactly what AddressText writes for a listed
      // address, so the parse needs no check of its own.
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

// Gives no text for no selection, the total's text for the total, and otherwise the stored entry,
// without checking that the list still holds it.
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

void AddressTexts(const AddressSet& entries, std::vector<std::string>& texts) {
  // Long work on the window's thread, which may share a core with the
  // receiver: the core is offered now and then throughout.
  stats::CoreOffer coreOffer;
  // The fixed-width texts sort as their addresses do.
  texts.reserve(entries.Size() + 1);
  // The total takes the first row, which is the extra one in the reserve above and in Count.
  texts.emplace_back(SelectorModel::kTotalText);
  entries.ForEach([&](std::uint32_t address) {
    texts.push_back(TextOf(address));
    coreOffer.Step();
  });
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

// Clearing keeps the vector's capacity, so a caller that passes a used one saves allocations.
void SelectorModel::Texts(Selector selector, std::vector<std::string>& texts) const {
  texts.clear();
  switch (selector) {
    case Selector::kFirewall:
      AddressTexts(firewalls_.entries, texts);
      return;
    case Selector::kClient:
      AddressTexts(clients_.entries, texts);
      return;
    case Selector::kInterface:
      break;
  }
  // The sort works on a copy of names and numbers, so the model's own entries stay as they are.
  std::vector<std::pair<std::string, std::uint64_t>> names(interfaces_.entries.begin(),
                                                           interfaces_.entries.end());
  // Names that CompareNames finds equal are ordered by number: of two such names numbered 7 and 3,
  // the one with 3 comes first.
  std::sort(names.begin(), names.end(), [](const auto& a, const auto& b) {
    const int order = CompareNames(a.first, b.first);
    return order != 0 ? order < 0 : a.second < b.second;
  });
  // The total is added after the sort, so no name can come before it.
  texts.emplace_back(kTotalText);
  for (auto& [name, number] : names) texts.push_back(std::move(name));
}

// Null tells the caller that the interfaces have no address set. Otherwise the pointer leads into
// the model itself and must not outlive it.
const AddressSet* SelectorModel::Addresses(Selector selector) const {
  switch (selector) {
    case Selector::kFirewall:
      return &firewalls_.entries;
    case Selector::kInterface:
      return nullptr;
    case Selector::kClient:
      break;
  }
  return &clients_.entries;
}

bool SelectorModel::Holds(Selector selector, const std::string& text) const {
  if (text == kTotalText)
    return true;
  if (selector == Selector::kInterface)
    return interfaces_.entries.contains(text);
  const std::uint32_t address = intake::ParseIPv4(text.c_str());
  const auto& entries = selector == Selector::kFirewall ? firewalls_.entries : clients_.entries;
  // Being listed is not enough: the address must also format back to the same text, so another
  // spelling of a listed address is not held.
  return entries.Contains(address) && TextOf(address) == text;
}

// The extra one is the total's row, so an empty list counts 1, matching what Texts returns.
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

// Hands the pending changes over once and resets them, so a second call straight after gets
// neither a rebuild nor changes. Two readers of one selector would take changes from each other.
SelectorModel::Changes SelectorModel::TakeChanges(Selector selector) {
  auto take = [](auto& list) {
    Changes changes{list.rebuild, std::move(list.changes)};
    list.rebuild = false;
    // A moved-from container may hold anything valid, so it is emptied explicitly.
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
