#include "stats/top_list.h"

#include <limits>

#include "platform/c_random.h"

namespace stats {
namespace {

// Whether a newcomer of `value` takes the last place of a full list whose
// last count is `last`, given the draw r (0 ... 32767). It does when r is a
// multiple of m = last / value + 1, so a newcomer at least as large as the
// last entry always wins and a small one rarely does.
bool NewcomerWins(std::int64_t last, std::int64_t value, int r) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  // Counts are not negative in traffic, but a message can carry a minus
  // sign. INT64_MIN / -1 does not fit, and a quotient of INT64_MAX cannot
  // take the + 1; both mean an m far beyond any draw, where r % m is r.
  if ((last == kMin && value == -1) || last / value == kMax)
    return r == 0;
  const std::int64_t m = last / value + 1;
  // A negative ratio gives an m of 0 or less; such a newcomer does not take
  // the place (and nothing is divided by zero).
  if (m <= 0)
    return false;
  return r % m == 0;
}

template <typename Draw>
void AddWith(TopList& list, std::uint32_t key, std::int64_t value, Draw&& draw) {
  for (std::int32_t i = 0; i < list.count; ++i) {
    if (list.keys[i] == key) {
      // Wraps like the two's complement addition the counts have always had.
      list.values[i] = static_cast<std::int64_t>(static_cast<std::uint64_t>(list.values[i]) +
                                                 static_cast<std::uint64_t>(value));
      return;
    }
  }
  if (list.count < kTopListSize) {
    list.keys[list.count] = key;
    list.values[list.count] = value;
    ++list.count;
    return;
  }
  if (value == 0)
    return;
  // The draw comes first, as it always has, so that the generator advances
  // the same way whatever the ratio turns out to be.
  const int r = draw();
  constexpr std::int32_t kLast = kTopListSize - 1;
  if (NewcomerWins(list.values[kLast], value, r)) {
    list.keys[kLast] = key;
    list.values[kLast] = value;
  }
}

}  // namespace

void TopList::Add(std::uint32_t key, std::int64_t value) {
  AddWith(*this, key, value, [] { return platform::Rand(); });
}

void TopList::Add(std::uint32_t key, std::int64_t value, const DrawSource& draw) {
  if (!draw) {
    Add(key, value);
    return;
  }
  AddWith(*this, key, value, draw);
}

void TopList::Sort() {
  // A bubble sort that stops after the first pass without a swap: after one
  // Add the list is nearly sorted, and equal values must keep their order.
  std::int32_t bound = count - 1;
  bool swapped = true;
  while (swapped) {
    swapped = false;
    for (std::int32_t i = 0; i < bound; ++i) {
      if (values[i] < values[i + 1]) {
        const std::uint32_t key = keys[i];
        keys[i] = keys[i + 1];
        keys[i + 1] = key;
        const std::int64_t value = values[i];
        values[i] = values[i + 1];
        values[i + 1] = value;
        swapped = true;
      }
    }
    --bound;
  }
}

}  // namespace stats
