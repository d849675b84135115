// The process-wide list of client records, in the order of their creation,
// with what the cycle must know of them without reading each one.
#pragma once

#include <cstdint>
#include <vector>

#include "intake/conn_event.h"
#include "stats/client_index.h"
#include "stats/client_record.h"
#include "stats/traffic_history.h"
#include "stats/varbuf.h"

namespace stats {

// Hears of every record that is about to go, while it is still whole: the
// HistoryKeeper takes its history out of the sums across records.
class RecordsObserver {
 public:
  virtual void Forgetting(const ClientRecord& record) = 0;

 protected:
  ~RecordsObserver() = default;
};

// What the walks over every record look at, kept beside the records in two
// compact arrays of their own, in the same order: per scale the range of
// buckets that may hold traffic (the clearing's walk reads these 16 bytes
// a record), and what the ageing and the client budget rank a record by
// (16 more). A walk over millions of records reads these instead of the
// records themselves, and looks at a record only where they say it has
// something to do.
struct RingBounds {
  // No bucket of the ring of scale s below low[s] or above high[s] holds
  // traffic; an empty ring has low 0xFFFF and high 0.
  std::uint16_t low[kScaleCount];
  std::uint16_t high[kScaleCount];

  bool MayHold(std::int32_t scale, std::int32_t bucket) const {
    return bucket >= low[scale] && bucket <= high[scale];
  }
};

struct RecordKeys {
  // The open time of the oldest open session; kQuiet when there is none
  // but the one-second or the 1000-second ring holds traffic; kIdle when
  // neither, which makes the record one the ageing deletes.
  std::int64_t ageKey;
  // ClientBudget::EvictionKey of the record.
  std::uint64_t evictionKey;

  static constexpr std::int64_t kIdle = INT64_MIN;
  static constexpr std::int64_t kQuiet = INT64_MAX;
};

// Records are known by their index, which shifts when a record before them
// is deleted, so an index is valid only until the next deletion; between
// deletions a record is known by its key.
class ClientRecords {
 public:
  ClientRecords() = default;
  // Releases every record's storage and then the list itself.
  ~ClientRecords();
  ClientRecords(const ClientRecords&) = delete;
  ClientRecords& operator=(const ClientRecords&) = delete;

  // Takes the records of `other` (a list filled on another thread, by a
  // load) in place of this list's own, which `other` gets, in constant
  // time. Each list keeps its observer. Walks in slices see a removal:
  // every record they knew is gone.
  void Swap(ClientRecords& other);

  // A load's way to many records: AppendUnindexed adds a record as
  // CreateClient does but leaves it out of the index, and IndexAppended
  // then puts every record into it in one walk, which looks a few records
  // ahead so that the index's cache misses overlap instead of coming one
  // by one (a million random lookups are most of a load). Only for a list
  // that was empty, and FindClient does not know the records in between.
  // IndexAppended returns false when two records share a key, or when the
  // index could not grow (reported); the records then stay, for the caller
  // to delete.
  ClientRecord* AppendUnindexed(std::uint32_t clientAddress, std::uint32_t firewallAddress,
                                const char* interfaceName);
  bool IndexAppended();
  // Whether a record was ever created with the key of another.
  bool HasDuplicates() const { return duplicates_; }

  // Whoever must hear of records about to go (null: nobody).
  void SetObserver(RecordsObserver* observer) { observer_ = observer; }

  // Appends an all-zero record with empty lists and the given key (the name
  // is cut to 15 characters). The key must not change afterwards: FindClient
  // relies on it. Returns null when memory ran out (reported). May return
  // null.
  ClientRecord* CreateClient(std::uint32_t clientAddress, std::uint32_t firewallAddress,
                             const char* interfaceName);

  // Releases the record's storage and removes it; the records behind it
  // move down by one index. An index outside the records is ignored.
  void DeleteClient(std::int32_t index);

  // Deletes every record whose flag is set (`doomed` holds one flag per
  // record), ending exactly as DeleteClient on each of them would, but
  // moving the records behind them once rather than once per deletion.
  void DeleteClients(const std::vector<std::uint8_t>& doomed);

  // Releases the record's storage and puts the last record in its place,
  // in constant time; the order of the others is kept. For making room
  // under a flood, where deleting in order would move millions of records
  // for each one that goes.
  void EvictClient(std::int32_t index);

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
  // How many records were deleted or evicted so far: a walk in slices that
  // sees it move knows that records behind a gap have moved.
  std::uint64_t Removals() const { return removals_; }
  // Records the list's block holds before it must grow.
  std::int32_t GetCapacity() const { return records_.GetCapacity(); }
  // May return null (index outside the records).
  ClientRecord* GetAt(std::int32_t index) { return records_.GetAt(index); }
  const ClientRecord* GetAt(std::int32_t index) const { return records_.GetAt(index); }
  // The index of a record of this list.
  std::int32_t IndexOf(const ClientRecord& record) const {
    return static_cast<std::int32_t>(&record - records_.GetAt(0));
  }
  const RingBounds& BoundsAt(std::int32_t index) const { return *bounds_.GetAt(index); }
  const RecordKeys& KeysAt(std::int32_t index) const { return *keys_.GetAt(index); }

  // After the record's totalBits or lastSeen changed: its place in the
  // order in which the client budget lets records go.
  void UpdateEvictionKey(const ClientRecord& record);

  // Appends a copy of an open event's session part to the record's open
  // sessions and raises its peak. Returns false when memory ran out
  // (reported; the session is then dropped).
  bool AddOpenSession(ClientRecord& record, const intake::OpenSession& session);
  // Removes the record's open session at `index` (a match, or the ageing).
  void RemoveSession(ClientRecord& record, std::int32_t index);

  // Sum of the open-session counts of all records, kept as sessions come
  // and go; wraps like the other 32-bit counters.
  std::int32_t OpenSessionTotal() const { return static_cast<std::int32_t>(openSessionTotal_); }

  // Starts loading what FindClient will read for this key. Only a hint to
  // the processor, for a caller that knows its next lookups in advance.
  void PrefetchLookup(std::uint32_t clientAddress, std::uint32_t firewallAddress,
                      const char* interfaceName) const;
  // Hints for a caller that will evict the record at `index` soon: first
  // the record itself, then (once it is loaded) what its eviction touches
  // besides: its place in the index and the arrays beside it.
  void PrefetchRecord(std::int32_t index) const;
  void PrefetchEviction(std::int32_t index) const;

 private:
  friend class HistoryKeeper;

  RingBounds& MutableBounds(const ClientRecord& record) { return *bounds_.GetAt(IndexOf(record)); }
  RecordKeys& MutableKeys(const ClientRecord& record) { return *keys_.GetAt(IndexOf(record)); }
  // Sets the record's age key from its sessions and
  // rings.
  void UpdateAgeKey(const ClientRecord& record);
  // Sets what lies beside the record from its rings and sessions.
  void UpdateDigest(const ClientRecord& record);
  // The same after a change of the ring of `scale` alone.
  void UpdateScale(const ClientRecord& record, std::int32_t scale);
  // The range of buckets of the ring of `scale` that may hold traffic.
  void UpdateBounds(const ClientRecord& record, std::int32_t scale);
  // CreateClient's part before the index: the record and what lies beside
  // it. May return null.
  ClientRecord* Append(const ClientKey& key);
  // Tells the observer and gives the record's storage back, before it goes.
  void Release(ClientRecord& record);

  OwnedRecordArray<ClientRecord> records_;
  // One of each per record, in the records' order.
  OwnedRecordArray<RingBounds> bounds_;
  OwnedRecordArray<RecordKeys> keys_;
  // Key to index. No two records share a key (a record is created only
  // after FindClient failed), so a probe gives what a scan from index 0
  // gives.
  ClientIndex index_;
  // Whether a record was ever created with the key of another (only direct
  // callers do that); the index then needs DeleteClient's care.
  bool duplicates_ = false;
  std::uint32_t openSessionTotal_ = 0;
  std::uint64_t removals_ = 0;
  RecordsObserver* observer_ = nullptr;
};

}  // namespace stats
