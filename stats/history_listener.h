// Whoever keeps figures across many traffic histories (the sums per bucket
// behind the graph) hears of every change a history makes to its counters
// through this, so that it never has to read all the histories again.
#pragma once

#include <cstdint>

namespace stats {

class TrafficHistory;

class HistoryListener {
 public:
  // A spread has just added to the `steps` buckets of the ring of `scale`
  // that end with `newest` and go back from it (wrapping below 0 to 1799):
  // the bucket `age` places back got `sent`, plus one when age < sentExtra,
  // and `received`, plus one when age < receivedExtra, each addition
  // wrapping at 2^32. `history` shows the counters after the addition.
  // Bit d of `wrapped` is set when at least one counter of direction d
  // wrapped; when it is clear, none did.
  virtual void RunAdded(const TrafficHistory& history, std::int32_t scale, std::int32_t newest,
                        std::int32_t steps, std::uint32_t sent, std::int32_t sentExtra,
                        std::uint32_t received, std::int32_t receivedExtra,
                        std::uint32_t wrapped) = 0;

 protected:
  ~HistoryListener() = default;
};

}  // namespace stats
