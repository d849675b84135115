// The 15-bit pseudo-random generator the top lists have always drawn from:
// a 32-bit linear congruential state, state = state * 214013 + 2531011
// (mod 2^32), each draw returning bits 16 to 30 of the new state.
#pragma once

#include <cstdint>

namespace platform {

constexpr int kRandMax = 0x7FFF;

class CRandom {
 public:
  explicit CRandom(std::uint32_t seed = 1) : state_(seed) {}
  void Seed(std::uint32_t seed) { state_ = seed; }
  // 0 ... 32767. Unsigned arithmetic: the state wraps by design.
  int Next() {
    state_ = state_ * 214013u + 2531011u;
    return static_cast<int>((state_ >> 16) & 0x7FFFu);
  }
  std::uint32_t State() const { return state_; }

 private:
  std::uint32_t state_;
};

// The process-wide generator, used on the user-interface thread only.
// Start-up seeds it with the low 32 bits of the start time.
void SeedRandom(std::uint32_t seed);
int Rand();

}  // namespace platform
