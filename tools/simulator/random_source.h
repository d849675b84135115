// The simulator's own random source: splitmix64 with the few distributions
// the traffic needs. It is written out here rather than taken from <random>
// because the standard distributions may differ between library versions,
// and the same seed must give the same traffic wherever it runs.
#pragma once

#include <cstdint>

namespace simulator {

class RandomSource {
 public:
  explicit RandomSource(std::uint64_t seed) : state_(seed) {}

  // 64 random bits. Unsigned arithmetic: the state wraps by design.
  std::uint64_t NextBits();
  // Uniform in [0, 1).
  double Uniform();
  // Uniform in [low, high], both inclusive; low <= high.
  std::uint32_t Between(std::uint32_t low, std::uint32_t high);
  // True with the given probability.
  bool Chance(double probability) { return Uniform() < probability; }
  // Standard normal (Box-Muller).
  double Normal();
  // Log-normal with the given median and spread (sigma of the logarithm):
  // most draws lie near the median, a few lie orders of magnitude above it.
  double LogNormal(double median, double sigma);

 private:
  std::uint64_t state_;
};

}  // namespace simulator
