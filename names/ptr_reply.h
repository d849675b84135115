// The one thing the reverse lookups need from a DNS reply beyond what the
// resolver library's own readers give: the time to live of the name, so
// that the cache keeps it exactly as long as its owner said.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace names {

struct PtrReply {
  std::string name;  // the host name, without the final dot
  std::uint32_t ttlSeconds = 0;
};

// The first PTR record of the reply's answer section, or nothing when the
// reply holds none or is cut short or malformed. `reply` is the whole
// message as received, `length` bytes long.
std::optional<PtrReply> ReadPtrReply(const unsigned char* reply, int length);

// "d.c.b.a.in-addr.arpa" for the address a.b.c.d (host byte order).
std::string ReverseQueryName(std::uint32_t address);

}  // namespace names
