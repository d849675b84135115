#include "stats/client_record.h"

#include <cstring>
#include <new>

#include "platform/message_sink.h"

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

}  // namespace

bool ClientRecord::AddOpenSession(const intake::OpenSession& session) {
  if (openSessions.Add(&session) == nullptr)
    return false;
  if (openSessions.GetCount() > maxOpenSessions)
    maxOpenSessions = openSessions.GetCount();
  return true;
}

std::int32_t ClientRecord::FindSession(const intake::OpenSession& close) const {
  // From the newest down: of several identical open sessions the most
  // recently opened is closed first.
  for (std::int32_t i = openSessions.GetCount() - 1; i >= 0; --i) {
    const intake::OpenSession* open = openSessions.GetAt(i);
    if (open->destinationAddress == close.destinationAddress &&
        open->sourcePort == close.sourcePort && open->destinationPort == close.destinationPort &&
        open->protocolLetter == close.protocolLetter) {
      return i;
    }
  }
  return -1;
}

void ClientRecord::RemoveSession(std::int32_t index) {
  openSessions.RemoveAt(index);
  // Most clients have a session or two open now and then, and none most of
  // the time: an empty list gives its block back rather than keep a
  // kilobyte for the weeks its record may live on.
  if (openSessions.GetCount() == 0)
    openSessions.RemoveAll();
}

bool ClientRecord::ReserveTopLists(const intake::OpenSession& close) {
  return topDestinationPorts.Reserve(close.destinationPort) &&
         topSourcePorts.Reserve(close.sourcePort) &&
         topDestinationAddresses.Reserve(close.destinationAddress);
}

void ClientRecord::ReleaseStorage() {
  openSessions.RemoveAll();
  history.Release();
  topDestinationPorts.Release();
  topSourcePorts.Release();
  topDestinationAddresses.Release();
}

bool ClientRecord::MatchSession(const intake::OpenSession& close, std::int64_t* openTime) {
  const std::int32_t i = FindSession(close);
  if (i < 0)
    return false;
  if (openTime != nullptr)
    *openTime = openSessions.GetAt(i)->openTime;
  RemoveSession(i);
  return true;
}

ClientRecords::~ClientRecords() {
  for (std::int32_t i = 0; i < records_.GetCount(); ++i) records_.GetAt(i)->ReleaseStorage();
}

ClientRecord* ClientRecords::CreateClient(std::uint32_t clientAddress,
                                          std::uint32_t firewallAddress,
                                          const char* interfaceName) {
  const ClientKey key = ClientKey::Make(clientAddress, firewallAddress, interfaceName);
  // Of two records with one key (which the callers never make) a scan finds
  // the first, and so does the index.
  const bool duplicate = index_.Find(key) >= 0;
  if (duplicate)
    duplicates_ = true;
  ClientRecord* record = records_.Add(nullptr);
  if (record == nullptr)
    return nullptr;
  // Zero bytes are an empty history, top lists without blocks and an
  // open-session list that has no block yet; the list only needs its record size.
  record->openSessions.Init();
  record->clientAddress = clientAddress;
  record->firewallAddress = firewallAddress;
  std::memcpy(record->interfaceName, key.name, sizeof key.name);
  if (!duplicate) {
    try {
      index_.Insert(key, records_.GetCount() - 1);
    } catch (const std::bad_alloc&) {
      // The index could not grow: said as a record array's failed growth
      // is, and the record goes again, so that the list stays as it was.
      platform::ShowMessage(kGrowFailedText);
      records_.RemoveAt(records_.GetCount() - 1);
      return nullptr;
    }
  }
  return record;
}

void ClientRecords::DeleteClient(std::int32_t index) {
  ClientRecord* record = records_.GetAt(index);
  if (record == nullptr)
    return;
  const ClientKey key =
      ClientKey::Make(record->clientAddress, record->firewallAddress, record->interfaceName);
  // Only the first record of a key is indexed; a later one with the same key
  // (which only a direct caller can make) leaves the entry alone.
  const bool indexed = index_.Find(key) == index;
  if (indexed)
    index_.Erase(key);
  // The record's bytes are about to be overwritten by its successor; its
  // session block, history storage and top lists would be lost with them.
  record->ReleaseStorage();
  records_.RemoveAt(index);
  // Deletions are rare next to lookups: keeping the index exact here costs
  // one walk over it, and lets every lookup be a single probe.
  index_.CloseGap(index);
  if (indexed) {
    // Should another record carry the same key, it is now the first one.
    for (std::int32_t i = index; i < records_.GetCount(); ++i) {
      const ClientRecord* other = records_.GetAt(i);
      if (ClientKey::Make(other->clientAddress, other->firewallAddress, other->interfaceName) ==
          key) {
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
  std::vector<std::int32_t> newIndex(static_cast<std::size_t>(count), -1);
  std::int32_t next = 0;
  for (std::int32_t i = 0; i < count; ++i) {
    if (doomed[static_cast<std::size_t>(i)] == 0) {
      newIndex[static_cast<std::size_t>(i)] = next++;
      continue;
    }
    ClientRecord* record = records_.GetAt(i);
    index_.Erase(
        ClientKey::Make(record->clientAddress, record->firewallAddress, record->interfaceName));
    record->ReleaseStorage();
  }
  records_.RemoveMarked(doomed.data());
  index_.Renumber(newIndex);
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

std::int32_t ClientRecords::OpenSessionTotal() const {
  // Summed unsigned: the figure wraps like the other 32-bit counters.
  std::uint32_t total = 0;
  for (std::int32_t i = 0; i < records_.GetCount(); ++i) {
    total += static_cast<std::uint32_t>(records_.GetAt(i)->openSessions.GetCount());
  }
  return static_cast<std::int32_t>(total);
}

void ClientRecords::PrefetchLookup(std::uint32_t clientAddress, std::uint32_t firewallAddress,
                                   const char* interfaceName) const {
  index_.Prefetch(ClientKey::Make(clientAddress, firewallAddress, interfaceName));
}

}  // namespace stats
