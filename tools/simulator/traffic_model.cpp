#include "tools/simulator/traffic_model.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "tools/simulator/line_format.h"

namespace simulator {
namespace {

// The internal interfaces, how many clients sit behind each and the client
// subnet (10.0.x.0/24, x from `firstSubnet` on) they come from.
struct InternalInterface {
  const char* name;
  double share;
  std::uint32_t firstSubnet;
  std::uint32_t subnets;
};
constexpr InternalInterface kInterfaces[] = {
    {"lan", 0.60, 20, 4},
    {"wifi", 0.30, 30, 2},
    {"dmz", 0.10, 50, 1},
};

// What clients connect to, how often, for how long and with how many bytes.
// Lifetimes and byte counts are log-normal around the medians: most
// connections are short and small, a few last hours or carry gigabytes.
struct Service {
  Protocol protocol;
  std::uint16_t port;  // 0: the echo identifier of a ping
  double share;
  double lifetimeMedian;  // seconds
  double lifetimeSigma;
  double origMedian;  // bytes sent by the client
  double termMedian;  // bytes sent back
  double bytesSigma;
  bool toDmz;  // served behind the dmz interface rather than on the Internet
};
constexpr Service kServices[] = {
    {Protocol::kTcp, 443, 0.36, 8.0, 2.2, 1500.0, 24000.0, 2.3, false},
    {Protocol::kTcp, 80, 0.10, 3.0, 1.8, 700.0, 15000.0, 2.4, false},
    {Protocol::kUdp, 53, 0.22, 0.4, 0.8, 70.0, 150.0, 0.4, false},
    {Protocol::kUdp, 443, 0.08, 12.0, 2.0, 3000.0, 60000.0, 2.5, false},
    {Protocol::kUdp, 123, 0.03, 1.0, 0.3, 76.0, 76.0, 0.05, false},
    {Protocol::kIcmp, 0, 0.04, 1.0, 0.6, 84.0, 84.0, 0.8, false},
    {Protocol::kTcp, 993, 0.04, 600.0, 1.5, 4000.0, 40000.0, 2.0, false},
    {Protocol::kTcp, 22, 0.03, 120.0, 2.5, 6000.0, 30000.0, 2.8, false},
    {Protocol::kTcp, 3389, 0.02, 1800.0, 1.2, 200000.0, 3000000.0, 1.5, false},
    {Protocol::kTcp, 587, 0.02, 4.0, 1.0, 30000.0, 2000.0, 2.0, false},
    {Protocol::kTcp, 8080, 0.03, 5.0, 2.0, 900.0, 9000.0, 2.0, false},
    {Protocol::kTcp, 445, 0.03, 300.0, 2.0, 20000.0, 400000.0, 2.5, true},
};

constexpr double kNoiseShare = 0.25;        // lines that are no connection events
constexpr double kStrayCloseShare = 0.01;   // closes of connections opened before we knew
constexpr double kNeverClosedShare = 0.02;  // opens whose close never comes
constexpr double kSecondWanShare = 0.15;    // Internet connections routed over wan2
constexpr double kLongestLifetime = 10.0 * 3600.0;
constexpr double kMostBytes = 4.0e9;
constexpr int kDestinations = 600;
// Like a firewall's connection table, the model tracks only so many open
// connections; beyond that, new ones are among those whose close never comes.
// It bounds the model's memory at high rates over long runs.
constexpr std::size_t kMostOpenConnections = 500000;

// Public first octets for destinations, none of them private or reserved.
constexpr std::uint32_t kDestinationNets[] = {8,   13,  20,  31,  34,  52, 104,
                                              142, 151, 185, 198, 203, 216};

std::uint32_t Dotted(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
  return (a << 24) | (b << 16) | (c << 8) | d;
}

// Cumulative weights 1/(rank+1)^skew: a few entries are picked often, most rarely.
std::vector<double> ZipfWeights(std::size_t count, double skew) {
  std::vector<double> cumulative(count);
  double sum = 0.0;
  for (std::size_t i = 0; i < count; ++i) {
    sum += 1.0 / std::pow(static_cast<double>(i + 1), skew);
    cumulative[i] = sum;
  }
  return cumulative;
}

std::size_t PickCumulative(const std::vector<double>& cumulative, RandomSource& random) {
  const double target = random.Uniform() * cumulative.back();
  const auto it = std::upper_bound(cumulative.begin(), cumulative.end(), target);
  return std::min(static_cast<std::size_t>(it - cumulative.begin()), cumulative.size() - 1);
}

template <typename Table>
const auto& PickShare(const Table& table, RandomSource& random) {
  double pick = random.Uniform();
  for (const auto& row : table) {
    if (pick < row.share)
      return row;
    pick -= row.share;
  }
  return table[std::size(table) - 1];
}

bool Later(const auto& a, const auto& b) {
  return a.closeTime > b.closeTime;
}

}  // namespace

TrafficModel::TrafficModel(const TrafficConfig& config)
    : random_(config.seed),
      firewalls_(std::clamp(config.firewalls, 1, kMaxFirewalls)),
      startTime_(config.startTime),
      lineInterval_(config.linesPerSecond > 0.0 ? 1.0 / config.linesPerSecond : 0.001) {
  MakeClients(std::clamp(config.clients, 1, kMaxClients));
  MakeDestinations();
  SeedEarlierConnections();
}

std::uint32_t TrafficModel::FirewallAddress(int firewall) {
  return Dotted(127, 0, 0, 11 + static_cast<std::uint32_t>(firewall));
}

void TrafficModel::MakeClients(int clients) {
  clients_.reserve(static_cast<std::size_t>(clients));
  for (int i = 0; i < clients; ++i) {
    const InternalInterface& where = PickShare(kInterfaces, random_);
    const std::uint32_t subnet = where.firstSubnet + random_.Between(0, where.subnets - 1);
    clients_.push_back(
        {Dotted(10, 0, subnet, random_.Between(2, 254)),
         static_cast<int>(random_.Between(0, static_cast<std::uint32_t>(firewalls_ - 1))),
         static_cast<int>(&where - kInterfaces)});
  }
  clientWeights_ = ZipfWeights(clients_.size(), 0.9);
}

void TrafficModel::MakeDestinations() {
  destinations_.reserve(kDestinations);
  for (int i = 0; i < kDestinations; ++i) {
    const std::uint32_t net = kDestinationNets[random_.Between(0, std::size(kDestinationNets) - 1)];
    destinations_.push_back(
        Dotted(net, random_.Between(0, 255), random_.Between(0, 255), random_.Between(1, 254)));
  }
  destinationWeights_ = ZipfWeights(destinations_.size(), 1.1);
}

// Connections that were already open when the model starts: their closes
// come without an open, as they do when a syslog server starts late.
void TrafficModel::SeedEarlierConnections() {
  const std::size_t earlier = clients_.size() * 2;
  for (std::size_t i = 0; i < earlier; ++i) {
    Pending pending{};
    double lifetime = 0.0;
    pending.connection = NewConnection(pending.firewall, lifetime);
    // The part of the lifetime still to come is uniform over the lifetime.
    pending.closeTime = lifetime * random_.Uniform();
    pending.id = 0;
    PushPending(pending);
  }
}

int TrafficModel::PickClient() {
  return static_cast<int>(PickCumulative(clientWeights_, random_));
}

std::uint32_t TrafficModel::PickDestination() {
  return destinations_[PickCumulative(destinationWeights_, random_)];
}

ConnectionFields TrafficModel::NewConnection(int& firewall, double& lifetime) {
  const Client& client = clients_[static_cast<std::size_t>(PickClient())];
  const Service& service = PickShare(kServices, random_);
  firewall = client.firewall;

  ConnectionFields c;
  c.protocol = service.protocol;
  c.sourceAddress = client.address;
  c.receiveInterface = kInterfaces[client.interfaceIndex].name;
  c.translatedAddress = Dotted(203, 0, 113, 1 + static_cast<std::uint32_t>(firewall));
  if (service.toDmz) {
    c.destinationInterface = "dmz";
    c.destinationAddress = Dotted(10, 0, 50, random_.Between(2, 20));
    c.translatedAddress = client.address;
  } else {
    c.destinationInterface = random_.Chance(kSecondWanShare) ? "wan2" : "wan";
    c.destinationAddress = PickDestination();
  }
  if (service.protocol == Protocol::kIcmp) {
    c.sourcePort = static_cast<std::uint16_t>(random_.Between(1, 65535));
    c.destinationPort = c.sourcePort;
  } else {
    c.sourcePort = static_cast<std::uint16_t>(random_.Between(49152, 65535));
    c.destinationPort = service.port;
  }

  lifetime =
      std::min(random_.LogNormal(service.lifetimeMedian, service.lifetimeSigma), kLongestLifetime);
  // Longer connections tend to carry more; the square root keeps hour-long
  // idle sessions from all being giants.
  const double lengthFactor = std::sqrt(1.0 + lifetime / 60.0);
  const double orig = random_.LogNormal(service.origMedian, service.bytesSigma) * lengthFactor;
  const double term = random_.LogNormal(service.termMedian, service.bytesSigma) * lengthFactor;
  // Every connection carries at least its handshake, so no close reports
  // zero bytes both ways.
  c.origBytes = static_cast<std::uint64_t>(std::clamp(orig, 40.0, kMostBytes));
  c.termBytes = static_cast<std::uint64_t>(std::clamp(term, 0.0, kMostBytes));
  return c;
}

void TrafficModel::PushPending(const Pending& pending) {
  pending_.push_back(pending);
  std::push_heap(pending_.begin(), pending_.end(), Later<Pending, Pending>);
}

TrafficModel::Pending TrafficModel::PopPending() {
  std::pop_heap(pending_.begin(), pending_.end(), Later<Pending, Pending>);
  Pending pending = pending_.back();
  pending_.pop_back();
  return pending;
}

const TrafficLine& TrafficModel::Next() {
  now_ += lineInterval_;
  line_.time = startTime_ + static_cast<std::int64_t>(now_);
  if (!pending_.empty() && pending_.front().closeTime <= now_) {
    const Pending pending = PopPending();
    EmitClose(pending, pending.id == 0);
    return line_;
  }
  const double pick = random_.Uniform();
  if (pick < kNoiseShare) {
    EmitNoise();
  } else if (pick < kNoiseShare + kStrayCloseShare) {
    Pending stray{};
    double lifetime = 0.0;
    stray.connection = NewConnection(stray.firewall, lifetime);
    EmitClose(stray, true);
  } else {
    EmitOpen();
  }
  return line_;
}

void TrafficModel::EmitOpen() {
  Pending pending{};
  double lifetime = 0.0;
  pending.connection = NewConnection(pending.firewall, lifetime);
  pending.id = nextId_++;
  pending.closeTime = now_ + lifetime;
  const bool neverCloses = random_.Chance(kNeverClosedShare);
  if (!neverCloses && pending_.size() < kMostOpenConnections)
    PushPending(pending);

  line_.kind = LineKind::kOpen;
  line_.firewall = pending.firewall;
  line_.connectionId = pending.id;
  line_.withoutOpen = false;
  line_.connection = pending.connection;
  // An open line carries no byte counts; keep the model's fields honest.
  line_.connection.origBytes = 0;
  line_.connection.termBytes = 0;
  FormatConnectionText(line_);
}

void TrafficModel::EmitClose(const Pending& pending, bool withoutOpen) {
  line_.kind = LineKind::kClose;
  line_.firewall = pending.firewall;
  line_.connectionId = withoutOpen ? 0 : pending.id;
  line_.withoutOpen = withoutOpen;
  line_.connection = pending.connection;
  FormatConnectionText(line_);
}

void TrafficModel::EmitNoise() {
  int firewall = 0;
  double lifetime = 0.0;
  line_.kind = LineKind::kNoise;
  line_.connectionId = 0;
  line_.withoutOpen = false;
  line_.connection = NewConnection(firewall, lifetime);
  line_.firewall = firewall;
  FormatNoiseText(line_, random_);
}

}  // namespace simulator
