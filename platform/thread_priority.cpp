#include "platform/thread_priority.h"

#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

namespace platform {
namespace {

// The layout the sched_setattr system call reads; the C library of our
// oldest target has no wrapper for it.
struct SchedulingAttributes {
  std::uint32_t size;
  std::uint32_t policy;
  std::uint64_t flags;
  std::int32_t nice;
  std::uint32_t priority;
  std::uint64_t runtime;
  std::uint64_t deadline;
  std::uint64_t period;
};

bool SetAttributes(SchedulingAttributes attributes) {
#ifdef SYS_sched_setattr
  attributes.size = sizeof attributes;
  return ::syscall(SYS_sched_setattr, 0, &attributes, 0u) == 0;
#else
  (void)attributes;
  return false;
#endif
}

bool GetAttributes(SchedulingAttributes& attributes) {
#ifdef SYS_sched_getattr
  attributes = {};
  return ::syscall(SYS_sched_getattr, 0, &attributes, sizeof attributes, 0u) == 0;
#else
  (void)attributes;
  return false;
#endif
}

// A higher priority alone does not make a waking receiver take the core
// from a thread in the middle of its time slice: the kernel's fair
// scheduler lets that thread run out a slice of a few milliseconds first,
// longer than a small socket buffer lasts at a high rate. A thread that
// asks for a short slice is let in sooner when it wakes. Kernels without
// the feature ignore the request, so a failure changes nothing.
void AskForShortTimeSlice(int nice) {
  constexpr std::uint64_t kShortSliceNs = 100'000;  // the shortest the kernel takes
  SchedulingAttributes attributes{};
  attributes.policy = SCHED_OTHER;
  attributes.nice = nice;
  attributes.runtime = kShortSliceNs;
  (void)SetAttributes(attributes);
}

}  // namespace

bool RaiseCurrentThreadPriority() {
  // Five steps below the nice value this thread has now, for this thread
  // alone: relative, because a program started at, say, nice -10 would be
  // lowered, not raised, by a fixed -5, and its receiver would then lose
  // the core to the window. Ordinary users are refused without
  // CAP_SYS_NICE, and that is fine.
  const pid_t thread = static_cast<pid_t>(::syscall(SYS_gettid));
  errno = 0;
  const int current = ::getpriority(PRIO_PROCESS, static_cast<id_t>(thread));
  if (current == -1 && errno != 0)
    return false;
  constexpr int kHighest = -20;
  const int wanted = current - 5 < kHighest ? kHighest : current - 5;
  const bool raised =
      wanted == current || ::setpriority(PRIO_PROCESS, static_cast<id_t>(thread), wanted) == 0;
  AskForShortTimeSlice(raised ? wanted : current);
  return raised;
}

void KeepingUpPriority::AfterRead(bool keepingUp) {
  if (state_ == State::kOff)
    return;
  if (state_ == State::kUnknown) {
    SchedulingAttributes own{};
    if (!GetAttributes(own) || (own.policy != SCHED_OTHER && own.policy != SCHED_BATCH)) {
      state_ = State::kOff;
      return;
    }
    policy_ = own.policy;
    nice_ = own.nice;
    runtime_ = own.runtime;
    state_ = State::kFair;
  }
  if (keepingUp && state_ == State::kFair) {
    // The lowest real-time priority is enough to come before every fair
    // thread, and leaves the system's own real-time threads before it.
    SchedulingAttributes realTime{};
    realTime.policy = SCHED_FIFO;
    realTime.priority = 1;
    state_ = SetAttributes(realTime) ? State::kRealTime : State::kOff;
  } else if (!keepingUp && state_ == State::kRealTime) {
    SchedulingAttributes own{};
    own.policy = policy_;
    own.nice = nice_;
    own.runtime = runtime_;
    // Giving up a real-time priority is always allowed; should it fail all
    // the same, the plain fair policy is the way back.
    if (SetAttributes(own)) {
      state_ = State::kFair;
      return;
    }
    sched_param plain{};
    (void)::sched_setscheduler(0, SCHED_OTHER, &plain);
    state_ = State::kOff;
  }
}

}  // namespace platform
