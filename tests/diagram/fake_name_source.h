// A name source for tests: names and groups set by the test, a generation
// the test moves, and the addresses it was last asked to prefer.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "names/name_source.h"

namespace testing_support {

class FakeNameSource final : public names::NameSource {
 public:
  std::string_view ClientName(std::uint32_t address) const override {
    const auto found = clients.find(address);
    return found == clients.end() ? std::string_view() : std::string_view(found->second);
  }
  const names::Group* GroupOf(std::uint32_t address) const override {
    const names::Group* best = nullptr;
    for (const names::Group& group : groups) {
      const std::uint32_t mask = group.prefix == 0 ? 0 : ~std::uint32_t{0} << (32 - group.prefix);
      if ((address & mask) == group.network && (best == nullptr || group.prefix > best->prefix))
        best = &group;
    }
    return best;
  }
  std::span<const names::Group> Groups() const override { return groups; }
  std::string_view FirewallName(std::uint32_t address) const override {
    const auto found = firewalls.find(address);
    return found == firewalls.end() ? std::string_view() : std::string_view(found->second);
  }
  std::uint64_t Generation() const override { return generation; }
  void Prefer(std::span<const std::uint32_t> addresses) override {
    preferred.assign(addresses.begin(), addresses.end());
    ++preferCalls;
  }

  std::unordered_map<std::uint32_t, std::string> clients;
  std::unordered_map<std::uint32_t, std::string> firewalls;
  std::vector<names::Group> groups;  // ordered by network, then prefix
  std::uint64_t generation = 1;
  std::vector<std::uint32_t> preferred;
  int preferCalls = 0;
};

}  // namespace testing_support
