// Address values for the intake's tests: written as dotted parts, and one
// that this machine does not have, for binds that must fail.
#pragma once

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>
#include <initializer_list>

namespace testing_support {

constexpr std::uint32_t Ip(unsigned a, unsigned b, unsigned c, unsigned d) {
  return a << 24 | b << 16 | c << 8 | d;
}

// An address from the ranges kept for documentation that no interface of
// this machine has (host order), or 0 when it has all of them.
inline std::uint32_t AddressNotOnThisMachine() {
  ifaddrs* interfaces = nullptr;
  if (::getifaddrs(&interfaces) != 0)
    return 0;
  std::uint32_t found = 0;
  for (const std::uint32_t candidate :
       {Ip(192, 0, 2, 1), Ip(198, 51, 100, 1), Ip(203, 0, 113, 1)}) {
    bool local = false;
    for (const ifaddrs* i = interfaces; i != nullptr; i = i->ifa_next) {
      if (i->ifa_addr != nullptr && i->ifa_addr->sa_family == AF_INET &&
          ntohl(reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr) == candidate) {
        local = true;
      }
    }
    if (!local) {
      found = candidate;
      break;
    }
  }
  ::freeifaddrs(interfaces);
  return found;
}

}  // namespace testing_support
