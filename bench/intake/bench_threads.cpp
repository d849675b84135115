#include "bench/intake/bench_threads.h"

#include <pthread.h>
#include <sched.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace intake_bench {

bool PinCurrentThread(int cpu) {
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  return pthread_setaffinity_np(pthread_self(), sizeof set, &set) == 0;
}

bool MakeRealtime(int tid, int priority) {
  sched_param parameter{};
  parameter.sched_priority = priority;
  return sched_setscheduler(tid, SCHED_FIFO, &parameter) == 0;
}

void MakeNormal(int tid) {
  sched_param parameter{};
  sched_setscheduler(tid, SCHED_OTHER, &parameter);
}

std::set<int> ThreadIds() {
  std::set<int> ids;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
    ids.insert(std::stoi(entry.path().filename().string()));
  }
  return ids;
}

std::int64_t ThreadCpuNanoseconds(int tid) {
  // The first figure of schedstat is the time on a CPU, in nanoseconds; the
  // tick-based figures of stat are too coarse for runs of a second.
  std::ifstream file("/proc/self/task/" + std::to_string(tid) + "/schedstat");
  std::int64_t nanoseconds = -1;
  file >> nanoseconds;
  return file ? nanoseconds : -1;
}

}  // namespace intake_bench
