// How many client records may exist, and which go when a new one needs the
// room. Every made-up source address of a flood would otherwise become a
// record that lives for weeks, until the memory runs out.
//
// When the records reach the limit, a batch of the least valuable makes
// room. Value comes in three tiers, the first to go first:
//   1. records without open sessions and with little traffic (less than
//      kBusyBits in all): a forged source's one session, a close without its
//      open;
//   2. records with open sessions and little traffic: a connection that may
//      still bring its traffic, and what a flood of opens leaves behind;
//   3. busy records, kBusyBits or more.
// Within the first two tiers the record quiet longest goes first, so a
// client that has just arrived, or keeps talking, stays while older
// silence goes; within the third the one with the least traffic goes
// first. Under millions of records the batch is chosen from a random sample
// (eight records for each that goes, in runs of neighbours), so that making
// room costs a few record reads, not a walk over all of them; with few
// records every record is looked at.
//
// Removing a record takes its counters out of the graph's sums and its
// entries out of the selectors, as the ageing's deletions do. The figures
// of the status line (sessions, lost, unknown) count events and are not
// touched; the open sessions of a removed record leave the open count.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "stats/client_records.h"

namespace stats {

class ClientBudget {
 public:
  // Total traffic, in bits, from which a record counts as busy: 8 KiB, more
  // than a forged source's session carries.
  static constexpr std::int64_t kBusyBits = 65536;
  // Resident bytes one record may take at the most in a flood: the record,
  // its digest, its place in the index and in the selectors, an open
  // session's block, its rings and top lists, with room for the arrays
  // that grow by half or double. Measured with the real program under
  // floods of forged opens (about 620 bytes a record in all) and of forged
  // pairs (about 560), and rounded up to cover the growth.
  static constexpr std::uint64_t kWorstCaseRecordBytes = 1024;
  // The automatic limit takes this share of the memory the program may use.
  static constexpr std::uint64_t kMemoryShareDivisor = 4;
  // A lowered limit is reached over several cycles, at most this many
  // records going in one.
  static constexpr std::int32_t kTrimPerCycle = 1 << 16;

  // The automatic limit for `usableMemoryBytes` of memory: what fits in a
  // quarter of it, at least 1,000 records.
  static std::int64_t AutomaticLimit(std::uint64_t usableMemoryBytes);

  // The most records allowed; 0 for no limit.
  void SetLimit(std::int64_t limit) { limit_ = limit; }
  std::int64_t Limit() const { return limit_; }
  // Whether the limit came from the memory rather than a setting, for the
  // notice.
  void SetAutomatic(bool automatic) { automatic_ = automatic; }

  // Records let go so far to stay within the limit.
  std::uint64_t EvictedCount() const { return evicted_; }

  using Evicting = std::function<void(const ClientRecord&)>;

  // Called before a record is created: at the limit, lets a batch of the
  // least valuable records go (`evicting`, when not empty, sees each while
  // it is still whole). Returns true the first time the limit is reached in
  // this run, for the caller to say so once.
  bool MakeRoom(ClientRecords& records, const Evicting& evicting);

  // Lets records go until the limit holds, after it was lowered; at most
  // kTrimPerCycle in one call. Returns true as MakeRoom does.
  bool Trim(ClientRecords& records, const Evicting& evicting);

  // The order of going: a record with a smaller key goes before one with a
  // larger key.
  static std::uint64_t EvictionKey(const ClientRecord& record);

  // The notice shown when the limit is first reached.
  std::string LimitReachedText() const;

 private:
  // Lets the `count` least valuable records go (fewer when there are fewer).
  void Evict(ClientRecords& records, std::int32_t count, const Evicting& evicting);
  // Marks the limit reached; true the first time.
  bool NoteReached();
  std::uint64_t NextRandom();

  std::int64_t limit_ = 0;
  bool automatic_ = false;
  bool reached_ = false;
  std::uint64_t evicted_ = 0;
  std::uint64_t random_ = 0x9E3779B97F4A7C15ull;
  // Room reused from one batch to the next.
  std::vector<std::pair<std::uint64_t, std::int32_t>> candidates_;
  std::vector<std::int32_t> victims_;
};

}  // namespace stats
