#include "names/busy_clients.h"

#include <algorithm>

namespace names {
namespace {

// The heap's order makes its top the least busy kept.
constexpr auto kBusier = [](const auto& a, const auto& b) { return a.key > b.key; };

}  // namespace

void BusyClients::Consider(std::uint64_t key, std::uint32_t address) {
  if (heap_.size() == kKept) {
    std::pop_heap(heap_.begin(), heap_.end(), kBusier);
    heap_.pop_back();
  }
  heap_.push_back({key, address});
  std::push_heap(heap_.begin(), heap_.end(), kBusier);
}

void BusyClients::EndWalk() {
  std::sort(heap_.begin(), heap_.end(), kBusier);
  busiest_.clear();
  // A client with records behind several firewalls or interfaces is one
  // address to name.
  for (const Ranked& ranked : heap_) {
    if (std::find(busiest_.begin(), busiest_.end(), ranked.address) == busiest_.end())
      busiest_.push_back(ranked.address);
  }
  heap_.clear();
}

}  // namespace names
