#include "stats/aggregation_cycle.h"

#include <atomic>

#include "stats/ageing.h"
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
    TopList ClientRecord::* list;
    std::uint32_t key;
  };
  const Ranking rankings[] = {
      {&ClientRecord::topDestinationPorts, close.destinationPort},
      {&ClientRecord::topSourcePorts, close.sourcePort},
      {&ClientRecord::topDestinationAddresses, close.destinationAddress},
  };
  for (const Ranking& ranking : rankings) {
    TopList& list = record.*ranking.list;
    list.Add(ranking.key, bits, draw);
    list.Sort();
  }
}

void ProcessEvent(Statistics& statistics, const intake::ConnEvent& event,
                  std::int64_t currentTime, const CycleHooks& hooks) {
  ClientRecords& records = statistics.clientRecords;
  ClientRecord* record = records.GetAt(
      records.FindClient(event.sourceAddress, event.firewallAddress, event.interfaceName));
  if (record == nullptr) {
    record = records.CreateClient(event.sourceAddress, event.firewallAddress, event.interfaceName);
    // Out of memory: the list has said so, and the event is dropped.
    if (record == nullptr) return;
    if (hooks.onClientCreated) hooks.onClientCreated();
    // The hook may look at the records but must not change them, so the
    // new record is still the last one.
    record = records.GetAt(records.GetCount() - 1);
  }

  if (event.session.isClose == 0) {
    Increment(statistics.sessionCount);
    // A session that finds no memory is dropped; the list has said so.
    record->AddOpenSession(event.session);
    return;
  }

  std::int64_t openTime = 0;
  if (!record->MatchSession(event.session, &openTime)) {
    // A close without its open counts as a lost session and nothing else.
    Increment(statistics.lostCount);
    Increment(statistics.sessionCount);
    return;
  }
  const std::int64_t bits = WrappingSum(event.origSent, event.termSent);
  RankClose(*record, event.session, bits, hooks.draw);
  record->totalBits = WrappingSum(record->totalBits, bits);
  SpreadSession(record->history, statistics.clock, currentTime, event.origSent, event.termSent,
                openTime);
}

}  // namespace

void DrainEvents(Statistics& statistics, intake::EventQueue& queue, std::int64_t currentTime,
                 const CycleHooks& hooks) {
  // Front() reads the write index afresh every time, so events published
  // while we drain are taken in this same drain.
  while (const intake::ConnEvent* event = queue.Front()) {
    ProcessEvent(statistics, *event, currentTime, hooks);
    queue.PopFront();
  }
}

std::string RunAggregationCycle(Statistics& statistics, intake::EventQueue& queue,
                                intake::IntakeState& state, std::int64_t presentTime,
                                const CycleHooks& hooks) {
  const std::uint32_t elapsed = statistics.clock.Advance(statistics.startTime, presentTime);
  // The receiver stamps every event it takes from now on with this time.
  state.currentTime.store(presentTime, std::memory_order_release);

  // One walk over the records both clears their next buckets and counts
  // their open sessions, so that each large record is visited once.
  ClientRecords& records = statistics.clientRecords;
  std::uint32_t openSessionTotal = 0;
  for (std::int32_t i = 0; i < records.GetCount(); ++i) {
    ClientRecord* record = records.GetAt(i);
    ClearNextBuckets(record->history, statistics.clock);
    openSessionTotal += static_cast<std::uint32_t>(record->openSessions.GetCount());
  }

  // The line shows the figures from before this cycle's draining.
  StatusFigures figures;
  figures.elapsedSeconds = static_cast<std::int64_t>(static_cast<std::uint64_t>(presentTime) -
                                                     static_cast<std::uint64_t>(statistics.startTime));
  figures.sessionCount = statistics.sessionCount;
  figures.openSessionTotal = static_cast<std::int32_t>(openSessionTotal);
  figures.lostCount = statistics.lostCount;
  figures.unknownCount = state.unknownCount.load(std::memory_order_relaxed);
  figures.queueFill = queue.QueueFill();
  figures.queueMaxFill = queue.MaxFill();
  figures.queueCapacity = queue.Capacity();
  std::string statusLine = FormatStatusLine(figures);

  DrainEvents(statistics, queue, presentTime, hooks);

  // The elapsed seconds are taken as a signed 32-bit number here, so a
  // clock set back before the start does not start the ageing.
  if (static_cast<std::int32_t>(elapsed) > kAgeingStartSeconds) {
    AgeRecords(records, presentTime, statistics.sessionLifetimeHours);
  }
  return statusLine;
}

}  // namespace stats
