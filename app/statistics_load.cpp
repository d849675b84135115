/*
 * Loads a statistics file on a worker thread, sharing progress and cancellation through control_,
 * until Finish applies the outcome to the state.
 */
#include "app/statistics_load.h"

#include <algorithm>
#include <utility>

#include "ui/process_state.h"

namespace app {

StatisticsLoad::StatisticsLoad(std::string path, std::int64_t startTime, std::uint32_t listenPort)
    : path_(std::move(path)), loaded_(std::make_unique<stats::Statistics>()) {
  // Set before the thread starts, so Run needs no lock.
  loaded_->startTime = startTime;
  worker_ = std::thread([this, listenPort] { Run(listenPort); });
}

StatisticsLoad::~StatisticsLoad() {
  Cancel();
  worker_.join();
}

std::int32_t StatisticsLoad::Percent() const {
  const std::uint64_t count = control_.recordCount.load(std::memory_order_relaxed);
  const std::uint64_t read = control_.recordsRead.load(std::memory_order_relaxed);
  if (count == 0)
    return 0;
  // Multiplying before dividing keeps the share: 500 of 2000 gives 25, not 0.
  return static_cast<std::int32_t>(std::min<std::uint64_t>(read, count) * 100 / count);
}

void StatisticsLoad::Run(std::uint32_t listenPort) {
  outcome_ = LoadStatisticsFile(path_, listenPort, *loaded_, &control_);
  // Pairs with the acquire in Done(), making outcome_ and *loaded_ visible to Finish.
  done_.store(true, std::memory_order_release);
}

bool StatisticsLoad::Finish(ProcessState& state) {
  const bool restored = ApplyStatisticsFile(state, path_, outcome_, *loaded_);
  // Reset after a failed load too, or the queue would stay undrained.
  state.statistics.loadingPercent = -1;
  return restored;
}

}  // namespace app
