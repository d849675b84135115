#include "stats/statistics_file.h"

#include <zlib.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <optional>

#include "stats/core_offer.h"
#include "stats/history_shift.h"

namespace stats {
namespace {

constexpr char kMagic[8] = {'S', 'Y', 'S', 'L', 'S', 'T', 'A', 'T'};
constexpr std::size_t kVersionOffset = 8;
constexpr std::size_t kChecksumOffset = 12;
constexpr std::size_t kHeaderSize = 16;
constexpr std::int32_t kTopListCount = 3;
// Calendar times beyond some 35,000 years either way are not the program's.
constexpr std::int64_t kTimeLimit = std::int64_t{1} << 40;
// The smallest encodings, used to bound counts by the bytes that remain.
constexpr std::size_t kMinRecordBytes =
    4 + 4 + intake::kInterfaceNameSize + 8 + 4 + kTopListCount * 1 + 4 + kScaleCount * 2;
constexpr std::size_t kSessionBytes = 8 + 4 + 2 + 2 + 1;
constexpr std::size_t kBucketBytes = 2 + 4 + 4;

TopListSlot ClientRecord::*const kTopLists[kTopListCount] = {
    &ClientRecord::topDestinationPorts, &ClientRecord::topSourcePorts,
    &ClientRecord::topDestinationAddresses};

// Writes fixed-width numbers into `bytes`, which it grows in steps of
// whole records (Reserve) rather than byte by byte.
class Writer {
 public:
  explicit Writer(std::vector<std::uint8_t>& bytes) : bytes_(bytes), at_(bytes.size()) {}
  // Makes room for `size` more bytes.
  void Reserve(std::size_t size) {
    if (bytes_.size() - at_ < size)
      bytes_.resize(std::max(at_ + size, bytes_.size() + bytes_.size() / 2));
  }
  template <std::size_t kWidth>
  void Put(std::uint64_t value) {
    std::uint8_t* into = bytes_.data() + at_;
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(into, &value, kWidth);
    } else {
      for (std::size_t i = 0; i < kWidth; ++i)
        into[i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
    at_ += kWidth;
  }
  void U8(std::uint8_t v) { Put<1>(v); }
  void U16(std::uint16_t v) { Put<2>(v); }
  void U32(std::uint32_t v) { Put<4>(v); }
  void I32(std::int32_t v) { Put<4>(static_cast<std::uint32_t>(v)); }
  void U64(std::uint64_t v) { Put<8>(v); }
  void I64(std::int64_t v) { Put<8>(static_cast<std::uint64_t>(v)); }
  // Drops the room that was not used.
  void Finish() { bytes_.resize(at_); }

 private:
  std::vector<std::uint8_t>& bytes_;
  std::size_t at_;
};

// Reads fixed-width numbers; once a read runs past the end, every later read
// gives 0 and ok() stays false.
class Reader {
 public:
  Reader(const std::uint8_t* bytes, std::size_t size) : next_(bytes), left_(size) {}
  std::uint64_t Get(std::size_t width) {
    if (left_ < width) {
      ok_ = false;
      left_ = 0;
      return 0;
    }
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < width; ++i) value |= std::uint64_t{next_[i]} << (8 * i);
    next_ += width;
    left_ -= width;
    return value;
  }
  std::uint8_t U8() { return static_cast<std::uint8_t>(Get(1)); }
  std::uint16_t U16() { return static_cast<std::uint16_t>(Get(2)); }
  std::uint32_t U32() { return static_cast<std::uint32_t>(Get(4)); }
  std::int32_t I32() { return static_cast<std::int32_t>(U32()); }
  std::uint64_t U64() { return Get(8); }
  std::int64_t I64() { return static_cast<std::int64_t>(U64()); }
  void Bytes(void* into, std::size_t size) {
    if (left_ < size) {
      ok_ = false;
      left_ = 0;
      std::memset(into, 0, size);
      return;
    }
    std::memcpy(into, next_, size);
    next_ += size;
    left_ -= size;
  }
  // Whether `count` items of at least `each` bytes can still follow.
  bool CanHold(std::uint64_t count, std::size_t each) const { return count <= left_ / each; }
  std::size_t Left() const { return left_; }
  bool ok() const { return ok_; }

 private:
  const std::uint8_t* next_;
  std::size_t left_;
  bool ok_ = true;
};

// Clamps a top list's count to what it can hold.
std::int32_t ValidCount(const TopListView& list) {
  return list.count < 0 ? 0 : (list.count > kTopListSize ? kTopListSize : list.count);
}

// `scratch` has room for kScaleCount rings of entries.
void WriteRecord(Writer& out, const ClientRecord& record, HistoryRing::Entry* scratch) {
  std::int32_t used[kScaleCount];
  std::size_t size = kMinRecordBytes;
  for (std::int32_t s = 0; s < kScaleCount; ++s) {
    used[s] = record.History().NonZeroBuckets(s, scratch + s * kBucketsPerRing);
    size += static_cast<std::size_t>(used[s]) * kBucketBytes;
  }
  for (TopListSlot ClientRecord::*member : kTopLists)
    size += static_cast<std::size_t>(ValidCount(record.*member)) * 12;
  size += static_cast<std::size_t>(record.OpenSessions().GetCount()) * kSessionBytes;
  out.Reserve(size);

  out.U32(record.clientAddress);
  out.U32(record.firewallAddress);
  char name[intake::kInterfaceNameSize] = {};
  // The name up to its NUL, the rest zero, so that equal keys give equal
  // bytes.
  for (std::size_t i = 0; i + 1 < sizeof(name) && record.interfaceName[i] != '\0'; ++i)
    name[i] = record.interfaceName[i];
  for (char c : name) out.U8(static_cast<std::uint8_t>(c));
  out.I64(record.totalBits);
  out.I32(record.maxOpenSessions);
  for (TopListSlot ClientRecord::*member : kTopLists) {
    const TopListView list = record.*member;
    const std::int32_t count = ValidCount(list);
    out.U8(static_cast<std::uint8_t>(count));
    for (std::int32_t i = 0; i < count; ++i) {
      out.U32(list.keys[i]);
      out.I64(list.values[i]);
    }
  }
  const std::int32_t sessions = record.OpenSessions().GetCount();
  out.U32(static_cast<std::uint32_t>(sessions));
  for (std::int32_t i = 0; i < sessions; ++i) {
    const intake::OpenSession& session = *record.OpenSessions().GetAt(i);
    out.I64(session.openTime);
    out.U32(session.destinationAddress);
    out.U16(session.sourcePort);
    out.U16(session.destinationPort);
    out.U8(static_cast<std::uint8_t>(session.protocolLetter));
  }
  for (std::int32_t s = 0; s < kScaleCount; ++s) {
    out.U16(static_cast<std::uint16_t>(used[s]));
    const HistoryRing::Entry* entries = scratch + s * kBucketsPerRing;
    for (std::int32_t i = 0; i < used[s]; ++i) {
      out.U16(static_cast<std::uint16_t>(entries[i].bucket));
      out.U32(entries[i].sent);
      out.U32(entries[i].received);
    }
  }
}

// Reads one top list into its slot; a list of one key or none takes no
// block. Keys above `largestKey` are refused. The error is kNone, kDamaged
// or kNoMemory.
LoadError ReadTopList(Reader& in, TopListSlot& slot, std::uint32_t largestKey) {
  const std::uint8_t count = in.U8();
  if (!in.ok() || count > kTopListSize)
    return LoadError::kDamaged;
  if (count == 0)
    return LoadError::kNone;
  // A list of more than one key takes its block before its entries are
  // read, so that a file read without memory says so before anything else.
  if (count > 1 && !slot.ReserveBlock())
    return LoadError::kNoMemory;
  TopList list{};
  list.count = count;
  for (std::int32_t i = 0; i < count; ++i) {
    list.keys[i] = in.U32();
    list.values[i] = in.I64();
    if (list.keys[i] > largestKey)
      return LoadError::kDamaged;
    // The lists are kept sorted and their keys distinct.
    if (i > 0 && list.values[i] > list.values[i - 1])
      return LoadError::kDamaged;
    for (std::int32_t j = 0; j < i; ++j) {
      if (list.keys[j] == list.keys[i])
        return LoadError::kDamaged;
    }
  }
  if (!in.ok())
    return LoadError::kDamaged;
  return slot.Assign(list) ? LoadError::kNone : LoadError::kNoMemory;
}

// Reads one record into a new record of `records`. The error is kNone, or
// kDamaged, or kNoMemory.
LoadError ReadRecord(Reader& in, const HistoryShift& shift, std::int64_t saveTime,
                     Statistics& into) {
  ClientRecords& records = into.clientRecords;
  const std::uint32_t clientAddress = in.U32();
  const std::uint32_t firewallAddress = in.U32();
  char name[intake::kInterfaceNameSize];
  in.Bytes(name, sizeof(name));
  const void* end = std::memchr(name, '\0', sizeof(name));
  if (!in.ok() || end == nullptr)
    return LoadError::kDamaged;
  for (const char* c = static_cast<const char*>(end); c != name + sizeof(name); ++c) {
    if (*c != '\0')
      return LoadError::kDamaged;
  }
  // Indexed all at once after the last record (IndexAppended), which also
  // finds a key the file holds twice.
  ClientRecord* record = records.AppendUnindexed(clientAddress, firewallAddress, name);
  if (record == nullptr)
    return LoadError::kNoMemory;
  // The file does not say when each client was last heard from; the save
  // is the latest it can have been.
  record->lastSeen = saveTime;
  record->totalBits = in.I64();
  const std::int32_t peak = in.I32();
  if (peak < 0)
    return LoadError::kDamaged;
  for (std::int32_t l = 0; l < kTopListCount; ++l) {
    // The first two lists are of ports, the last of addresses.
    const std::uint32_t largestKey = l < 2 ? 0xFFFF : 0xFFFFFFFF;
    if (const LoadError error = ReadTopList(in, record->*kTopLists[l], largestKey);
        error != LoadError::kNone)
      return error;
  }
  const std::uint32_t sessions = in.U32();
  if (!in.CanHold(sessions, kSessionBytes) || sessions > static_cast<std::uint32_t>(peak))
    return LoadError::kDamaged;
  for (std::uint32_t i = 0; i < sessions; ++i) {
    intake::OpenSession session{};
    session.openTime = in.I64();
    session.destinationAddress = in.U32();
    session.sourcePort = in.U16();
    session.destinationPort = in.U16();
    session.protocolLetter = static_cast<char>(in.U8());
    if (session.openTime < -kTimeLimit || session.openTime > kTimeLimit)
      return LoadError::kDamaged;
    if (!records.AddOpenSession(*record, session))
      return LoadError::kNoMemory;
  }
  record->maxOpenSessions = peak;
  records.UpdateEvictionKey(*record);
  for (std::int32_t s = 0; s < kScaleCount; ++s) {
    const std::uint16_t used = in.U16();
    if (used > kBucketsPerRing || !in.CanHold(used, kBucketBytes))
      return LoadError::kDamaged;
    std::int32_t previous = -1;
    for (std::uint16_t i = 0; i < used; ++i) {
      const std::int32_t bucket = in.U16();
      const std::uint32_t sent = in.U32();
      const std::uint32_t received = in.U32();
      if (bucket <= previous || bucket >= kBucketsPerRing || (sent | received) == 0)
        return LoadError::kDamaged;
      previous = bucket;
      const std::int32_t moved = ShiftedBucket(shift, s, bucket);
      if (moved < 0)
        continue;
      if (!into.histories.RestoreBucket(*record, kSent, s, moved, sent) ||
          !into.histories.RestoreBucket(*record, kReceived, s, moved, received))
        return LoadError::kNoMemory;
    }
  }
  return in.ok() ? LoadError::kNone : LoadError::kDamaged;
}

bool Cancelled(const LoadControl* control) {
  return control != nullptr && control->cancel.load(std::memory_order_relaxed);
}

// CRC-32 of everything after the header; nullopt when cancelled.
std::optional<std::uint32_t> ChecksumOf(const std::uint8_t* bytes, std::size_t size,
                                        const LoadControl* control = nullptr) {
  uLong crc = crc32(0L, Z_NULL, 0);
  // zlib takes lengths as 32-bit numbers, and a load may be cancelled
  // meanwhile: large files go in pieces of some tens of milliseconds.
  constexpr std::size_t kPiece = std::size_t{1} << 26;
  for (std::size_t at = kHeaderSize; at < size; at += kPiece) {
    if (Cancelled(control))
      return std::nullopt;
    crc = crc32(crc, bytes + at, static_cast<uInt>(std::min(kPiece, size - at)));
  }
  return static_cast<std::uint32_t>(crc);
}

void DeleteAll(ClientRecords& records) {
  records.DeleteClients(std::vector<std::uint8_t>(static_cast<std::size_t>(records.GetCount()), 1));
}

}  // namespace

std::vector<std::uint8_t> SerializeStatistics(const Statistics& statistics,
                                              const SavedFigures& figures) {
  std::vector<std::uint8_t> bytes;
  SerializeStatistics(statistics, figures, bytes);
  return bytes;
}

void SerializeStatistics(const Statistics& statistics, const SavedFigures& figures,
                         std::vector<std::uint8_t>& bytes) {
  const ClientRecords& records = statistics.clientRecords;
  // The size from what each ring says it holds: one allocation, and no
  // regrowth unless a ring holds zero buckets it counts (it does not).
  std::size_t size = kHeaderSize + 68;
  for (std::int32_t i = 0; i < records.GetCount(); ++i) {
    const ClientRecord& record = *records.GetAt(i);
    size += kMinRecordBytes +
            static_cast<std::size_t>(record.OpenSessions().GetCount()) * kSessionBytes;
    for (TopListSlot ClientRecord::*member : kTopLists)
      size += static_cast<std::size_t>(ValidCount(record.*member)) * 12;
    for (std::int32_t s = 0; s < kScaleCount; ++s)
      size += static_cast<std::size_t>(record.History().Ring(s).UsedBuckets()) * kBucketBytes;
  }
  bytes.assign(kMagic, kMagic + sizeof(kMagic));
  Writer out(bytes);
  out.Reserve(size - sizeof(kMagic));
  out.U32(kStatisticsFileVersion);
  out.U32(0);  // the checksum, filled in by SealStatisticsFile
  out.U32(figures.listenPort);
  out.I64(statistics.ClockStart());
  out.I64(figures.saveTime);
  for (std::int32_t cursor : statistics.clock.bucketCursor) out.I32(cursor);
  out.I32(statistics.sessionCount);
  out.I32(statistics.lostCount);
  out.I32(figures.unknownCount);
  out.U64(figures.queueDropCount);
  out.U64(figures.kernelDropCount);
  out.U32(static_cast<std::uint32_t>(records.GetCount()));
  std::vector<HistoryRing::Entry> scratch(static_cast<std::size_t>(kScaleCount) * kBucketsPerRing);
  // The records' own bytes lie in one array, but their rings and sessions
  // are blocks all over the heap: a few records ahead, the processor is
  // asked to start loading them, so that the walk does not wait on each.
  constexpr std::int32_t kRecordsAhead = 16;
  constexpr std::int32_t kBlocksAhead = 8;
  const std::int32_t count = records.GetCount();
  CoreOffer coreOffer;
  for (std::int32_t i = 0; i < count; ++i) {
    coreOffer.Step();
    if (i + kRecordsAhead < count)
      __builtin_prefetch(records.GetAt(i + kRecordsAhead));
    if (i + kBlocksAhead < count) {
      const ClientRecord& ahead = *records.GetAt(i + kBlocksAhead);
      ahead.History().Prefetch(statistics.clock);
      if (ahead.OpenSessions().GetCount() != 0)
        __builtin_prefetch(ahead.OpenSessions().GetAt(0));
    }
    WriteRecord(out, *records.GetAt(i), scratch.data());
  }
  out.Finish();
}

void SealStatisticsFile(std::vector<std::uint8_t>& bytes) {
  if (bytes.size() < kHeaderSize)
    return;
  const std::uint32_t crc = *ChecksumOf(bytes.data(), bytes.size());
  for (std::size_t i = 0; i < 4; ++i)
    bytes[kChecksumOffset + i] = static_cast<std::uint8_t>(crc >> (8 * i));
}

LoadResult LoadStatistics(const std::uint8_t* bytes, std::size_t size, std::uint32_t listenPort,
                          Statistics& into, LoadControl* control) {
  LoadResult result;
  if (size < kHeaderSize || std::memcmp(bytes, kMagic, sizeof(kMagic)) != 0) {
    result.error = LoadError::kNotStatistics;
    return result;
  }
  Reader header(bytes + kVersionOffset, kHeaderSize - kVersionOffset);
  result.fileVersion = header.U32();
  const std::uint32_t checksum = header.U32();
  if (result.fileVersion != kStatisticsFileVersion) {
    result.error = LoadError::kOtherVersion;
    return result;
  }
  const std::optional<std::uint32_t> crc = ChecksumOf(bytes, size, control);
  if (!crc) {
    result.error = LoadError::kCancelled;
    return result;
  }
  if (*crc != checksum) {
    result.error = LoadError::kBadChecksum;
    return result;
  }

  Reader in(bytes + kHeaderSize, size - kHeaderSize);
  SavedFigures& figures = result.figures;
  figures.listenPort = in.U32();
  const std::int64_t clockStart = in.I64();
  figures.saveTime = in.I64();
  std::int32_t cursors[kScaleCount];
  for (std::int32_t& cursor : cursors) cursor = in.I32();
  const std::int32_t sessionCount = in.I32();
  const std::int32_t lostCount = in.I32();
  figures.unknownCount = in.I32();
  figures.queueDropCount = in.U64();
  figures.kernelDropCount = in.U64();
  const std::uint32_t recordCount = in.U32();
  if (!in.ok()) {
    result.error = LoadError::kDamaged;
    return result;
  }
  if (figures.listenPort != listenPort) {
    result.error = LoadError::kOtherPort;
    return result;
  }
  // The cursors must be the ones the clock gives for the saved times.
  BucketClock savedClock;
  savedClock.Advance(clockStart, figures.saveTime);
  const bool timesValid = clockStart >= -kTimeLimit && clockStart <= kTimeLimit &&
                          figures.saveTime >= -kTimeLimit && figures.saveTime <= kTimeLimit &&
                          into.startTime >= -kTimeLimit && into.startTime <= kTimeLimit;
  if (!timesValid || std::memcmp(savedClock.bucketCursor, cursors, sizeof(cursors)) != 0 ||
      !in.CanHold(recordCount, kMinRecordBytes)) {
    result.error = LoadError::kDamaged;
    return result;
  }

  const HistoryShift shift =
      PlanHistoryShift(clockStart, figures.saveTime, cursors, into.startTime);
  if (control != nullptr)
    control->recordCount.store(recordCount, std::memory_order_relaxed);
  // The progress is told, and a cancel looked for, every so many records.
  constexpr std::uint32_t kRecordsBetweenReports = 4096;
  for (std::uint32_t i = 0; i < recordCount && result.error == LoadError::kNone; ++i) {
    if (control != nullptr && i % kRecordsBetweenReports == 0) {
      control->recordsRead.store(i, std::memory_order_relaxed);
      // A cancelled load's records are thrown away whole by the caller:
      // deleting them one by one here would only make the end wait.
      if (Cancelled(control)) {
        result.error = LoadError::kCancelled;
        return result;
      }
    }
    result.error = ReadRecord(in, shift, figures.saveTime, into);
  }
  if (result.error == LoadError::kNone && in.Left() != 0)
    result.error = LoadError::kDamaged;
  if (result.error == LoadError::kNone && !into.clientRecords.IndexAppended())
    result.error = into.clientRecords.HasDuplicates() ? LoadError::kDamaged : LoadError::kNoMemory;
  if (result.error != LoadError::kNone) {
    DeleteAll(into.clientRecords);
    return result;
  }
  into.historyShift = into.startTime - shift.clockStart;
  into.clearedThrough = into.startTime;
  std::memcpy(into.clock.bucketCursor, shift.clock.bucketCursor, sizeof(shift.clock.bucketCursor));
  into.sessionCount = sessionCount;
  into.lostCount = lostCount;
  if (control != nullptr)
    control->recordsRead.store(recordCount, std::memory_order_relaxed);
  return result;
}

}  // namespace stats
