#include "stats/client_records.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "stats/ageing.h"
#include "stats/client_budget.h"
#include "stats/grow_failures.h"

namespace stats {
namespace {

// Exact, case-sensitive comparison of two names of at most 15 characters;
// bounded, so that a name without its NUL cannot be read past its field.
bool SameName(const char* a, const char* b) {
  return std::strncmp(a, b, intake::kInterfaceNameSize) == 0;
}

// Whether `name` ends within the 15 characters a record can hold; reads no
// further than its NUL.
bool FitsInterfaceName(const char* name) {
  for (std::int32_t i = 0; i < intake::kInterfaceNameSize; ++i) {
    if (name[i] == '\0')
      return true;
  }
  return false;
}

ClientKey KeyOf(const ClientRecord& record) {
  return ClientKey::Make(record.clientAddress, record.firewallAddress, record.interfaceName);
}

constexpr std::int32_t kFirstOpenSessions = 2;

// What a record without traffic or sessions has beside it.
constexpr RingBounds kNoBounds = {{0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}, {0, 0, 0, 0}};
constexpr RecordKeys kNewKeys = {RecordKeys::kIdle, 0};

}  // namespace

ClientRecords::~ClientRecords() {
  for (std::int32_t i = 0; i < records_.GetCount(); ++i) records_.GetAt(i)->ReleaseStorage();
}

void ClientRecords::Swap(ClientRecords& other) {
  records_.Swap(other.records_);
  bounds_.Swap(other.bounds_);
  keys_.Swap(other.keys_);
  index_.Swap(other.index_);
  std::swap(duplicates_, other.duplicates_);
  std::swap(openSessionTotal_, other.openSessionTotal_);
  // Both lists changed wholesale; each counts that as one more removal, and
  // neither count goes back.
  const std::uint64_t removals = std::max(removals_, other.removals_) + 1;
  removals_ = removals;
  other.removals_ = removals;
}

ClientRecord* ClientRecords::Append(const ClientKey& key) {
  // What lies beside the record first: these arrays grow in place, a page
  // at a time, where a doubling vector would copy millions of entries in
  // one go.
  if (bounds_.Add(&kNoBounds) == nullptr)
    return nullptr;
  if (keys_.Add(&kNewKeys) == nullptr) {
    bounds_.RemoveAt(bounds_.GetCount() - 1);
    return nullptr;
  }
  ClientRecord* record = records_.Add(nullptr);
  if (record == nullptr) {
    bounds_.RemoveAt(bounds_.GetCount() - 1);
    keys_.RemoveAt(keys_.GetCount() - 1);
    return nullptr;
  }
  // Zero bytes are an empty history, top lists without blocks and an
  // open-session list that has no block yet; the list only needs its record
  // size, and a first block of two sessions: most clients have one or two
  // open at a time, and a flood of forged opens leaves millions of records
  // with one each, which a first block of a kilobyte made most of their
  // memory.
  record->openSessions_.Init();
  record->openSessions_.SetFirstCapacity(kFirstOpenSessions);
  record->clientAddress = key.clientAddress;
  record->firewallAddress = key.firewallAddress;
  std::memcpy(record->interfaceName, key.name, sizeof key.name);
  return record;
}

ClientRecord* ClientRecords::CreateClient(std::uint32_t clientAddress,
                                          std::uint32_t firewallAddress,
                                          const char* interfaceName) {
  const ClientKey key = ClientKey::Make(clientAddress, firewallAddress, interfaceName);
  // Of two records with one key (which the callers never make) a scan finds
  // the first, and so does the index.
  const bool duplicate = index_.Find(key) >= 0;
  ClientRecord* record = Append(key);
  if (record == nullptr)
    return nullptr;
  if (!duplicate) {
    try {
      index_.Insert(key, records_.GetCount() - 1);
    } catch (const std::bad_alloc&) {
      // The index could not grow: said as a record array's failed growth
      // is, and the record goes again, so that the list stays as it was.
      ReportGrowFailure();
      records_.RemoveAt(records_.GetCount() - 1);
      bounds_.RemoveAt(bounds_.GetCount() - 1);
      keys_.RemoveAt(keys_.GetCount() - 1);
      return nullptr;
    }
  } else {
    duplicates_ = true;
  }
  return record;
}

ClientRecord* ClientRecords::AppendUnindexed(std::uint32_t clientAddress,
                                             std::uint32_t firewallAddress,
                                             const char* interfaceName) {
  return Append(ClientKey::Make(clientAddress, firewallAddress, interfaceName));
}

bool ClientRecords::IndexAppended() {
  const std::int32_t count = records_.GetCount();
  index_.Reserve(static_cast<std::size_t>(count));
  // The slots of the keys this far ahead are asked for while the current
  // one is placed.
  constexpr std::int32_t kAhead = 16;
  auto keyAt = [this](std::int32_t i) {
    const ClientRecord& record = *records_.GetAt(i);
    return ClientKey::Make(record.clientAddress, record.firewallAddress, record.interfaceName);
  };
  for (std::int32_t i = 0; i < count; ++i) {
    if (i + kAhead < count)
      index_.Prefetch(keyAt(i + kAhead));
    const ClientKey key = keyAt(i);
    if (index_.Find(key) >= 0) {
      duplicates_ = true;
      return false;
    }
    try {
      index_.Insert(key, i);
    } catch (const std::bad_alloc&) {
      ReportGrowFailure();
      return false;
    }
  }
  return true;
}

void ClientRecords::Release(ClientRecord& record) {
  ++removals_;
  if (observer_ != nullptr)
    observer_->Forgetting(record);
  openSessionTotal_ -= static_cast<std::uint32_t>(record.openSessions_.GetCount());
  // The record's bytes are about to be overwritten; its session block,
  // history storage and top lists would be lost with them.
  record.ReleaseStorage();
}

void ClientRecords::DeleteClient(std::int32_t index) {
  ClientRecord* record = records_.GetAt(index);
  if (record == nullptr)
    return;
  const ClientKey key = KeyOf(*record);
  // Only the first record of a key is indexed; a later one with the same key
  // (which only a direct caller can make) leaves the entry alone.
  const bool indexed = index_.Find(key) == index;
  if (indexed)
    index_.Erase(key);
  Release(*record);
  records_.RemoveAt(index);
  bounds_.RemoveAt(index);
  keys_.RemoveAt(index);
  // Deletions are rare next to lookups: keeping the index exact here costs
  // one walk over it, and lets every lookup be a single probe.
  index_.CloseGap(index);
  if (indexed) {
    // Should another record carry the same key, it is now the first one.
    for (std::int32_t i = index; i < records_.GetCount(); ++i) {
      if (KeyOf(*records_.GetAt(i)) == key) {
        index_.Insert(key, i);
        break;
      }
    }
  }
}

void ClientRecords::DeleteClients(const std::vector<std::uint8_t>& doomed) {
  const std::int32_t count = records_.GetCount();
  if (duplicates_) {
    // From the back, so that the indices still to come stay valid.
    for (std::int32_t i = count - 1; i >= 0; --i) {
      if (doomed[static_cast<std::size_t>(i)] != 0)
        DeleteClient(i);
    }
    return;
  }
  std::int32_t first = -1;
  std::int32_t kept = 0;
  for (std::int32_t i = 0; i < count; ++i) {
    if (doomed[static_cast<std::size_t>(i)] == 0) {
      ++kept;
      continue;
    }
    if (first < 0)
      first = i;
    ClientRecord* record = records_.GetAt(i);
    index_.Erase(KeyOf(*record));
    Release(*record);
  }
  if (first < 0)
    return;
  records_.RemoveMarked(doomed.data());
  bounds_.RemoveMarked(doomed.data());
  keys_.RemoveMarked(doomed.data());
  // The records behind the first deleted one moved down. A probe of the
  // index for each of them, or one walk over the whole index when most of
  // them moved: the walk costs about what a probe for every fourth slot
  // does.
  if (static_cast<std::size_t>(kept - first) * 4 < index_.TableSize()) {
    for (std::int32_t i = first; i < kept; ++i) index_.SetIndex(KeyOf(*records_.GetAt(i)), i);
    return;
  }
  std::vector<std::int32_t> newIndex(static_cast<std::size_t>(count), -1);
  for (std::int32_t i = 0, next = 0; i < count; ++i) {
    if (doomed[static_cast<std::size_t>(i)] == 0)
      newIndex[static_cast<std::size_t>(i)] = next++;
  }
  index_.Renumber(newIndex);
}

void ClientRecords::EvictClient(std::int32_t index) {
  ClientRecord* record = records_.GetAt(index);
  if (record == nullptr)
    return;
  if (duplicates_) {
    DeleteClient(index);
    return;
  }
  index_.Erase(KeyOf(*record));
  Release(*record);
  const std::int32_t last = records_.GetCount() - 1;
  if (index != last) {
    std::memcpy(static_cast<void*>(record), records_.GetAt(last), sizeof(ClientRecord));
    *bounds_.GetAt(index) = *bounds_.GetAt(last);
    *keys_.GetAt(index) = *keys_.GetAt(last);
    index_.SetIndex(KeyOf(*record), index);
  }
  // The last record's bytes now live at `index`: the array only forgets
  // the copy at its end, without releasing anything.
  records_.RemoveAt(last);
  bounds_.RemoveAt(last);
  keys_.RemoveAt(last);
}

std::int32_t ClientRecords::FindClient(std::uint32_t clientAddress, std::uint32_t firewallAddress,
                                       const char* interfaceName) const {
  // A stored name has at most 15 characters, so a longer one matches none;
  // the key alone, which keeps only 15, would not tell.
  const char* name = interfaceName != nullptr ? interfaceName : "";
  if (!FitsInterfaceName(name))
    return -1;
  return index_.Find(ClientKey::Make(clientAddress, firewallAddress, name));
}

std::int32_t ClientRecords::FindFirewallInterface(std::uint32_t firewallAddress,
                                                  const char* interfaceName) const {
  const char* name = interfaceName != nullptr ? interfaceName : "";
  for (std::int32_t i = 0; i < records_.GetCount(); ++i) {
    const ClientRecord* record = records_.GetAt(i);
    if (record->firewallAddress == firewallAddress && SameName(record->interfaceName, name)) {
      return i;
    }
  }
  return -1;
}

std::int32_t ClientRecords::FindFilteredClient(std::uint32_t firewallAddress,
                                               const char* interfaceName,
                                               std::uint32_t clientAddress) const {
  const char* name = interfaceName != nullptr ? interfaceName : "";
  for (std::int32_t i = 0; i < records_.GetCount(); ++i) {
    const ClientRecord* record = records_.GetAt(i);
    if (record->clientAddress != clientAddress)
      continue;
    if (firewallAddress != 0 && record->firewallAddress != firewallAddress)
      continue;
    if (name[0] != '\0' && !SameName(record->interfaceName, name))
      continue;
    return i;
  }
  return -1;
}

bool ClientRecords::AddOpenSession(ClientRecord& record, const intake::OpenSession& session) {
  if (!record.AddOpenSession(session))
    return false;
  ++openSessionTotal_;
  if (record.openSessions_.GetCount() == 1) {
    UpdateAgeKey(record);
    UpdateEvictionKey(record);
  }
  return true;
}

void ClientRecords::RemoveSession(ClientRecord& record, std::int32_t index) {
  if (index < 0 || index >= record.openSessions_.GetCount())
    return;
  record.RemoveSession(index);
  --openSessionTotal_;
  if (index == 0)
    UpdateAgeKey(record);
  if (record.openSessions_.GetCount() == 0)
    UpdateEvictionKey(record);
}

void ClientRecords::UpdateAgeKey(const ClientRecord& record) {
  RecordKeys& keys = MutableKeys(record);
  if (const intake::OpenSession* oldest = record.openSessions_.GetAt(0)) {
    // The two ends of the range mean no session; an open time there (which
    // no clock gives) stands one second inside, which is as far from any
    // life time as it is.
    keys.ageKey = std::clamp(oldest->openTime, RecordKeys::kIdle + 1, RecordKeys::kQuiet - 1);
  } else {
    keys.ageKey = HasRecentTraffic(record.history_) ? RecordKeys::kQuiet : RecordKeys::kIdle;
  }
}

void ClientRecords::UpdateEvictionKey(const ClientRecord& record) {
  MutableKeys(record).evictionKey = ClientBudget::EvictionKey(record);
}

void ClientRecords::UpdateBounds(const ClientRecord& record, std::int32_t scale) {
  RingBounds& bounds = MutableBounds(record);
  const HistoryRing& ring = record.history_.Ring(scale);
  bounds.low[scale] = ring.HasTraffic() ? static_cast<std::uint16_t>(ring.LowBound()) : 0xFFFF;
  bounds.high[scale] = ring.HasTraffic() ? static_cast<std::uint16_t>(ring.HighBound()) : 0;
}

void ClientRecords::UpdateScale(const ClientRecord& record, std::int32_t scale) {
  UpdateBounds(record, scale);
  // Only the two rings the ageing looks at can make a record idle.
  if (scale == 0 || scale == kScaleCount - 1)
    UpdateAgeKey(record);
}

void ClientRecords::UpdateDigest(const ClientRecord& record) {
  for (std::int32_t s = 0; s < kScaleCount; ++s) UpdateBounds(record, s);
  UpdateAgeKey(record);
}

void ClientRecords::PrefetchRecord(std::int32_t index) const {
  constexpr std::size_t kLine = 64;
  const auto* first = reinterpret_cast<const char*>(records_.GetAt(index));
  if (first == nullptr)
    return;
  for (std::size_t at = 0; at < sizeof(ClientRecord); at += kLine) __builtin_prefetch(first + at);
}

void ClientRecords::PrefetchEviction(std::int32_t index) const {
  const ClientRecord* record = records_.GetAt(index);
  if (record == nullptr)
    return;
  index_.Prefetch(KeyOf(*record));
  __builtin_prefetch(bounds_.GetAt(index), 1);
  __builtin_prefetch(keys_.GetAt(index), 1);
}

void ClientRecords::PrefetchLookup(std::uint32_t clientAddress, std::uint32_t firewallAddress,
                                   const char* interfaceName) const {
  index_.Prefetch(ClientKey::Make(clientAddress, firewallAddress, interfaceName));
}

}  // namespace stats
