// The Prometheus text format (version 0.0.4) of /metrics: the status
// counters, the records, the bits per firewall and interface, and the
// build's version.
#pragma once

#include <string>
#include <string_view>

namespace stats {
class TrafficCounters;
}

namespace web {

struct StatusReport;

inline constexpr char kMetricsContentType[] = "text/plain; version=0.0.4; charset=utf-8";

std::string MetricsText(const StatusReport& report, const stats::TrafficCounters& counters,
                        std::string_view version);

}  // namespace web
