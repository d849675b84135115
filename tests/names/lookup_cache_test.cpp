/*
 * Checks how long LookupCache keeps an answer, which entries it gives up and when it reports a
 * change. Times are plain seconds handed in by the test, so expiry is checked without waiting.
 * Store, SetCapacity and DropUnseen return whether a name that can be shown has changed. A walk
 * runs from BeginPass through Seen to DropUnseen, which removes what was neither seen nor stored
 * in between.
 */
#include "names/lookup_cache.h"

#include <gtest/gtest.h>

namespace {

using names::LookupCache;
using Answer = names::ReverseResolver::Answer;
using Outcome = names::ReverseResolver::Outcome;

Answer Named(std::uint32_t address, const char* name, std::uint32_t ttl) {
  return {address, Outcome::kName, name, ttl};
}

TEST(LookupCacheTest, EachOutcomeIsKeptForItsLifetime) {
  LookupCache::Lifetimes lifetimes;
  lifetimes.shortestName = 60;
  lifetimes.longestName = 86400;
  lifetimes.noName = 3600;
  lifetimes.failure = 300;
  struct Row {
    const char* label;
    Answer answer;
    std::int64_t lifetime;
  };
  // A name's TTL is held between the shortest and longest lifetime: 0 becomes 60, and a week of
  // 604800 seconds becomes 86400. The other outcomes carry a TTL of 0 and take their own fixed
  // lifetime.
  const Row rows[] = {
      {"name_own_ttl", Named(1, "a", 900), 900},
      {"name_ttl_zero_held_up", Named(1, "a", 0), 60},
      {"name_ttl_week_held_down", Named(1, "a", 7 * 86400), 86400},
      {"no_name", {1, Outcome::kNoName, "", 0}, 3600},
      {"failure", {1, Outcome::kFailed, "", 0}, 300},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    LookupCache cache;
    cache.SetLifetimes(lifetimes);
    EXPECT_TRUE(cache.NeedsLookup(1, 1000));
    cache.Store(row.answer, 1000);
    // The lifetime ends exactly at its last second: a name stored at 1000 for 900 seconds is still
    // good at 1899 and due at 1900.
    EXPECT_FALSE(cache.NeedsLookup(1, 1000 + row.lifetime - 1));
    EXPECT_TRUE(cache.NeedsLookup(1, 1000 + row.lifetime));
    // The name is still given after its lifetime, since expiry only makes a new lookup due.
    EXPECT_EQ(cache.NameOf(1), row.answer.name);
  }
}

TEST(LookupCacheTest, FailureKeepsTheNameKnownButNoNameClearsIt) {
  LookupCache cache;
  EXPECT_TRUE(cache.Store(Named(1, "a.example", 600), 0));
  // The entry had run out at 600, but the same name again changes nothing that is shown.
  EXPECT_FALSE(cache.Store(Named(1, "a.example", 600), 700));
  EXPECT_FALSE(cache.Store({1, Outcome::kFailed, "", 0}, 1400));
  EXPECT_EQ(cache.NameOf(1), "a.example");
  EXPECT_TRUE(cache.Store({1, Outcome::kNoName, "", 0}, 2000));
  EXPECT_EQ(cache.NameOf(1), "");
}

TEST(LookupCacheTest, OldestGoesAtCapacity) {
  LookupCache cache;
  cache.SetCapacity(3);
  cache.Store(Named(1, "one", 600), 0);
  cache.Store(Named(2, "two", 600), 0);
  cache.Store(Named(3, "three", 600), 0);
  // Stored again, 1 is now the newest.
  cache.Store(Named(1, "one", 600), 1);
  // Making room takes a name away: a change, though the address is new.
  EXPECT_TRUE(cache.Store({4, Outcome::kNoName, "", 0}, 2));
  // Address 4 has an entry already, so this only fills in its name and pushes nobody out.
  cache.Store(Named(4, "four", 600), 2);
  EXPECT_EQ(cache.Size(), 3u);
  // Storing 1 again left 2 as the oldest, so 2 made room for 4.
  EXPECT_EQ(cache.NameOf(2), "");
  EXPECT_EQ(cache.NameOf(1), "one");
  EXPECT_EQ(cache.NameOf(3), "three");
  EXPECT_EQ(cache.NameOf(4), "four");
  // Lowering the capacity lets the oldest go at once.
  EXPECT_TRUE(cache.SetCapacity(1));
  EXPECT_EQ(cache.Size(), 1u);
  EXPECT_EQ(cache.NameOf(4), "four");
}

TEST(LookupCacheTest, ManyRestoresKeepTheOrderQueueBounded) {
  LookupCache cache;
  cache.SetCapacity(2);
  // The stores alternate between addresses 1 and 2. If each one left a lasting place in the order
  // queue, 10000 places would far exceed the 4096 bytes allowed below.
  for (std::int64_t i = 0; i < 10000; ++i) cache.Store(Named(1 + i % 2, "x", 600), i);
  EXPECT_EQ(cache.Size(), 2u);
  EXPECT_LT(cache.MemoryBytes(), 4096u);
}

TEST(LookupCacheTest, WalkLetsGoWhatItDidNotMeet) {
  LookupCache cache;
  cache.Store(Named(1, "one", 600), 0);
  cache.Store(Named(2, "two", 600), 0);
  cache.BeginPass();
  cache.Seen(1);
  // Stored during the walk: the walk may have passed its record already.
  cache.Store(Named(3, "three", 600), 0);
  // Only 2 was neither seen nor stored since BeginPass, and losing its name counts as a change.
  EXPECT_TRUE(cache.DropUnseen());
  EXPECT_EQ(cache.NameOf(1), "one");
  EXPECT_EQ(cache.NameOf(2), "");
  EXPECT_EQ(cache.NameOf(3), "three");
  cache.BeginPass();
  cache.Seen(1);
  cache.Seen(3);
  EXPECT_FALSE(cache.DropUnseen());
  EXPECT_EQ(cache.Size(), 2u);
}

}  // namespace
