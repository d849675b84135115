#include "stats/client_budget.h"

#include <algorithm>

namespace stats {
namespace {

constexpr std::uint64_t kSubKeyLimit = (std::uint64_t{1} << 62) - 1;
// Up to this many records, a batch is chosen from all of them.
constexpr std::int32_t kLookAtAll = 4096;
// Records sampled for each one that goes, in runs of this many neighbours.
constexpr std::int32_t kSamplesPerVictim = 8;
constexpr std::int32_t kSampleRun = 64;
// The limit never goes below this: a few thousand records cost nothing.
constexpr std::int64_t kLeastAutomaticLimit = 1000;
// Indices are 32-bit: the list holds fewer records than that.
constexpr std::int64_t kMostRecords = 2'000'000'000;

std::uint64_t Clamped(std::int64_t value) {
  if (value <= 0)
    return 0;
  return std::min(static_cast<std::uint64_t>(value), kSubKeyLimit);
}

// Thousands separated by commas, as people read large numbers.
std::string Grouped(std::uint64_t value) {
  const std::string digits = std::to_string(value);
  std::string grouped;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i != 0 && (digits.size() - i) % 3 == 0)
      grouped.push_back(',');
    grouped.push_back(digits[i]);
  }
  return grouped;
}

}  // namespace

std::int64_t ClientBudget::AutomaticLimit(std::uint64_t usableMemoryBytes) {
  if (usableMemoryBytes == 0)
    return 0;
  const std::uint64_t records = usableMemoryBytes / kMemoryShareDivisor / kWorstCaseRecordBytes;
  return std::clamp(static_cast<std::int64_t>(std::min<std::uint64_t>(records, kMostRecords)),
                    kLeastAutomaticLimit, kMostRecords);
}

std::uint64_t ClientBudget::EvictionKey(const ClientRecord& record) {
  if (record.totalBits >= kBusyBits)
    return (std::uint64_t{2} << 62) | Clamped(record.totalBits);
  const std::uint64_t tier = record.OpenSessions().GetCount() > 0 ? 1 : 0;
  return (tier << 62) | Clamped(record.lastSeen);
}

bool ClientBudget::NoteReached() {
  const bool first = !reached_;
  reached_ = true;
  return first;
}

std::uint64_t ClientBudget::NextRandom() {
  // xorshift64*: the sample need not be more random than this, and the same
  // records go in every run of the same traffic.
  random_ ^= random_ >> 12;
  random_ ^= random_ << 25;
  random_ ^= random_ >> 27;
  return random_ * 0x2545F4914F6CDD1Dull;
}

bool ClientBudget::MakeRoom(ClientRecords& records, const Evicting& evicting) {
  if (limit_ <= 0 || records.GetCount() < limit_)
    return false;
  // A batch at a time, a thousandth of the limit, so that choosing costs
  // little per record that goes; the room it makes is taken by the records
  // that follow.
  const auto batch = static_cast<std::int32_t>(std::clamp<std::int64_t>(limit_ / 1024, 1, 1024));
  const std::int64_t over = records.GetCount() - limit_ + 1;
  Evict(records, static_cast<std::int32_t>(std::max<std::int64_t>(batch, over)), evicting);
  return NoteReached();
}

bool ClientBudget::Trim(ClientRecords& records, const Evicting& evicting) {
  if (limit_ <= 0 || records.GetCount() <= limit_)
    return false;
  const std::int64_t over = records.GetCount() - limit_;
  Evict(records, static_cast<std::int32_t>(std::min<std::int64_t>(over, kTrimPerCycle)), evicting);
  return NoteReached();
}

void ClientBudget::Evict(ClientRecords& records, std::int32_t count, const Evicting& evicting) {
  const std::int32_t total = records.GetCount();
  count = std::min(count, total);
  if (count <= 0)
    return;
  candidates_.clear();
  const std::int64_t samples = static_cast<std::int64_t>(count) * kSamplesPerVictim;
  if (total <= kLookAtAll || samples >= total) {
    for (std::int32_t i = 0; i < total; ++i)
      candidates_.emplace_back(records.KeysAt(i).evictionKey, i);
  } else {
    // The sample reads the keys kept beside the records, 16 bytes each, in
    // runs of neighbours from random places: under millions of records a
    // key read at random waits for its memory (and, on a virtual machine,
    // for the page tables), while a run streams in. Neighbours were made at
    // about the same time, so the runs sample the records' ages as single
    // reads would.
    const std::int64_t runs = (samples + kSampleRun - 1) / kSampleRun;
    const auto starts = static_cast<std::uint64_t>(total - kSampleRun + 1);
    for (std::int64_t k = 0; k < runs; ++k) {
      const auto first = static_cast<std::int32_t>(NextRandom() % starts);
      for (std::int32_t i = first; i < first + kSampleRun; ++i) candidates_.emplace_back(0, i);
    }
    // A record drawn twice is one candidate.
    std::sort(candidates_.begin(), candidates_.end(),
              [](const auto& a, const auto& b) { return a.second < b.second; });
    candidates_.erase(
        std::unique(candidates_.begin(), candidates_.end(),
                    [](const auto& a, const auto& b) { return a.second == b.second; }),
        candidates_.end());
    for (auto& candidate : candidates_)
      candidate.first = records.KeysAt(candidate.second).evictionKey;
    count = std::min(count, static_cast<std::int32_t>(candidates_.size()));
  }
  // The least valuable first; equal keys by index, so that the choice is
  // the same in every run.
  std::nth_element(candidates_.begin(), candidates_.begin() + (count - 1), candidates_.end());
  victims_.clear();
  for (std::int32_t k = 0; k < count; ++k)
    victims_.push_back(candidates_[static_cast<std::size_t>(k)].second);
  // From the highest index down: each removal moves the last record into
  // the gap, and the last record is never one still to go.
  std::sort(victims_.begin(), victims_.end(), std::greater<>());
  // Each victim lies somewhere in a large array: its memory is asked for a
  // few victims ahead, so that the waits overlap rather than add up.
  constexpr std::size_t kRecordsAhead = 8;
  constexpr std::size_t kEvictionsAhead = 4;
  const std::size_t n = victims_.size();
  for (std::size_t k = 0; k < n; ++k) {
    if (k + kRecordsAhead < n)
      records.PrefetchRecord(victims_[k + kRecordsAhead]);
    if (k + kEvictionsAhead < n)
      records.PrefetchEviction(victims_[k + kEvictionsAhead]);
    const std::int32_t index = victims_[k];
    if (evicting)
      evicting(*records.GetAt(index));
    records.EvictClient(index);
    ++evicted_;
  }
}

std::string ClientBudget::LimitReachedText() const {
  const std::string limit = Grouped(static_cast<std::uint64_t>(limit_));
  std::string text = "The client limit of " + limit +
                     " records is reached: the clients quiet longest, with the least traffic, "
                     "now make room for new ones, and the status line counts them as Evicted. ";
  if (automatic_) {
    text +=
        "The limit is what fits in a quarter of the memory the program may use; to keep more, "
        "give it more memory (a larger MemoryMax or container limit) or set \"Client limit\" "
        "in the settings.";
  } else {
    text += "To keep more, raise \"Client limit\" in the settings (0 sets it from the memory).";
  }
  return text;
}

}  // namespace stats
