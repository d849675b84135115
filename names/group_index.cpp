#include "names/group_index.h"

#include <algorithm>

namespace names {
namespace {

// The first address past the range, in 64 bits: the range up to
// 255.255.255.255 ends at 2^32.
std::uint64_t RangeEnd(const Group& group) {
  return std::uint64_t{group.network} + (std::uint64_t{1} << (32 - group.prefix));
}

}  // namespace

GroupIndex::GroupIndex(std::vector<Group> groups) : groups_(std::move(groups)) {
  // A range comes before the ranges inside it: by network, then the wider
  // one first.
  std::sort(groups_.begin(), groups_.end(), [](const Group& a, const Group& b) {
    return a.network != b.network ? a.network < b.network : a.prefix < b.prefix;
  });
  runStarts_.reserve(2 * groups_.size() + 1);
  runGroups_.reserve(2 * groups_.size() + 1);
  AddRun(0, kNoGroup);
  // The ranges that hold the current address, the innermost on top. When a
  // range ends, the one around it holds the addresses again.
  std::vector<std::uint32_t> open;
  auto closeUpTo = [this, &open](std::uint64_t address) {
    while (!open.empty() && RangeEnd(groups_[open.back()]) <= address) {
      const std::uint64_t end = RangeEnd(groups_[open.back()]);
      open.pop_back();
      if (end <= 0xFFFFFFFFu)
        AddRun(static_cast<std::uint32_t>(end), open.empty() ? kNoGroup : open.back());
    }
  };
  for (std::uint32_t i = 0; i < groups_.size(); ++i) {
    closeUpTo(groups_[i].network);
    AddRun(groups_[i].network, i);
    open.push_back(i);
  }
  closeUpTo(std::uint64_t{1} << 32);
  runStarts_.shrink_to_fit();
  runGroups_.shrink_to_fit();
  if (runStarts_.size() > kFewRuns) {
    constexpr std::uint32_t kBuckets = 1u << 16;
    firstRun_.resize(kBuckets + 1);
    std::uint32_t run = 0;
    for (std::uint32_t h = 0; h < kBuckets; ++h) {
      const std::uint32_t address = h << 16;
      while (run + 1 < runStarts_.size() && runStarts_[run + 1] <= address) ++run;
      firstRun_[h] = run;
    }
    firstRun_[kBuckets] = static_cast<std::uint32_t>(runStarts_.size() - 1);
  }
}

void GroupIndex::AddRun(std::uint32_t start, std::uint32_t group) {
  if (!runStarts_.empty() && runStarts_.back() == start) {
    runGroups_.back() = group;
    // The run before may now be held by the same group: one run, then.
    if (runGroups_.size() >= 2 && runGroups_[runGroups_.size() - 2] == group) {
      runStarts_.pop_back();
      runGroups_.pop_back();
    }
    return;
  }
  if (!runGroups_.empty() && runGroups_.back() == group)
    return;
  runStarts_.push_back(start);
  runGroups_.push_back(group);
}

const Group* GroupIndex::GroupOf(std::uint32_t address) const {
  if (groups_.empty())
    return nullptr;
  // The last run starting at or below the address; runStarts_[0] is 0.
  // The runs that hold addresses with the same top 16 bits lie from the
  // one holding the first such address up to the one holding the first
  // address past them.
  auto from = runStarts_.begin();
  auto to = runStarts_.end();
  if (!firstRun_.empty()) {
    const std::uint32_t h = address >> 16;
    from = runStarts_.begin() + firstRun_[h];
    to = runStarts_.begin() + firstRun_[h + 1] + 1;
  }
  const auto after = std::upper_bound(from, to, address);
  const std::uint32_t group = runGroups_[static_cast<std::size_t>(after - runStarts_.begin()) - 1];
  return group == kNoGroup ? nullptr : &groups_[group];
}

std::size_t GroupIndex::MemoryBytes() const {
  std::size_t bytes =
      groups_.capacity() * sizeof(Group) + runStarts_.capacity() * sizeof(std::uint32_t) +
      runGroups_.capacity() * sizeof(std::uint32_t) + firstRun_.capacity() * sizeof(std::uint32_t);
  for (const Group& group : groups_) {
    // A name past the string's own buffer takes a block of its own.
    if (group.name.capacity() > std::string().capacity())
      bytes += group.name.capacity() + 1;
  }
  return bytes;
}

}  // namespace names
