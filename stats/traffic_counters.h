// The bits of every matched close, added up per firewall and interface
// since the start of the run: counters that only ever grow, for monitoring
// systems that take rates from them. The histories cannot give these: their
// buckets are cleared as the rings turn and records go with the ageing and
// the client budget.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "intake/conn_event.h"

namespace stats {

class TrafficCounters {
 public:
  struct Entry {
    std::uint32_t firewallAddress;
    char interfaceName[intake::kInterfaceNameSize];  // NUL-padded
    // Modulo 2^64: a monitoring system reads a wrap as a restart.
    std::uint64_t sentBits;
    std::uint64_t receivedBits;
  };

  // Adds one close's bits to the counters of its firewall and interface
  // (`interfaceName` ends with a NUL within its 16 bytes). Negative figures
  // count as zero. A close of a firewall and interface not seen before goes
  // uncounted when memory for its counters ran out.
  void Add(std::uint32_t firewallAddress, const char* interfaceName, std::int64_t sent,
           std::int64_t received);

  // Every firewall and interface seen, in the order of their first close.
  const std::vector<Entry>& Entries() const { return entries_; }

 private:
  struct Key {
    std::uint32_t firewallAddress;
    char interfaceName[intake::kInterfaceNameSize];
    bool operator==(const Key& other) const;
  };
  struct KeyHash {
    std::size_t operator()(const Key& key) const;
  };

  std::vector<Entry> entries_;
  std::unordered_map<Key, std::size_t, KeyHash> index_;
  // The entry found last: consecutive closes mostly come from one group.
  std::size_t last_ = SIZE_MAX;
};

}  // namespace stats
