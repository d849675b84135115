#include "platform/thread_priority.h"

#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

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

}  // namespace platform
