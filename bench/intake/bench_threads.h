// Thread placement and CPU accounting for the intake benchmark.
#pragma once

#include <cstdint>
#include <set>

namespace intake_bench {

// Binds the calling thread to one CPU. Threads it starts afterwards inherit
// the binding, which is how a thread we cannot reach (the receiver's) gets
// placed. Returns false when the system refused.
bool PinCurrentThread(int cpu);

// Gives thread `tid` (0: the caller) the real-time FIFO policy at
// `priority`, so that other load on a shared machine cannot preempt it.
// Returns false when the system refused (without CAP_SYS_NICE).
bool MakeRealtime(int tid, int priority);
// Returns thread `tid` (0: the caller) to the normal time-sharing policy.
void MakeNormal(int tid);

// The kernel's ids of this process's threads right now.
std::set<int> ThreadIds();

// Nanoseconds that thread `tid` of this process has run on a CPU, or -1.
std::int64_t ThreadCpuNanoseconds(int tid);

}  // namespace intake_bench
