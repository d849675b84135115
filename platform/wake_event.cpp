#include "platform/wake_event.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace platform {

WakeEvent::WakeEvent() : descriptor_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

WakeEvent::~WakeEvent() {
  if (descriptor_ >= 0)
    ::close(descriptor_);
}

void WakeEvent::Signal() {
  if (descriptor_ < 0)
    return;
  const std::uint64_t one = 1;
  // Non-blocking: a counter at its limit only means a wake-up is pending.
  [[maybe_unused]] const ssize_t written = ::write(descriptor_, &one, sizeof one);
}

unsigned long long WakeEvent::Clear() {
  if (descriptor_ < 0)
    return 0;
  std::uint64_t count = 0;
  if (::read(descriptor_, &count, sizeof count) != static_cast<ssize_t>(sizeof count))
    return 0;
  return count;
}

}  // namespace platform
