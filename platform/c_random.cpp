/*
 * One unlocked generator serves every caller; unseeded, it starts from 1.
 */
#include "platform/c_random.h"

namespace platform {
namespace {
CRandom processRandom;
}

void SeedRandom(std::uint32_t seed) {
  processRandom.Seed(seed);
}
int Rand() {
  return processRandom.Next();
}

}  // namespace platform
