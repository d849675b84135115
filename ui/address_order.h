// The addresses of a drop-down list in ascending order, kept from one look
// to the next. A client list of a few hundred thousand addresses that many
// new clients join is listed anew in every cycle, and sorting all of it
// each time was most of that work. Between two looks only the addresses
// added or removed since are noted; the next look sorts those few, leaves
// them out of the previous order, and merges back those the list still
// holds: one pass over the list, with the sort only over what changed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "stats/core_offer.h"
#include "ui/address_map.h"

namespace ui {

// Sorts in runs and merges them pairwise, so that the work comes in pieces
// between which the core is offered: a list of a few hundred thousand
// clients would otherwise keep it for several milliseconds in one call.
void SortOfferingCore(std::vector<std::uint32_t>& values, stats::CoreOffer& coreOffer);

class AddressOrder {
 public:
  // `address` was added to the list or removed from it.
  void Touch(std::uint32_t address);

  // The addresses of `entries`, the list, in ascending order. `entries`
  // must have changed since the last call only by touched addresses.
  const std::vector<std::uint32_t>& Sorted(const AddressMap<std::uint8_t>& entries,
                                           stats::CoreOffer& coreOffer);

  // How often a look sorted the whole list; for tests.
  std::size_t FullSorts() const { return fullSorts_; }

 private:
  // Forgets the order; the next look sorts the whole list.
  void Forget();

  std::vector<std::uint32_t> sorted_;   // the order at the last look
  std::vector<std::uint32_t> touched_;  // since then, repeats included
  std::vector<std::uint32_t> merged_;   // room for the next merge
  bool kept_ = false;                   // whether sorted_ is that order
  std::size_t fullSorts_ = 0;
};

}  // namespace ui
