#include "web/web_address.h"

#include "intake/ipv4_text.h"

namespace web {
namespace {

std::optional<std::uint16_t> ParsePort(std::string_view text) {
  // At most five digits: more could only be out of range, and are not read
  // into a number that might overflow.
  if (text.empty() || text.size() > 5)
    return std::nullopt;
  std::uint32_t port = 0;
  for (const char c : text) {
    if (c < '0' || c > '9')
      return std::nullopt;
    port = port * 10 + static_cast<std::uint32_t>(c - '0');
  }
  if (port == 0 || port > 65535)
    return std::nullopt;
  return static_cast<std::uint16_t>(port);
}

}  // namespace

std::optional<WebAddress> ParseWebAddress(std::string_view text) {
  const std::size_t colon = text.rfind(':');
  WebAddress result;
  if (colon == std::string_view::npos) {
    result.address = kLoopbackAddress;
  } else {
    // "0.0.0.0" is allowed here (every address), which ParseStrictIPv4
    // reads like any other.
    if (!intake::ParseStrictIPv4(text.substr(0, colon), result.address))
      return std::nullopt;
    text.remove_prefix(colon + 1);
  }
  const std::optional<std::uint16_t> port = ParsePort(text);
  if (!port)
    return std::nullopt;
  result.port = *port;
  return result;
}

bool IsLoopback(std::uint32_t address) {
  return (address >> 24) == 127;
}

std::string WebAddressText(const WebAddress& address) {
  return intake::PlainIPv4Text(address.address) + ":" + std::to_string(address.port);
}

}  // namespace web
