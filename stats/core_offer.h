// Long work on the user-interface thread offers the processor now and then.
//
// Where the receiver shares a core with the user-interface thread, that
// thread's long stretches of work (a drain of many events, the walk over
// every record, the ageing pass, the copy of the statistics for saving)
// must not keep it waiting: the scheduler lets a running thread finish a
// slice of a few milliseconds before a waking one gets the core, and the
// default socket buffer overflows in less at a high rate. So such work
// offers the core after every fifth of a millisecond. With nobody waiting
// that costs one system call; no figure depends on it.
#pragma once

#include <chrono>
#include <cstdint>
#include <thread>

namespace stats {

class CoreOffer {
 public:
  // Called once per step of the work; looks at the clock every so many.
  // A step that does the work of many small ones counts as that many.
  void Step(std::uint32_t weight = 1) {
    steps_ += weight;
    if (steps_ >= kStepsBetweenChecks) {
      steps_ = 0;
      Check();
    }
  }

 private:
  static constexpr std::uint32_t kStepsBetweenChecks = 64;
  static constexpr std::chrono::microseconds kWorkBetweenOffers{200};

  void Check() {
    const auto now = std::chrono::steady_clock::now();
    if (now - lastOffer_ < kWorkBetweenOffers)
      return;
    std::this_thread::yield();
    lastOffer_ = std::chrono::steady_clock::now();
  }

  std::uint32_t steps_ = 0;
  std::chrono::steady_clock::time_point lastOffer_ = std::chrono::steady_clock::now();
};

}  // namespace stats
