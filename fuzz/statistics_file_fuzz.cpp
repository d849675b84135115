// The loader of the saved statistics on arbitrary bytes. The checksum would
// stop almost every mutation at the door, so each input is also loaded with
// a checksum that fits it (and, when it does not begin like a statistics
// file, behind a header that does). Whatever loads must save back to the
// same bytes when no time has passed, and must load again with the clock
// moved.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "stats/statistics_file.h"

namespace {

constexpr std::size_t kHeaderSize = 16;
constexpr std::size_t kPortAt = 16;
constexpr std::size_t kSaveTimeAt = 28;
constexpr std::uint8_t kHeader[kHeaderSize] = {'S', 'Y', 'S', 'L', 'S', 'T', 'A', 'T',
                                               1,   0,   0,   0,   0,   0,   0,   0};

std::uint64_t ReadLittle(const std::vector<std::uint8_t>& bytes, std::size_t at,
                         std::size_t width) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < width; ++i) value |= std::uint64_t{bytes[at + i]} << (8 * i);
  return value;
}

void LoadSealed(const std::vector<std::uint8_t>& sealed) {
  if (sealed.size() < kSaveTimeAt + 8)
    return;
  const auto port = static_cast<std::uint32_t>(ReadLittle(sealed, kPortAt, 4));
  const auto saveTime = static_cast<std::int64_t>(ReadLittle(sealed, kSaveTimeAt, 8));

  stats::Statistics statistics;
  statistics.startTime = saveTime;
  const stats::LoadResult result =
      stats::LoadStatistics(sealed.data(), sealed.size(), port, statistics);
  if (result.error != stats::LoadError::kNone) {
    if (statistics.clientRecords.GetCount() != 0)
      __builtin_trap();
    return;
  }
  std::vector<std::uint8_t> again = stats::SerializeStatistics(statistics, result.figures);
  stats::SealStatisticsFile(again);
  if (again != sealed)
    __builtin_trap();

  // The same file after a downtime taken from the file's own bytes.
  stats::Statistics later;
  // Loading succeeded, so saveTime lies within some 2^40 seconds of 0, and
  // so does the later start, taken back toward 0.
  const std::int64_t downtime = static_cast<std::int64_t>(sealed.back()) * 997;
  later.startTime = saveTime > 0 ? saveTime - downtime : saveTime + downtime;
  if (stats::LoadStatistics(sealed.data(), sealed.size(), port, later).error !=
      stats::LoadError::kNone)
    __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  {
    stats::Statistics statistics;
    statistics.startTime = 1765000000;
    stats::LoadStatistics(data, size, 514, statistics);
  }
  std::vector<std::uint8_t> sealed;
  if (size >= kHeaderSize && std::memcmp(data, kHeader, 8) == 0) {
    sealed.assign(data, data + size);
  } else {
    sealed.assign(kHeader, kHeader + kHeaderSize);
    sealed.insert(sealed.end(), data, data + size);
  }
  stats::SealStatisticsFile(sealed);
  LoadSealed(sealed);
  return 0;
}
