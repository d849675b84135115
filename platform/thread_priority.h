// The receiver thread's place in the scheduler. Datagrams wait in a socket
// buffer that lasts a few milliseconds at a high rate, so the receiver must
// get the core soon after it wakes; yet while a backlog lasts it must share
// the core with the window, whose drain of the queue is the only way out of
// that backlog when both run on one core.
#pragma once

#include <cstdint>

namespace platform {

// Asks for a higher scheduling priority for the calling thread: a nice
// value five below its present one (at most -20), and a short time slice
// where the kernel keeps one. Returns whether the system granted the nice
// value; going on without it is fine.
bool RaiseCurrentThreadPriority();

// Real-time scheduling for the calling thread while it keeps up with its
// traffic, and the thread's own scheduling again while it does not.
//
// A thread of the fair scheduler that wakes does not always take the core
// at once: the thread running there may keep it until the scheduler's
// next tick, 4 ms on a common kernel, and a 256 KiB buffer overflows in
// less at 100,000 datagrams a second. A real-time thread takes the core as
// it wakes. But a real-time thread that always has work would keep the
// core for itself, and the window could not drain the queue. So the thread
// is real-time only while its caller says it keeps up (for the receiver: a
// read that emptied the socket after a sleep, with the queue not backing
// up); it then has at most one batch to handle before it sleeps again, and
// the first read that says otherwise puts it back among the fair threads.
//
// Only where the system allows it (privileges or a real-time limit), and
// only for a thread of the fair scheduler: a thread that is real-time
// already is left as it is. Every refusal turns the switching off for the
// rest of the thread's life, so that a refused call is made once.
class KeepingUpPriority {
 public:
  // After every read: whether the thread keeps up with its traffic.
  void AfterRead(bool keepingUp);

  // Whether the thread is real-time now; for tests.
  bool IsRealTime() const { return state_ == State::kRealTime; }

 private:
  enum class State { kUnknown, kFair, kRealTime, kOff };
  State state_ = State::kUnknown;
  // The thread's own scheduling, restored after a real-time stretch.
  std::uint32_t policy_ = 0;
  std::int32_t nice_ = 0;
  std::uint64_t runtime_ = 0;
};

}  // namespace platform
