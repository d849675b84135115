#include "ui/address_order.h"

#include <algorithm>

namespace ui {

void SortOfferingCore(std::vector<std::uint32_t>& values, stats::CoreOffer& coreOffer) {
  constexpr std::size_t kRun = 4096;
  const auto begin = values.begin();
  const std::size_t size = values.size();
  for (std::size_t at = 0; at < size; at += kRun) {
    std::sort(begin + static_cast<std::ptrdiff_t>(at),
              begin + static_cast<std::ptrdiff_t>(std::min(at + kRun, size)));
    coreOffer.Step(kRun / 16);
  }
  for (std::size_t width = kRun; width < size; width *= 2) {
    for (std::size_t at = 0; at + width < size; at += 2 * width) {
      // A merge takes time in proportion to what it spans; even the last,
      // over the whole list, is short next to sorting it in one call.
      std::inplace_merge(begin + static_cast<std::ptrdiff_t>(at),
                         begin + static_cast<std::ptrdiff_t>(at + width),
                         begin + static_cast<std::ptrdiff_t>(std::min(at + 2 * width, size)));
      coreOffer.Step(static_cast<std::uint32_t>(std::min(2 * width, size - at) / 16));
    }
  }
}

void AddressOrder::Touch(std::uint32_t address) {
  if (!kept_)
    return;
  touched_.push_back(address);
  // A list whose order is not looked at for long (its changes replayed one
  // by one instead) would pile up touches without end; past half the list
  // as it was at the last look (repeats counted), plus some slack, the
  // order is given up and the next look sorts the whole list.
  constexpr std::size_t kSlack = 4096;
  if (touched_.size() > sorted_.size() / 2 + kSlack)
    Forget();
}

void AddressOrder::Forget() {
  std::vector<std::uint32_t>().swap(sorted_);
  std::vector<std::uint32_t>().swap(touched_);
  std::vector<std::uint32_t>().swap(merged_);
  kept_ = false;
}

const std::vector<std::uint32_t>& AddressOrder::Sorted(const AddressMap<std::uint8_t>& entries,
                                                       stats::CoreOffer& coreOffer) {
  if (kept_ && touched_.empty())
    return sorted_;
  if (kept_) {
    SortOfferingCore(touched_, coreOffer);
    touched_.erase(std::unique(touched_.begin(), touched_.end()), touched_.end());
    // What was not touched is listed still; what was is listed when the
    // list holds it now.
    std::vector<std::uint32_t> back;
    for (const std::uint32_t address : touched_) {
      // A lookup each, scattered over the table: slow enough per address
      // that tens of thousands would keep the core for milliseconds.
      if (entries.Contains(address))
        back.push_back(address);
      coreOffer.Step(4);
    }
    // Into memory kept from the last merge: a fresh list-sized block would
    // fault its pages in at every look.
    std::vector<std::uint32_t>& merged = merged_;
    merged.clear();
    merged.reserve(entries.Size());
    auto touched = touched_.cbegin();
    auto added = back.cbegin();
    for (const std::uint32_t address : sorted_) {
      while (touched != touched_.cend() && *touched < address) ++touched;
      if (touched != touched_.cend() && *touched == address)
        continue;
      while (added != back.cend() && *added < address) merged.push_back(*added++);
      merged.push_back(address);
      coreOffer.Step();
    }
    merged.insert(merged.end(), added, back.cend());
    touched_.clear();
    // A list that changed without a touch breaks the merge; where that
    // shows as a count that differs from the list's, the order is made
    // again from the list itself.
    if (merged.size() == entries.Size()) {
      sorted_.swap(merged);
      return sorted_;
    }
  }
  sorted_.clear();
  sorted_.reserve(entries.Size());
  entries.ForEach([&](std::uint32_t address, std::uint8_t) {
    sorted_.push_back(address);
    coreOffer.Step();
  });
  SortOfferingCore(sorted_, coreOffer);
  touched_.clear();
  kept_ = true;
  ++fullSorts_;
  return sorted_;
}

}  // namespace ui
