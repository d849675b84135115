#include "tools/simulator/line_format.h"

#include <charconv>
#include <ctime>
#include <iterator>

namespace simulator {
namespace {

constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

void AppendNumber(std::string& text, std::uint64_t value) {
  char digits[24];
  const auto result = std::to_chars(std::begin(digits), std::end(digits), value);
  text.append(digits, result.ptr);
}

void AppendTwoDigits(std::string& text, int value) {
  text.push_back(static_cast<char>('0' + value / 10));
  text.push_back(static_cast<char>('0' + value % 10));
}

// "hh:mm:ss", as both the syslog header and the firewall's own stamp write it.
void AppendClock(std::string& text, const std::tm& parts) {
  AppendTwoDigits(text, parts.tm_hour);
  text.push_back(':');
  AppendTwoDigits(text, parts.tm_min);
  text.push_back(':');
  AppendTwoDigits(text, parts.tm_sec);
}

// " key=value" for the common value types.
void Field(std::string& text, const char* key, const char* value) {
  text.push_back(' ');
  text.append(key);
  text.push_back('=');
  text.append(value);
}
void Field(std::string& text, const char* key, std::uint64_t value) {
  text.push_back(' ');
  text.append(key);
  text.push_back('=');
  AppendNumber(text, value);
}
void AddressField(std::string& text, const char* key, std::uint32_t address) {
  text.push_back(' ');
  text.append(key);
  text.push_back('=');
  AppendDotted(text, address);
}

// "<134>Dec 15 15:00:25 fw01 [2026-12-15 15:00:25] FW: CATEGORY: prio=P id=ID
// rev=1 event=EVENT". The clock is read in UTC so that a seed gives the same
// bytes in every time zone.
void AppendHeader(std::string& text, const TrafficLine& line, const char* category, int priority,
                  const char* id, const char* event) {
  const std::time_t time = static_cast<std::time_t>(line.time);
  std::tm parts{};
  gmtime_r(&time, &parts);
  text.append("<134>");
  text.append(kMonths[parts.tm_mon]);
  text.push_back(' ');
  if (parts.tm_mday < 10)
    text.push_back(' ');
  AppendNumber(text, static_cast<std::uint64_t>(parts.tm_mday));
  text.push_back(' ');
  AppendClock(text, parts);
  text.append(" fw");
  AppendTwoDigits(text, (line.firewall + 1) % 100);
  text.append(" [");
  AppendNumber(text, static_cast<std::uint64_t>(parts.tm_year + 1900));
  text.push_back('-');
  AppendTwoDigits(text, parts.tm_mon + 1);
  text.push_back('-');
  AppendTwoDigits(text, parts.tm_mday);
  text.push_back(' ');
  AppendClock(text, parts);
  text.append("] FW: ");
  text.append(category);
  text.push_back(':');
  Field(text, "prio", static_cast<std::uint64_t>(priority));
  Field(text, "id", id);
  Field(text, "rev", 1);
  Field(text, "event", event);
}

// The connection keys in the firewall's order, from "connipproto=" to
// "conndestport=" and the translated pair. ICMP has no ports: the firewall
// names the echo identifier with "connsrcid=" and "conndestid=" instead.
void AppendConnectionKeys(std::string& text, const ConnectionFields& c) {
  const bool icmp = c.protocol == Protocol::kIcmp;
  Field(text, "connipproto", ProtocolName(c.protocol));
  Field(text, "connrecvif", c.receiveInterface);
  AddressField(text, "connsrcip", c.sourceAddress);
  Field(text, icmp ? "connsrcid" : "connsrcport", c.sourcePort);
  Field(text, "conndestif", c.destinationInterface);
  AddressField(text, "conndestip", c.destinationAddress);
  Field(text, icmp ? "conndestid" : "conndestport", c.destinationPort);
  AddressField(text, "connnewsrcip", c.translatedAddress);
  Field(text, icmp ? "connnewsrcid" : "connnewsrcport", c.sourcePort);
  AddressField(text, "connnewdestip", c.destinationAddress);
  Field(text, icmp ? "connnewdestid" : "connnewdestport", c.destinationPort);
}

const char* RuleName(const ConnectionFields& c) {
  return c.destinationInterface[0] == 'd' ? "lan_to_dmz" : "lan_to_wan";
}

using NoiseWriter = void (*)(TrafficLine&, RandomSource&);

void RuleDrop(TrafficLine& line, RandomSource& random) {
  const ConnectionFields& c = line.connection;
  AppendHeader(line.text, line, "RULE", 3, "06000051", "ruleset_drop_packet");
  Field(line.text, "action", "drop");
  Field(line.text, "rule", "Default_Rule");
  Field(line.text, "recvif", c.destinationInterface);
  AddressField(line.text, "srcip", c.destinationAddress);
  AddressField(line.text, "destip", c.translatedAddress);
  if (random.Chance(0.5)) {
    Field(line.text, "ipproto", "ICMP");
    Field(line.text, "ipdatalen", 36 + random.Between(0, 28));
    Field(line.text, "icmptype", "ECHO_REQUEST");
    Field(line.text, "echoid", c.sourcePort);
  } else {
    Field(line.text, "ipproto", "TCP");
    Field(line.text, "ipdatalen", 20 + random.Between(0, 20));
    Field(line.text, "srcport", random.Between(1024, 65535));
    Field(line.text, "destport", random.Chance(0.5) ? 23 : random.Between(1, 10000));
    Field(line.text, "tcphdrlen", 20);
    Field(line.text, "syn", 1);
  }
}

void AlgEvent(TrafficLine& line, RandomSource& random) {
  ConnectionFields& c = line.connection;
  c.protocol = Protocol::kTcp;
  c.destinationPort = 21;
  AppendHeader(line.text, line, "ALG", 2, "00200210", "alg_session_closed");
  Field(line.text, "action", "close");
  Field(line.text, "rule", RuleName(c));
  Field(line.text, "algmod", "ftp");
  Field(line.text, "algsesid", random.Between(1, 99999));
  AppendConnectionKeys(line.text, c);
  Field(line.text, "origsent", random.Between(200, 90000));
  Field(line.text, "termsent", random.Between(200, 900000));
}

void TcpFlagEvent(TrafficLine& line, RandomSource& random) {
  ConnectionFields& c = line.connection;
  c.protocol = Protocol::kTcp;
  AppendHeader(line.text, line, "TCP_FLAG", 2, "03300004", "unexpected_tcp_flags");
  Field(line.text, "action", "drop");
  Field(line.text, "rule", RuleName(c));
  AppendConnectionKeys(line.text, c);
  Field(line.text, "origsent", random.Between(40, 4000));
  Field(line.text, "termsent", random.Between(0, 4000));
  Field(line.text, "tcpflag", random.Chance(0.5) ? "RST" : "FIN");
  Field(line.text, "tcpflags", "ACK");
}

// Mentions "conns=", which must not be taken for " conn=".
void UsageEvent(TrafficLine& line, RandomSource& random) {
  AppendHeader(line.text, line, "USAGE", 1, "00900001", "periodic_usage");
  Field(line.text, "sys_uptime", random.Between(3600, 9000000));
  Field(line.text, "cpu", random.Between(0, 100));
  Field(line.text, "mem", random.Between(10, 90));
  Field(line.text, "conns", random.Between(100, 60000));
  Field(line.text, "if", "wan");
  Field(line.text, "ipsec_tunnels", random.Between(0, 4));
  Field(line.text, "tp", random.Between(0, 900000));
}

void DhcpLease(TrafficLine& line, RandomSource& random) {
  const ConnectionFields& c = line.connection;
  AppendHeader(line.text, line, "DHCPSERVER", 5, "05200006", "lease_renewed");
  Field(line.text, "iface", c.receiveInterface);
  AddressField(line.text, "client_ip", c.sourceAddress);
  line.text.append(" client_hw=00-1b-");
  AppendTwoDigits(line.text, static_cast<int>(random.Between(10, 99)));
  line.text.append("-4f-");
  AppendTwoDigits(line.text, static_cast<int>(random.Between(10, 99)));
  line.text.append("-a1");
  Field(line.text, "lease_time", 86400);
}

struct NoiseKind {
  double weight;
  NoiseWriter write;
};

// How often each event turns up among the lines that are no connection events.
constexpr NoiseKind kNoiseKinds[] = {
    {0.45, RuleDrop}, {0.15, AlgEvent}, {0.20, TcpFlagEvent}, {0.10, UsageEvent}, {0.10, DhcpLease},
};

}  // namespace

const char* ProtocolName(Protocol protocol) {
  switch (protocol) {
    case Protocol::kTcp:
      return "TCP";
    case Protocol::kUdp:
      return "UDP";
    case Protocol::kIcmp:
      return "ICMP";
  }
  return "TCP";
}

void AppendDotted(std::string& text, std::uint32_t address) {
  for (int shift = 24; shift >= 0; shift -= 8) {
    AppendNumber(text, (address >> shift) & 0xFFu);
    if (shift > 0)
      text.push_back('.');
  }
}

void FormatConnectionText(TrafficLine& line) {
  const bool close = line.kind == LineKind::kClose;
  const ConnectionFields& c = line.connection;
  line.text.clear();
  AppendHeader(line.text, line, "CONN", 1, close ? "00600005" : "00600001",
               close ? "conn_close" : "conn_open");
  Field(line.text, "action", close ? "close" : "open");
  Field(line.text, "rule", RuleName(c));
  Field(line.text, "conn", close ? "close" : "open");
  AppendConnectionKeys(line.text, c);
  if (close) {
    Field(line.text, "origsent", c.origBytes);
    Field(line.text, "termsent", c.termBytes);
  }
}

void FormatNoiseText(TrafficLine& line, RandomSource& random) {
  line.text.clear();
  double pick = random.Uniform();
  for (const NoiseKind& kind : kNoiseKinds) {
    if (pick < kind.weight || &kind == &kNoiseKinds[std::size(kNoiseKinds) - 1]) {
      kind.write(line, random);
      return;
    }
    pick -= kind.weight;
  }
}

}  // namespace simulator
