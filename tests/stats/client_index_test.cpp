#include <cstdint>
#include <map>
#include <random>
#include <tuple>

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

}  // namespace
