// /api/selectors: the firewalls, the interfaces of each and the clients, as
// the window's selectors list them, with the names known for them. A walk
// over every record, done in slices; the lists are sorted by address (and
// interfaces by name) once the walk is done.
//
// Records that the cycles between two slices create lie behind the walk's
// end and wait for the next request; a record that an eviction moves from
// the part not yet read into the part read is missed this time. A selector
// list is a list to pick from, not a count, so that is good enough.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "web/sliced_answer.h"

namespace names {
class NameSource;
}
namespace stats {
class ClientRecords;
}

namespace web {

class SelectorsAnswer final : public SlicedAnswer {
 public:
  // `records` and `names` (may be null) must outlive the answer. At most
  // `maxClients` clients are listed, the lowest addresses first.
  SelectorsAnswer(const stats::ClientRecords& records, const names::NameSource* names,
                  std::size_t maxClients = SIZE_MAX);

  bool Produce(std::int64_t units, std::string& out) override;

 private:
  enum class Phase { kWalk, kFirewalls, kClients, kDone };

  void SortLists();

  const stats::ClientRecords& records_;
  const names::NameSource* names_;
  Phase phase_ = Phase::kWalk;
  std::int32_t end_ = 0;
  std::int32_t next_ = 0;
  std::vector<std::pair<std::uint32_t, std::string>> interfaces_;  // firewall, interface
  std::vector<std::uint32_t> clients_;
  std::size_t written_ = 0;
  std::size_t maxClients_;
};

}  // namespace web
