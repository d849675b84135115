// A ranked list of at most 16 keys by the traffic counted under them. Once
// full, a newcomer can only take the last place, by a draw weighted by its
// size.
#pragma once

#include <cstdint>
#include <functional>

namespace stats {

constexpr std::int32_t kTopListSize = 16;

// A source of draws from 0 to 32767, as the C library's rand gives them.
using DrawSource = std::function<int()>;

struct TopList {
  std::uint32_t keys[kTopListSize];   // ports extended with zeros, or IPv4 addresses
  std::int64_t values[kTopListSize];  // bits
  std::int32_t count;                 // entries 0 ... count - 1 are valid

  // Adds `value` under `key`. When the list is full and `key` is not in it,
  // draws from the process-wide generator (platform::Rand) to decide whether
  // the newcomer replaces the last entry.
  void Add(std::uint32_t key, std::int64_t value);
  // The same with draws from `draw`.
  void Add(std::uint32_t key, std::int64_t value, const DrawSource& draw);

  // Orders the valid entries by value, largest first; equal values keep
  // their order. Call after every series of Add calls.
  void Sort();
};

}  // namespace stats
