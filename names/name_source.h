// Who an address is, as far as the program knows it now: the window, the
// exports and the web view ask here, and what answers (the names file, the
// reverse lookups, the firewalls' own host names) stays behind it.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace names {

// A named range of addresses from the names file, e.g. "Office 10.1.0.0/16".
struct Group {
  std::string name;
  std::uint32_t network = 0;  // host byte order, the bits past the prefix zero
  std::uint8_t prefix = 0;    // 0..32
};

// Every call is made on the user-interface thread and answers at once from
// what is known: a name still being looked up reads as empty, never waits.
class NameSource {
 public:
  virtual ~NameSource() = default;

  // A client's name: the names file's exact entry, else the reverse lookup's
  // answer; empty while none is known.
  virtual std::string_view ClientName(std::uint32_t address) const = 0;
  // The most specific named range that holds the address, or nullptr.
  virtual const Group* GroupOf(std::uint32_t address) const = 0;
  // Every named range, ordered by network, then by prefix.
  virtual std::span<const Group> Groups() const = 0;
  // A firewall's name: the names file's exact entry, else the host name its
  // datagrams carried last; empty while none is known.
  virtual std::string_view FirewallName(std::uint32_t address) const = 0;
  // Rises whenever any answer above may have changed, so that a view can
  // tell cheaply whether it must redraw or rebuild what it shows.
  virtual std::uint64_t Generation() const = 0;
  // The addresses a person is looking at now: they are looked up before
  // every other waiting address. Later calls replace earlier ones.
  virtual void Prefer(std::span<const std::uint32_t> addresses) = 0;
};

}  // namespace names
