// The storage of one scale of a traffic history: the sent and the received
// ring of 1800 buckets, held as only what is not zero.
//
// A closed session adds the same amount to every bucket of its lifetime
// (give or take one unit on the newest ones), so the non-zero buckets come
// in stretches of equal counters. A ring with few such stretches keeps them
// as runs sorted by bucket, each one stretch with both directions'
// counters: a session of ten minutes is one to three runs, not six hundred
// buckets. Once runs would take more room than the plain arrays, or a busy
// client's overlapping sessions have cut the ring into many short runs
// (where arrays are quicker to change), the ring keeps two plain arrays of
// 1800 counters, and goes back to runs when the clearing has left few
// buckets. An empty ring holds no memory at all, and
// a ring with a single non-zero bucket (from one-bucket runs or counters
// set by hand) holds it in its own bytes until a second bucket comes: one
// counter per direction is that direction's sum. Most sources are seen for
// one short session, so most of their rings never take a block. Every
// bucket reads the same whatever the form.
//
// Plain data, moved as raw bytes with its record; all-zero bytes are an
// empty ring. Its block is given back by Release(), or when the last
// non-zero bucket is cleared.
#pragma once

#include <cstddef>
#include <cstdint>

namespace stats {

class HistoryRing {
 public:
  // The counter of one bucket in direction 0 (sent) or 1 (received).
  std::uint32_t Get(std::int32_t direction, std::int32_t bucket) const;
  // Sum of one direction's 1800 counters, kept up to date by every change
  // of a counter, so that asking costs nothing.
  std::uint64_t Sum(std::int32_t direction) const;
  // Adds counters first ... first + length - 1 of one direction to
  // into[0 ... length - 1]; the range does not wrap.
  void AddRange(std::int32_t direction, std::int32_t first, std::int32_t length,
                std::uint64_t* into) const;
  // Whether any counter of either direction is not zero.
  bool HasTraffic() const { return used_ != 0; }
  // Whether `bucket` may hold a non-zero counter; answered from the ring's
  // own bytes, without touching its block, so that the clearing of every
  // record in every cycle reads only what it must clear.
  bool MayHold(std::int32_t bucket) const {
    return used_ != 0 && bucket >= low_ && bucket <= high_;
  }
  // Buckets that are not zero in at least one direction.
  std::int32_t UsedBuckets() const { return used_; }
  // While the ring has traffic, no bucket below LowBound() or above
  // HighBound() holds any (what MayHold answers from).
  std::int32_t LowBound() const { return low_; }
  std::int32_t HighBound() const { return high_; }
  // Runs a ring kept as runs holds (0 in the other forms); for tests and
  // benchmarks that look at the form.
  std::int32_t StoredRuns() const { return IsDense() ? 0 : runs_; }
  // Bytes of memory held beyond the ring's own.
  std::size_t HeapBytes() const;
  // Whether the ring is kept as two plain arrays.
  bool IsDense() const { return capacity_ == kDense; }

  // A run of AddRun below, worked out once for both ReserveRun and AddRun:
  // its arguments, and the pieces it falls into on the ring.
  class RunPlan {
   public:
    RunPlan(std::int32_t newest, std::int32_t steps, std::uint32_t sent, std::int32_t sentExtra,
            std::uint32_t received, std::int32_t receivedExtra);

   private:
    friend class HistoryRing;
    // One contiguous piece of the run (no wrap): buckets bounds[k] ...
    // bounds[k + 1] - 1 get sent[k] and received[k].
    struct Piece {
      std::int32_t bounds[4];
      std::uint32_t sent[3];
      std::uint32_t received[3];
    };
    // How many pieces the run falls into on the ring (1 or 2), and the
    // pieces, worked out when first asked: a ring that keeps its one
    // bucket in its own bytes needs none.
    std::int32_t PieceCount() const;
    const Piece& PieceAt(std::int32_t i) const { return pieces[i]; }

    std::int32_t newest;
    std::int32_t steps;
    std::uint32_t sent;
    std::int32_t sentExtra;
    std::uint32_t received;
    std::int32_t receivedExtra;
    // The piece at the top of the ring first, when the run wraps below 0.
    mutable Piece pieces[2];
    mutable std::int32_t pieceCount = -1;  // -1: not worked out yet
  };

  // Makes room for AddRun(plan), so that it cannot fail half way. Returns
  // false when memory ran out; the counters stay as they were either way.
  bool ReserveRun(const RunPlan& plan);
  bool ReserveRun(std::int32_t newest, std::int32_t steps, std::uint32_t sent,
                  std::int32_t sentExtra, std::uint32_t received, std::int32_t receivedExtra) {
    return ReserveRun(RunPlan(newest, steps, sent, sentExtra, received, receivedExtra));
  }

  // Adds to the `steps` buckets (at most one ring) that end with `newest`
  // and go back from it, wrapping below 0 to 1799. The bucket `age` places
  // back gets `sent`, plus one when age < sentExtra, and `received`, plus
  // one when age < receivedExtra; additions wrap at 2^32. Needs ReserveRun
  // of the same run first.
  void AddRun(const RunPlan& plan);
  void AddRun(std::int32_t newest, std::int32_t steps, std::uint32_t sent, std::int32_t sentExtra,
              std::uint32_t received, std::int32_t receivedExtra) {
    AddRun(RunPlan(newest, steps, sent, sentExtra, received, receivedExtra));
  }

  // Makes room for Set() of `value` on `bucket`: none when the bucket is a
  // ring's only one, so that setting its other direction keeps it in the
  // ring's own bytes, and none for a zero where the ring holds nothing. A
  // zero inside a run splits it, and that needs room.
  bool ReserveBucket(std::int32_t bucket, std::uint32_t value);

  // Sets one counter. Needs ReserveBucket(bucket, value) first.
  void Set(std::int32_t direction, std::int32_t bucket, std::uint32_t value);

  // Sets both counters of a bucket to zero; may give memory back. A bucket
  // inside a run splits it in two, which needs room for one more run: the
  // clearing meets the oldest bucket of a run, except after the clock
  // jumped. Returns false, changing nothing, when that room could not be
  // had. When `cleared` is not null, it receives the sent and received
  // counters the bucket held (zero when it held nothing, or when the clear
  // failed).
  bool Clear(std::int32_t bucket, std::uint32_t* cleared = nullptr);

  // Asks the processor to start loading the counters around `bucket`.
  void Prefetch(std::int32_t bucket) const;

  // Gives back the ring's memory; every counter reads zero afterwards.
  void Release();

  // One non-zero bucket and its counters, as CopyUsed lists them.
  struct Entry {
    std::uint32_t bucket;
    std::uint32_t sent;
    std::uint32_t received;
  };

  // Writes every bucket that is not zero in either direction to out[0 ...],
  // in bucket order, and returns how many there are. `out` must have room
  // for a whole ring (1800 entries).
  std::int32_t CopyUsed(Entry* out) const;

  static constexpr std::uint16_t kDense = 0xFFFF;  // capacity_ of a ring kept as arrays
  // The bytes one run takes in a block.
  static constexpr std::size_t kRunBytes = 12;

 private:
  // Buckets first ... first + length - 1 (no wrap), all holding the same
  // counters, not both zero.
  struct Run {
    std::uint16_t first;
    std::uint16_t length;
    std::uint32_t sent;
    std::uint32_t received;
    std::int32_t End() const { return first + length; }
  };
  using Piece = RunPlan::Piece;

  static std::size_t RunBytes(std::int32_t count) {
    return static_cast<std::size_t>(count) * sizeof(Run);
  }
  // The one bucket of a ring without a block (used_ == 1), as a run.
  Run OnlyRun() const;
  const Run* Runs() const { return static_cast<const Run*>(block_); }
  Run* Runs() { return static_cast<Run*>(block_); }
  const std::uint32_t* Array(std::int32_t direction) const;
  std::uint32_t* Array(std::int32_t direction);
  // Index of the first of `count` runs that ends after `bucket` (holds it
  // or lies above it), or `count`.
  static std::int32_t FirstEndingAfter(const Run* runs, std::int32_t count, std::int32_t bucket);
  // Index of the run that holds `bucket`, or -1.
  std::int32_t RunHolding(std::int32_t bucket) const;
  // Puts `count` runs in the place of runs from ... to - 1; the block has
  // the room.
  void ReplaceRuns(std::int32_t from, std::int32_t to, const Run* with, std::int32_t count);
  // Puts the buckets of run i below and above `bucket` in its place, with
  // `middle` (when not null) between them. Returns the index `middle` gets.
  std::int32_t SplitRunAt(std::int32_t i, std::int32_t bucket, const Run* middle);
  // Makes run i one with the runs right below and above it where they hold
  // the same counters: a ring set bucket by bucket (as a saved one is read
  // back) then keeps its stretches as the runs they were.
  void JoinNeighbours(std::int32_t i);
  // Makes the block hold at least `needed` runs (or turns the ring dense
  // when runs would take more room than arrays).
  bool ReserveRuns(std::int32_t needed);
  bool MakeDense();
  void TryMakeSparse();
  // Moves the runs to a block of `capacity` runs; false when there is no
  // memory for it, the runs staying where they are.
  bool MoveRuns(std::int32_t capacity);
  // How many runs `runs` (`count` of them) hold once `piece` is added.
  static std::int32_t RunsAfter(const Run* runs, std::int32_t count, const Piece& piece);
  // Walks the stretches that adding `piece` gives runs lo ... hi - 1 (those
  // that meet the piece), in bucket order; see the definition.
  template <typename Stretch>
  static void WalkPiece(const Run* runs, std::int32_t lo, std::int32_t hi, const Piece& piece,
                        Stretch&& stretch);
  void AddRunDense(const RunPlan& plan);
  void AddRunInside(std::int32_t newest, std::uint32_t sent, std::int32_t sentExtra,
                    std::uint32_t received, std::int32_t receivedExtra);
  void AddPieceToRuns(const Piece& piece);

  // Sets low_ and high_ from the runs (or the whole ring when dense).
  void UpdateBounds();

  void* block_ = nullptr;  // null: no bucket, or the one of OnlyRun()
  // The sum of each direction's counters, in 64 bits, where 1800 counters
  // of 32 bits cannot overflow.
  std::uint64_t sums_[2] = {0, 0};  // sent, received
  std::uint16_t used_ = 0;          // buckets not zero in at least one direction
  std::uint16_t capacity_ = 0;      // runs the block holds, or kDense
  std::uint16_t runs_ = 0;          // runs in the block
  // No bucket below low_ or above high_ is non-zero.
  std::uint16_t low_ = 0;
  std::uint16_t high_ = 0;
};

}  // namespace stats
