#include "stats/aggregation_cycle.h"

#include <algorithm>
#include <atomic>
#include <optional>

#include "stats/ageing.h"
#include "stats/core_offer.h"
#include "stats/grow_failures.h"
#include "stats/status_line.h"

namespace stats {
namespace {

// The 32-bit counters wrap after 2^31 events; the addition is done unsigned
// so that the wrap is arithmetic and not undefined behaviour.
void Increment(std::int32_t& counter) {
  counter = static_cast<std::int32_t>(static_cast<std::uint32_t>(counter) + 1u);
}

std::int64_t WrappingSum(std::int64_t a, std::int64_t b) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b));
}

// A matched close is ranked under its destination port, its source port
// and its destination address, each list sorted right after its update.
void RankClose(ClientRecord& record, const intake::OpenSession& close, std::int64_t bits,
               const DrawSource& draw) {
  struct Ranking {
    TopListSlot ClientRecord::*list;
    std::uint32_t key;
  };
  const Ranking rankings[] = {
      {&ClientRecord::topDestinationPorts, close.destinationPort},
      {&ClientRecord::topSourcePorts, close.sourcePort},
      {&ClientRecord::topDestinationAddresses, close.destinationAddress},
  };
  for (const Ranking& ranking : rankings) {
    TopListSlot& list = record.*ranking.list;
    // ProcessEvent made room for these keys, so this cannot fail.
    list.Add(ranking.key, bits, draw);
    list.Sort();
  }
}

// A record is created for the event's key; at the client budget, the least
// valuable records make room first.
ClientRecord* CreateRecord(Statistics& statistics, const intake::ConnEvent& event,
                           const CycleHooks& hooks) {
  ClientRecords& records = statistics.clientRecords;
  if (statistics.budget.MakeRoom(records, hooks.onClientDeleted) && hooks.onBudgetReached)
    hooks.onBudgetReached(statistics.budget.LimitReachedText());
  ClientRecord* record =
      records.CreateClient(event.sourceAddress, event.firewallAddress, event.interfaceName);
  // Out of memory: the list has said so, and the event is dropped.
  if (record == nullptr)
    return nullptr;
  if (hooks.onClientCreated)
    hooks.onClientCreated();
  // The hook may look at the records but must not change them, so the
  // new record is still the last one.
  return records.GetAt(records.GetCount() - 1);
}

// What one event does to its client's record.
void ApplyEvent(Statistics& statistics, ClientRecord* record, const intake::ConnEvent& event,
                std::int64_t currentTime, const CycleHooks& hooks) {
  ClientRecords& records = statistics.clientRecords;
  if (event.session.isClose == 0) {
    Increment(statistics.sessionCount);
    // A session that finds no memory is dropped; the list has said so.
    records.AddOpenSession(*record, event.session);
    return;
  }

  const std::int32_t match = record->FindSession(event.session);
  if (match < 0) {
    // A close without its open counts as a lost session and nothing else.
    Increment(statistics.lostCount);
    Increment(statistics.sessionCount);
    return;
  }
  // The top lists and the history are the parts that may need memory, so
  // they go first: a close that cannot have it is dropped whole, and the
  // session stays open.
  if (!record->ReserveTopLists(event.session))
    return;
  if (!statistics.histories.SpreadClose(*record, statistics.clock, currentTime, event.origSent,
                                        event.termSent,
                                        record->OpenSessions().GetAt(match)->openTime))
    return;
  records.RemoveSession(*record, match);
  const std::int64_t bits = WrappingSum(event.origSent, event.termSent);
  RankClose(*record, event.session, bits, hooks.draw);
  record->totalBits = WrappingSum(record->totalBits, bits);
}

void ProcessEvent(Statistics& statistics, const intake::ConnEvent& event, std::int64_t currentTime,
                  const CycleHooks& hooks) {
  ClientRecords& records = statistics.clientRecords;
  ClientRecord* record = records.GetAt(
      records.FindClient(event.sourceAddress, event.firewallAddress, event.interfaceName));
  if (record == nullptr) {
    record = CreateRecord(statistics, event, hooks);
    if (record == nullptr)
      return;
  }
  record->lastSeen = currentTime;
  ApplyEvent(statistics, record, event, currentTime, hooks);
  // The event moved the record's time and perhaps its traffic: its place
  // in the order of going follows.
  records.UpdateEvictionKey(*record);
}

// Starts loading its record, every field of which an event may touch.
// With thousands of records these are cache misses, and starting them a
// few events ahead lets them overlap instead of stalling one by one.
void PrefetchRecord(const ClientRecord& record) {
  constexpr std::size_t kLine = 64;
  const auto* first = reinterpret_cast<const char*>(&record);
  const auto* last = reinterpret_cast<const char*>(&record + 1);
  for (const char* line = first; line < last; line += kLine) __builtin_prefetch(line);
}

// The newest open sessions, which a close scans first and after which an
// open is appended, and for a close the history's storage and the top
// lists, whose addresses the record (loaded by now) holds.
void PrefetchNewestSessions(const ClientRecord& record, bool isClose, const BucketClock& clock) {
  if (isClose) {
    record.History().Prefetch(clock);
    record.topDestinationPorts.Prefetch();
    record.topSourcePorts.Prefetch();
    record.topDestinationAddresses.Prefetch();
  }
  if (const intake::OpenSession* newest =
          record.OpenSessions().GetAt(record.OpenSessions().GetCount() - 1)) {
    __builtin_prefetch(newest);
    __builtin_prefetch(newest + 1);
  }
}

using Deadline = std::chrono::steady_clock::time_point;
constexpr Deadline kNoDeadline = Deadline::max();

// Takes at most `limit` events, and none after `deadline`, and returns how
// many it took.
std::uint32_t DrainUpTo(Statistics& statistics, intake::EventQueue& queue, std::int64_t currentTime,
                        const CycleHooks& hooks, std::uint32_t limit,
                        Deadline deadline = kNoDeadline) {
  // The events pass through a small window in three steps a few events
  // apart: fetched from the queue (and their index slot prefetched), looked
  // up (and their record prefetched), their session list prefetched, and
  // then processed in queue order. The lookups made here are only hints:
  // processing looks each record up again, because an earlier event of the
  // window may have created it.
  constexpr std::uint32_t kWindow = 16;  // a power of two
  constexpr std::uint32_t kLookupLag = 4;
  constexpr std::uint32_t kSessionLag = 8;
  constexpr std::uint32_t kProcessLag = 12;
  static_assert(kProcessLag < kWindow);
  intake::ConnEvent window[kWindow];
  std::int32_t found[kWindow];
  ClientRecords& records = statistics.clientRecords;
  // Counts of events that have passed each step; they only grow, and
  // processed <= sessions <= looked <= fetched.
  std::uint32_t fetched = 0, looked = 0, sessions = 0, processed = 0;
  CoreOffer coreOffer;

  for (;;) {
    // The write index is read afresh for every event, so events published
    // while we drain are taken in this same drain. Once nothing more waits,
    // the window is emptied, and the queue is asked once more.
    // The clock is looked at every so many events; a drain past its
    // deadline takes no more.
    constexpr std::uint32_t kEventsBetweenClockChecks = 256;
    if (deadline != kNoDeadline && fetched % kEventsBetweenClockChecks == 0 && fetched != 0 &&
        fetched < limit && std::chrono::steady_clock::now() >= deadline) {
      limit = fetched;
    }
    const intake::ConnEvent* front = fetched < limit ? queue.Front() : nullptr;
    if (front == nullptr && processed == fetched)
      break;
    if (front != nullptr) {
      intake::ConnEvent& event = window[fetched % kWindow];
      event = *front;
      queue.PopFront();
      records.PrefetchLookup(event.sourceAddress, event.firewallAddress, event.interfaceName);
      ++fetched;
      coreOffer.Step();
    }
    const bool flush = front == nullptr;
    for (; looked < fetched && (flush || fetched - looked > kLookupLag); ++looked) {
      const intake::ConnEvent& event = window[looked % kWindow];
      found[looked % kWindow] =
          records.FindClient(event.sourceAddress, event.firewallAddress, event.interfaceName);
      if (const ClientRecord* record = records.GetAt(found[looked % kWindow])) {
        PrefetchRecord(*record);
      }
    }
    for (; sessions < looked && (flush || fetched - sessions > kSessionLag); ++sessions) {
      if (const ClientRecord* record = records.GetAt(found[sessions % kWindow])) {
        PrefetchNewestSessions(*record, window[sessions % kWindow].session.isClose != 0,
                               statistics.clock);
      }
    }
    for (; processed < sessions && (flush || fetched - processed > kProcessLag); ++processed) {
      ProcessEvent(statistics, window[processed % kWindow], currentTime, hooks);
    }
  }
  return fetched;
}

// While the receiver keeps the queue full, a drain that took everything
// would never end: one queue's worth per drain at most, and the next drain
// (asked for by the receiver, or the next cycle) goes on.
std::uint32_t OneQueuesWorth(const intake::EventQueue& queue) {
  return static_cast<std::uint32_t>(queue.Capacity() > 0 ? queue.Capacity() : 0);
}

// The drain of a cycle, and one refresh of the selectors after it when it
// created records. Returns how many events it took.
std::uint32_t DrainAndRefresh(Statistics& statistics, intake::EventQueue& queue,
                              std::int64_t currentTime, const CycleHooks& hooks,
                              std::uint32_t limit, Deadline deadline = kNoDeadline) {
  bool created = false;
  CycleHooks drainHooks = hooks;
  drainHooks.onClientCreated = [&created, &hooks] {
    created = true;
    if (hooks.onClientCreated)
      hooks.onClientCreated();
  };
  const std::uint32_t taken =
      DrainUpTo(statistics, queue, currentTime, drainHooks, limit, deadline);
  if (created && hooks.onClientsCreated)
    hooks.onClientsCreated();
  return taken;
}

}  // namespace

void DrainEvents(Statistics& statistics, intake::EventQueue& queue, std::int64_t currentTime,
                 const CycleHooks& hooks) {
  DrainUpTo(statistics, queue, currentTime, hooks, OneQueuesWorth(queue));
}

bool RunRequestedDrain(Statistics& statistics, intake::EventQueue& queue,
                       const intake::IntakeState& state, const CycleHooks& hooks,
                       std::uint32_t maxEvents) {
  const std::uint32_t limit = std::min(maxEvents, OneQueuesWorth(queue));
  // A queue without slots holds nothing, however often it is asked; and
  // while saved records load, the events wait for them in the queue.
  if (limit == 0 || statistics.loadingPercent >= 0)
    return false;
  return DrainAndRefresh(statistics, queue, state.currentTime.load(std::memory_order_relaxed),
                         hooks, limit) == limit;
}

StatusFigures TakeStatusFigures(const Statistics& statistics, const intake::EventQueue& queue,
                                const intake::IntakeState& state, std::int64_t presentTime) {
  StatusFigures figures;
  figures.elapsedSeconds = static_cast<std::int64_t>(
      static_cast<std::uint64_t>(presentTime) - static_cast<std::uint64_t>(statistics.startTime));
  figures.sessionCount = statistics.sessionCount;
  figures.openSessionTotal = statistics.clientRecords.OpenSessionTotal();
  figures.lostCount = statistics.lostCount;
  figures.unknownCount = state.unknownCount.load(std::memory_order_relaxed);
  figures.queueFill = queue.QueueFill();
  figures.queueMaxFill = queue.MaxFill();
  figures.queueCapacity = queue.Capacity();
  figures.droppedCount = intake::DroppedCount(queue, state);
  figures.logErrorCount = state.logErrorCount.load(std::memory_order_relaxed);
  figures.evictedCount = statistics.budget.EvictedCount();
  figures.refusedCount = state.refusedCount.load(std::memory_order_relaxed);
  figures.memoryErrorCount = GrowFailureCount() - statistics.growFailuresAtStart;
  figures.loadingPercent = statistics.loadingPercent;
  return figures;
}

namespace {

// The line shows the figures from before this cycle's draining.
std::string ComposeCycleStatusLine(const Statistics& statistics, const intake::EventQueue& queue,
                                   const intake::IntakeState& state, std::int64_t presentTime) {
  const StatusFigures figures = TakeStatusFigures(statistics, queue, state, presentTime);
  // Once a cycle: a run of failed growths ends with a cycle without one.
  CloseGrowFailureRun();
  return FormatStatusLine(figures);
}

}  // namespace

std::string RunAggregationCycle(Statistics& statistics, intake::EventQueue& queue,
                                intake::IntakeState& state, std::int64_t presentTime,
                                const CycleHooks& hooks) {
  // The receiver stamps every event it takes from now on with this time.
  state.currentTime.store(presentTime, std::memory_order_release);
  // While saved records load, the clock, the histories and the records
  // wait for them: the line alone says how far the load is.
  if (statistics.loadingPercent >= 0) {
    std::string statusLine = ComposeCycleStatusLine(statistics, queue, state, presentTime);
    if (hooks.onStatusLine)
      hooks.onStatusLine(statusLine);
    return statusLine;
  }
  statistics.clock.Advance(statistics.ClockStart(), presentTime);

  // After a restore, the buckets passed since the restored history was
  // last cleared; the sums per bucket are then built afresh.
  if (statistics.clearedThrough) {
    statistics.histories.ClearPassed(statistics.ClockStart(), *statistics.clearedThrough,
                                     presentTime);
    statistics.clearedThrough.reset();
  }
  statistics.histories.ClearNext(statistics.clock);
  // The first cycle (or the first after a restore) builds the sums from
  // whatever the records hold.
  if (!statistics.histories.Totals().IsLive())
    statistics.histories.Rebuild();
  ClientRecords& records = statistics.clientRecords;

  std::string statusLine = ComposeCycleStatusLine(statistics, queue, state, presentTime);
  if (hooks.onStatusLine)
    hooks.onStatusLine(statusLine);

  const Deadline deadline = hooks.drainBudget.count() > 0
                                ? std::chrono::steady_clock::now() + hooks.drainBudget
                                : kNoDeadline;
  DrainAndRefresh(statistics, queue, presentTime, hooks, OneQueuesWorth(queue), deadline);
  if (deadline != kNoDeadline && queue.Front() != nullptr &&
      std::chrono::steady_clock::now() >= deadline && hooks.onDrainUnfinished) {
    hooks.onDrainUnfinished();
  }

  // The seconds of this run (not of a restored history), cut to 32 bits and
  // taken as a signed number, so a clock set back before the start does not
  // start the ageing.
  const auto runSeconds = static_cast<std::int32_t>(static_cast<std::uint32_t>(
      static_cast<std::uint64_t>(presentTime) - static_cast<std::uint64_t>(statistics.startTime)));
  // A limit lowered since: the records above it go, a slice per cycle.
  if (statistics.budget.Trim(records, hooks.onClientDeleted) && hooks.onBudgetReached)
    hooks.onBudgetReached(statistics.budget.LimitReachedText());
  if (runSeconds > kAgeingStartSeconds)
    AgeRecords(records, presentTime, statistics.sessionLifetimeHours, hooks.onClientDeleted);
  return statusLine;
}

}  // namespace stats
