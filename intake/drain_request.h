// The receiver's request for an extra drain of the event queue, carried to
// the user-interface thread by a wake-up of its own (not by the message
// sink, which is for messages to the person). At most one request is
// outstanding at any time, and raising one never blocks the receiver.
#pragma once

#include <atomic>

#include "platform/wake_event.h"

namespace intake {

class DrainRequest {
 public:
  // Receiver thread: asks for a drain unless one is outstanding. Returns
  // whether this call raised a new request.
  bool Raise();

  // User-interface thread: takes the outstanding request, if any, and
  // returns whether there was one. From here on the receiver may raise the
  // next request, so a drain that could not take everything is followed by
  // another while the queue stays more than half full.
  bool Take();

  bool Outstanding() const { return outstanding_.load(std::memory_order_relaxed); }

  // Readable while a request is outstanding; what the user-interface thread
  // watches. -1 when the system refused a wake-up (then only the cycle drains).
  int WakeDescriptor() const { return wake_.Descriptor(); }

 private:
  // Set by the receiver (Raise), cleared by the user-interface thread
  // (Take). While it is set the receiver signals nothing, so the wake-up
  // holds at most one signal.
  std::atomic<bool> outstanding_{false};
  platform::WakeEvent wake_;
};

}  // namespace intake
