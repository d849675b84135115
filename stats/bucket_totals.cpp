#include "stats/bucket_totals.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string_view>

#include "stats/client_records.h"

namespace stats {
namespace {

constexpr std::uint64_t kCounterRange = std::uint64_t{1} << 32;

// Copies a name that ends with a NUL within its 16 bytes, padding it with
// NULs, so that equal names have equal bytes.
void CopyName(const char* from, char (&to)[intake::kInterfaceNameSize]) {
  std::memset(to, 0, sizeof to);
  std::memcpy(to, from, strnlen(from, sizeof to - 1));
}

}  // namespace

BucketGroup::BucketGroup(std::uint32_t firewallAddress, const char* interfaceName)
    : firewallAddress_(firewallAddress) {
  CopyName(interfaceName, interfaceName_);
  ClearAll();
}

void BucketGroup::AddBuckets(std::int32_t direction, std::int32_t scale, std::int32_t first,
                             std::int32_t length, std::uint64_t* into) const {
  const std::uint64_t* sums = sums_[direction][scale] + first;
  for (std::int32_t i = 0; i < length; ++i) into[i] += sums[i];
}

void BucketGroup::RunAdded(const TrafficHistory& history, std::int32_t scale, std::int32_t newest,
                           std::int32_t steps, std::uint32_t sent, std::int32_t sentExtra,
                           std::uint32_t received, std::int32_t receivedExtra,
                           std::uint32_t wrapped) {
  AddRunOf(history, kSent, scale, newest, steps, sent, sentExtra, (wrapped & 1u) != 0);
  AddRunOf(history, kReceived, scale, newest, steps, received, receivedExtra, (wrapped & 2u) != 0);
}

void BucketGroup::AddRunOf(const TrafficHistory& history, std::int32_t direction,
                           std::int32_t scale, std::int32_t newest, std::int32_t steps,
                           std::uint32_t amount, std::int32_t extra, bool wrapped) {
  if (steps <= 0 || (amount == 0 && extra <= 0))
    return;
  std::uint64_t* sums = sums_[direction][scale];
  // What the bucket `age` places back got, as the counter's 32-bit
  // addition took it.
  auto addedAt = [amount, extra](std::int32_t age) { return amount + (age < extra ? 1u : 0u); };
  auto bucketAt = [newest](std::int32_t age) {
    const std::int32_t bucket = newest - age;
    return bucket < 0 ? bucket + kBucketsPerRing : bucket;
  };
  // A counter wrapped when its new value is below what was added. The
  // group's sum is at least the record's old counter, so where the sum plus
  // the addition stays below 2^32 the counter cannot have wrapped; only the
  // buckets where it does not are looked up in the history.
  // Ages a0 ... a1 - 1 lie on at most two contiguous stretches of buckets
  // (before and after the ring's wrap), added to in plain loops; `high`
  // collects the bits above the low 32 of every sum they reach.
  std::uint64_t high = 0;
  auto addAges = [&](std::int32_t a0, std::int32_t a1, std::uint32_t value) {
    if (value == 0 || a0 >= a1)
      return;
    auto addSpan = [&](std::int32_t first, std::int32_t last) {
      for (std::int32_t b = first; b <= last; ++b) {
        sums[b] += value;
        high |= sums[b] >> 32;
      }
    };
    if (a0 <= newest)
      addSpan(newest - std::min(a1 - 1, newest), newest - a0);
    if (a1 - 1 > newest)
      addSpan(newest - (a1 - 1) + kBucketsPerRing,
              newest - std::max(a0, newest + 1) + kBucketsPerRing);
  };
  const std::int32_t extraEnd = std::min(std::max(extra, 0), steps);
  addAges(0, extraEnd, amount + 1u);
  addAges(extraEnd, steps, amount);
  // A sum can only have taken a wrapped counter's carry when the history
  // says some counter of the run wrapped.
  const bool mayWrap = high != 0;
  if (!mayWrap || !wrapped)
    return;
  // The run's counters as they are now, read in one or two pieces.
  std::uint64_t after[kBucketsPerRing];
  const std::int32_t nearPiece = steps < newest + 1 ? steps : newest + 1;
  const std::int32_t farPiece = steps - nearPiece;
  std::memset(after + newest - nearPiece + 1, 0, sizeof(std::uint64_t) * nearPiece);
  history.AddBuckets(direction, scale, newest - nearPiece + 1, nearPiece,
                     after + newest - nearPiece + 1);
  if (farPiece > 0) {
    std::memset(after + kBucketsPerRing - farPiece, 0, sizeof(std::uint64_t) * farPiece);
    history.AddBuckets(direction, scale, kBucketsPerRing - farPiece, farPiece,
                       after + kBucketsPerRing - farPiece);
  }
  for (std::int32_t age = 0; age < steps; ++age) {
    const std::int32_t bucket = bucketAt(age);
    const std::uint32_t added = addedAt(age);
    if (sums[bucket] >= kCounterRange && after[bucket] < added)
      sums[bucket] -= kCounterRange;
  }
}

void BucketGroup::CounterChanged(std::int32_t direction, std::int32_t scale, std::int32_t bucket,
                                 std::uint32_t before, std::uint32_t after) {
  // Modulo 2^64: the sum goes down when the counter does.
  sums_[direction][scale][bucket] += std::uint64_t{after} - std::uint64_t{before};
}

void BucketGroup::AddHistory(const TrafficHistory& history, int sign) {
  HistoryRing::Entry used[kBucketsPerRing];
  for (std::int32_t scale = 0; scale < kScaleCount; ++scale) {
    const std::int32_t count = history.NonZeroBuckets(scale, used);
    std::uint64_t* sent = sums_[kSent][scale];
    std::uint64_t* received = sums_[kReceived][scale];
    // Modulo 2^64: taking a counter away undoes adding it exactly.
    for (std::int32_t i = 0; i < count; ++i) {
      const HistoryRing::Entry& entry = used[i];
      if (sign >= 0) {
        sent[entry.bucket] += entry.sent;
        received[entry.bucket] += entry.received;
      } else {
        sent[entry.bucket] -= entry.sent;
        received[entry.bucket] -= entry.received;
      }
    }
  }
}

void BucketGroup::ClearAll() {
  std::memset(sums_, 0, sizeof sums_);
}

bool BucketTotals::Key::operator==(const Key& other) const {
  return firewallAddress == other.firewallAddress &&
         std::memcmp(interfaceName, other.interfaceName, sizeof interfaceName) == 0;
}

std::size_t BucketTotals::KeyHash::operator()(const Key& key) const {
  const std::size_t name =
      std::hash<std::string_view>{}(std::string_view(key.interfaceName, sizeof key.interfaceName));
  return name ^ (std::size_t{key.firewallAddress} * 0x9E3779B97F4A7C15u);
}

BucketTotals::Key BucketTotals::KeyOf(const ClientRecord& record) {
  Key key;
  key.firewallAddress = record.firewallAddress;
  CopyName(record.interfaceName, key.interfaceName);
  return key;
}

BucketGroup* BucketTotals::Find(const ClientRecord& record, bool create) {
  if (last_ >= 0) {
    BucketGroup& group = *groups_[static_cast<std::size_t>(last_)];
    if (group.FirewallAddress() == record.firewallAddress &&
        std::strncmp(group.InterfaceName(), record.interfaceName, intake::kInterfaceNameSize) == 0)
      return &group;
  }
  const Key key = KeyOf(record);
  if (const auto found = index_.find(key); found != index_.end()) {
    last_ = found->second;
    return groups_[static_cast<std::size_t>(last_)].get();
  }
  if (!create)
    return nullptr;
  // A group is about 115 KB; groups are few, but the memory may still run
  // out, and the sums then fall back to not being live.
  try {
    groups_.reserve(groups_.size() + 1);
    std::unique_ptr<BucketGroup> group(
        new (std::nothrow) BucketGroup(record.firewallAddress, record.interfaceName));
    if (group == nullptr)
      return nullptr;
    index_.emplace(key, static_cast<std::int32_t>(groups_.size()));
    groups_.push_back(std::move(group));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  last_ = static_cast<std::int32_t>(groups_.size()) - 1;
  return groups_.back().get();
}

bool BucketTotals::Rebuild(const ClientRecords& records) {
  live_ = false;
  for (const std::unique_ptr<BucketGroup>& group : groups_) group->ClearAll();
  for (std::int32_t i = 0; i < records.GetCount(); ++i) {
    const ClientRecord& record = *records.GetAt(i);
    if (record.History().IsEmpty())
      continue;
    BucketGroup* group = Find(record, true);
    if (group == nullptr)
      return false;
    group->AddHistory(record.History(), +1);
  }
  live_ = true;
  return true;
}

HistoryListener* BucketTotals::ListenerFor(const ClientRecord& record) {
  if (!live_)
    return nullptr;
  BucketGroup* group = Find(record, true);
  if (group == nullptr)
    live_ = false;
  return group;
}

void BucketTotals::Remove(const ClientRecord& record) {
  if (!live_ || record.History().IsEmpty())
    return;
  // A record with traffic was counted into its group, which exists.
  if (BucketGroup* group = Find(record, false))
    group->AddHistory(record.History(), -1);
}

void BucketTotals::CounterChanged(const ClientRecord& record, std::int32_t direction,
                                  std::int32_t scale, std::int32_t bucket, std::uint32_t before,
                                  std::uint32_t after) {
  if (!live_ || before == after)
    return;
  BucketGroup* group = Find(record, true);
  if (group == nullptr) {
    live_ = false;
    return;
  }
  group->CounterChanged(direction, scale, bucket, before, after);
}

}  // namespace stats
