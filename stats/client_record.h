// The statistics of one client: one combination of client address,
// reporting firewall and destination interface.
#pragma once

#include <cstdint>
#include <type_traits>

#include "intake/conn_event.h"
#include "stats/top_list.h"
#include "stats/top_list_slot.h"
#include "stats/traffic_history.h"
#include "stats/varbuf.h"

namespace stats {

// Plain fixed-layout data: the list moves records as raw bytes, and the
// blocks of the open sessions, the history and the top lists travel with
// their record.
//
// The history and the open sessions are read here but changed elsewhere:
// the history only by the HistoryKeeper, which keeps the sums across
// records in step with every change, and the sessions only through
// ClientRecords, which keeps the count of open sessions and what the
// ageing looks at. So both are private, with const access for readers.
struct ClientRecord {
 public:
  const TrafficHistory& History() const { return history_; }
  // Oldest first.
  const RecordArray<intake::OpenSession>& OpenSessions() const { return openSessions_; }

  std::int64_t totalBits;  // sent plus received of every matched close
  std::uint32_t clientAddress;
  std::uint32_t firewallAddress;
  char interfaceName[intake::kInterfaceNameSize];  // NUL-terminated, at most 15 characters
  std::int32_t maxOpenSessions;                    // peak of the open sessions; never decreases
  // The calendar second of the record's latest event (its creation, an open
  // or a close): the client budget lets the records go that were quiet
  // longest.
  std::int64_t lastSeen;
  TopListSlot topDestinationPorts;
  TopListSlot topSourcePorts;
  TopListSlot topDestinationAddresses;

  // Makes sure that each top list can take the close's key, so that ranking
  // the close cannot fail half way. Returns false when memory ran out
  // (reported); a list that got its block keeps it, holding what it held.
  bool ReserveTopLists(const intake::OpenSession& close);

  // The index of the newest open session with the close's destination
  // address, ports and protocol letter (the one a close takes), or -1.
  std::int32_t FindSession(const intake::OpenSession& close) const;

 private:
  friend class ClientRecords;
  friend class HistoryKeeper;

  // Gives back every block the record holds: open sessions, history and
  // top lists. The record reads as empty afterwards.
  void ReleaseStorage();
  // Appends a copy of an open event's session part and raises
  // maxOpenSessions. Returns false when memory ran out (reported; the
  // session is then dropped).
  bool AddOpenSession(const intake::OpenSession& session);
  // Removes the open session at `index`; the list's block goes when the
  // list is empty.
  void RemoveSession(std::int32_t index);

  TrafficHistory history_;
  RecordArray<intake::OpenSession> openSessions_;
};

static_assert(std::is_trivially_copyable_v<ClientRecord>);

}  // namespace stats
