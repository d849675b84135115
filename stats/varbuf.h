// The record array: a growable array of fixed-size records kept contiguous
// in one resizable memory block. It copies, moves and zero-fills records as
// raw bytes and never constructs or destroys them.
//
// A VARBUF is itself plain data, because it lives inside records that other
// arrays move as raw bytes (each client record carries its open sessions in
// one). It therefore cannot free its block on destruction: whoever holds it
// calls RemoveAll() when done. OwnedRecordArray does that for arrays that are
// not nested in a record.
#pragma once

#include "platform/movable_memory.h"

#include <cstdint>
#include <type_traits>
#include <utility>

namespace stats {

// The failure texts, in UTF-8.
inline constexpr const char* kWrongElementSizeText = "Ошибочный размер элемента!";
inline constexpr const char* kUninitialisedText =
    "Попытка воспользоваться неинициализированным буфером VARBUF.";
inline constexpr const char* kGrowFailedText = "Фатальная ошибка выделения памяти.";
inline constexpr const char* kShrinkFailedText = "Фатальная ошибка перераспределения памяти!";

class VARBUF {
 public:
  // All-zero bytes are a valid array that never got a size and holds no
  // block; a record zero-filled by Add(nullptr) holds such arrays.
  VARBUF() = default;
  explicit VARBUF(std::int32_t elementSize) { SetElementSize(elementSize); }

  // Drops the records and frees the block, then takes the new record size.
  // A size of 0 or less is reported and leaves an array that refuses Add.
  void SetElementSize(std::int32_t size);

  // Appends a copy of the record at `source`, or zero bytes when `source` is
  // null; `source` may lie inside this array. Returns the new record, or
  // null when the array has no size or its block cannot grow (both are
  // reported; the records already held stay as they were). May return null.
  void* Add(const void* source);

  // Removes one record, closing the gap; an index outside the records is
  // ignored. May shrink the block by a quarter.
  void RemoveAt(std::int32_t index);

  // Removes every record whose flag is set (`marked` holds one flag per
  // record) in one pass, keeping the order of the others. The block ends at
  // the capacity that removing them one by one would leave, so the array
  // grows and shrinks the same either way.
  void RemoveMarked(const std::uint8_t* marked);

  // Sets the capacity of the first block, which is also the floor below
  // which the block never shrinks, for an array that holds fewer records
  // than a kilobyte's worth most of its life (at least 2). Only while no
  // block is held; the record size must be set.
  void SetFirstCapacity(std::int32_t capacity);

  // Frees the block; the record size stays, so the array can be refilled.
  void RemoveAll();

  // Drops every record but keeps the block, so that an array refilled over
  // and over (a table rebuilt at every paint) does not take and fault in
  // fresh memory each time.
  void Empty() { count_ = 0; }

  // The record at `index`, or null outside 0 ... count - 1. Valid until the
  // next Add, RemoveAt or RemoveAll. May return null.
  void* GetAt(std::int32_t index);
  const void* GetAt(std::int32_t index) const;

  std::int32_t GetCount() const { return count_; }
  std::int32_t GetCapacity() const { return capacity_; }
  std::int32_t GetElementSize() const { return elementSize_; }

 private:
  // Resizes the block to `capacity` records; false (block untouched) when
  // the memory cannot be had.
  bool Reallocate(std::int32_t capacity);

  void* records_ = nullptr;  // meaningful only while capacity_ is not 0
  std::int32_t count_ = 0;
  std::int32_t capacity_ = 0;
  std::int32_t elementSize_ = 0;
  std::int32_t growthStep_ = 0;  // first capacity and floor of shrinking
};

static_assert(std::is_trivially_copyable_v<VARBUF>);

// A typed face of VARBUF, so that callers never cast. Plain data like the
// array below it: nested in a record it travels with the record's bytes.
template <typename T>
class RecordArray {
  static_assert(std::is_trivially_copyable_v<T>, "records are moved as raw bytes");
  static_assert(alignof(T) <= platform::kBlockAlignment, "blocks are not aligned for T");

 public:
  RecordArray() : buffer_(static_cast<std::int32_t>(sizeof(T))) {}

  // Gives a zero-filled array (one inside a record made by Add(nullptr)) its
  // record size.
  void Init() { buffer_.SetElementSize(static_cast<std::int32_t>(sizeof(T))); }
  // See VARBUF::SetFirstCapacity.
  void SetFirstCapacity(std::int32_t capacity) { buffer_.SetFirstCapacity(capacity); }

  // Appends a copy of `*source`, or a zero-filled record for null. May
  // return null (memory exhausted; reported, the array is unchanged).
  T* Add(const T* source = nullptr) { return static_cast<T*>(buffer_.Add(source)); }
  void RemoveAt(std::int32_t index) { buffer_.RemoveAt(index); }
  void RemoveMarked(const std::uint8_t* marked) { buffer_.RemoveMarked(marked); }
  void RemoveAll() { buffer_.RemoveAll(); }
  void Empty() { buffer_.Empty(); }
  // May return null (index outside the records).
  T* GetAt(std::int32_t index) { return static_cast<T*>(buffer_.GetAt(index)); }
  const T* GetAt(std::int32_t index) const { return static_cast<const T*>(buffer_.GetAt(index)); }
  std::int32_t GetCount() const { return buffer_.GetCount(); }
  std::int32_t GetCapacity() const { return buffer_.GetCapacity(); }
  // Exchanges the blocks (and so the records) of two arrays.
  void Swap(RecordArray& other) { std::swap(buffer_, other.buffer_); }

 private:
  VARBUF buffer_;
};

// A RecordArray that frees its block when it goes out of scope, for arrays
// that are not nested inside records (the client records, the diagram's
// rows). Not copyable: two owners of one block would free it twice.
template <typename T>
class OwnedRecordArray : public RecordArray<T> {
 public:
  OwnedRecordArray() = default;
  ~OwnedRecordArray() { this->RemoveAll(); }
  OwnedRecordArray(const OwnedRecordArray&) = delete;
  OwnedRecordArray& operator=(const OwnedRecordArray&) = delete;
};

}  // namespace stats
