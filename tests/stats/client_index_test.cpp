#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "stats/client_index.h"

namespace {

using stats::ClientIndex;
using stats::ClientKey;

// Random insertions, removals and gap closings, checked after every step
// against an ordered map; many keys share their low bits and their home
// slots, so that probe runs grow long and removals have to shift them.
TEST(ClientIndex, AgreesWithAnOrderedMapThroughGrowthAndRemoval) {
  ClientIndex index;
  std::map<std::tuple<std::uint32_t, std::uint32_t, std::string>, std::int32_t> reference;
  std::mt19937 random(3);
  const char* names[] = {"wan", "lan", "", "abcdefghijklmno"};
  for (int step = 0; step < 8000; ++step) {
    const std::uint32_t client = (random() % 300) << 8;
    const std::uint32_t firewall = random() % 2;
    const char* name = names[random() % 4];
    const ClientKey key = ClientKey::Make(client, firewall, name);
    const auto mapKey = std::make_tuple(client, firewall, std::string(name));
    const auto found = reference.find(mapKey);
    ASSERT_EQ(index.Find(key), found == reference.end() ? -1 : found->second) << step;
    if (found == reference.end()) {
      const auto position = static_cast<std::int32_t>(reference.size());
      index.Insert(key, position);
      reference.emplace(mapKey, position);
    } else if (random() % 3 != 0) {
      // As a record deletion does: the key goes, and later indices move
      // down.
      const std::int32_t removed = found->second;
      index.Erase(key);
      reference.erase(found);
      index.CloseGap(removed);
      for (auto& entry : reference) {
        if (entry.second > removed)
          --entry.second;
      }
    }
  }
  EXPECT_GT(reference.size(), 500u);
  for (const auto& [mapKey, position] : reference) {
    const auto& [client, firewall, name] = mapKey;
    ASSERT_EQ(index.Find(ClientKey::Make(client, firewall, name.c_str())), position);
  }
}

// While a grown table is still being filled from the old one, a key may sit
// in either; removals, gap closings and renumberings must reach both, and a
// key removed from the old table must not come back when its slot is
// moved over.
TEST(ClientIndex, KeepsEveryKeyWhileTheOldTableIsMovedOver) {
  ClientIndex index;
  std::vector<std::uint32_t> clients;  // clients[i]: the key of index i
  std::mt19937 random(11);
  std::uint32_t next = 0;
  int changesWhileGrowing = 0;
  for (int step = 0; step < 6000; ++step) {
    const std::uint32_t roll = random() % 10;
    if (step % 997 != 996 && (roll < 7 || clients.empty())) {
      index.Insert(ClientKey::Make(next, 7, "dmz"), static_cast<std::int32_t>(clients.size()));
      clients.push_back(next++);
    } else if (step % 997 != 996) {
      // One record deleted: its key goes, later ones move down.
      const auto removed = static_cast<std::int32_t>(random() % clients.size());
      index.Erase(ClientKey::Make(clients[static_cast<std::size_t>(removed)], 7, "dmz"));
      index.CloseGap(removed);
      clients.erase(clients.begin() + removed);
    } else {
      // Every third record deleted at once, now and then.
      std::vector<std::int32_t> newIndex(clients.size(), -1);
      std::vector<std::uint32_t> kept;
      for (std::size_t i = 0; i < clients.size(); ++i) {
        if (i % 3 == 1) {
          index.Erase(ClientKey::Make(clients[i], 7, "dmz"));
          continue;
        }
        newIndex[i] = static_cast<std::int32_t>(kept.size());
        kept.push_back(clients[i]);
      }
      index.Renumber(newIndex);
      clients = kept;
    }
    if (!index.IsGrowing())
      continue;
    ++changesWhileGrowing;
    for (std::size_t i = 0; i < clients.size(); ++i)
      ASSERT_EQ(index.Find(ClientKey::Make(clients[i], 7, "dmz")), static_cast<std::int32_t>(i))
          << "step " << step;
    // Keys removed earlier stay removed.
    for (std::uint32_t gone = next > 64 ? next - 64 : 0; gone < next; ++gone) {
      if (std::find(clients.begin(), clients.end(), gone) == clients.end()) {
        ASSERT_EQ(index.Find(ClientKey::Make(gone, 7, "dmz")), -1) << "step " << step;
      }
    }
  }
  EXPECT_GT(changesWhileGrowing, 100);
  EXPECT_GT(clients.size(), 500u);
}

// Large tables make their successor ahead of time and fill it in steps;
// keys inserted and erased across those growths must all be found, and
// the erased ones not.
TEST(ClientIndex, LargeTablesGrowThroughAPreparedTable) {
  ClientIndex index;
  std::vector<std::int32_t> expected;  // expected[k]: the index of key k, or -1
  std::int32_t count = 0;
  auto check = [&](int upTo) {
    for (int k = 0; k < upTo; ++k) {
      ASSERT_EQ(index.Find(ClientKey::Make(static_cast<std::uint32_t>(k) << 4, 3, "wan")),
                expected[static_cast<std::size_t>(k)])
          << "key " << k << " of " << upTo;
    }
  };
  bool sawGrowth = false;
  for (int k = 0; k < 40000; ++k) {
    index.Insert(ClientKey::Make(static_cast<std::uint32_t>(k) << 4, 3, "wan"), count);
    expected.push_back(count++);
    if (k % 70 == 3) {
      // The key before goes, as its record would.
      const std::int32_t gone = expected[static_cast<std::size_t>(k - 1)];
      index.Erase(ClientKey::Make(static_cast<std::uint32_t>(k - 1) << 4, 3, "wan"));
      index.CloseGap(gone);
      expected[static_cast<std::size_t>(k - 1)] = -1;
      for (std::int32_t& e : expected) {
        if (e > gone)
          --e;
      }
      --count;
    }
    sawGrowth = sawGrowth || (k > 10000 && index.IsGrowing());
    if (k % 1999 == 0)
      check(k + 1);
  }
  check(40000);
  EXPECT_TRUE(sawGrowth);
}

}  // namespace
