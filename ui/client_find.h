// Finding one client among a million: what a person types is read as the
// start of an address, written as people write it ("10.0.31.1", where the
// selector lists "10. 0. 31.  1"), and as part of a client's name. The
// selector's list is a sorted set of addresses, so an address start is a
// few ranges of that set, found by rank in microseconds whatever its size;
// names are searched in an index of the named clients, made once and kept
// while neither the set nor the names change, so that a keystroke only
// reads it. Plain C++ without Qt, tested alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "names/name_source.h"
#include "ui/address_set.h"

namespace ui {

// The addresses whose text as people write it ("10.0.31.1") starts with
// `typed`, as ranges of address values [first, last], ascending and apart.
// Blanks in `typed` are passed over, so the selector's padded text finds
// its own entry too. Nothing for an empty text or one that no address
// starts with (a letter, a part above 255, a leading zero, a fifth part).
struct AddressRange {
  std::uint32_t first;
  std::uint32_t last;
  bool operator==(const AddressRange&) const = default;
};
std::vector<AddressRange> AddressStartRanges(std::string_view typed);

class ClientFind {
 public:
  struct Result {
    // Matching clients: first those whose address starts with the text, in
    // ascending order, then those whose name contains it, in ascending
    // order; at most the limit in all.
    std::vector<std::uint32_t> clients;
    // The named groups whose name contains the text, in the source's
    // order; valid until the source's generation moves.
    std::vector<const names::Group*> groups;
    // More clients match than were given.
    bool more = false;
  };

  // Makes the index of named clients anew when the set or the names may
  // have changed since it was made: when the source's generation or the
  // set's size moved, or `addressesChanged` says so. Null `names` knows
  // no names. Costs a name look-up per address when it makes the index.
  void Update(const AddressSet& addresses, const names::NameSource* names, bool addressesChanged);

  // The same in steps, so that a million look-ups need not hold a
  // keystroke: Begin starts a new index when one is due (as Update decides)
  // and returns whether it did; each Step then reads up to `count` more
  // addresses of the set, in ascending order from where the last one
  // ended (the set may change in between), and returns whether the index
  // is complete. Finds meanwhile search the part made so far.
  bool Begin(const AddressSet& addresses, const names::NameSource* names, bool addressesChanged);
  bool Step(const AddressSet& addresses, std::size_t count);
  bool Complete() const { return !building_; }

  // The matches of `typed` in `addresses` (the set Update last saw), at
  // most `limit` clients. Names and group texts match without regard to
  // the case of ASCII letters.
  Result Find(std::string_view typed, const AddressSet& addresses, std::size_t limit) const;

  std::size_t NamedClients() const { return named_.size(); }
  std::size_t IndexBytes() const;

 private:
  struct Named {
    std::uint32_t address;
    std::uint32_t offset;  // of its lower-case name in text_
    std::uint32_t length;
  };

  const names::NameSource* names_ = nullptr;
  std::uint64_t generation_ = 0;
  std::size_t size_ = 0;
  bool made_ = false;
  bool building_ = false;
  std::uint32_t next_ = 0;    // the smallest address the next step reads
  std::vector<Named> named_;  // ascending by address
  std::string text_;          // every name, lower case, each ended by a line break
};

}  // namespace ui
