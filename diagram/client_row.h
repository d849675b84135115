// One line of the client tables: everything the records in view hold for
// one client address, merged over its firewalls and interfaces.
#pragma once

#include <cstdint>
#include <type_traits>

#include "stats/top_list.h"

namespace diagram {

// Plain data, kept in a record array and zero-filled when new.
struct ClientRow {
  std::int64_t sentSum;      // all sent counters of the selected scale
  std::int64_t receivedSum;  // all received counters of the selected scale
  std::int64_t totalBits;    // all-time bits of the client's records
  stats::TopList topList;    // the client's top lists of the table's kind, merged
  std::uint32_t clientAddress;
  std::int32_t openSessionCount;
  std::int32_t maxOpenSessions;  // the records' peaks, summed
  // The row shown at display position p is the row whose index is the
  // `order` of the row at index p.
  std::int32_t order;
};

static_assert(std::is_trivially_copyable_v<ClientRow>);

}  // namespace diagram
