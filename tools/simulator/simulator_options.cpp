#include "tools/simulator/simulator_options.h"

#include <arpa/inet.h>

#include <charconv>
#include <cmath>

#include "tools/simulator/traffic_model.h"

namespace simulator {
namespace {

constexpr double kMostRate = 10000000.0;
constexpr double kMostSeconds = 7.0 * 24.0 * 3600.0;

bool ReadUnsigned(const std::string& text, std::uint64_t& value) {
  const char* end = text.data() + text.size();
  const auto result = std::from_chars(text.data(), end, value);
  return !text.empty() && result.ec == std::errc() && result.ptr == end;
}

bool ReadNumber(const std::string& text, double& value) {
  const char* end = text.data() + text.size();
  const auto result = std::from_chars(text.data(), end, value);
  return !text.empty() && result.ec == std::errc() && result.ptr == end && std::isfinite(value);
}

// "address:port", the address dotted IPv4 and the port 1 ... 65535.
bool ReadDestination(const std::string& text, std::uint32_t& address, std::uint16_t& port) {
  const std::size_t colon = text.rfind(':');
  if (colon == std::string::npos)
    return false;
  in_addr raw{};
  if (::inet_pton(AF_INET, text.substr(0, colon).c_str(), &raw) != 1)
    return false;
  std::uint64_t number = 0;
  if (!ReadUnsigned(text.substr(colon + 1), number) || number == 0 || number > 65535)
    return false;
  address = ntohl(raw.s_addr);
  port = static_cast<std::uint16_t>(number);
  return true;
}

}  // namespace

ParsedOptions ParseSimulatorOptions(const std::vector<std::string>& arguments) {
  ParsedOptions parsed;
  SimulatorOptions& o = parsed.options;
  bool haveDestination = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (argument == "--help" || argument == "-h") {
      o.help = true;
      continue;
    }
    if (argument.rfind("--", 0) != 0) {
      if (haveDestination) {
        parsed.error = "more than one destination: " + argument;
        return parsed;
      }
      if (!ReadDestination(argument, o.destinationAddress, o.destinationPort)) {
        parsed.error = "destination must be address:port (e.g. 127.0.0.1:514), not " + argument;
        return parsed;
      }
      haveDestination = true;
      continue;
    }
    if (i + 1 >= arguments.size()) {
      parsed.error = argument + " needs a value";
      return parsed;
    }
    const std::string& value = arguments[++i];
    std::uint64_t whole = 0;
    double number = 0.0;
    const auto bad = [&](const char* expected) {
      parsed.error = argument + " must be " + expected + ", not " + value;
      return parsed;
    };
    if (argument == "--rate") {
      if (!ReadNumber(value, number) || number <= 0.0 || number > kMostRate) {
        return bad("a rate above 0 and at most 10000000 datagrams per second");
      }
      o.rate = number;
    } else if (argument == "--count") {
      if (!ReadUnsigned(value, whole) || whole == 0)
        return bad("a count of at least 1");
      o.count = whole;
    } else if (argument == "--duration") {
      if (!ReadNumber(value, number) || number <= 0.0 || number > kMostSeconds) {
        return bad("a number of seconds above 0 and at most a week");
      }
      o.durationSeconds = number;
    } else if (argument == "--seed") {
      if (!ReadUnsigned(value, whole))
        return bad("a whole number");
      o.seed = whole;
    } else if (argument == "--firewalls") {
      if (!ReadUnsigned(value, whole) || whole == 0 || whole > TrafficModel::kMaxFirewalls) {
        return bad("a number from 1 to 200");
      }
      o.firewalls = static_cast<int>(whole);
    } else if (argument == "--clients") {
      if (!ReadUnsigned(value, whole) || whole == 0 || whole > TrafficModel::kMaxClients) {
        return bad("a number from 1 to 100000");
      }
      o.clients = static_cast<int>(whole);
    } else {
      parsed.error = "unknown option " + argument;
      return parsed;
    }
  }
  return parsed;
}

std::string SimulatorUsage() {
  return "usage: syslog-simulator [options] [address:port]\n"
         "Sends simulated firewall syslog traffic as UDP datagrams to address:port\n"
         "(default 127.0.0.1:514). Each firewall sends from its own loopback address,\n"
         "127.0.0.11, 127.0.0.12, ...\n"
         "\n"
         "  --rate N        datagrams per second (default 1000)\n"
         "  --count N       stop after N datagrams\n"
         "  --duration S    stop after S seconds (default 10 when --count is not given)\n"
         "  --seed N        random seed; the same seed sends the same traffic (default 1)\n"
         "  --firewalls N   firewalls to imitate, 1 to 200 (default 2)\n"
         "  --clients N     clients behind the firewalls, 1 to 100000 (default 40)\n"
         "  --help          this text\n"
         "\n"
         "With both --count and --duration it stops at whichever comes first; Ctrl-C\n"
         "stops it early. It ends with a summary of what was sent.\n";
}

}  // namespace simulator
