// A trace of the status lines for measurements of the whole program: when
// the environment variable SYSLOG_STATUS_TRACE names a file, every status
// line is appended to it after the milliseconds of a monotonic clock, so
// that a benchmark can find the longest gap between two updates.
#pragma once

#include <string>

namespace platform {

// Appends "<milliseconds> <text>" to the trace file; does nothing when no
// trace was asked for. User-interface thread only.
void TraceStatusLine(const std::string& text);

}  // namespace platform
