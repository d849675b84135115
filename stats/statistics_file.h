// The statistics as one file, so that they survive a restart: every client
// record with its history, top lists, open sessions and peak, the counters,
// the bucket clock and the port they were collected on.
//
// Layout, all numbers little-endian with fixed widths:
//   "SYSLSTAT", version (u32), CRC-32 of everything after it (u32),
//   port (u32), clock start, save time (i64), the four cursors (i32),
//   sessions, lost, unknown (i32), queue drops, socket drops (u64),
//   record count (u32), then per record:
//     client, firewall (u32), interface name (16 bytes, NUL-terminated),
//     total bits (i64), peak of open sessions (i32),
//     three top lists: count (u8), then count times key (u32), value (i64),
//     open sessions: count (u32), then count times open time (i64),
//       destination (u32), source port, destination port (u16), letter (u8),
//     four rings, finest first: count (u16), then count times
//       bucket (u16), sent, received (u32), buckets rising.
//
// The file is untrusted input: the loader checks every count against the
// bytes that remain before it makes room for anything, and refuses any
// value the program could not have written.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "stats/statistics.h"

namespace stats {

inline constexpr std::uint32_t kStatisticsFileVersion = 1;

// What the file keeps beside the records and the statistics' own counters.
struct SavedFigures {
  std::uint32_t listenPort = 0;
  // Calendar seconds of the latest cycle: the time the cursors belong to.
  std::int64_t saveTime = 0;
  std::int32_t unknownCount = 0;
  std::uint64_t queueDropCount = 0;
  std::uint64_t kernelDropCount = 0;
};

// The whole file except its checksum. Cheap enough to run on the
// user-interface thread between two cycles; SealStatisticsFile can then run
// on any thread.
std::vector<std::uint8_t> SerializeStatistics(const Statistics& statistics,
                                              const SavedFigures& figures);
// The same into `bytes`, whose memory is reused: a buffer of tens of
// megabytes that is already mapped costs far less than a fresh one.
void SerializeStatistics(const Statistics& statistics, const SavedFigures& figures,
                         std::vector<std::uint8_t>& bytes);

// Fills in the checksum of a serialised file.
void SealStatisticsFile(std::vector<std::uint8_t>& bytes);

enum class LoadError {
  kNone,
  kNotStatistics,  // too short, or it does not begin like a statistics file
  kOtherVersion,
  kBadChecksum,
  kOtherPort,
  kDamaged,    // a count, a length or a value that cannot be
  kNoMemory,   // room for the records could not be had
  kCancelled,  // LoadControl::cancel was set before the load was done
};

struct LoadResult {
  LoadError error = LoadError::kNone;
  SavedFigures figures;           // valid when error is kNone
  std::uint32_t fileVersion = 0;  // valid from kOtherVersion on
};

// How a load that runs on a thread of its own reports its progress and is
// stopped. The loading thread writes the counts; any thread may read them
// and set `cancel`.
struct LoadControl {
  // Records read so far, of `recordCount` in the file (0 until the header
  // and the checksum were checked).
  std::atomic<std::uint32_t> recordsRead{0};
  std::atomic<std::uint32_t> recordCount{0};
  // Set to stop the load within a few thousand records; it then ends with
  // kCancelled, leaving part of the records in `into`, which the caller
  // must throw away.
  std::atomic<bool> cancel{false};
};

// Loads the file in `bytes` into `into`, which must hold no records and
// whose startTime is the present time. The history moves by the time the
// program was down (see PlanHistoryShift), the bucket clock is set for the
// present, and sessionCount and lostCount are restored. On any error but
// kCancelled `into` is left as it was. `control` may be null.
LoadResult LoadStatistics(const std::uint8_t* bytes, std::size_t size, std::uint32_t listenPort,
                          Statistics& into, LoadControl* control = nullptr);

}  // namespace stats
