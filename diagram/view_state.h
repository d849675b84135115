// What the diagram shows: the view (graph or one of three client tables)
// and the three filters that narrow it to one firewall, one interface and
// one client. The process holds one, used on the user-interface thread
// only: the main window's selectors write the filters, the diagram's mouse
// handlers write displayMode and filterClient, and every paint reads them.
#pragma once

#include <cstdint>

#include "intake/conn_event.h"

namespace stats {
struct ClientRecord;
}

namespace diagram {

enum DisplayMode : std::int32_t {
  kTrafficGraph = 0,
  kDestinationPortTable = 1,
  kDestinationAddressTable = 2,
  kSourcePortTable = 3,
};
constexpr std::int32_t kLastDisplayMode = kSourcePortTable;

struct ViewState {
  std::int32_t displayMode = kTrafficGraph;               // a DisplayMode
  std::uint32_t filterFirewall = 0;                       // IPv4 address; 0 means every firewall
  char filterInterface[intake::kInterfaceNameSize] = {};  // empty means every interface
  std::uint32_t filterClient = 0;                         // IPv4 address; 0 means every client
  // A named group of clients the views narrow to while filterClient is 0:
  // the addresses whose first filterGroupPrefix bits are filterGroupNetwork's.
  // A prefix of -1 means no group.
  std::uint32_t filterGroupNetwork = 0;
  std::int32_t filterGroupPrefix = -1;
  // "Show names": the tables show a client's name in place of its address
  // where one is known. Off, the pictures are the addresses' alone.
  bool showNames = false;

  // True when the record passes the firewall and the interface filters. The
  // tables measure every share against all traffic that passes these two.
  bool PassesFirewallAndInterface(const stats::ClientRecord& record) const;
  // The same for the records of `firewallAddress` on `interfaceName` (NUL
  // within 16 bytes).
  bool PassesFirewallAndInterface(std::uint32_t firewallAddress, const char* interfaceName) const;
  // True when the client passes the client filter: it is the one selected,
  // or lies in the group selected, or nothing narrows the clients.
  bool PassesClient(std::uint32_t clientAddress) const;
  // True when the client filter or a group narrows the clients in view.
  bool NarrowsClients() const { return filterClient != 0 || filterGroupPrefix >= 0; }
  // True when the record passes all three filters: the views show it.
  bool InView(const stats::ClientRecord& record) const;
  // True when `other` has the same three filters and group (whatever its
  // view).
  bool SameFilters(const ViewState& other) const;
};

}  // namespace diagram
