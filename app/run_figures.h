// The figures of a run, written at its end to the file named by the
// environment variable SYSLOG_STATUS_FILE when that is set, for benchmarks
// and scripts that drive the program without looking at its window.
#pragma once

#include <string>

namespace ui {
struct ProcessState;
}

namespace app {

using ui::ProcessState;

// One "name=value" line each: sessions, lost, unknown, queue_drops,
// kernel_drops, log_errors, queue_fill, queue_max_fill, records, evicted and
// refused. Returns false when
// the file could not be written.
bool WriteRunFigures(const std::string& path, const ProcessState& state);

}  // namespace app
