// The storage of one scale of a traffic history: the sent and the received
// ring of 1800 buckets, held as only what is not zero.
//
// A ring with few non-zero buckets keeps them as entries sorted by bucket,
// each with both directions' counters; once entries would take more room
// than the plain arrays, it keeps two plain arrays of 1800 counters, and
// goes back to entries when the clearing has left few buckets. An empty
// ring holds no memory at all, and a ring with a single non-zero bucket
// (from one-bucket runs or counters set by hand) holds it in its own
// bytes until a second bucket comes: one counter per direction is that
// direction's sum. Most sources are seen for one short session, so most
// of their rings never take a block. Every bucket reads the same whatever
// the form.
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
  // Bytes of memory held beyond the ring's own.
  std::size_t HeapBytes() const;
  // Whether the ring is kept as two plain arrays.
  bool IsDense() const { return capacity_ == kDense; }

  // Makes room so that `extra` more buckets can become non-zero without
  // allocating. Returns false when memory ran out; the counters stay as
  // they were either way.
  bool Reserve(std::int32_t extra);
  // Makes room for AddRun(newest, steps, ...): as Reserve(steps), but
  // counting only the buckets of the run that hold no entry yet, so that a
  // run over buckets the ring already has takes no memory.
  bool ReserveRun(std::int32_t newest, std::int32_t steps);

  // Adds to the `steps` buckets (at most one ring) that end with `newest`
  // and go back from it, wrapping below 0 to 1799. The bucket `age` places
  // back gets `sent`, plus one when age < sentExtra, and `received`, plus
  // one when age < receivedExtra; additions wrap at 2^32. Needs
  // ReserveRun(newest, steps) or Reserve(steps) first.
  void AddRun(std::int32_t newest, std::int32_t steps, std::uint32_t sent, std::int32_t sentExtra,
              std::uint32_t received, std::int32_t receivedExtra);

  // Makes room for Set() on `bucket`: none when the bucket holds something
  // already, so that setting its other direction keeps a ring's only bucket
  // in the ring's own bytes.
  bool ReserveBucket(std::int32_t bucket);

  // Sets one counter. Needs ReserveBucket(bucket) or Reserve(1) first.
  void Set(std::int32_t direction, std::int32_t bucket, std::uint32_t value);

  // Sets both counters of a bucket to zero; may give memory back.
  void Clear(std::int32_t bucket);

  // Asks the processor to start loading the counters around `bucket`.
  void Prefetch(std::int32_t bucket) const;

  // Gives back the ring's memory; every counter reads zero afterwards.
  void Release();

  // One non-zero bucket of a ring kept as entries.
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

 private:
  static std::size_t EntryBytes(std::int32_t count) {
    return static_cast<std::size_t>(count) * sizeof(Entry);
  }
  static bool NonZero(const Entry& entry) { return (entry.sent | entry.received) != 0; }
  // The one bucket of a ring without a block (used_ == 1).
  Entry OnlyEntry() const;
  const Entry* Entries() const { return static_cast<const Entry*>(block_); }
  Entry* Entries() { return static_cast<Entry*>(block_); }
  const std::uint32_t* Array(std::int32_t direction) const;
  std::uint32_t* Array(std::int32_t direction);
  // Index of the first entry whose bucket is not below `bucket`.
  std::int32_t LowerBound(std::int32_t bucket) const;
  // Entries of buckets first ... first + length - 1 (no wrap).
  std::int32_t EntriesIn(std::int32_t first, std::int32_t length) const;
  bool MakeDense();
  void TryMakeSparse();
  void AddRunDense(std::int32_t newest, std::int32_t steps, std::uint32_t sent,
                   std::int32_t sentExtra, std::uint32_t received, std::int32_t receivedExtra);
  void AddRunInside(std::int32_t newest, std::uint32_t sent, std::int32_t sentExtra,
                    std::uint32_t received, std::int32_t receivedExtra);
  void AddRunSparse(std::int32_t newest, std::int32_t steps, std::uint32_t sent,
                    std::int32_t sentExtra, std::uint32_t received, std::int32_t receivedExtra);
  // Adds to buckets first ... first + length - 1 (no wrap), the first of
  // which lies `firstAge` buckets back from the run's newest.
  void AddPieceSparse(std::int32_t first, std::int32_t length, std::int32_t firstAge,
                      std::uint32_t sent, std::int32_t sentExtra, std::uint32_t received,
                      std::int32_t receivedExtra);

  // Sets low_ and high_ from the entries (or the whole ring when dense).
  void UpdateBounds();

  void* block_ = nullptr;  // null: no bucket, or the one of OnlyEntry()
  // The sum of each direction's counters, in 64 bits, where 1800 counters
  // of 32 bits cannot overflow.
  std::uint64_t sums_[2] = {0, 0};  // sent, received
  std::uint16_t used_ = 0;          // buckets not zero in at least one direction
  std::uint16_t capacity_ = 0;      // entries the block holds, or kDense
  // No bucket below low_ or above high_ is non-zero.
  std::uint16_t low_ = 0;
  std::uint16_t high_ = 0;
};

}  // namespace stats
