// Checks of the figures the history keeper keeps across records, against
// plain readings of the records themselves.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "stats/bucket_totals.h"
#include "stats/client_records.h"

namespace stats_testing {

using stats::kBucketsPerRing;
using stats::kDirectionCount;
using stats::kScaleCount;

constexpr std::size_t kSumsPerGroup =
    static_cast<std::size_t>(kDirectionCount) * kScaleCount * kBucketsPerRing;

inline std::size_t SumIndex(std::int32_t direction, std::int32_t scale, std::int32_t bucket) {
  return (static_cast<std::size_t>(direction) * kScaleCount + static_cast<std::size_t>(scale)) *
             kBucketsPerRing +
         static_cast<std::size_t>(bucket);
}

// Expects every sum of `totals` to be the sum, in 64 bits, of that counter
// over the records of its firewall and interface, read one by one; and
// every group with traffic to be there.
inline void ExpectTotalsMatch(const stats::ClientRecords& records,
                              const stats::BucketTotals& totals, const std::string& where) {
  ASSERT_TRUE(totals.IsLive()) << where;
  using Key = std::pair<std::uint32_t, std::string>;
  std::map<Key, std::vector<std::uint64_t>> expected;
  for (std::int32_t i = 0; i < records.GetCount(); ++i) {
    const stats::ClientRecord& record = *records.GetAt(i);
    std::vector<std::uint64_t>& sums =
        expected[{record.firewallAddress, std::string(record.interfaceName)}];
    sums.resize(kSumsPerGroup, 0);
    for (std::int32_t d = 0; d < kDirectionCount; ++d)
      for (std::int32_t s = 0; s < kScaleCount; ++s)
        for (std::int32_t b = 0; b < kBucketsPerRing; ++b)
          sums[SumIndex(d, s, b)] += record.History().Bucket(d, s, b);
  }
  std::map<Key, bool> seen;
  for (std::int32_t g = 0; g < totals.GroupCount(); ++g) {
    const stats::BucketGroup& group = totals.Group(g);
    const Key key{group.FirewallAddress(), std::string(group.InterfaceName())};
    EXPECT_FALSE(seen[key]) << where << ": two groups of one key";
    seen[key] = true;
    const auto found = expected.find(key);
    std::int32_t mismatches = 0;
    for (std::int32_t d = 0; d < kDirectionCount; ++d)
      for (std::int32_t s = 0; s < kScaleCount; ++s)
        for (std::int32_t b = 0; b < kBucketsPerRing; ++b) {
          const std::uint64_t want = found == expected.end() ? 0 : found->second[SumIndex(d, s, b)];
          if (group.Sum(d, s, b) != want && ++mismatches <= 3) {
            ADD_FAILURE() << where << ": group " << key.second << " d" << d << " s" << s << " b"
                          << b << ": " << group.Sum(d, s, b) << " != " << want;
          }
        }
  }
  for (const auto& [key, sums] : expected) {
    bool any = false;
    for (const std::uint64_t sum : sums) any = any || sum != 0;
    EXPECT_TRUE(!any || seen[key]) << where << ": no group for traffic of " << key.second;
  }
}

// Expects each record's digest to say what its rings say: no bucket that
// holds traffic outside the range it gives for the ring, and an empty range
// for an empty ring.
inline void ExpectDigestsMatch(const stats::ClientRecords& records, const std::string& where) {
  for (std::int32_t i = 0; i < records.GetCount(); ++i) {
    const stats::ClientRecord& record = *records.GetAt(i);
    const stats::RingBounds& digest = records.BoundsAt(i);
    for (std::int32_t s = 0; s < kScaleCount; ++s) {
      const stats::HistoryRing& ring = record.History().Ring(s);
      for (std::int32_t b = 0; b < kBucketsPerRing; ++b) {
        ASSERT_EQ(digest.MayHold(s, b), ring.MayHold(b))
            << where << ": record " << i << " scale " << s << " bucket " << b;
      }
    }
  }
}

}  // namespace stats_testing
