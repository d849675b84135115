// The statistics of one client (one combination of client address, reporting
// firewall and destination interface), and the process-wide list of them.
#pragma once

#include <cstdint>
#include <vector>

#include "intake/conn_event.h"
#include "stats/client_index.h"
#include "stats/top_list.h"
#include "stats/top_list_slot.h"
#include "stats/traffic_history.h"
#include "stats/varbuf.h"

namespace stats {

// Plain fixed-layout data: the list moves records as raw bytes, and the
// blocks of openSessions, the history and the top lists travel with their
// record.
struct ClientRecord {
  TrafficHistory history;
  std::int64_t totalBits;  // sent plus received of every matched close
  std::uint32_t clientAddress;
  std::uint32_t firewallAddress;
  char interfaceName[intake::kInterfaceNameSize];  // NUL-terminated, at most 15 characters
  std::int32_t maxOpenSessions;                    // peak of openSessions; never decreases
  RecordArray<intake::OpenSession> openSessions;   // oldest first
  TopListSlot topDestinationPorts;
  TopListSlot topSourcePorts;
  TopListSlot topDestinationAddresses;

  // Makes sure that each top list can take the close's key, so that ranking
  // the close cannot fail half way. Returns false when memory ran out
  // (reported); a list that got its block keeps it, holding what it held.
  bool ReserveTopLists(const intake::OpenSession& close);

  // Gives back every block the record holds: open sessions, history and
  // top lists. The record reads as empty afterwards.
  void ReleaseStorage();

  // Appends a copy of an open event's session part and raises
  // maxOpenSessions. Returns false when memory ran out (reported; the
  // session is then dropped).
  bool AddOpenSession(const intake::OpenSession& session);

  // Finds the newest open session with the close's destination address,
  // ports and protocol letter; removes it and hands back its open time.
  // Returns false, changing nothing, when there is none.
  bool MatchSession(const intake::OpenSession& close, std::int64_t* openTime);
  // The index MatchSession would take, or -1; changes nothing.
  std::int32_t FindSession(const intake::OpenSession& close) const;
  // Removes the open session at `index`, as a match or the ageing does; the
  // list's block goes when the list is empty.
  void RemoveSession(std::int32_t index);
};

static_assert(std::is_trivially_copyable_v<ClientRecord>);

// The process-wide list of client records, in the order of their creation.
// Indices shift down when a record is deleted, so an index is valid only
// within one pass; between passes a record is known by its key.
class ClientRecords {
 public:
  ClientRecords() = default;
  // Releases every record's open sessions and then the list itself.
  ~ClientRecords();
  ClientRecords(const ClientRecords&) = delete;
  ClientRecords& operator=(const ClientRecords&) = delete;

  // Appends an all-zero record with empty lists and the given key (the name
  // is cut to 15 characters). The key must not change afterwards: FindClient
  // relies on it. Returns null when memory ran out (reported). May return
  // null.
  ClientRecord* CreateClient(std::uint32_t clientAddress, std::uint32_t firewallAddress,
                             const char* interfaceName);

  // Releases the record's open sessions and removes it; the records behind
  // it move down by one index. An index outside the records is ignored.
  void DeleteClient(std::int32_t index);

  // Deletes every record whose flag is set (`doomed` holds one flag per
  // record), ending exactly as DeleteClient on each of them would, but
  // moving the records behind them once rather than once per deletion.
  void DeleteClients(const std::vector<std::uint8_t>& doomed);

  // Index of the record with exactly this key, or -1. Names are compared
  // case-sensitively. Constant time: this runs for every event.
  std::int32_t FindClient(std::uint32_t clientAddress, std::uint32_t firewallAddress,
                          const char* interfaceName) const;

  // First record (in index order) of this firewall with this interface, or
  // -1.
  std::int32_t FindFirewallInterface(std::uint32_t firewallAddress,
                                     const char* interfaceName) const;

  // First record (in index order) of this client address whose firewall
  // matches (0 matches any) and whose interface matches (an empty name
  // matches any), or -1.
  std::int32_t FindFilteredClient(std::uint32_t firewallAddress, const char* interfaceName,
                                  std::uint32_t clientAddress) const;

  std::int32_t GetCount() const { return records_.GetCount(); }
  // Records the list's block holds before it must grow.
  std::int32_t GetCapacity() const { return records_.GetCapacity(); }
  // May return null (index outside the records).
  ClientRecord* GetAt(std::int32_t index) { return records_.GetAt(index); }
  const ClientRecord* GetAt(std::int32_t index) const { return records_.GetAt(index); }

  // Sum of the open-session counts of all records.
  std::int32_t OpenSessionTotal() const;

  // Starts loading what FindClient will read for this key. Only a hint to
  // the processor, for a caller that knows its next lookups in advance.
  void PrefetchLookup(std::uint32_t clientAddress, std::uint32_t firewallAddress,
                      const char* interfaceName) const;

 private:
  OwnedRecordArray<ClientRecord> records_;
  // Key to index. No two records share a key (a record is created only
  // after FindClient failed), so a probe gives what a scan from index 0
  // gives.
  ClientIndex index_;
  // Whether a record was ever created with the key of another (only direct
  // callers do that); the index then needs DeleteClient's care.
  bool duplicates_ = false;
};

}  // namespace stats
