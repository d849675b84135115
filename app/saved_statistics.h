// The statistics file of the run: where it lives, what a save takes from
// the running program, and the load at start-up.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/durable_file.h"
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

// What reading and loading the file gave.
struct FileLoad {
  platform::ReadOutcome read = platform::ReadOutcome::kMissing;
  std::string readError;     // when read is kFailed
  stats::LoadResult result;  // when read is kRead
};

// Reads the file at `path` and loads it into `into` (fresh: startTime set,
// no records). Runs on any thread; touches nothing but `into` and
// `control`, which may be null.
FileLoad LoadStatisticsFile(const std::string& path, std::uint32_t listenPort,
                            stats::Statistics& into, stats::LoadControl* control);

// Puts a finished load to use, on the user-interface thread: on success
// the counters the file kept are added to those the receiver counted
// meanwhile and, when `loaded` is not `state.statistics` itself, its
// records take the place of the running ones (TakeLoadedStatistics). A
// file that cannot be used is renamed aside with a suffix and a notice
// says why. Returns whether statistics were restored.
bool ApplyStatisticsFile(ProcessState& state, const std::string& path, const FileLoad& load,
                         stats::Statistics& loaded);

// Loads the file at `path` into the fresh statistics of `state` (startTime
// set, no records, receiver not started yet). A missing file is a fresh
// start. A file that cannot be used is renamed aside with a suffix, a
// notice says why, and the run starts empty. Returns whether statistics
// were restored.
bool RestoreStatistics(ProcessState& state, const std::string& path);

// Why a file was not loaded, in words, for the notice.
std::string LoadErrorReason(const stats::LoadResult& result, std::int32_t listenPort);

}  // namespace app
