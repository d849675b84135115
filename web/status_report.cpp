/*
 * Takes a snapshot of the counters and turns it into JSON. TakeStatus copies the figures and the
 * record count into a StatusReport, and StatusJson works from that copy alone, so the numbers and
 * the formatted line of one answer come from the same figures.
 */
#include "web/status_report.h"

#include "intake/event_queue.h"
#include "intake/intake_state.h"
#include "stats/aggregation_cycle.h"
#include "stats/statistics.h"
#include "web/text_out.h"

namespace web {

StatusReport TakeStatus(const stats::Statistics& statistics, const intake::EventQueue& queue,
                        const intake::IntakeState& intake) {
  // The figures the window's status line shows, read where the cycle reads them.
  StatusReport report;
  report.figures = stats::TakeStatusFigures(statistics, queue, intake,
                                            intake.currentTime.load(std::memory_order_acquire));
  report.records = statistics.clientRecords.GetCount();
  return report;
}

double QueueMaxPercent(const stats::StatusFigures& figures) {
  // Without slots the division below would be by zero. A peak of 512 in 2,048 slots gives 0.25,
  // then 25 percent.
  if (figures.queueCapacity <= 0)
    return 0;
  return static_cast<double>(figures.queueMaxFill) / figures.queueCapacity * 100.0;
}

std::string StatusJson(const StatusReport& report) {
  const stats::StatusFigures& f = report.figures;
  struct Field {
    const char* name;
    std::int64_t value;
  };
  // These values go through the signed AppendNumber, those of the second table through the
  // unsigned one. Entries here end with a comma because queueMaxPercent always follows; the
  // entries after it begin with one instead, so none is left over before the closing brace.
  const Field fields[] = {
      {"workTimeSeconds", f.elapsedSeconds}, {"sessions", f.sessionCount},
      {"open", f.openSessionTotal},          {"lost", f.lostCount},
      {"unknown", f.unknownCount},           {"queue", f.queueFill},
  };
  std::string out = "{";
  for (const Field& field : fields) {
    AppendJsonString(out, field.name);
    out += ':';
    AppendNumber(out, field.value);
    out += ',';
  }
  out += "\"queueMaxPercent\":";
  AppendNumber(out, QueueMaxPercent(f));
  const struct {
    const char* name;
    std::uint64_t value;
  } counts[] = {
      {"dropped", f.droppedCount},
      {"logErrors", f.logErrorCount},
      {"evicted", f.evictedCount},
      {"refused", f.refusedCount},
      {"records", static_cast<std::uint64_t>(report.records)},
  };
  for (const auto& count : counts) {
    out += ',';
    AppendJsonString(out, count.name);
    out += ':';
    AppendNumber(out, count.value);
  }
  out += ",\"line\":";
  AppendJsonString(out, stats::FormatStatusLine(f));
  out += "}";
  return out;
}

}  // namespace web
