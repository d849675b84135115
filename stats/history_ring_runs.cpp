// Adding a run of buckets to a ring, in each of its forms.
#include <cstring>

#include "stats/history_ring.h"
#include "stats/traffic_history.h"

namespace stats {
namespace {

// Adds `sent` and `received` to s[0 ... length - 1] and r[0 ... length - 1]
// (wrapping at 2^32) and returns how many buckets turned non-zero less how
// many turned zero; adds to sums[0] and sums[1] what the counters of each
// direction gained, so that the running sums stay exact. Four buckets at a
// time in plain vector arithmetic, so that a long run costs little more
// than the additions themselves.
std::int32_t AddToSpan(std::uint32_t* s, std::uint32_t* r, std::int32_t length, std::uint32_t sent,
                       std::uint32_t received, std::uint64_t* sums) {
  if (length <= 0 || (sent | received) == 0)
    return 0;
  using Lanes = std::uint32_t __attribute__((vector_size(16)));
  using Flags = std::int32_t __attribute__((vector_size(16)));
  const Lanes addSent = {sent, sent, sent, sent};
  const Lanes addReceived = {received, received, received, received};
  const Lanes zero = {0, 0, 0, 0};
  // Each comparison gives -1 where it holds: a bucket that is not zero, or
  // a counter that came out below where it was and so wrapped past 2^32.
  Flags change = {0, 0, 0, 0};
  Flags sentWraps = {0, 0, 0, 0};
  Flags receivedWraps = {0, 0, 0, 0};
  std::int32_t i = 0;
  for (; i + 4 <= length; i += 4) {
    Lanes s0;
    Lanes r0;
    std::memcpy(&s0, s + i, sizeof s0);
    std::memcpy(&r0, r + i, sizeof r0);
    const Lanes s1 = s0 + addSent;
    const Lanes r1 = r0 + addReceived;
    std::memcpy(s + i, &s1, sizeof s1);
    std::memcpy(r + i, &r1, sizeof r1);
    change += ((s0 | r0) != zero) - ((s1 | r1) != zero);
    sentWraps -= s1 < s0;
    receivedWraps -= r1 < r0;
  }
  std::int32_t total = change[0] + change[1] + change[2] + change[3];
  std::uint64_t wrapsOfSent =
      static_cast<std::uint64_t>(sentWraps[0] + sentWraps[1] + sentWraps[2] + sentWraps[3]);
  std::uint64_t wrapsOfReceived = static_cast<std::uint64_t>(receivedWraps[0] + receivedWraps[1] +
                                                             receivedWraps[2] + receivedWraps[3]);
  for (; i < length; ++i) {
    const bool before = (s[i] | r[i]) != 0;
    const std::uint32_t s0 = s[i];
    const std::uint32_t r0 = r[i];
    s[i] += sent;
    r[i] += received;
    wrapsOfSent += s[i] < s0 ? 1 : 0;
    wrapsOfReceived += r[i] < r0 ? 1 : 0;
    total += static_cast<std::int32_t>((s[i] | r[i]) != 0) - static_cast<std::int32_t>(before);
  }
  // Each counter gained its amount, less 2^32 where it wrapped; the sums
  // are taken modulo 2^64, where the true sum (below 1800 * 2^32) is exact.
  const auto n = static_cast<std::uint64_t>(length);
  sums[0] += n * sent - (wrapsOfSent << 32);
  sums[1] += n * received - (wrapsOfReceived << 32);
  return total;
}

}  // namespace

void HistoryRing::AddRun(std::int32_t newest, std::int32_t steps, std::uint32_t sent,
                         std::int32_t sentExtra, std::uint32_t received,
                         std::int32_t receivedExtra) {
  if (steps <= 0)
    return;
  if (IsDense()) {
    AddRunDense(newest, steps, sent, sentExtra, received, receivedExtra);
  } else if (block_ == nullptr) {
    AddRunInside(newest, sent, sentExtra, received, receivedExtra);
  } else {
    AddRunSparse(newest, steps, sent, sentExtra, received, receivedExtra);
  }
  if (used_ == 0) {
    Release();
  } else {
    UpdateBounds();
  }
}

void HistoryRing::AddRunDense(std::int32_t newest, std::int32_t steps, std::uint32_t sent,
                              std::int32_t sentExtra, std::uint32_t received,
                              std::int32_t receivedExtra) {
  std::uint32_t* sentArray = Array(0);
  std::uint32_t* receivedArray = Array(1);
  std::int32_t used = used_;
  // One contiguous piece of the run, in rising bucket order, whose first
  // bucket lies `firstAge` buckets back from the newest. The buckets whose
  // age is below an extra get one more in that direction; those are the
  // last ones of the piece, so it falls into at most three spans, each
  // with one amount per direction.
  auto addPiece = [&](std::int32_t first, std::int32_t length, std::int32_t firstAge) {
    auto cut = [&](std::int32_t extra) {
      const std::int32_t k = firstAge - extra + 1;
      return k < 0 ? 0 : (k > length ? length : k);
    };
    const std::int32_t sentCut = cut(sentExtra);
    const std::int32_t receivedCut = cut(receivedExtra);
    const std::int32_t low = sentCut < receivedCut ? sentCut : receivedCut;
    const std::int32_t high = sentCut < receivedCut ? receivedCut : sentCut;
    std::uint32_t* s = sentArray + first;
    std::uint32_t* r = receivedArray + first;
    used += AddToSpan(s, r, low, sent, received, sums_);
    used += AddToSpan(s + low, r + low, high - low, sentCut <= low ? sent + 1 : sent,
                      receivedCut <= low ? received + 1 : received, sums_);
    used += AddToSpan(s + high, r + high, length - high, sent + 1, received + 1, sums_);
  };
  const std::int32_t oldest = newest - steps + 1;
  if (oldest >= 0) {
    addPiece(oldest, steps, steps - 1);
  } else {
    addPiece(0, newest + 1, newest);
    addPiece(kBucketsPerRing + oldest, -oldest, steps - 1);
  }
  used_ = static_cast<std::uint16_t>(used);
}

void HistoryRing::AddRunInside(std::int32_t newest, std::uint32_t sent, std::int32_t sentExtra,
                               std::uint32_t received, std::int32_t receivedExtra) {
  // The reservation left no block, so the run is the one bucket `newest`
  // (age 0), and that is the bucket held already if there is one. The sums
  // are the counters, and wrap as the counters do.
  const Entry before = OnlyEntry();
  const std::uint32_t sentAfter = before.sent + sent + (sentExtra > 0 ? 1u : 0u);
  const std::uint32_t receivedAfter = before.received + received + (receivedExtra > 0 ? 1u : 0u);
  sums_[0] = sentAfter;
  sums_[1] = receivedAfter;
  used_ = (sentAfter | receivedAfter) != 0 ? 1 : 0;
  low_ = static_cast<std::uint16_t>(newest);
  high_ = low_;
}

void HistoryRing::AddRunSparse(std::int32_t newest, std::int32_t steps, std::uint32_t sent,
                               std::int32_t sentExtra, std::uint32_t received,
                               std::int32_t receivedExtra) {
  const std::int32_t oldest = newest - steps + 1;
  if (oldest >= 0) {
    AddPieceSparse(oldest, steps, steps - 1, sent, sentExtra, received, receivedExtra);
  } else {
    // The piece at the top first: the one at the bottom then finds its
    // place without the other's entries in the way.
    AddPieceSparse(kBucketsPerRing + oldest, -oldest, steps - 1, sent, sentExtra, received,
                   receivedExtra);
    AddPieceSparse(0, newest + 1, newest, sent, sentExtra, received, receivedExtra);
  }
}

void HistoryRing::AddPieceSparse(std::int32_t first, std::int32_t length, std::int32_t firstAge,
                                 std::uint32_t sent, std::int32_t sentExtra, std::uint32_t received,
                                 std::int32_t receivedExtra) {
  Entry* entries = Entries();
  const std::int32_t used = used_;
  // Entries lo ... hi - 1 are the buckets of the piece that exist already.
  // The piece is most often at the top of the ring's entries (the cursor
  // moves up), so both bounds are looked for from the end first.
  std::int32_t hi = used;
  const auto last = static_cast<std::uint32_t>(first + length - 1);
  if (hi != 0 && entries[hi - 1].bucket > last)
    hi = LowerBound(first + length);
  std::int32_t lo = hi;
  if (lo != 0 && entries[lo - 1].bucket >= static_cast<std::uint32_t>(first))
    lo = LowerBound(first);
  const std::int32_t existing = hi - lo;

  // What the bucket at place k of the piece gets.
  auto sentOf = [&](std::int32_t k) { return sent + (firstAge - k < sentExtra ? 1u : 0u); };
  auto receivedOf = [&](std::int32_t k) {
    return received + (firstAge - k < receivedExtra ? 1u : 0u);
  };

  // How many new entries the piece makes. Unless a share can wrap round
  // to zero with its extra unit, every bucket gets something and each one
  // without an entry makes one.
  std::int32_t added = length - existing;
  if ((sent == 0 || sent == 0xFFFFFFFFu) && (received == 0 || received == 0xFFFFFFFFu)) {
    added = 0;
    for (std::int32_t k = 0, i = lo; k < length; ++k) {
      if (i < hi && entries[i].bucket == static_cast<std::uint32_t>(first + k)) {
        ++i;
      } else if ((sentOf(k) | receivedOf(k)) != 0) {
        ++added;
      }
    }
  }

  // The entries above the piece move up to make the room (Reserve made it)
  // and the piece is merged from its top down into lo ... end - 1: nothing
  // is removed on the way, so a write never lands on an entry not yet
  // read. An addition that wraps a bucket round to zero in both directions
  // leaves its entry for the pass after.
  const std::int32_t end = hi + added;
  if (added != 0 && hi < used)
    std::memmove(entries + end, entries + hi, EntryBytes(used - hi));
  bool dropsAny = false;
  std::int32_t w = end;
  std::int32_t i = hi - 1;
  // What the counters of each direction gained, modulo 2^64: a counter
  // that wraps gains less than its amount, and the sums must say so.
  std::uint64_t sentGain = 0;
  std::uint64_t receivedGain = 0;
  for (std::int32_t k = length - 1; k >= 0; --k) {
    const auto bucket = static_cast<std::uint32_t>(first + k);
    if (i >= lo && entries[i].bucket == bucket) {
      Entry entry = entries[i--];
      sentGain -= entry.sent;
      receivedGain -= entry.received;
      entry.sent += sentOf(k);
      entry.received += receivedOf(k);
      sentGain += entry.sent;
      receivedGain += entry.received;
      dropsAny = dropsAny || !NonZero(entry);
      entries[--w] = entry;
    } else {
      const Entry entry{bucket, sentOf(k), receivedOf(k)};
      sentGain += entry.sent;
      receivedGain += entry.received;
      if (NonZero(entry))
        entries[--w] = entry;
    }
  }
  sums_[0] += sentGain;
  sums_[1] += receivedGain;
  std::int32_t count = used + added;
  if (dropsAny) {
    std::int32_t kept = lo;
    for (std::int32_t j = lo; j < end; ++j) {
      if (NonZero(entries[j]))
        entries[kept++] = entries[j];
    }
    if (end < count)
      std::memmove(entries + kept, entries + end, EntryBytes(count - end));
    count -= end - kept;
  }
  used_ = static_cast<std::uint16_t>(count);
}

}  // namespace stats
