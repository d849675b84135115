// Where the intake's time per datagram goes, on the benchmark's own corpus,
// without sockets: reading the text once (the baseline any receiver pays to
// look at it), the parser alone (given the datagram's size as the receiver
// gives it, by each of its builds, and given the text alone), its first key
// search alone, the key-by-key reference parser it replaced, and the
// receiver's whole handling of a datagram (stamping, parsing, publishing).
// Compare the figures as ratios to the baseline of the same run.
#include <cstring>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "intake/conn_parser.h"
#include "intake/conn_parser_reference.h"
#include "intake/conn_parser_scan.h"
#include "intake/event_queue.h"
#include "intake/intake_state.h"
#include "intake/receiver.h"
#include "platform/log_file.h"
#include "tools/simulator/traffic_model.h"

namespace {

// Datagram texts in buffers with the spare byte the receiver writes its
// terminating zero into.
const std::vector<std::vector<char>>& Datagrams() {
  static const std::vector<std::vector<char>> datagrams = [] {
    simulator::TrafficConfig config;
    config.seed = 1;
    config.firewalls = 4;
    config.clients = 400;
    config.linesPerSecond = 20000.0;
    simulator::TrafficModel model(config);
    std::vector<std::vector<char>> result;
    for (int i = 0; i < 4096; ++i) {
      const std::string& text = model.Next().text;
      std::vector<char> buffer(text.begin(), text.end());
      buffer.push_back('\0');
      result.push_back(std::move(buffer));
    }
    return result;
  }();
  return datagrams;
}

void ReadTextOnce(benchmark::State& state) {
  const auto& datagrams = Datagrams();
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(std::strlen(datagrams[i].data()));
    i = (i + 1) % datagrams.size();
  }
}
BENCHMARK(ReadTextOnce);

void ParseConnEvent(benchmark::State& state) {
  const auto& datagrams = Datagrams();
  intake::ConnEvent slot{};
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        intake::ParseConnEvent(datagrams[i].data(), datagrams[i].size() - 1, slot));
    benchmark::ClobberMemory();
    i = (i + 1) % datagrams.size();
  }
}
BENCHMARK(ParseConnEvent);

// Each build of the parser (0: baseline, 1: wide), where this processor
// runs it; ParseConnEvent above runs the widest.
void ParseConnEventWith(benchmark::State& state) {
  const auto build =
      state.range(0) == 0 ? intake::ParserBuild::kBaseline : intake::ParserBuild::kWide;
  if (!intake::CanUseParserBuild(build)) {
    state.SkipWithError("this processor cannot run the build");
    return;
  }
  const auto& datagrams = Datagrams();
  intake::ConnEvent slot{};
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        intake::ParseConnEventWith(build, datagrams[i].data(), datagrams[i].size() - 1, slot));
    benchmark::ClobberMemory();
    i = (i + 1) % datagrams.size();
  }
}
BENCHMARK(ParseConnEventWith)->Arg(0)->Arg(1);

// The parser's first step alone, as the baseline build takes it: the
// search for " conn=" through the firewall's header, which every datagram
// pays, recognised or not. It takes about a third of the baseline build's
// parse on this corpus; compare the two in one run.
void FindConnKey(benchmark::State& state) {
  const auto& datagrams = Datagrams();
  std::size_t i = 0;
  for (auto _ : state) {
    const intake::KeyScan scan(datagrams[i].data(), datagrams[i].size() - 1);
    benchmark::DoNotOptimize(scan.Find(0, " conn="));
    i = (i + 1) % datagrams.size();
  }
}
BENCHMARK(FindConnKey);

// The widest build given the text alone, which it measures first.
void ParseConnEventOfText(benchmark::State& state) {
  const auto& datagrams = Datagrams();
  intake::ConnEvent slot{};
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(intake::ParseConnEvent(datagrams[i].data(), slot));
    benchmark::ClobberMemory();
    i = (i + 1) % datagrams.size();
  }
}
BENCHMARK(ParseConnEventOfText);

void ReferenceParseConnEvent(benchmark::State& state) {
  const auto& datagrams = Datagrams();
  intake::ConnEvent slot{};
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(intake::reference::ParseConnEvent(datagrams[i].data(), slot));
    benchmark::ClobberMemory();
    i = (i + 1) % datagrams.size();
  }
}
BENCHMARK(ReferenceParseConnEvent);

// With a queue of range(0) slots: 1,024 stay in the cache, while 2^20 (the
// program's default length) take a cache line that was not touched for a
// whole turn of the ring with every event, as the running program does.
// With range(1) set, the receiver keeps the firewalls' host names, as the
// program's does: the cycle's second does not move here, so after the
// first batch each costs only the look at that second.
void HandleDatagram(benchmark::State& state) {
  auto datagrams = Datagrams();
  intake::EventQueue queue;
  queue.Allocate(static_cast<std::int32_t>(state.range(0)));
  // Touched once, so that page faults do not count.
  std::memset(static_cast<void*>(&queue.CurrentSlot()), 0,
              sizeof(intake::ConnEvent) * static_cast<std::size_t>(state.range(0)));
  intake::IntakeState intakeState;
  platform::LogFile closedLog;
  intake::Receiver receiver(queue, intakeState, closedLog);
  intake::FirewallHostNames hostNames;
  if (state.range(1) != 0)
    receiver.SetFirewallHostNames(&hostNames);
  std::size_t i = 0;
  for (auto _ : state) {
    std::vector<char>& datagram = datagrams[i];
    receiver.HandleDatagram(datagram.data(), static_cast<std::int32_t>(datagram.size() - 1),
                            0x7F00000B);
    // Consume at once, so that the queue never fills and drops.
    while (queue.Front() != nullptr) queue.PopFront();
    i = (i + 1) % datagrams.size();
  }
}
BENCHMARK(HandleDatagram)->ArgsProduct({{1024, 1 << 20}, {0, 1}});

}  // namespace

BENCHMARK_MAIN();
