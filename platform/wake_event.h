// A wake-up one thread gives another through a descriptor that a poll or an
// event loop can watch: Signal() never blocks and may be called from any
// thread (and from a signal handler); the descriptor stays readable until
// Clear().
#pragma once

namespace platform {

class WakeEvent {
 public:
  WakeEvent();
  ~WakeEvent();
  WakeEvent(const WakeEvent&) = delete;
  WakeEvent& operator=(const WakeEvent&) = delete;

  // Whether the descriptor could be made; without it Signal() does nothing.
  bool IsValid() const { return descriptor_ >= 0; }
  void Signal();
  // Returns how many signals were pending (0 when none).
  unsigned long long Clear();
  // Readable while a signal is pending; -1 when the event could not be made.
  int Descriptor() const { return descriptor_; }

 private:
  int descriptor_ = -1;
};

}  // namespace platform
