// A deterministic model of a few firewalls' syslog traffic: clients behind
// internal interfaces open connections to destinations behind the wan
// interfaces and close them after heavy-tailed lifetimes with heavy-tailed
// byte counts, mixed with firewall events that are no connection events.
// The model keeps its own clock, advanced by one line interval per line, so
// that the same configuration and seed always give the same lines.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/simulator/random_source.h"
#include "tools/simulator/traffic_line.h"

namespace simulator {

struct TrafficConfig {
  std::uint64_t seed = 1;
  int firewalls = 2;
  int clients = 40;
  std::int64_t startTime = 0;      // calendar seconds of the first line
  double linesPerSecond = 1000.0;  // how fast the model's clock runs per line
};

class TrafficModel {
 public:
  // Limits of the configuration; larger values are clamped to these.
  static constexpr int kMaxFirewalls = 200;
  static constexpr int kMaxClients = 100000;

  explicit TrafficModel(const TrafficConfig& config);

  // The next line. The reference stays valid until the next call.
  const TrafficLine& Next();

  // The loopback address that imitates firewall `firewall`: 127.0.0.11 on.
  static std::uint32_t FirewallAddress(int firewall);
  int Firewalls() const { return firewalls_; }
  // Connections opened and not yet closed (those that never close excluded).
  std::size_t OpenConnections() const { return pending_.size(); }

 private:
  struct Client {
    std::uint32_t address;
    int firewall;
    int interfaceIndex;
  };
  struct Pending {
    double closeTime;  // seconds on the model's clock
    std::uint64_t id;
    int firewall;
    ConnectionFields connection;
  };

  void MakeClients(int clients);
  void MakeDestinations();
  void SeedEarlierConnections();
  ConnectionFields NewConnection(int& firewall, double& lifetime);
  void EmitOpen();
  void EmitClose(const Pending& pending, bool withoutOpen);
  void EmitNoise();
  void PushPending(const Pending& pending);
  Pending PopPending();
  int PickClient();
  std::uint32_t PickDestination();

  RandomSource random_;
  int firewalls_;
  std::int64_t startTime_;
  double lineInterval_;
  double now_ = 0.0;
  std::uint64_t nextId_ = 1;
  std::vector<Client> clients_;
  std::vector<double> clientWeights_;  // cumulative, for picking busy clients more often
  std::vector<std::uint32_t> destinations_;
  std::vector<double> destinationWeights_;  // cumulative
  std::vector<Pending> pending_;            // a min-heap on closeTime
  TrafficLine line_;
};

}  // namespace simulator
