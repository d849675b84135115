// A block of plain values that takes a size without filling it: the large
// tables' working arrays (millions of entries, rebuilt every second) are
// written in slices, and zero-filling tens of megabytes before the first
// slice would itself be one long piece of work. Keeps its block between
// uses; growing gives up what it held.
#pragma once

#include <cstddef>
#include <memory>
#include <type_traits>
#include <utility>

namespace diagram {

template <typename T>
class ScratchArray {
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_default_constructible_v<T>);

 public:
  // Makes the array hold `count` values, of whatever the block held; a
  // larger block is taken (throwing std::bad_alloc when there is none)
  // only when `count` exceeds the one held.
  void Resize(std::size_t count) {
    if (count > capacity_) {
      values_.reset();
      capacity_ = 0;
      // Not make_unique: that would zero every value.
      values_.reset(new T[count]);
      capacity_ = count;
    }
    size_ = count;
  }
  // Gives the block back.
  void Release() {
    values_.reset();
    size_ = 0;
    capacity_ = 0;
  }
  void Swap(ScratchArray& other) {
    std::swap(values_, other.values_);
    std::swap(size_, other.size_);
    std::swap(capacity_, other.capacity_);
  }

  T* Data() { return values_.get(); }
  const T* Data() const { return values_.get(); }
  T& operator[](std::size_t i) { return values_[i]; }
  const T& operator[](std::size_t i) const { return values_[i]; }
  std::size_t Size() const { return size_; }
  std::size_t HeapBytes() const { return capacity_ * sizeof(T); }

 private:
  std::unique_ptr<T[]> values_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace diagram
