// Where the web view listens: "ADDRESS:PORT", or a bare "PORT" on the
// loopback address, as the "Web address" setting and --web give it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace web {

struct WebAddress {
  std::uint32_t address = 0;  // IPv4, most significant byte first; 0 is every address
  std::uint16_t port = 0;     // 1 ... 65535
};

inline constexpr std::uint32_t kLoopbackAddress = 0x7F000001;  // 127.0.0.1

// Reads "a.b.c.d:PORT" or "PORT" (then 127.0.0.1). The address is a strict
// dotted address, the port a decimal number from 1 to 65535 without sign or
// blanks. Anything else gives nothing.
std::optional<WebAddress> ParseWebAddress(std::string_view text);

// Whether the address is one of the loopback network 127.0.0.0/8, which
// only this machine can reach: there no token is asked for.
bool IsLoopback(std::uint32_t address);

// "a.b.c.d:PORT", as a person writes it.
std::string WebAddressText(const WebAddress& address);

}  // namespace web
