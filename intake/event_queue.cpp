#include "intake/event_queue.h"

#include <cstddef>
#include <cstring>
#include <limits>

#include "platform/movable_memory.h"

namespace intake {

EventQueue::~EventQueue() {
  Free();
}

static_assert(alignof(ConnEvent) <= platform::kBlockAlignment);

bool EventQueue::Allocate(std::int32_t capacity) {
  Free();
  if (capacity <= 0)
    return false;
  const std::size_t count = static_cast<std::size_t>(capacity);
  if (count > std::numeric_limits<std::size_t>::max() / sizeof(ConnEvent))
    return false;
  slots_ = static_cast<ConnEvent*>(platform::AllocateBlock(count * sizeof(ConnEvent)));
  if (slots_ == nullptr)
    return false;
  // Touched once now, before the receiver starts, so that a long queue's
  // pages are not faulted in one by one by the receiver while datagrams
  // wait in the socket's buffer.
  std::memset(static_cast<void*>(slots_), 0, count * sizeof(ConnEvent));
  capacity_ = capacity;
  writeIndex_.store(0, std::memory_order_relaxed);
  readIndex_.store(0, std::memory_order_relaxed);
  maxFill_.store(0, std::memory_order_relaxed);
  dropCount_.store(0, std::memory_order_relaxed);
  return true;
}

void EventQueue::Free() {
  platform::FreeBlock(slots_);
  slots_ = nullptr;
  capacity_ = 0;
}

std::int32_t EventQueue::QueueFill() const {
  const std::int32_t write = writeIndex_.load(std::memory_order_acquire);
  const std::int32_t read = readIndex_.load(std::memory_order_acquire);
  return write >= read ? write - read : write + capacity_ - read;
}

bool EventQueue::PublishEvent() {
  const std::int32_t write = writeIndex_.load(std::memory_order_relaxed);
  const std::int32_t next = NextIndex(write);
  // Acquire: the consumer's release store of the read index tells that it
  // has finished with the slot we are about to hand over again.
  if (next == readIndex_.load(std::memory_order_acquire)) {
    // An addition in one step: a restored figure may be added meanwhile.
    dropCount_.fetch_add(1, std::memory_order_relaxed);
    return false;
  }
  // Release: every field of the slot is written before the consumer can see
  // the new write index.
  writeIndex_.store(next, std::memory_order_release);
  const std::int32_t fill = QueueFill();
  if (fill > maxFill_.load(std::memory_order_relaxed)) {
    maxFill_.store(fill, std::memory_order_relaxed);
  }
  return true;
}

const ConnEvent* EventQueue::Front() const {
  const std::int32_t read = readIndex_.load(std::memory_order_relaxed);
  if (read == writeIndex_.load(std::memory_order_acquire))
    return nullptr;
  return &slots_[read];
}

void EventQueue::PopFront() {
  const std::int32_t read = readIndex_.load(std::memory_order_relaxed);
  readIndex_.store(NextIndex(read), std::memory_order_release);
}

}  // namespace intake
