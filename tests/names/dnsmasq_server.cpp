#include "tests/names/dnsmasq_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace names_test {
namespace {

constexpr char kDnsmasq[] = "/usr/sbin/dnsmasq";

// A UDP port nobody uses on the loopback address now; the server binds it
// right after, so another taker in between is unlikely.
std::uint16_t FreeUdpPort() {
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  std::uint16_t port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  ::close(fd);
  return port;
}

std::string ReadFile(const std::string& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

}  // namespace

DnsmasqServer::DnsmasqServer(std::vector<std::pair<std::string, std::string>> hosts,
                             int ttlSeconds) {
  if (::access(kDnsmasq, X_OK) != 0)
    return;
  char folder[] = "/tmp/names-dnsmasq-XXXXXX";
  if (::mkdtemp(folder) == nullptr)
    return;
  folder_ = folder;
  {
    std::ofstream file(folder_ + "/hosts");
    for (const auto& [address, name] : hosts) file << address << ' ' << name << '\n';
  }
  port_ = FreeUdpPort();
  const std::vector<std::string> arguments = {
      kDnsmasq,
      "--keep-in-foreground",
      "--port=" + std::to_string(port_),
      "--listen-address=127.0.0.1",
      "--bind-interfaces",
      "--no-resolv",
      "--no-hosts",
      "--addn-hosts=" + folder_ + "/hosts",
      "--local-ttl=" + std::to_string(ttlSeconds),
      // Every reverse name it does not hold is answered NXDOMAIN at once,
      // instead of being refused for want of an upstream server.
      "--local=/in-addr.arpa/",
      // Its own cache would answer repeats without logging them as queries.
      "--cache-size=0",
      "--conf-file=/dev/null",
      "--pid-file=",
      "--user=" + std::string(::geteuid() == 0 ? "root" : ""),
      "--log-queries",
      "--log-facility=" + folder_ + "/log",
  };
  std::vector<char*> argv;
  for (const std::string& argument : arguments) {
    // An empty user would mean "nobody"; as a normal user none is given.
    if (argument == "--user=")
      continue;
    argv.push_back(const_cast<char*>(argument.c_str()));
  }
  argv.push_back(nullptr);
  pid_ = ::fork();
  if (pid_ == 0) {
    ::freopen("/dev/null", "w", stderr);
    ::execv(kDnsmasq, argv.data());
    ::_exit(127);
  }
  if (pid_ < 0)
    return;
  // Ready once its log says it has read the hosts file.
  for (int i = 0; i < 200 && !ready_; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ready_ = ReadFile(folder_ + "/log").find("read " + folder_ + "/hosts") != std::string::npos;
  }
}

DnsmasqServer::~DnsmasqServer() {
  Stop();
  if (!folder_.empty())
    std::filesystem::remove_all(folder_);
}

std::string DnsmasqServer::Address() const {
  return "127.0.0.1:" + std::to_string(port_);
}

int DnsmasqServer::PtrQueries() const {
  const std::string log = ReadFile(folder_ + "/log");
  int count = 0;
  for (std::size_t at = log.find("query[PTR]"); at != std::string::npos;
       at = log.find("query[PTR]", at + 1)) {
    ++count;
  }
  return count;
}

void DnsmasqServer::Stop() {
  if (pid_ <= 0)
    return;
  ::kill(pid_, SIGTERM);
  ::waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

}  // namespace names_test
