// Sums per bucket across records: for every (firewall, interface) group of
// client records, the sum of each counter of their traffic histories, in 64
// bits, kept up to date as sessions are spread and buckets cleared. The
// graph of all clients behind some firewalls and interfaces is then a sum
// over a few groups instead of over every record.
//
// The sums are exact, wraps of the 32-bit counters included, as long as
// every change to the histories reaches them: spreads through the listener
// of the record's group, every other change of a counter through
// CounterChanged, deletions through Remove, and anything else through
// Rebuild. The HistoryKeeper, the only writer of the records' histories,
// sees to that. Until the first Rebuild the sums are not live and say so;
// readers then sum the records themselves.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "intake/conn_event.h"
#include "stats/history_listener.h"
#include "stats/traffic_history.h"

namespace stats {

class ClientRecords;
struct ClientRecord;

// The sums of the records of one firewall and interface.
class BucketGroup final : public HistoryListener {
 public:
  // `interfaceName` ends with a NUL within its 16 bytes.
  BucketGroup(std::uint32_t firewallAddress, const char* interfaceName);

  std::uint32_t FirewallAddress() const { return firewallAddress_; }
  const char* InterfaceName() const { return interfaceName_; }

  // The sum of one counter over the group's records.
  std::uint64_t Sum(std::int32_t direction, std::int32_t scale, std::int32_t bucket) const {
    return sums_[direction][scale][bucket];
  }
  // Adds sums first ... first + length - 1 of one ring (no wrap) to
  // into[0 ... length - 1].
  void AddBuckets(std::int32_t direction, std::int32_t scale, std::int32_t first,
                  std::int32_t length, std::uint64_t* into) const;

  void RunAdded(const TrafficHistory& history, std::int32_t scale, std::int32_t newest,
                std::int32_t steps, std::uint32_t sent, std::int32_t sentExtra,
                std::uint32_t received, std::int32_t receivedExtra, std::uint32_t wrapped) override;
  // One counter of a record of the group went from `before` to `after`.
  void CounterChanged(std::int32_t direction, std::int32_t scale, std::int32_t bucket,
                      std::uint32_t before, std::uint32_t after);
  // Adds (sign +1) or takes away (sign -1) every counter of `history`, in
  // steps of what its rings hold rather than of whole rings.
  void AddHistory(const TrafficHistory& history, int sign);
  // Sets every sum to zero.
  void ClearAll();

 private:
  void AddRunOf(const TrafficHistory& history, std::int32_t direction, std::int32_t scale,
                std::int32_t newest, std::int32_t steps, std::uint32_t amount, std::int32_t extra,
                bool wrapped);

  std::uint32_t firewallAddress_;
  char interfaceName_[intake::kInterfaceNameSize];  // NUL-padded
  // Sums modulo 2^64; each is the exact sum of 32-bit counters, far below
  // 2^64 for any possible number of records.
  std::uint64_t sums_[kDirectionCount][kScaleCount][kBucketsPerRing];
};

class BucketTotals {
 public:
  // Whether the sums follow the records.
  bool IsLive() const { return live_; }

  // Recomputes every sum from the records (O(number of non-zero counters)),
  // after which the sums are live. Returns false when memory ran out: the
  // sums are then not live.
  bool Rebuild(const ClientRecords& records);

  // The listener to pass to the spreads of `record`: its group, created
  // when new. Null when the sums are not live, or when memory ran out (they
  // then stop being live until the next Rebuild).
  HistoryListener* ListenerFor(const ClientRecord& record);

  // Stops following the records until the next Rebuild.
  void Invalidate() { live_ = false; }

  // Takes a record that is about to be deleted out of the sums.
  void Remove(const ClientRecord& record);

  // One counter of the history of `record` went from `before` to `after`.
  void CounterChanged(const ClientRecord& record, std::int32_t direction, std::int32_t scale,
                      std::int32_t bucket, std::uint32_t before, std::uint32_t after);

  std::int32_t GroupCount() const { return static_cast<std::int32_t>(groups_.size()); }
  const BucketGroup& Group(std::int32_t index) const {
    return *groups_[static_cast<std::size_t>(index)];
  }

 private:
  struct Key {
    std::uint32_t firewallAddress;
    char interfaceName[intake::kInterfaceNameSize];  // NUL-padded
    bool operator==(const Key& other) const;
  };
  struct KeyHash {
    std::size_t operator()(const Key& key) const;
  };
  static Key KeyOf(const ClientRecord& record);
  // The group of `record`; null when it has none yet and `create` is false,
  // or when memory ran out.
  BucketGroup* Find(const ClientRecord& record, bool create);

  bool live_ = false;
  std::vector<std::unique_ptr<BucketGroup>> groups_;
  std::unordered_map<Key, std::int32_t, KeyHash> index_;
  // The group found last: consecutive closes mostly come from one group.
  std::int32_t last_ = -1;
};

}  // namespace stats
