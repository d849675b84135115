/*
 * Tests records against the view's filters, where a zero or empty filter lets everything through.
 * The client test stands apart from the firewall and interface test, so that a caller can total
 * traffic before narrowing it to clients.
 */
#include "diagram/view_state.h"

#include <algorithm>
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

bool ViewState::PassesClient(std::uint32_t clientAddress) const {
  if (filterClient != 0)
    return filterClient == clientAddress;
  // Leaving here at 0 also keeps the shift below from reaching 32, which is undefined for a 32-bit
  // value.
  if (filterGroupPrefix <= 0)
    return true;
  // The shift stays below 32 bits: prefixes of 1 ... 32 leave 0 ... 31.
  const std::uint32_t mask = ~std::uint32_t{0} << (32 - std::min(filterGroupPrefix, 32));
  return (clientAddress & mask) == (filterGroupNetwork & mask);
}

bool ViewState::InView(const stats::ClientRecord& record) const {
  return PassesFirewallAndInterface(record) && PassesClient(record.clientAddress);
}

// Compares stored values, not their effect: views of one client with different groups differ,
// although PassesClient then ignores the group.
bool ViewState::SameFilters(const ViewState& other) const {
  return filterFirewall == other.filterFirewall && filterClient == other.filterClient &&
         filterGroupNetwork == other.filterGroupNetwork &&
         filterGroupPrefix == other.filterGroupPrefix &&
         std::strncmp(filterInterface, other.filterInterface, sizeof filterInterface) == 0;
}

}  // namespace diagram
