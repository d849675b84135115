// The saved statistics loaded on a thread of their own, so that the socket
// opens and the status line runs from the start whatever the file's size.
// The records go into statistics of the load's own and take the place of
// the running ones in one step once they are all in; until then the
// running statistics' loadingPercent keeps every drain from the queue, so
// that the traffic of the meantime waits there and is counted afterwards.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "app/saved_statistics.h"
#include "stats/statistics.h"
#include "stats/statistics_file.h"

namespace app {

class StatisticsLoad {
 public:
  // Starts reading `path` on a new thread, for a run that started at
  // `startTime` (calendar seconds) and listens on `listenPort`.
  StatisticsLoad(std::string path, std::int64_t startTime, std::uint32_t listenPort);
  // Cancels a load still under way and waits for its thread, which stops
  // within a few thousand records.
  ~StatisticsLoad();
  StatisticsLoad(const StatisticsLoad&) = delete;
  StatisticsLoad& operator=(const StatisticsLoad&) = delete;

  // How far the load is, 0 to 100. Any thread.
  std::int32_t Percent() const;
  // Whether the loading thread has finished (loaded, failed or cancelled).
  // Any thread.
  bool Done() const { return done_.load(std::memory_order_acquire); }
  // Asks the loading thread to stop. Any thread.
  void Cancel() { control_.cancel.store(true, std::memory_order_relaxed); }

  // Once Done(), on the user-interface thread: hands the records over to
  // `state` or says why the file was not loaded (ApplyStatisticsFile).
  // Returns whether statistics were restored. Call once.
  bool Finish(ProcessState& state);

 private:
  void Run(std::uint32_t listenPort);

  const std::string path_;
  stats::LoadControl control_;
  // Written by the loading thread until it sets done_, then read by the
  // user-interface thread only.
  std::unique_ptr<stats::Statistics> loaded_;
  FileLoad outcome_;
  std::atomic<bool> done_{false};
  std::thread worker_;
};

}  // namespace app
