// The sending side of the intake benchmark: realistic datagrams from the
// traffic model, offered over loopback at a fixed rate.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tools/simulator/traffic_sender.h"

namespace intake_bench {

// A fixed set of lines from the traffic model, cut into runs of lines of one
// firewall so that each run leaves in one sendmmsg call.
class Corpus {
 public:
  struct Run {
    int firewall;
    std::vector<std::string_view> datagrams;
  };

  Corpus(std::size_t lines, int firewalls);
  const std::vector<Run>& Runs() const { return runs_; }
  int Firewalls() const { return firewalls_; }
  double MeanLength() const { return meanLength_; }
  double ConnectionShare() const { return connectionShare_; }

 private:
  int firewalls_;
  std::vector<std::string> texts_;
  std::vector<Run> runs_;
  double meanLength_ = 0.0;
  double connectionShare_ = 0.0;
};

struct FeedResult {
  std::uint64_t sent = 0;
  double seconds = 0.0;
  double Rate() const { return seconds > 0.0 ? static_cast<double>(sent) / seconds : 0.0; }
};

// Sends `count` datagrams from the corpus, run after run, so that datagram k
// leaves no earlier than k / rate seconds after the start (rate 0: as fast
// as the system takes them). Between runs the sender sleeps rather than
// spins, so that a thread sharing its CPU gets its turn without delaying
// the sender into a burst.
FeedResult Feed(simulator::TrafficSender& sender, const Corpus& corpus, double rate,
                std::uint64_t count);

}  // namespace intake_bench
