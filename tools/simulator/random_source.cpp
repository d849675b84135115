#include "tools/simulator/random_source.h"

#include <cmath>
#include <numbers>

namespace simulator {

std::uint64_t RandomSource::NextBits() {
  std::uint64_t z = (state_ += 0x9E3779B97F4A7C15u);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
  return z ^ (z >> 31);
}

double RandomSource::Uniform() {
  // The top 53 bits fill a double's mantissa exactly.
  return static_cast<double>(NextBits() >> 11) * 0x1.0p-53;
}

std::uint32_t RandomSource::Between(std::uint32_t low, std::uint32_t high) {
  const std::uint64_t span = static_cast<std::uint64_t>(high) - low + 1;
  return low + static_cast<std::uint32_t>(NextBits() % span);
}

double RandomSource::Normal() {
  // 1 - Uniform() lies in (0, 1], so the logarithm is finite.
  const double radius = std::sqrt(-2.0 * std::log(1.0 - Uniform()));
  return radius * std::cos(2.0 * std::numbers::pi * Uniform());
}

double RandomSource::LogNormal(double median, double sigma) {
  return median * std::exp(sigma * Normal());
}

}  // namespace simulator
