// Reads a saved statistics file and tells how many client records lie in an
// address range and how much traffic they hold, so that a flood benchmark
// (flood.sh) can count the genuine clients' sessions that survived the
// flood: the forged sources and the genuine clients come from different
// ranges, and every genuine session carries a known number of bits.
//
//   stats_dump FILE PORT [RANGE]
//     FILE   a statistics.dat as the program saves it
//     PORT   the port it was collected on (the file is refused otherwise)
//     RANGE  "a.b.c.d/n" or a single address (default 10.99.0.0/16)
//
// Prints one line: "file_records=N records=N total_bits=N", the records of
// the whole file, then those whose client address lies in the range and
// the sum of their totalBits. Exit status 1 when the file cannot be read or
// loaded (the reason on standard error), 2 for bad arguments.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "intake/ipv4_text.h"
#include "stats/statistics.h"
#include "stats/statistics_file.h"

namespace {

struct Range {
  std::uint32_t first = 0;
  std::uint32_t mask = 0;

  bool Holds(std::uint32_t address) const { return (address & mask) == first; }
};

bool ParseRange(const std::string& text, Range& range) {
  const std::size_t slash = text.find('/');
  std::uint32_t address = 0;
  if (!intake::ParseStrictIPv4(text.substr(0, slash), address))
    return false;
  int prefix = 32;
  if (slash != std::string::npos) {
    const std::string digits = text.substr(slash + 1);
    char* end = nullptr;
    const long value = std::strtol(digits.c_str(), &end, 10);
    if (digits.empty() || *end != '\0' || value < 0 || value > 32)
      return false;
    prefix = static_cast<int>(value);
  }
  // A shift by 32 is undefined, so /0 is its own case.
  range.mask = prefix == 0 ? 0u : ~std::uint32_t{0} << (32 - prefix);
  range.first = address & range.mask;
  return true;
}

const char* LoadErrorText(stats::LoadError error) {
  switch (error) {
    case stats::LoadError::kNone:
      return "no error";
    case stats::LoadError::kNotStatistics:
      return "not a statistics file";
    case stats::LoadError::kOtherVersion:
      return "another format version";
    case stats::LoadError::kBadChecksum:
      return "the checksum does not match";
    case stats::LoadError::kOtherPort:
      return "collected on another port";
    case stats::LoadError::kDamaged:
      return "damaged";
    case stats::LoadError::kNoMemory:
      return "not enough memory";
    case stats::LoadError::kCancelled:
      return "cancelled";
  }
  return "unknown error";
}

}  // namespace

int main(int argc, char** argv) {
  Range range;
  ParseRange("10.99.0.0/16", range);
  char* end = nullptr;
  const long port = argc >= 3 ? std::strtol(argv[2], &end, 10) : 0;
  if (argc < 3 || argc > 4 || *end != '\0' || port < 1 || port > 65535 ||
      (argc == 4 && !ParseRange(argv[3], range))) {
    std::fprintf(stderr, "usage: stats_dump FILE PORT [a.b.c.d/n]\n");
    return 2;
  }
  std::ifstream file(argv[1], std::ios::binary);
  if (!file) {
    std::fprintf(stderr, "stats_dump: cannot read %s\n", argv[1]);
    return 1;
  }
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(file),
                                        std::istreambuf_iterator<char>()};
  // Millions of records: the statistics live on the heap, not the stack.
  auto statistics = std::make_unique<stats::Statistics>();
  statistics->startTime = static_cast<std::int64_t>(std::time(nullptr));
  const stats::LoadResult result = stats::LoadStatistics(
      bytes.data(), bytes.size(), static_cast<std::uint32_t>(port), *statistics);
  if (result.error != stats::LoadError::kNone) {
    std::fprintf(stderr, "stats_dump: %s: %s\n", argv[1], LoadErrorText(result.error));
    return 1;
  }
  const stats::ClientRecords& records = statistics->clientRecords;
  long long inRange = 0;
  long long totalBits = 0;
  for (std::int32_t i = 0; i < records.GetCount(); ++i) {
    const stats::ClientRecord* record = records.GetAt(i);
    if (range.Holds(record->clientAddress)) {
      ++inRange;
      totalBits += record->totalBits;
    }
  }
  std::printf("file_records=%d records=%lld total_bits=%lld\n", records.GetCount(), inRange,
              totalBits);
  return 0;
}
