// intake_bench: how many datagrams per second the real receiver and parser
// take over loopback without loss, against a receiver that only counts.
//
// Method. The sender (traffic-model lines, sendmmsg, paced by sleeping to a
// schedule) and the consumer of the event queue share CPU 0; the receiving
// thread has CPU 1 to itself. Real-time priorities (when allowed) keep other
// work on a shared machine from preempting them. For each socket buffer
// size and receiver:
//   1. Saturated drain: a higher-priority thread holds CPU 1 while a buffer
//      full of datagrams is queued, then lets go; the receiving thread's CPU
//      time (schedstat) per datagram is its cost with full batches, and its
//      inverse the most it could take if the sender were never the limit.
//   2. Flat out: the sender as fast as it goes; the share that arrived.
//   3. Lossless rate: when the flat-out trial lost datagrams, a bisection
//      over the offered rate below it finds the highest rate at which every
//      datagram arrives. A rate passes when one of two trials is lossless:
//      other load can only add loss, never remove it. Rates are those the
//      sender achieved. A receiver that loses nothing flat out is reported
//      as ">=" that rate: over loopback the sender pays for the delivery,
//      so one sending CPU cannot always outrun one receiving CPU.
// The figures are ratios of the intake to the counting receiver in the same
// run. Further counting receivers, each with one piece of the intake's
// work added (a strlen of each text, the parser, the key-by-key parser it
// replaced, a poll before every read), split the intake's extra cost into its parts; they are
// measured by the saturated drain only. With --drain-only N only the
// drains run, N turns of every kind, and medians are shown: on a machine
// shared with other work that is the steadiest figure of the CPU cost.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "bench/intake/bench_threads.h"
#include "bench/intake/loopback_feed.h"
#include "bench/intake/trial.h"
#include "intake/event_queue.h"

namespace {

using intake_bench::ReceiverKind;
using intake_bench::TrialResult;

struct Options {
  int steps = 6;              // bisection steps: resolution top rate / 2^steps
  double trialSeconds = 0.5;  // length of one paced trial
  std::uint64_t flatOutCount = 400000;
  int drainRounds = 5;
  std::uint64_t drainDatagrams = 20000;
  bool realtime = true;
  int consumerIntervalMs = 300;  // the aggregation cycle's interval
  std::int32_t queueSlots = 1 << 20;
  int drainOnlyRepeats = 0;  // > 0: only the saturated drains, each kind this often
};

struct Figures {
  TrialResult flatOut;
  TrialResult drain;
  double losslessRate = 0.0;
  bool keepsUpWithSender = false;
};

const char* KindName(ReceiverKind kind) {
  switch (kind) {
    case ReceiverKind::kCounting:
      return "counting (recvmmsg only)";
    case ReceiverKind::kCountingReading:
      return "counting + strlen";
    case ReceiverKind::kCountingParsing:
      return "counting + parser only";
    case ReceiverKind::kCountingReferenceParsing:
      return "counting + old parser";
    case ReceiverKind::kCountingPolling:
      return "counting + poll per read";
    case ReceiverKind::kIntake:
      return "intake (receiver+parser)";
  }
  return "";
}

long ReadRmemMax() {
  std::ifstream file("/proc/sys/net/core/rmem_max");
  long value = 0;
  file >> value;
  return value;
}

// Datagrams that fit a socket buffer of `bufferKb` KiB with room to spare:
// the kernel charges each loopback datagram of about 350 bytes roughly
// 1.3 KiB, and doubles the buffer asked for (up to twice rmem_max).
std::uint64_t DrainBatch(std::int32_t bufferKb, long rmemMax) {
  const long granted = 2 * std::min<long>(static_cast<long>(bufferKb) * 1024, rmemMax);
  return static_cast<std::uint64_t>(granted / 1331 / 2);
}

class Bench {
 public:
  Bench(const Options& options, const intake_bench::Corpus& corpus,
        const intake_bench::TrialSetup& setup)
      : options_(options), corpus_(corpus), setup_(setup) {}

  TrialResult Trial(ReceiverKind kind, std::int32_t bufferKb, double rate, std::uint64_t count) {
    return intake_bench::RunTrial(setup_, corpus_, kind, bufferKb, rate, count);
  }

  // Offers `rate` up to twice. Returns the rate the sender achieved in a
  // lossless trial, or 0 when both trials lost datagrams.
  double LosslessRate(ReceiverKind kind, std::int32_t bufferKb, double rate) {
    const auto count =
        std::max<std::uint64_t>(50000, static_cast<std::uint64_t>(rate * options_.trialSeconds));
    for (int attempt = 0; attempt < 2; ++attempt) {
      const TrialResult trial = Trial(kind, bufferKb, rate, count);
      if (trial.Lossless())
        return trial.offeredRate;
    }
    return 0.0;
  }

  TrialResult Drain(ReceiverKind kind, std::int32_t bufferKb, long rmemMax) {
    // Enough rounds for about options_.drainDatagrams at either buffer size.
    const std::uint64_t batch = DrainBatch(bufferKb, rmemMax);
    const int rounds =
        std::max(options_.drainRounds,
                 static_cast<int>(options_.drainDatagrams / std::max<std::uint64_t>(1, batch)));
    return intake_bench::RunDrainTrial(setup_, corpus_, kind, bufferKb, batch, rounds);
  }

  Figures Measure(ReceiverKind kind, std::int32_t bufferKb, long rmemMax) {
    Figures figures;
    figures.drain = Drain(kind, bufferKb, rmemMax);
    figures.flatOut = Trial(kind, bufferKb, 0.0, options_.flatOutCount);
    if (figures.flatOut.Lossless()) {
      figures.losslessRate = figures.flatOut.offeredRate;
      figures.keepsUpWithSender = true;
      return figures;
    }
    // Bisect below the rate that lost. Every figure kept is a rate the
    // sender achieved, not one it was asked for: a receiver that sleeps
    // often makes each send dearer (it has to be woken), so the sender's
    // top rate differs between receivers.
    double low = 0.0;
    double high = figures.flatOut.offeredRate;
    for (int step = 0; step < options_.steps; ++step) {
      const double middle = (low + high) / 2.0;
      const double achieved = LosslessRate(kind, bufferKb, middle);
      if (achieved > 0.0) {
        low = middle;
        figures.losslessRate = std::max(figures.losslessRate, achieved);
      } else {
        high = middle;
      }
    }
    return figures;
  }

 private:
  Options options_;
  const intake_bench::Corpus& corpus_;
  intake_bench::TrialSetup setup_;
};

double Percent(std::uint64_t part, std::uint64_t whole) {
  return 100.0 * static_cast<double>(part) / static_cast<double>(std::max<std::uint64_t>(1, whole));
}

void PrintFigures(std::int32_t bufferKb, ReceiverKind kind, const Figures& f) {
  std::printf(
      "%6d KiB  %-25s %s%9.0f/s  %9.0f/s %6.2f %% %6.0f ns  %9.0f/s %6.0f ns\n", bufferKb,
      KindName(kind), f.keepsUpWithSender ? ">=" : "  ", f.losslessRate, f.flatOut.offeredRate,
      Percent(f.flatOut.received - f.flatOut.queueDrops, f.flatOut.sent),
      f.flatOut.cpuNanosecondsPerDatagram,
      f.drain.cpuNanosecondsPerDatagram > 0.0 ? 1e9 / f.drain.cpuNanosecondsPerDatagram : 0.0,
      f.drain.cpuNanosecondsPerDatagram);
}

double Ratio(double intakeValue, double countingValue) {
  return countingValue > 0.0 ? 100.0 * intakeValue / countingValue : 0.0;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0.0 : values[values.size() / 2];
}

// The CPU capacity alone, which other load on a shared machine disturbs
// least: every kind's saturated drain `repeats` times, the kinds taking
// turns, so that a disturbance in one stretch of time hits all alike. Shows
// each kind's median cost and its median ratio to the counting receiver's
// cost of the same turn, with the lowest and highest of those ratios: on a
// shared virtual machine the counting receiver's own cost can double from
// one minute to the next, and the spread tells a real difference from that.
void DrainOnly(Bench& bench, int repeats, long rmemMax) {
  const ReceiverKind kinds[] = {ReceiverKind::kCounting,
                                ReceiverKind::kIntake,
                                ReceiverKind::kCountingReading,
                                ReceiverKind::kCountingParsing,
                                ReceiverKind::kCountingReferenceParsing,
                                ReceiverKind::kCountingPolling};
  std::printf(
      "saturated drain only, %d turns; medians of cost and of capacity relative to "
      "the counting receiver in the same turn\n",
      repeats);
  for (const std::int32_t bufferKb : {256, 8192}) {
    std::vector<double> costs[std::size(kinds)];
    std::vector<double> shares[std::size(kinds)];
    for (int turn = 0; turn < repeats; ++turn) {
      double countingCost = 0.0;
      for (std::size_t k = 0; k < std::size(kinds); ++k) {
        const double cost = bench.Drain(kinds[k], bufferKb, rmemMax).cpuNanosecondsPerDatagram;
        if (k == 0)
          countingCost = cost;
        costs[k].push_back(cost);
        shares[k].push_back(Ratio(countingCost, cost));
      }
    }
    for (std::size_t k = 0; k < std::size(kinds); ++k) {
      const auto [lowest, highest] = std::minmax_element(shares[k].begin(), shares[k].end());
      std::printf("%6d KiB  %-25s %6.0f ns  capacity %5.1f %% of counting (%5.1f .. %5.1f)\n",
                  bufferKb, KindName(kinds[k]), Median(costs[k]), Median(shares[k]),
                  lowest == shares[k].end() ? 0.0 : *lowest,
                  highest == shares[k].end() ? 0.0 : *highest);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--quick") == 0) {
      options.steps = 4;
      options.trialSeconds = 0.25;
      options.flatOutCount = 150000;
      options.drainDatagrams = 5000;
    } else if (std::strcmp(argv[i], "--consumer-ms") == 0 && i + 1 < argc) {
      options.consumerIntervalMs = std::max(1, std::atoi(argv[++i]));
    } else if (std::strcmp(argv[i], "--queue-slots") == 0 && i + 1 < argc) {
      options.queueSlots = std::max(2, std::atoi(argv[++i]));
    } else if (std::strcmp(argv[i], "--no-realtime") == 0) {
      options.realtime = false;
    } else if (std::strcmp(argv[i], "--drain-only") == 0 && i + 1 < argc) {
      options.drainOnlyRepeats = std::max(1, std::atoi(argv[++i]));
    } else {
      std::fprintf(stderr,
                   "usage: intake_bench [--quick] [--no-realtime] [--consumer-ms N] "
                   "[--queue-slots N] [--drain-only REPEATS]\n");
      return 2;
    }
  }
  if (std::thread::hardware_concurrency() < 2) {
    std::fprintf(stderr, "intake_bench: needs two CPUs, one to send and one to receive\n");
    return 1;
  }

  intake::EventQueue queue;
  if (!queue.Allocate(options.queueSlots)) {
    std::fprintf(stderr, "intake_bench: cannot allocate the event queue\n");
    return 1;
  }
  // Touch every slot once, so that page faults do not count against the first trials.
  std::memset(static_cast<void*>(&queue.CurrentSlot()), 0,
              sizeof(intake::ConnEvent) * static_cast<std::size_t>(options.queueSlots));

  intake_bench::TrialSetup setup;
  setup.queue = &queue;
  setup.consumerIntervalMs = options.consumerIntervalMs;
  intake_bench::PinCurrentThread(setup.senderCpu);
  // Real-time priorities keep other work on a shared machine from
  // preempting the threads under test; without the right to them the
  // figures are noisier but still compare like with like.
  setup.realtime = options.realtime && intake_bench::MakeRealtime(0, 1);
  intake_bench::MakeNormal(0);
  const intake_bench::Corpus corpus(1 << 16, 4);
  Bench bench(options, corpus, setup);

  const long rmemMax = ReadRmemMax();
  std::printf(
      "corpus: %zu runs of one firewall, mean datagram %.0f bytes, %.0f %% connection "
      "events\n",
      corpus.Runs().size(), corpus.MeanLength(), 100.0 * corpus.ConnectionShare());
  std::printf(
      "net.core.rmem_max = %ld bytes%s\n", rmemMax,
      rmemMax < 8 << 20 ? " (below 8 MiB: the larger buffer is capped, for both receivers)" : "");
  std::printf("threads: sender and consumer (every %d ms) on CPU %d, receiver on CPU %d, %s\n",
              setup.consumerIntervalMs, setup.senderCpu, setup.receiverCpu,
              setup.realtime ? "real-time FIFO priorities" : "normal priorities");

  if (options.drainOnlyRepeats > 0) {
    DrainOnly(bench, options.drainOnlyRepeats, rmemMax);
    return 0;
  }

  std::printf("%10s  %-25s %13s  %-28s  %-18s\n", "", "", "lossless", "sender flat out",
              "saturated drain");
  std::printf("%10s  %-25s %13s  %11s %8s %9s  %11s %6s\n", "buffer", "receiver", "up to",
              "offered", "arrived", "cpu/dgram", "capacity", "cpu/dgram");
  for (const std::int32_t bufferKb : {256, 8192}) {
    const Figures counting = bench.Measure(ReceiverKind::kCounting, bufferKb, rmemMax);
    const Figures intakeFigures = bench.Measure(ReceiverKind::kIntake, bufferKb, rmemMax);
    PrintFigures(bufferKb, ReceiverKind::kCounting, counting);
    PrintFigures(bufferKb, ReceiverKind::kIntake, intakeFigures);
    // Where the difference goes: single pieces of the intake's work on the
    // baseline's loop (reading each text once with strlen, the parser, the
    // key-by-key parser it replaced, the
    // socket's poll before every read), as capacity and as a share of the
    // counting receiver's in the same run.
    for (const ReceiverKind piece :
         {ReceiverKind::kCountingReading, ReceiverKind::kCountingParsing,
          ReceiverKind::kCountingReferenceParsing, ReceiverKind::kCountingPolling}) {
      const TrialResult drain = bench.Drain(piece, bufferKb, rmemMax);
      std::printf(
          "%6d KiB  %-25s %63.0f/s %6.0f ns  %5.1f %%\n", bufferKb, KindName(piece),
          drain.cpuNanosecondsPerDatagram > 0.0 ? 1e9 / drain.cpuNanosecondsPerDatagram : 0.0,
          drain.cpuNanosecondsPerDatagram,
          Ratio(counting.drain.cpuNanosecondsPerDatagram, drain.cpuNanosecondsPerDatagram));
    }
    std::printf(
        "%6d KiB  SO_RCVBUF reads back %d bytes for both (the kernel doubles the "
        "request)\n",
        bufferKb, counting.flatOut.grantedBufferBytes);
    // A receiver that keeps up with the sender has a lossless rate of at
    // least its figure, so the ratio is a bound, or no figure at all.
    const char* bound = "";
    if (intakeFigures.keepsUpWithSender && counting.keepsUpWithSender) {
      bound = " (neither loses: the sender is the limit, not a receiver)";
    } else if (intakeFigures.keepsUpWithSender) {
      bound = " (at least: the intake lost nothing)";
    } else if (counting.keepsUpWithSender) {
      bound = " (at most: the baseline lost nothing)";
    }
    std::printf("%6d KiB  intake/counting: lossless rate %.1f %%%s; saturated capacity %.1f %%\n\n",
                bufferKb, Ratio(intakeFigures.losslessRate, counting.losslessRate), bound,
                Ratio(counting.drain.cpuNanosecondsPerDatagram,
                      intakeFigures.drain.cpuNanosecondsPerDatagram));
  }
  return 0;
}
