/*
 * Writes one text page of metrics from a status report and the traffic counters. A table of Metric
 * entries pairs the figures of the report with their names and help texts, and AppendMetric prints
 * each entry in turn. The traffic samples share one name and differ in their labels, so they are
 * written by a loop of their own, as is the version line after them. All of it goes into a single
 * string, and nothing is kept between calls.
 */
#include "web/metrics_text.h"

#include <cstdint>

#include "intake/ipv4_text.h"
#include "stats/traffic_counters.h"
#include "web/status_report.h"
#include "web/text_out.h"

namespace web {
namespace {

// Holds pointers only, so the texts must outlive the entry; those in MetricsText are literals.
struct Metric {
  const char* name;
  const char* type;  // "counter" or "gauge"
  const char* help;
  double value;
};

// Writes the help line, the type line and the sample, which must carry the same name. The help
// text goes out as it is, so it must not hold a line break or a backslash.
void AppendMetric(std::string& out, const Metric& metric) {
  out += "# HELP ";
  out += metric.name;
  out += ' ';
  out += metric.help;
  out += "\n# TYPE ";
  out += metric.name;
  out += ' ';
  out += metric.type;
  out += '\n';
  out += metric.name;
  out += ' ';
  AppendNumber(out, metric.value);
  out += '\n';
}

}  // namespace

std::string MetricsText(const StatusReport& report, const stats::TrafficCounters& counters,
                        std::string_view version) {
  const stats::StatusFigures& f = report.figures;
  // The 32-bit figures of the status line wrap as the line's do; read as
  // unsigned they only grow, which is what a counter must do.
  const auto wrapping = [](std::int32_t value) {
    // The step through unsigned is what counts: -1 becomes 4294967295, where a direct conversion
    // would give -1. A double holds every 32-bit value exactly.
    return static_cast<double>(static_cast<std::uint32_t>(value));
  };
  const Metric metrics[] = {
      {"syslog_work_time_seconds", "gauge", "Seconds since the program started.",
       static_cast<double>(f.elapsedSeconds)},
      {"syslog_sessions_total", "counter", "Open events, plus closes that matched no session.",
       wrapping(f.sessionCount)},
      {"syslog_open_sessions", "gauge", "Sessions open now.",
       static_cast<double>(f.openSessionTotal)},
      {"syslog_lost_sessions_total", "counter", "Closes that matched no open session.",
       wrapping(f.lostCount)},
      {"syslog_unknown_lines_total", "counter", "Datagrams that were no connection event.",
       wrapping(f.unknownCount)},
      {"syslog_queue_events", "gauge", "Events waiting in the queue.",
       static_cast<double>(f.queueFill)},
      {"syslog_queue_max_percent", "gauge", "The queue's peak fill, in percent of its slots.",
       QueueMaxPercent(f)},
      {"syslog_dropped_total", "counter", "Events and datagrams that never reached the statistics.",
       static_cast<double>(f.droppedCount)},
      {"syslog_log_errors_total", "counter", "Failed writes to the raw log.",
       static_cast<double>(f.logErrorCount)},
      {"syslog_evicted_total", "counter", "Client records let go to stay within the client limit.",
       static_cast<double>(f.evictedCount)},
      {"syslog_refused_total", "counter",
       "Datagrams from senders that are not among the firewalls.",
       static_cast<double>(f.refusedCount)},
      {"syslog_records", "gauge", "Client records that exist now.",
       static_cast<double>(report.records)},
  };
  std::string out;
  for (const Metric& metric : metrics) AppendMetric(out, metric);

  // Written once ahead of the loop, since the format allows one HELP and one TYPE line for a name.
  // They appear even when there are no entries.
  out +=
      "# HELP syslog_traffic_bits_total Bits of matched closes since the start, by firewall, "
      "interface and direction.\n# TYPE syslog_traffic_bits_total counter\n";
  for (const stats::TrafficCounters::Entry& entry : counters.Entries()) {
    for (const bool sent : {true, false}) {
      out += "syslog_traffic_bits_total{firewall=";
      // The literals around the labels hold no quotes, so the quotes the format needs are left to
      // AppendLabelValue.
      AppendLabelValue(out, intake::PlainIPv4Text(entry.firewallAddress));
      out += ",interface=";
      AppendLabelValue(out, entry.interfaceName);
      out += ",direction=";
      AppendLabelValue(out, sent ? "sent" : "received");
      out += "} ";
      AppendNumber(out, sent ? entry.sentBits : entry.receivedBits);
      out += '\n';
    }
  }
  // A version is text and cannot be a sample's value, so it travels as a label on a constant 1.
  out += "# HELP syslog_build_info The program's version.\n# TYPE syslog_build_info gauge\n";
  out += "syslog_build_info{version=";
  AppendLabelValue(out, version);
  out += "} 1\n";
  return out;
}

}  // namespace web
