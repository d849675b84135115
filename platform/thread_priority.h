// The receiver thread's place in the scheduler. Datagrams wait in a socket
// buffer that lasts a few milliseconds at a high rate, so the receiver must
// get the core soon after it wakes.
#pragma once

namespace platform {

// Asks for a higher scheduling priority for the calling thread: a nice
// value five below its present one (at most -20), and a short time slice
// where the kernel keeps one. Returns whether the system granted the nice
// value; going on without it is fine.
bool RaiseCurrentThreadPriority();

}  // namespace platform
