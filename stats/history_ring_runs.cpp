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

void HistoryRing::AddRun(const RunPlan& plan) {
  if (plan.steps <= 0)
    return;
  if (IsDense()) {
    AddRunDense(plan);
  } else if (block_ == nullptr) {
    AddRunInside(plan.newest, plan.sent, plan.sentExtra, plan.received, plan.receivedExtra);
  } else {
    for (std::int32_t i = 0; i < plan.PieceCount(); ++i) AddPieceToRuns(plan.PieceAt(i));
  }
  if (used_ == 0) {
    Release();
  } else {
    UpdateBounds();
  }
}

void HistoryRing::AddRunDense(const RunPlan& plan) {
  std::uint32_t* sentArray = Array(0);
  std::uint32_t* receivedArray = Array(1);
  std::int32_t used = used_;
  for (std::int32_t i = 0; i < plan.PieceCount(); ++i) {
    const Piece& piece = plan.PieceAt(i);
    for (std::int32_t k = 0; k < 3; ++k) {
      const std::int32_t first = piece.bounds[k];
      used += AddToSpan(sentArray + first, receivedArray + first, piece.bounds[k + 1] - first,
                        piece.sent[k], piece.received[k], sums_);
    }
  }
  used_ = static_cast<std::uint16_t>(used);
}

void HistoryRing::AddRunInside(std::int32_t newest, std::uint32_t sent, std::int32_t sentExtra,
                               std::uint32_t received, std::int32_t receivedExtra) {
  // The reservation left no block, so the run is the one bucket `newest`
  // (age 0), and that is the bucket held already if there is one. The sums
  // are the counters, and wrap as the counters do.
  const Run before = OnlyRun();
  const std::uint32_t sentAfter = before.sent + sent + (sentExtra > 0 ? 1u : 0u);
  const std::uint32_t receivedAfter = before.received + received + (receivedExtra > 0 ? 1u : 0u);
  sums_[0] = sentAfter;
  sums_[1] = receivedAfter;
  used_ = (sentAfter | receivedAfter) != 0 ? 1 : 0;
  low_ = static_cast<std::uint16_t>(newest);
  high_ = low_;
}

HistoryRing::RunPlan::RunPlan(std::int32_t newest, std::int32_t steps, std::uint32_t sent,
                              std::int32_t sentExtra, std::uint32_t received,
                              std::int32_t receivedExtra)
    : newest(newest),
      steps(steps),
      sent(sent),
      sentExtra(sentExtra),
      received(received),
      receivedExtra(receivedExtra) {}

std::int32_t HistoryRing::RunPlan::PieceCount() const {
  if (pieceCount >= 0)
    return pieceCount;
  pieceCount = 0;
  if (steps <= 0)
    return pieceCount;
  // One contiguous piece in rising bucket order, whose first bucket lies
  // `firstAge` buckets back from the newest: the buckets whose age is below
  // an extra get one more in that direction, and those are the last ones
  // of the piece, so it falls into three spans (some of them empty), each
  // with one amount per direction.
  auto setPiece = [&](Piece& piece, std::int32_t first, std::int32_t length,
                      std::int32_t firstAge) {
    auto cut = [&](std::int32_t extra) {
      const std::int32_t k = firstAge - extra + 1;
      return k < 0 ? 0 : (k > length ? length : k);
    };
    const std::int32_t sentCut = cut(sentExtra);
    const std::int32_t receivedCut = cut(receivedExtra);
    const std::int32_t low = sentCut < receivedCut ? sentCut : receivedCut;
    const std::int32_t high = sentCut < receivedCut ? receivedCut : sentCut;
    piece.bounds[0] = first;
    piece.bounds[1] = first + low;
    piece.bounds[2] = first + high;
    piece.bounds[3] = first + length;
    piece.sent[0] = sent;
    piece.sent[1] = sentCut <= low ? sent + 1 : sent;
    piece.sent[2] = sent + 1;
    piece.received[0] = received;
    piece.received[1] = receivedCut <= low ? received + 1 : received;
    piece.received[2] = received + 1;
  };
  const std::int32_t oldest = newest - steps + 1;
  if (oldest >= 0) {
    setPiece(pieces[0], oldest, steps, steps - 1);
    pieceCount = 1;
    return pieceCount;
  }
  // The piece at the top first: the one at the bottom then finds its place
  // with the other's runs already in theirs.
  setPiece(pieces[0], kBucketsPerRing + oldest, -oldest, steps - 1);
  setPiece(pieces[1], 0, newest + 1, newest);
  pieceCount = 2;
  return pieceCount;
}

// Calls stretch(first, end, sentBefore, receivedBefore, sentAfter,
// receivedAfter) for each stretch of buckets first ... end - 1 that held
// the same counters before and hold the same after: the part of run lo
// below the piece, then the piece split where a run or a span of the piece
// begins or ends (a stretch between runs held zero), then the part of run
// hi - 1 above the piece. A stretch whose counters come out zero in both
// directions is still passed on: what it held leaves the sums.
template <typename Stretch>
void HistoryRing::WalkPiece(const Run* runs, std::int32_t lo, std::int32_t hi, const Piece& piece,
                            Stretch&& stretch) {
  const std::int32_t first = piece.bounds[0];
  const std::int32_t end = piece.bounds[3];
  if (lo < hi && runs[lo].first < first)
    stretch(runs[lo].first, first, runs[lo].sent, runs[lo].received, runs[lo].sent,
            runs[lo].received);
  std::int32_t j = lo;
  for (std::int32_t k = 0; k < 3; ++k) {
    const std::int32_t stop = piece.bounds[k + 1];
    for (std::int32_t at = piece.bounds[k]; at < stop;) {
      while (j < hi && runs[j].End() <= at) ++j;
      std::int32_t to = stop;
      std::uint32_t sentBefore = 0;
      std::uint32_t receivedBefore = 0;
      if (j < hi && runs[j].first <= at) {
        to = runs[j].End() < stop ? runs[j].End() : stop;
        sentBefore = runs[j].sent;
        receivedBefore = runs[j].received;
      } else if (j < hi && runs[j].first < stop) {
        to = runs[j].first;
      }
      stretch(at, to, sentBefore, receivedBefore, sentBefore + piece.sent[k],
              receivedBefore + piece.received[k]);
      at = to;
    }
  }
  if (lo < hi && runs[hi - 1].End() > end)
    stretch(end, runs[hi - 1].End(), runs[hi - 1].sent, runs[hi - 1].received, runs[hi - 1].sent,
            runs[hi - 1].received);
}

std::int32_t HistoryRing::RunsAfter(const Run* runs, std::int32_t count, const Piece& piece) {
  const std::int32_t lo = FirstEndingAfter(runs, count, piece.bounds[0]);
  std::int32_t hi = lo;
  while (hi < count && runs[hi].first < piece.bounds[3]) ++hi;
  std::int32_t made = 0;
  WalkPiece(
      runs, lo, hi, piece,
      [&made](std::int32_t, std::int32_t, std::uint32_t, std::uint32_t, std::uint32_t sentAfter,
              std::uint32_t receivedAfter) { made += (sentAfter | receivedAfter) != 0; });
  return count - (hi - lo) + made;
}

void HistoryRing::AddPieceToRuns(const Piece& piece) {
  const Run* runs = Runs();
  const std::int32_t lo = FirstEndingAfter(runs, runs_, piece.bounds[0]);
  std::int32_t hi = lo;
  std::int32_t bucketsBefore = 0;
  for (; hi < runs_ && runs[hi].first < piece.bounds[3]; ++hi) bucketsBefore += runs[hi].length;
  // The runs that take the place of lo ... hi - 1: at most one per bucket
  // they cover, so never more than a ring's buckets.
  Run made[kBucketsPerRing];
  std::int32_t count = 0;
  std::int32_t bucketsAfter = 0;
  // What the counters of each direction gained, modulo 2^64: a counter
  // that wraps gains less than its amount, and the sums must say so.
  std::uint64_t sentGain = 0;
  std::uint64_t receivedGain = 0;
  WalkPiece(
      runs, lo, hi, piece,
      [&](std::int32_t first, std::int32_t end, std::uint32_t sentBefore,
          std::uint32_t receivedBefore, std::uint32_t sentAfter, std::uint32_t receivedAfter) {
        const auto length = static_cast<std::uint64_t>(end - first);
        sentGain += length * (std::uint64_t{sentAfter} - sentBefore);
        receivedGain += length * (std::uint64_t{receivedAfter} - receivedBefore);
        if ((sentAfter | receivedAfter) != 0) {
          made[count++] = {static_cast<std::uint16_t>(first),
                           static_cast<std::uint16_t>(end - first), sentAfter, receivedAfter};
          bucketsAfter += end - first;
        }
      });
  ReplaceRuns(lo, hi, made, count);
  sums_[0] += sentGain;
  sums_[1] += receivedGain;
  used_ = static_cast<std::uint16_t>(used_ + bucketsAfter - bucketsBefore);
}

}  // namespace stats
