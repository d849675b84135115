#include "diagram/view_state.h"

#include <cstring>

#include "stats/client_record.h"

namespace diagram {

bool ViewState::PassesFirewallAndInterface(const stats::ClientRecord& record) const {
  return PassesFirewallAndInterface(record.firewallAddress, record.interfaceName);
}

bool ViewState::PassesFirewallAndInterface(std::uint32_t firewallAddress,
                                           const char* interfaceName) const {
  if (filterFirewall != 0 && filterFirewall != firewallAddress)
    return false;
  // Both names end with a NUL within their 16 bytes; the whole text must
  // match, case included.
  return filterInterface[0] == '\0' ||
         std::strncmp(filterInterface, interfaceName, sizeof filterInterface) == 0;
}

bool ViewState::InView(const stats::ClientRecord& record) const {
  return PassesFirewallAndInterface(record) &&
         (filterClient == 0 || filterClient == record.clientAddress);
}

bool ViewState::SameFilters(const ViewState& other) const {
  return filterFirewall == other.filterFirewall && filterClient == other.filterClient &&
         std::strncmp(filterInterface, other.filterInterface, sizeof filterInterface) == 0;
}

}  // namespace diagram
