#include "stats/grow_failures.h"

#include <atomic>

#include "platform/message_sink.h"
#include "stats/varbuf.h"

namespace stats {
namespace {

// Written by whichever thread fails.
std::atomic<std::uint64_t> failureCount{0};
// Whether the message of the current run was said; set by the failing
// thread, cleared by the cycle's thread.
std::atomic<bool> runUnderWay{false};
// The count at the last cycle's end; the cycle's thread only.
std::uint64_t countAtLastCycle = 0;

}  // namespace

void ReportGrowFailure() {
  failureCount.fetch_add(1, std::memory_order_relaxed);
  if (!runUnderWay.exchange(true, std::memory_order_acq_rel))
    platform::Messages().ShowNotice(kGrowFailedText);
}

std::uint64_t GrowFailureCount() {
  return failureCount.load(std::memory_order_relaxed);
}

void CloseGrowFailureRun() {
  const std::uint64_t count = failureCount.load(std::memory_order_relaxed);
  // A failure that comes between the load and the store finds the run
  // still under way and is not said; it is counted, and the next failure
  // after this cycle is said.
  if (count == countAtLastCycle)
    runUnderWay.store(false, std::memory_order_release);
  countAtLastCycle = count;
}

}  // namespace stats
