// The ring of connection events between the receiver thread (the only
// producer) and the aggregation cycle on the user-interface thread (the only
// consumer). No lock: each index is written by one thread, and the index
// stores are the publication points (release), observed by acquire loads.
#pragma once

#include <atomic>
#include <cstdint>

#include "intake/conn_event.h"

namespace intake {

class EventQueue {
 public:
  EventQueue() = default;
  ~EventQueue();
  EventQueue(const EventQueue&) = delete;
  EventQueue& operator=(const EventQueue&) = delete;

  // Allocates `capacity` slots (zeroed) and empties the queue. Fails
  // for a capacity of 0 or less and for one whose size in bytes cannot be
  // allocated; the byte size is computed without overflow. Call before the
  // producer starts.
  bool Allocate(std::int32_t capacity);
  // Releases the slots. Call only after the producer has stopped.
  void Free();
  bool IsAllocated() const { return slots_ != nullptr; }

  std::int32_t Capacity() const { return capacity_; }

  // i + 1, or 0 after the last slot.
  std::int32_t NextIndex(std::int32_t i) const { return i < capacity_ - 1 ? i + 1 : 0; }

  // Events waiting, as either thread sees them. An outdated view of the
  // other thread's index can only make the figure too large for the producer
  // and too small for the consumer.
  std::int32_t QueueFill() const;

  // Producer side. The slot at the write index belongs to the producer.
  ConnEvent& CurrentSlot() { return slots_[writeIndex_.load(std::memory_order_relaxed)]; }

  // Hands the current slot to the consumer and raises the fill maximum.
  // When the queue is full (capacity - 1 events waiting) the event is
  // dropped and counted instead: advancing onto the read index would make
  // the queue look empty and let the producer overwrite waiting slots.
  // Returns whether the event was published.
  bool PublishEvent();

  // Consumer side. The oldest waiting event, or null when none waits; the
  // write index is read afresh on every call.
  const ConnEvent* Front() const;
  // Frees the slot returned by Front().
  void PopFront();

  // The largest fill seen right after a publication (written by the producer).
  std::int32_t MaxFill() const { return maxFill_.load(std::memory_order_relaxed); }
  // Events dropped because the queue was full (written by the producer).
  std::uint64_t DropCount() const { return dropCount_.load(std::memory_order_relaxed); }
  // Starts the drop count at a figure restored from an earlier run. Call
  // before the producer starts.
  void RestoreDropCount(std::uint64_t count) { dropCount_.store(count, std::memory_order_relaxed); }
  // Adds a figure restored from an earlier run to the drops counted so
  // far; any thread, also while the producer runs.
  void AddDropCount(std::uint64_t count) { dropCount_.fetch_add(count, std::memory_order_relaxed); }

  std::int32_t WriteIndex() const { return writeIndex_.load(std::memory_order_acquire); }
  std::int32_t ReadIndex() const { return readIndex_.load(std::memory_order_acquire); }

 private:
  ConnEvent* slots_ = nullptr;
  std::int32_t capacity_ = 0;
  // Written by the producer only.
  alignas(64) std::atomic<std::int32_t> writeIndex_{0};
  std::atomic<std::int32_t> maxFill_{0};
  std::atomic<std::uint64_t> dropCount_{0};
  // Written by the consumer only; on its own cache line so that the two
  // threads do not contend for one line on every event.
  alignas(64) std::atomic<std::int32_t> readIndex_{0};
};

}  // namespace intake
