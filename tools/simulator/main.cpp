// syslog-simulator: sends simulated firewall syslog traffic over UDP.
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "tools/simulator/simulator_options.h"
#include "tools/simulator/traffic_model.h"
#include "tools/simulator/traffic_run.h"
#include "tools/simulator/traffic_sender.h"

namespace {

// Set by the Ctrl-C handler, read by the sending loop; a lock-free atomic
// is one of the few things a signal handler may touch.
std::atomic<bool> stopRequested{false};

void OnInterrupt(int) {
  stopRequested.store(true, std::memory_order_relaxed);
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  const simulator::ParsedOptions parsed = simulator::ParseSimulatorOptions(arguments);
  if (!parsed.error.empty()) {
    std::fprintf(stderr, "syslog-simulator: %s\nTry --help.\n", parsed.error.c_str());
    return 2;
  }
  const simulator::SimulatorOptions& options = parsed.options;
  if (options.help) {
    std::fputs(simulator::SimulatorUsage().c_str(), stdout);
    return 0;
  }

  std::string error;
  auto sender = simulator::TrafficSender::Create(options.destinationAddress,
                                                 options.destinationPort, options.firewalls, error);
  if (!sender) {
    std::fprintf(stderr, "syslog-simulator: %s\n", error.c_str());
    return 1;
  }
  if (sender->SourceAddress(0) == 0) {
    std::fprintf(stderr,
                 "syslog-simulator: the destination is not a loopback address, so all "
                 "firewalls send from this host's own address\n");
  }

  simulator::TrafficConfig config;
  config.seed = options.seed;
  config.firewalls = options.firewalls;
  config.clients = options.clients;
  config.startTime = static_cast<std::int64_t>(std::time(nullptr));
  config.linesPerSecond = options.rate;
  simulator::TrafficModel model(config);

  std::signal(SIGINT, OnInterrupt);
  std::signal(SIGTERM, OnInterrupt);
  simulator::RunLimits limits;
  limits.rate = options.rate;
  limits.count = options.count;
  limits.durationSeconds = options.durationSeconds;
  const simulator::RunSummary summary =
      simulator::SendTraffic(model, *sender, limits, &stopRequested);

  std::printf(
      "sent %llu datagrams in %.1f s: %llu opens, %llu closes (%llu without an open), "
      "%llu noise\n",
      static_cast<unsigned long long>(summary.sent), summary.seconds,
      static_cast<unsigned long long>(summary.opens),
      static_cast<unsigned long long>(summary.closes),
      static_cast<unsigned long long>(summary.closesWithoutOpen),
      static_cast<unsigned long long>(summary.noise));
  if (summary.failed != 0) {
    std::fprintf(stderr, "syslog-simulator: %llu datagrams refused by the system (%s)\n",
                 static_cast<unsigned long long>(summary.failed), std::strerror(summary.lastError));
    return 1;
  }
  return 0;
}
