/*
 * Converts a name server setting between its text, an address with an optional port after a colon,
 * and its parsed form. Writing always includes the port.
 */
#include "names/name_server.h"

#include <charconv>

#include "intake/ipv4_text.h"

namespace names {

bool ParseNameServer(std::string_view text, NameServer& server) {
  // Filled apart from the caller's server, which stays untouched on failure. Without a colon the
  // port keeps its default.
  NameServer read;
  std::string_view addressText = text;
  if (const std::size_t colon = text.find(':'); colon != std::string_view::npos) {
    addressText = text.substr(0, colon);
    const std::string_view portText = text.substr(colon + 1);
    unsigned port = 0;
    const auto [rest, error] =
        std::from_chars(portText.data(), portText.data() + portText.size(), port);
    // Checking where the number ended refuses trailing characters, as in "53x".
    if (portText.empty() || error != std::errc() || rest != portText.data() + portText.size() ||
        port == 0 || port > 0xFFFF) {
      return false;
    }
    read.port = static_cast<std::uint16_t>(port);
  }
  if (!intake::ParseStrictIPv4(addressText, read.address))
    return false;
  server = read;
  return true;
}

std::string NameServerText(const NameServer& server) {
  return intake::PlainIPv4Text(server.address) + ":" + std::to_string(server.port);
}

}  // namespace names
