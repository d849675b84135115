// The firewall and interface pairs the client records were seen under, and
// the records of one client found through them. A record is known by its
// key (client, firewall, interface), which ClientRecords finds in one
// probe; so with the pairs in hand the records of one client cost a probe
// per pair instead of a walk over millions of records, and are found
// wherever an eviction has moved them since.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "intake/conn_event.h"

namespace stats {
class BucketTotals;
class ClientRecords;
struct ClientRecord;
}  // namespace stats

namespace diagram {

struct ViewState;

// A firewall address and an interface name, NUL-padded to its 16 bytes so
// that equal names have equal bytes.
struct RecordPair {
  std::uint32_t firewallAddress;
  char interfaceName[intake::kInterfaceNameSize];

  static RecordPair Of(std::uint32_t firewallAddress, const char* interfaceName);
  bool operator==(const RecordPair& other) const;
};

// Distinct pairs, each with a small id (0, 1, 2, ... in the order they
// were first added).
class PairTable {
 public:
  // The id of the pair of `record`, added when new.
  std::int32_t IdOf(const stats::ClientRecord& record);
  const RecordPair& At(std::int32_t id) const { return pairs_[static_cast<std::size_t>(id)]; }
  std::int32_t Count() const { return static_cast<std::int32_t>(pairs_.size()); }
  // Hands the pairs, by id, over to `into` and empties the table.
  void TakePairs(std::vector<RecordPair>& into);
  void Clear();

 private:
  struct Hash {
    std::size_t operator()(const RecordPair& pair) const;
  };
  std::vector<RecordPair> pairs_;
  std::unordered_map<RecordPair, std::int32_t, Hash> ids_;
  // The pair found last: records of one firewall and interface mostly
  // come in long stretches.
  std::int32_t last_ = -1;
};

// Sets `out` to the indices of the records of `client` under the pairs of
// `pairs` (those that have one), in index order.
void FindRecordsOf(const stats::ClientRecords& records, std::uint32_t client,
                   const std::vector<RecordPair>& pairs, std::vector<std::int32_t>& out);

// Sets `out` to the indices of the records of `client` under the groups of
// `totals` that pass the firewall and interface filters of `view`, in index
// order: a probe per such group. While the sums are live every record with
// traffic has its group, so these are all of the client's records in view
// that hold traffic (and maybe some that hold none).
void FindRecordsInGroups(const stats::ClientRecords& records, const stats::BucketTotals& totals,
                         const ViewState& view, std::uint32_t client,
                         std::vector<std::int32_t>& out);

}  // namespace diagram
