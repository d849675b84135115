// The named ranges of the names file, answering "which group holds this
// address" for every table row. Ranges of whole prefixes are either nested
// or apart, so they cut the address space into at most 2n + 1 runs, each
// held by one most specific range (or by none): the index keeps the runs'
// starts in one sorted array and answers by a binary search, in about 8
// bytes a run beside the groups themselves. With many runs a table by the
// address's top 16 bits narrows the search first, so that a lookup among
// millions of runs reads a few cache lines, not twenty.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "names/name_source.h"

namespace names {

class GroupIndex {
 public:
  GroupIndex() = default;
  // Takes the ranges in any order; no two may be the same range (the names
  // file's reading refuses repeats).
  explicit GroupIndex(std::vector<Group> groups);

  // The most specific range holding the address, or nullptr. May return
  // null.
  const Group* GroupOf(std::uint32_t address) const;
  // Every range, ordered by network, then by prefix.
  std::span<const Group> Groups() const { return groups_; }

  // The bytes the index holds, the groups' names included.
  std::size_t MemoryBytes() const;

 private:
  static constexpr std::uint32_t kNoGroup = 0xFFFFFFFFu;

  // Appends a run from `start` held by `group`, merging it with the run
  // before where they start together or are held by the same group.
  void AddRun(std::uint32_t start, std::uint32_t group);

  std::vector<Group> groups_;
  // Run i covers the addresses from runStarts_[i] up to the next start;
  // runStarts_[0] is 0. runGroups_[i] indexes groups_, or is kNoGroup.
  std::vector<std::uint32_t> runStarts_;
  std::vector<std::uint32_t> runGroups_;
  // With more than kFewRuns runs: for each value h of the top 16 bits, the
  // run holding the address h << 16; 65,537 entries, the last one the
  // number of runs. Empty with fewer runs, where the search is short anyway.
  static constexpr std::size_t kFewRuns = 4096;
  std::vector<std::uint32_t> firstRun_;
};

}  // namespace names
