// The status line's figures as numbers, taken between two cycles from the
// same sources the cycle composes the line from, for /api/status and
// /metrics.
#pragma once

#include <cstdint>
#include <string>

#include "stats/status_line.h"

namespace intake {
class EventQueue;
struct IntakeState;
}  // namespace intake
namespace stats {
struct Statistics;
}

namespace web {

struct StatusReport {
  stats::StatusFigures figures{};
  std::int32_t records = 0;  // client records that exist now
};

// The figures as the next status line would show them, at the time the
// last cycle set (intake.currentTime).
StatusReport TakeStatus(const stats::Statistics& statistics, const intake::EventQueue& queue,
                        const intake::IntakeState& intake);

// The peak queue fill as a share of its slots, in percent, as the line
// shows it (divided first, then multiplied); 0 without slots.
double QueueMaxPercent(const stats::StatusFigures& figures);

// {"workTimeSeconds":..,"sessions":..,"open":..,"lost":..,"unknown":..,
//  "queue":..,"queueMaxPercent":..,"dropped":..,"logErrors":..,
//  "evicted":..,"refused":..,"records":..,"line":"the status line"}
std::string StatusJson(const StatusReport& report);

}  // namespace web
