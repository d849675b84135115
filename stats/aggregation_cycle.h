// One aggregation cycle: the work of the main window's 300 ms timer. It
// advances the bucket clock, composes the status line, drains every queued
// connection event into the client records and, once the run is older than
// 600 seconds, ages them.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "intake/event_queue.h"
#include "intake/intake_state.h"
#include "stats/statistics.h"
#include "stats/status_line.h"
#include "stats/top_list.h"

namespace stats {

// Ageing runs only in cycles whose elapsed time exceeds this many seconds.
constexpr std::int64_t kAgeingStartSeconds = 600;

struct CycleHooks {
  // Called each time a record is created, so that the new firewall,
  // interface and client can be selected at once. May be empty.
  std::function<void()> onClientCreated;
  // Called once after a drain that created at least one record, before the
  // ageing. May be empty.
  std::function<void()> onClientsCreated;
  // Called for each record about to be deleted, by the ageing or to make
  // room within the client budget, so that whoever lists records by key can
  // let it go. May be empty.
  std::function<void(const ClientRecord&)> onClientDeleted;
  // Called once when the client budget is first reached in this run, with
  // the notice that says so. May be empty.
  std::function<void(const std::string&)> onBudgetReached;
  // Receives the status line as soon as it is composed, before the drain.
  // May be empty.
  std::function<void(const std::string&)> onStatusLine;
  // Draws for the top lists; empty means the process-wide platform::Rand().
  DrawSource draw;
  // How long a cycle's drain may take before it leaves the rest of the
  // queue for drains between cycles (zero: no bound). A flood that queues
  // a hundred thousand events between two cycles would otherwise hold the
  // window for a second.
  std::chrono::microseconds drainBudget{0};
  // Called after a cycle whose drain stopped at its budget with events
  // still queued, so that the caller drains on soon. May be empty.
  std::function<void()> onDrainUnfinished;
};

// The status line's figures at `presentTime`, as the cycle shows them and
// as anything else that reports them (the web view) must: one place reads
// them all. Reads only; the cycle itself closes a run of failed growths.
StatusFigures TakeStatusFigures(const Statistics& statistics, const intake::EventQueue& queue,
                                const intake::IntakeState& state, std::int64_t presentTime);

// Runs one cycle at `presentTime` (calendar seconds). Writes
// state.currentTime, consumes the queue and returns the status line, whose
// figures are those from before this cycle's draining. An event whose record
// cannot be created (memory exhausted) is dropped.
std::string RunAggregationCycle(Statistics& statistics, intake::EventQueue& queue,
                                intake::IntakeState& state, std::int64_t presentTime,
                                const CycleHooks& hooks = {});

// The drain alone (step 6 of a cycle), for tests and benchmarks that drive
// the clock themselves: takes the queued events at `currentTime`, reading the
// write index afresh before each, but at most the queue's capacity of them,
// so that a drain during a flood ends; the next drain goes on from there.
void DrainEvents(Statistics& statistics, intake::EventQueue& queue, std::int64_t currentTime,
                 const CycleHooks& hooks = {});

// The extra drain the receiver asks for when the queue is more than half
// full: the drain step of a cycle alone, at the latest cycle's currentTime,
// with record creation and the selectors' refresh as in a cycle. The clock,
// the status line and the ageing wait for the next cycle. It takes at most
// `maxEvents` events (and never more than the queue's capacity), so that the
// caller can take a long queue in short slices; returns true when it stopped
// at that limit, that is when more events may be waiting.
bool RunRequestedDrain(Statistics& statistics, intake::EventQueue& queue,
                       const intake::IntakeState& state, const CycleHooks& hooks = {},
                       std::uint32_t maxEvents = UINT32_MAX);

}  // namespace stats
