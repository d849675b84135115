/*
 * Checks the range lookup of GroupIndex first with hand-written ranges and then with random ones,
 * where a slower reference search gives the expected answer. One reference scans the whole list of
 * ranges, the other tries one prefix length after another in a map. The random generators have
 * fixed seeds, so a failing range or address comes up again on the next run. The last test goes
 * through NameBook, which answers exact names and ranges from one parsed text.
 */
#include "names/group_index.h"

#include <map>
#include <random>
#include <set>

#include <gtest/gtest.h>

#include "intake/ipv4_text.h"
#include "names/name_book.h"

namespace {

using names::Group;
using names::GroupIndex;

// A literal that does not parse is reported with its text, but the test goes on with whatever
// `address` then holds, since EXPECT_TRUE does not return.
std::uint32_t Ip(const char* text) {
  std::uint32_t address = 0;
  EXPECT_TRUE(intake::ParseStrictIPv4(text, address)) << text;
  return address;
}

// The most specific holder by looking at every range.
const Group* PlainGroupOf(const std::vector<Group>& groups, std::uint32_t address) {
  const Group* best = nullptr;
  for (const Group& group : groups) {
    // Shifting a 32-bit value by 32 is undefined, so prefix 0 gets its mask of 0 directly. Prefix
    // 28 shifts by 4 and gives 0xFFFFFFF0.
    const std::uint32_t mask = group.prefix == 0 ? 0 : 0xFFFFFFFFu << (32 - group.prefix);
    // Two different ranges of the same length never hold the same address, so the strict
    // comparison leaves no tie to settle as long as the ranges are distinct.
    if ((address & mask) == group.network && (best == nullptr || group.prefix > best->prefix))
      best = &group;
  }
  return best;
}

TEST(GroupIndexTest, MostSpecificRangeWins) {
  // The ranges are nested and given out of order, so the answer cannot come from the order of the
  // list. Prefixes 0 and 32 are the two extremes of the mask.
  const GroupIndex index({{"Floor 4", Ip("10.1.4.0"), 24},
                          {"Everything", Ip("0.0.0.0"), 0},
                          {"Office", Ip("10.1.0.0"), 16},
                          {"Printer corner", Ip("10.1.4.16"), 28},
                          {"Top", Ip("255.255.255.255"), 32}});
  struct Row {
    const char* address;
    const char* group;
  };
  const Row rows[] = {
      {"0.0.0.0", "Everything"},       {"10.0.255.255", "Everything"},
      {"10.1.0.0", "Office"},          {"10.1.3.255", "Office"},
      {"10.1.4.0", "Floor 4"},         {"10.1.4.15", "Floor 4"},
      {"10.1.4.16", "Printer corner"}, {"10.1.4.31", "Printer corner"},
      {"10.1.4.32", "Floor 4"},        {"10.1.4.255", "Floor 4"},
      {"10.1.5.0", "Office"},          {"10.1.255.255", "Office"},
      {"10.2.0.0", "Everything"},      {"255.255.255.254", "Everything"},
      {"255.255.255.255", "Top"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.address);
    const Group* group = index.GroupOf(Ip(row.address));
    // A null group ends the test here, before its name is read.
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->name, row.group);
  }
}

TEST(GroupIndexTest, AddressOutsideEveryRangeHasNoGroup) {
  const GroupIndex index({{"Office", Ip("10.1.0.0"), 16}});
  EXPECT_EQ(index.GroupOf(Ip("10.0.255.255")), nullptr);
  EXPECT_EQ(index.GroupOf(Ip("10.2.0.0")), nullptr);
  EXPECT_EQ(index.GroupOf(0), nullptr);
  EXPECT_EQ(index.GroupOf(0xFFFFFFFFu), nullptr);
  // A default-constructed index holds no range and must still answer, with null.
  EXPECT_EQ(GroupIndex().GroupOf(Ip("10.1.0.0")), nullptr);
}

TEST(GroupIndexTest, GroupsAreOrderedByNetworkThenPrefix) {
  const GroupIndex index(
      {{"b", Ip("10.1.4.0"), 24}, {"a", Ip("10.1.0.0"), 16}, {"c", Ip("10.1.0.0"), 24}});
  ASSERT_EQ(index.Groups().size(), 3u);
  EXPECT_EQ(index.Groups()[0].name, "a");
  EXPECT_EQ(index.Groups()[1].name, "c");
  EXPECT_EQ(index.Groups()[2].name, "b");
}

TEST(GroupIndexTest, AgreesWithLookingAtEveryRange) {
  std::mt19937 random(7);
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    // Nested ranges in a small corner of the space, so that they meet.
    std::vector<Group> groups;
    // Network and prefix together make a range distinct. A repeated pair is drawn again, so the
    // loop ends with exactly 40 different ranges, though several may share a network.
    std::set<std::pair<std::uint32_t, int>> taken;
    while (groups.size() < 40) {
      // Gives 20 to 32, so the shift in the mask stays between 12 and 0 and never reaches the
      // undefined 32.
      const int prefix = 20 + static_cast<int>(random() % 13);
      const std::uint32_t mask = 0xFFFFFFFFu << (32 - prefix);
      const std::uint32_t network = (0x0A000000u | (random() & 0xFFFu)) & mask;
      if (taken.insert({network, prefix}).second)
        groups.push_back(
            {std::to_string(groups.size()), network, static_cast<std::uint8_t>(prefix)});
    }
    const GroupIndex index(groups);
    for (std::uint32_t address = 0x09FFFF00u; address < 0x0A001100u; ++address) {
      const Group* expected = PlainGroupOf(groups, address);
      const Group* got = index.GroupOf(address);
      // Both must be null or both not, so `expected` can be read below once `got` is known to be
      // set.
      ASSERT_EQ(got == nullptr, expected == nullptr) << address;
      if (got != nullptr) {
        ASSERT_EQ(got->name, expected->name) << address;
      }
    }
  }
}

// Enough ranges for the table by the top 16 bits, checked at every
// range's edges, where a slip by one run would show.
TEST(GroupIndexTest, ManyRangesAgreeAtEveryEdge) {
  std::mt19937 random(11);
  std::vector<Group> groups;
  std::set<std::pair<std::uint32_t, int>> taken;
  while (groups.size() < 3000) {
    // Gives 12 to 30, so the ranges run from about a million addresses down to four.
    const int prefix = 12 + static_cast<int>(random() % 19);
    const std::uint32_t mask = 0xFFFFFFFFu << (32 - prefix);
    const std::uint32_t network = (0x0A000000u | (random() & 0x00FFFFFFu)) & mask;
    if (taken.insert({network, prefix}).second)
      groups.push_back({std::to_string(groups.size()), network, static_cast<std::uint8_t>(prefix)});
  }
  const GroupIndex index(groups);
  // So many runs that the table by the top 16 bits is there.
  EXPECT_GT(index.MemoryBytes(), 65537 * sizeof(std::uint32_t) + groups.size() * sizeof(Group));
  // The reference here looks the address up under every prefix, longest
  // first: quick enough for thousands of ranges.
  std::map<std::pair<std::uint32_t, int>, std::string> byRange;
  // `taken` has kept the pairs distinct, so no entry overwrites another here.
  for (const Group& group : groups) byRange[{group.network, group.prefix}] = group.name;
  auto plain = [&byRange](std::uint32_t address) -> const std::string* {
    // The first hit is the longest prefix that holds the address, the same rule as in
    // PlainGroupOf, at 33 map lookups at most instead of a scan of 3000 ranges.
    for (int prefix = 32; prefix >= 0; --prefix) {
      const std::uint32_t mask = prefix == 0 ? 0 : 0xFFFFFFFFu << (32 - prefix);
      if (const auto found = byRange.find({address & mask, prefix}); found != byRange.end())
        return &found->second;
    }
    return nullptr;
  };
  std::vector<std::uint32_t> probes = {0, 0xFFFFFFFFu, 0x0A000000u, 0x09FFFFFFu, 0x0B000000u};
  for (const Group& group : groups) {
    const std::uint32_t end = group.network + (0xFFFFFFFFu >> group.prefix);
    for (const std::uint32_t address :
         {group.network - 1, group.network, group.network + 1, end - 1, end, end + 1}) {
      probes.push_back(address);
    }
  }
  for (int i = 0; i < 5000; ++i) probes.push_back(0x0A000000u | (random() & 0x00FFFFFFu));
  for (const std::uint32_t address : probes) {
    const std::string* expected = plain(address);
    const Group* got = index.GroupOf(address);
    ASSERT_EQ(got == nullptr, expected == nullptr) << address;
    if (got != nullptr) {
      ASSERT_EQ(got->name, *expected) << address;
    }
  }
}

TEST(NameBookTest, ExactNamesAndGroupsFromTheFile) {
  const names::NameBook book(names::ParseNamesFile(
      "10.1.4.23 Accounting printer\n10.1.0.0/16 Office\n10.1.4.5 Reception\n"));
  EXPECT_EQ(book.NameOf(Ip("10.1.4.23")), "Accounting printer");
  EXPECT_EQ(book.NameOf(Ip("10.1.4.5")), "Reception");
  EXPECT_EQ(book.NameOf(Ip("10.1.4.6")), "");
  ASSERT_NE(book.GroupOf(Ip("10.1.4.23")), nullptr);
  EXPECT_EQ(book.GroupOf(Ip("10.1.4.23"))->name, "Office");
  // Only the two exact addresses count as clients; the range line does not.
  EXPECT_EQ(book.ClientCount(), 2u);
}

}  // namespace
