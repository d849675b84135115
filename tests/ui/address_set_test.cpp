// The ordered address set against std::set: sizes around the block
// boundaries, random insertions and removals over dense and sparse ranges,
// the changes of many addresses at once, and after each step every
// position, rank and lookup.
#include "ui/address_set.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using ui::AddressSet;

constexpr std::size_t kBlock = AddressSet::kBlockCapacity;

// Everything the set answers, against the reference: each position, the
// rank and presence of each member and of its neighbours, and the ends of
// the value range.
void ExpectSame(const AddressSet& set, const std::set<std::uint32_t>& expected,
                const std::string& where) {
  ASSERT_EQ(set.Size(), expected.size()) << where;
  EXPECT_EQ(set.Empty(), expected.empty()) << where;
  const std::vector<std::uint32_t> sorted(expected.begin(), expected.end());
  const auto rankOf = [&sorted](std::uint32_t address) {
    return static_cast<std::size_t>(std::lower_bound(sorted.begin(), sorted.end(), address) -
                                    sorted.begin());
  };
  std::vector<std::uint32_t> visited;
  set.ForEach([&visited](std::uint32_t address) { visited.push_back(address); });
  EXPECT_EQ(visited, sorted) << where;
  std::vector<std::uint32_t> appended{7};  // appends behind what is there
  set.AppendTo(appended);
  EXPECT_EQ(appended.size(), expected.size() + 1) << where;
  EXPECT_TRUE(std::equal(appended.begin() + 1, appended.end(), expected.begin())) << where;
  std::size_t position = 0;
  for (const std::uint32_t address : expected) {
    EXPECT_EQ(set.At(position), address) << where << " position " << position;
    EXPECT_EQ(set.Rank(address), position) << where << " address " << address;
    EXPECT_TRUE(set.Contains(address)) << where << " address " << address;
    for (const std::uint32_t near : {address - 1, address + 1}) {
      if (!expected.contains(near)) {
        EXPECT_FALSE(set.Contains(near)) << where << " address " << near;
        EXPECT_EQ(set.Rank(near), rankOf(near)) << where << " address " << near;
      }
    }
    ++position;
  }
  for (const std::uint32_t end : {0u, 0xFFFFFFFFu}) {
    EXPECT_EQ(set.Contains(end), expected.contains(end)) << where << " end " << end;
    EXPECT_EQ(set.Rank(end), rankOf(end)) << where << " end " << end;
  }
}

// Every size around the block boundaries, each filled in three orders:
// ascending (every block split at its top), descending (at its bottom) and
// random; then emptied again in random order, looked at throughout.
TEST(AddressSetTest, AgreesWithAStandardSetAtEverySizeAroundBlockBoundaries) {
  const std::size_t sizes[] = {
      0,      1,          2,          kBlock / 4 - 1, kBlock / 4, kBlock / 4 + 1, kBlock - 1,
      kBlock, kBlock + 1, 2 * kBlock, 2 * kBlock + 1, 5000,       20000};
  enum class Order { kAscending, kDescending, kRandom };
  for (const std::size_t size : sizes) {
    for (const Order order : {Order::kAscending, Order::kDescending, Order::kRandom}) {
      const std::string where =
          "size " + std::to_string(size) + " order " + std::to_string(static_cast<int>(order));
      std::mt19937 random(static_cast<std::uint32_t>(size));
      std::vector<std::uint32_t> addresses(size);
      for (std::size_t i = 0; i < size; ++i) addresses[i] = 0x0A000000u + 3u * i;
      if (order == Order::kDescending)
        std::reverse(addresses.begin(), addresses.end());
      if (order == Order::kRandom)
        std::shuffle(addresses.begin(), addresses.end(), random);
      AddressSet set;
      std::set<std::uint32_t> expected;
      for (const std::uint32_t address : addresses) {
        EXPECT_TRUE(set.Insert(address)) << where;
        EXPECT_FALSE(set.Insert(address)) << where;  // there already
        expected.insert(address);
      }
      ExpectSame(set, expected, where + " filled");
      std::shuffle(addresses.begin(), addresses.end(), random);
      for (std::size_t i = 0; i < addresses.size(); ++i) {
        EXPECT_TRUE(set.Erase(addresses[i])) << where;
        EXPECT_FALSE(set.Erase(addresses[i])) << where;  // gone already
        expected.erase(addresses[i]);
        // Looked at now and then on the way down, through every block
        // that is joined or shares with a neighbour.
        if (i % std::max<std::size_t>(97, size / 16) == 0 || expected.size() < 3)
          ExpectSame(set, expected, where + " emptying " + std::to_string(i));
      }
      ExpectSame(set, expected, where + " emptied");
      if (HasFailure())
        return;
    }
  }
}

// Random insertions and removals over ranges from a few hundred values
// (every change hits a present neighbour) to all of them, at several
// proportions of removals, with the set large enough for many blocks.
TEST(AddressSetTest, FollowsRandomInsertionsAndRemovals) {
  const struct {
    const char* name;
    std::uint32_t range;
    unsigned removalsInTen;
  } cases[] = {
      {"dense, mostly insertions", 3000, 3},  {"dense, as many removals", 3000, 5},
      {"wide, mostly insertions", 200000, 2}, {"wide, as many removals", 200000, 5},
      {"all values", 0xFFFFFFFFu, 4},
  };
  for (const auto& c : cases) {
    std::mt19937 random(c.range);
    AddressSet set;
    std::set<std::uint32_t> expected;
    for (int round = 0; round < 12; ++round) {
      for (int step = 0; step < 4000; ++step) {
        const std::uint32_t address = static_cast<std::uint32_t>(random()) % c.range;
        if (random() % 10 < c.removalsInTen) {
          EXPECT_EQ(set.Erase(address), expected.erase(address) == 1) << c.name;
        } else {
          EXPECT_EQ(set.Insert(address), expected.insert(address).second) << c.name;
        }
      }
      ExpectSame(set, expected, std::string(c.name) + " round " + std::to_string(round));
      if (HasFailure())
        return;
    }
  }
}

// Many addresses at once, into and out of empty and full sets: a few and
// many (the set made anew, or every block compacted), some of them there
// already or never there, and removals that leave blocks thin or empty
// all over the set. The removed ones are told in ascending order.
TEST(AddressSetTest, ChangesOfManyAddressesAtOnceMatchOneAtATime) {
  constexpr std::uint32_t kRange = 200000;
  enum class Changed { kRandom, kEvery, kAllButEveryTenth };
  const struct {
    const char* name;
    std::size_t listed;
    Changed changed;
    std::size_t count;  // kRandom: how many
    bool insert;
  } cases[] = {
      {"few into empty", 0, Changed::kRandom, 5, true},
      {"many into empty", 0, Changed::kRandom, 30000, true},
      {"few into many", 40000, Changed::kRandom, 10, true},
      {"many into many", 40000, Changed::kRandom, 30000, true},
      {"few out of many", 40000, Changed::kRandom, 10, false},
      {"many out of many", 40000, Changed::kRandom, 30000, false},
      {"nine in ten out", 40000, Changed::kAllButEveryTenth, 0, false},
      {"all out", 40000, Changed::kEvery, 0, false},
      {"out of empty", 0, Changed::kRandom, 30000, false},
  };
  for (const auto& c : cases) {
    std::mt19937 random(static_cast<std::uint32_t>(c.listed + c.count));
    AddressSet set;
    std::set<std::uint32_t> expected;
    for (std::size_t i = 0; i < c.listed; ++i) {
      const std::uint32_t address = static_cast<std::uint32_t>(random()) % kRange;
      set.Insert(address);
      expected.insert(address);
    }
    std::set<std::uint32_t> changes;
    for (std::uint32_t address = 0; c.changed != Changed::kRandom && address < kRange; ++address) {
      if (c.changed == Changed::kEvery || address % 10 != 0)
        changes.insert(address);
    }
    while (changes.size() < c.count) changes.insert(static_cast<std::uint32_t>(random()) % kRange);
    const std::vector<std::uint32_t> sorted(changes.begin(), changes.end());
    if (c.insert) {
      set.InsertSorted(sorted);
      expected.insert(sorted.begin(), sorted.end());
    } else {
      std::vector<std::uint32_t> erased{0};  // appended behind what is there
      std::vector<std::uint32_t> listed{0};
      set.EraseSorted(sorted, &erased);
      std::set_intersection(sorted.begin(), sorted.end(), expected.begin(), expected.end(),
                            std::back_inserter(listed));
      EXPECT_EQ(erased, listed) << c.name;
      for (const std::uint32_t address : sorted) expected.erase(address);
    }
    ExpectSame(set, expected, c.name);
    if (set.Size() > 4 * kBlock) {
      EXPECT_LE(set.MemoryBytes(), 17 * set.Size()) << c.name;
    }
    // The set goes on as any other afterwards.
    for (int i = 0; i < 3000; ++i) {
      const std::uint32_t address = static_cast<std::uint32_t>(random()) % kRange;
      if (i % 2 == 0) {
        EXPECT_EQ(set.Insert(address), expected.insert(address).second) << c.name;
      } else {
        EXPECT_EQ(set.Erase(address), expected.erase(address) == 1) << c.name;
      }
    }
    ExpectSame(set, expected, std::string(c.name) + " afterwards");
  }
}

// The radix sort against the standard one: empty and single lists, equal
// values, the ends of the range, values that differ in one byte only, and
// many random ones.
TEST(AddressSetTest, SortAddressesSortsAsTheStandardSort) {
  std::mt19937 random(5);
  std::vector<std::uint32_t> randomValues(30000);
  for (std::uint32_t& value : randomValues) value = static_cast<std::uint32_t>(random());
  std::vector<std::uint32_t> oneByte;
  for (unsigned shift = 0; shift < 32; shift += 8) {
    for (std::uint32_t byte : {0u, 1u, 128u, 255u})
      oneByte.push_back(0x12345678u ^ (byte << shift));
  }
  const struct {
    const char* name;
    std::vector<std::uint32_t> values;
  } cases[] = {
      {"empty", {}},
      {"one", {42}},
      {"equal", {7, 7, 7, 3, 3}},
      {"ends", {0xFFFFFFFFu, 0, 0x80000000u, 0x7FFFFFFFu, 0, 0xFFFFFFFFu}},
      {"one byte apart", oneByte},
      {"random", randomValues},
  };
  for (const auto& c : cases) {
    std::vector<std::uint32_t> expected = c.values;
    std::sort(expected.begin(), expected.end());
    std::vector<std::uint32_t> sorted = c.values;
    ui::SortAddresses(sorted);
    EXPECT_EQ(sorted, expected) << c.name;
    // Offering the core on the way changes nothing.
    stats::CoreOffer coreOffer;
    sorted = c.values;
    ui::SortAddresses(sorted, &coreOffer);
    EXPECT_EQ(sorted, expected) << c.name << " offering the core";
  }
}

// The blocks stay at least a quarter full however the addresses leave, so
// a listed address never costs more than a few words; addresses that come
// in random order fill them to some two thirds.
TEST(AddressSetTest, MemoryPerAddressStaysSmall) {
  std::mt19937 random(11);
  std::vector<std::uint32_t> addresses(200000);
  for (std::uint32_t& address : addresses) address = static_cast<std::uint32_t>(random());
  AddressSet set;
  for (const std::uint32_t address : addresses) set.Insert(address);
  const double filled = static_cast<double>(set.MemoryBytes()) / static_cast<double>(set.Size());
  EXPECT_LT(filled, 7.0);
  // Nine in ten leave, spread over every block.
  for (std::size_t i = 0; i < addresses.size(); ++i) {
    if (i % 10 != 0)
      set.Erase(addresses[i]);
  }
  const double thinned = static_cast<double>(set.MemoryBytes()) / static_cast<double>(set.Size());
  EXPECT_LE(thinned, 4.0 * 4 + 1);
  EXPECT_GT(set.Size(), 19000u);
}

}  // namespace
