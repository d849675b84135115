// The statistics file of the run: where it lives, what a save takes from
// the running program, and the load at start-up.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "stats/statistics_file.h"

namespace ui {
struct ProcessState;
}

namespace app {

using ui::ProcessState;

// The file's name in the user's data folder: the folder of the settings
// key and the program's name below it, "statistics.dat" in that.
std::string StatisticsFilePath();

// The whole file but its checksum, taken from the running program. Call on
// the user-interface thread between two cycles.
std::vector<std::uint8_t> TakeStatisticsSnapshot(const ProcessState& state);
// The same into `bytes`, reusing its memory.
void TakeStatisticsSnapshot(const ProcessState& state, std::vector<std::uint8_t>& bytes);

// Loads the file at `path` into the fresh statistics of `state` (startTime
// set, no records, receiver not started yet). A missing file is a fresh
// start. A file that cannot be used is renamed aside with a suffix, a
// notice says why, and the run starts empty. Returns whether statistics
// were restored.
bool RestoreStatistics(ProcessState& state, const std::string& path);

// Why a file was not loaded, in words, for the notice.
std::string LoadErrorReason(const stats::LoadResult& result, std::int32_t listenPort);

}  // namespace app
