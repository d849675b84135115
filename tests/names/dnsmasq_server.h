// A real name server for the lookup tests: Debian's dnsmasq on 127.0.0.1 at
// a free port, answering PTR queries from a hosts file with a short TTL and
// NXDOMAIN for every other reverse name, and logging each query it gets.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace names_test {

class DnsmasqServer {
 public:
  // `hosts` are the address and name pairs served; `ttlSeconds` their TTL.
  DnsmasqServer(std::vector<std::pair<std::string, std::string>> hosts, int ttlSeconds);
  ~DnsmasqServer();
  DnsmasqServer(const DnsmasqServer&) = delete;
  DnsmasqServer& operator=(const DnsmasqServer&) = delete;

  // Whether the server runs and answers; the tests skip without it.
  bool Ready() const { return ready_; }
  // "127.0.0.1:port", for the "Name server" setting.
  std::string Address() const;
  // The PTR queries the server has logged so far.
  int PtrQueries() const;
  // Stops the server (it is not started again).
  void Stop();

 private:
  std::string folder_;
  std::uint16_t port_ = 0;
  pid_t pid_ = -1;
  bool ready_ = false;
};

}  // namespace names_test
