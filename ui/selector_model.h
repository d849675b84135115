// What the firewall, interface and client selectors list and which entry
// each has selected, kept in step with the client records by their keys as
// records are created and deleted. Plain C++ without Qt: the window's drop-
// down lists only mirror it (SortedCombo::Mirror), and tests drive it alone.
//
// Refresh() does what a refresh that rescans every record does: prune the
// interface and client entries that no record fits any more, read the three
// filters back from the selections, and list what the records not yet listed
// bring. It does so from what changed since the previous refresh: the keys
// created and deleted since then, and whether the filters moved. Between
// two refreshes with the same firewall and interface filter, everything
// listed still fits except what deleted records took with them, and every
// record is listed except the new ones; so such a refresh looks only at
// those keys. Each deletion notes whether its client still has a record
// that fits the filters (a client has a record per firewall and interface
// it was seen through, a handful at most), so that the refresh after tens
// of thousands of deletions does not look them up again. Only a change of
// filter (a person's choice, or a selection that fell back to "   TOTAL")
// walks all records and entries once.
//
// The firewall and client lists are sorted sets of addresses (AddressSet)
// that the drop-down lists show as they are: a refresh changes them an
// address at a time, and neither it nor a mirror goes over a whole list.
//
// The aggregation cycle creates records one by one and refreshes after each
// (an earlier record's refresh may prune a selection that a later record of
// the same drain brings back, and then the selection stays on "   TOTAL").
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ui/address_set.h"
#include "ui/selector_records.h"

namespace ui {

enum class Selector { kFirewall, kInterface, kClient };

class SelectorModel {
 public:
  // Entry 0 of every list: no filter.
  static constexpr const char* kTotalText = "   TOTAL";

  // A list change since the last TakeChanges, in the order it was made.
  struct Change {
    bool added;  // false: removed
    std::string text;
  };
  struct Changes {
    // Set when too much changed to be worth replaying: the mirror rebuilds
    // itself from Texts(), or shows Addresses() for an address list, and
    // `changes` is empty.
    bool rebuild = false;
    std::vector<Change> changes;
  };

  // A record with this key was created or deleted. The name is cut to 15
  // characters. Keys are unique among the existing records.
  void ClientCreated(std::uint32_t client, std::uint32_t firewall, const char* name);
  void ClientDeleted(std::uint32_t client, std::uint32_t firewall, const char* name);

  // The selector refresh, over the records that exist now.
  void Refresh();

  // Selections made outside a refresh (a person's choice, the diagram's
  // click). Selecting a text that is not listed leaves no selection.
  void SelectTotal(Selector selector);
  void SelectNone(Selector selector);
  void SelectText(Selector selector, const std::string& text);

  // The filters as the last refresh read them: 0 or an empty name is no
  // filter.
  std::uint32_t FilterFirewall() const { return filterFirewall_; }
  const std::string& FilterInterface() const { return filterInterface_; }
  std::uint32_t FilterClient() const { return filterClient_; }

  // The list's texts in list order, "   TOTAL" first: a text for every
  // entry, so it is for short lists and for tests; a drop-down list shows
  // the address lists from Addresses() instead. Like every look at the
  // address lists, it is not for two threads at once (AddressSet).
  std::vector<std::string> Texts(Selector selector) const;
  // The same into `texts`, whose room is used again.
  void Texts(Selector selector, std::vector<std::string>& texts) const;
  // The selected entry's text; nothing when no entry is selected.
  std::optional<std::string> SelectedText(Selector selector) const;
  // The entries of the firewall or the client list (without "   TOTAL"),
  // in list order: their texts are the addresses' FormatIPv4 texts, which
  // sort as the addresses do. Null for the interface list. The set changes
  // with every refresh; a list that shows it must be told (TakeChanges).
  const AddressSet* Addresses(Selector selector) const;
  // Whether the list has an entry with exactly this text.
  bool Holds(Selector selector, const std::string& text) const;
  std::size_t Count(Selector selector) const;  // with "   TOTAL"
  // Hands over the changes made since the last call, and forgets them.
  Changes TakeChanges(Selector selector);

  // The text of an address list's entry: FormatIPv4's.
  static std::string AddressText(std::uint32_t address);
  // The list order of two interface names: compared code unit by code unit
  // after simple case folding of their Latin-1 characters, a shorter name
  // before a longer one that begins with it. Names that compare equal keep
  // the order in which they were listed.
  static int CompareNames(const std::string& a, const std::string& b);

 private:
  using Key = SelectorRecords::Key;

  // One list's entries (without "   TOTAL") and its selection. The value is
  // an address for the firewall and client lists and a name for the
  // interface list; names carry a stamp that orders those that compare
  // equal (address texts never do).
  template <class Value>
  struct List {
    enum class Pick { kNone, kTotal, kEntry };
    std::conditional_t<std::is_same_v<Value, std::uint32_t>, AddressSet,
                       std::unordered_map<std::string, std::uint64_t>>
        entries;
    Pick pick = Pick::kTotal;
    Value picked{};
    bool rebuild = false;
    std::vector<Change> changes;
  };

  template <class Value>
  void Add(List<Value>& list, const Value& value);
  template <class Value>
  void Remove(List<Value>& list, const Value& value);
  // What follows an entry's coming and going, apart from the entries
  // themselves: the log, the stamps, the selection.
  template <class Value>
  void Added(List<Value>& list, const Value& value);
  template <class Value>
  void Removed(List<Value>& list, const Value& value);
  template <class Value>
  void Log(List<Value>& list, bool added, const Value& value);

  // Whether a record of this firewall and interface fits the filters.
  bool Fits(std::uint32_t firewall, const char* name) const;
  void PruneInterfaces(bool everyEntry);
  // The client list's upkeep: for the records deleted since the last
  // refresh, and for those created since, while the filters stay; for
  // every record when they have moved.
  void PruneClients();
  void ListInterfaces(bool everyRecord);
  void ListClients();
  void RelistClients();

  SelectorRecords records_;  // the existing records
  // Since the last refresh: created records (with their creation number,
  // so that one deleted again is skipped) and deleted keys, each with
  // whether its client had a record left that fit the filters of the last
  // refresh.
  std::vector<std::pair<Key, std::uint64_t>> created_;
  struct Deletion {
    Key key;
    bool clientFits;
  };
  std::vector<Deletion> deleted_;
  std::uint64_t nextNumber_ = 0;

  List<std::uint32_t> firewalls_;
  List<std::string> interfaces_;
  List<std::uint32_t> clients_;

  std::uint32_t filterFirewall_ = 0;
  std::string filterInterface_;
  std::uint32_t filterClient_ = 0;
  // Whether a refresh ran, and the firewall and interface filter it left:
  // while they stay, its pruning and listing still hold for every record
  // that existed then.
  bool refreshed_ = false;
};

}  // namespace ui
