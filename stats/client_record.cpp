#include "stats/client_record.h"

namespace stats {

bool ClientRecord::AddOpenSession(const intake::OpenSession& session) {
  if (openSessions_.Add(&session) == nullptr)
    return false;
  if (openSessions_.GetCount() > maxOpenSessions)
    maxOpenSessions = openSessions_.GetCount();
  return true;
}

std::int32_t ClientRecord::FindSession(const intake::OpenSession& close) const {
  // From the newest down: of several identical open sessions the most
  // recently opened is closed first.
  for (std::int32_t i = openSessions_.GetCount() - 1; i >= 0; --i) {
    const intake::OpenSession* open = openSessions_.GetAt(i);
    if (open->destinationAddress == close.destinationAddress &&
        open->sourcePort == close.sourcePort && open->destinationPort == close.destinationPort &&
        open->protocolLetter == close.protocolLetter) {
      return i;
    }
  }
  return -1;
}

void ClientRecord::RemoveSession(std::int32_t index) {
  openSessions_.RemoveAt(index);
  // Most clients have a session or two open now and then, and none most of
  // the time: an empty list gives its block back rather than keep a
  // kilobyte for the weeks its record may live on.
  if (openSessions_.GetCount() == 0)
    openSessions_.RemoveAll();
}

bool ClientRecord::ReserveTopLists(const intake::OpenSession& close) {
  return topDestinationPorts.Reserve(close.destinationPort) &&
         topSourcePorts.Reserve(close.sourcePort) &&
         topDestinationAddresses.Reserve(close.destinationAddress);
}

void ClientRecord::ReleaseStorage() {
  openSessions_.RemoveAll();
  history_.Release();
  topDestinationPorts.Release();
  topSourcePorts.Release();
  topDestinationAddresses.Release();
}

}  // namespace stats
