#include "platform/status_trace.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace platform {

void TraceStatusLine(const std::string& text) {
  // Opened on the first line and left open for the run: the process ends
  // without a word to the trace, so every line is flushed as it is written.
  static std::FILE* const trace = [] {
    const char* path = std::getenv("SYSLOG_STATUS_TRACE");
    return path != nullptr && path[0] != '\0' ? std::fopen(path, "w") : nullptr;
  }();
  if (trace == nullptr)
    return;
  const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::steady_clock::now().time_since_epoch())
                                .count();
  std::fprintf(trace, "%lld %s\n", static_cast<long long>(milliseconds), text.c_str());
  std::fflush(trace);
}

}  // namespace platform
