// The "Name server" setting: "address" or "address:port" of the one server
// the reverse lookups ask instead of the system's configured ones.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace names {

inline constexpr std::uint16_t kDnsPort = 53;

struct NameServer {
  std::uint32_t address = 0;  // host byte order
  std::uint16_t port = kDnsPort;
};

// Reads the setting's text: a dotted address as ParseStrictIPv4 takes it,
// optionally ':' and a port of 1 to 65535. Returns false (and leaves
// `server` as it was) for anything else, also for empty text.
bool ParseNameServer(std::string_view text, NameServer& server);

// "address:port", as the resolver library takes a server.
std::string NameServerText(const NameServer& server);

}  // namespace names
