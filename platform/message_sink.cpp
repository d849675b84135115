/*
 * Holds the current sink in one atomic pointer, which starts at a built-in sink that prints to
 * standard error. Callers load it for each message, and installing a sink exchanges it. Building a
 * line is kept apart from writing it.
 */
#include "platform/message_sink.h"

#include <unistd.h>
#include <atomic>
#include <cstdio>
#include <ctime>

namespace platform {
namespace {

class StderrSink final : public MessageSink {
 public:
  void ShowMessage(const std::string& text) override {
    WriteMessageLine(MessageKind::kMessage, text);
  }
  void ShowNetworkNotice(const std::string& text) override {
    WriteMessageLine(MessageKind::kNetworkNotice, text);
  }
  void ShowNotice(const std::string& text) override {
    WriteMessageLine(MessageKind::kNotice, text);
  }
  void RequestClose() override { std::fprintf(stderr, "Syslog: close requested\n"); }
};

StderrSink defaultSink;
std::atomic<MessageSink*> currentSink{&defaultSink};

}  // namespace

// Acquire pairs with the release in SetMessageSink, so a caller sees the new sink fully built.
MessageSink& Messages() {
  return *currentSink.load(std::memory_order_acquire);
}

MessageSink* SetMessageSink(MessageSink* sink) {
  MessageSink* previous =
      currentSink.exchange(sink ? sink : &defaultSink, std::memory_order_acq_rel);
  // The built-in sink is reported as null, which restores it when passed back.
  return previous == &defaultSink ? nullptr : previous;
}

void ShowMessage(const std::string& text) {
  Messages().ShowMessage(text);
}

std::string MessageLine(MessageKind kind, std::string_view text, std::int64_t unixTime) {
  // Indexed by the value of MessageKind, so the order must match the enum.
  static constexpr const char* kKindNames[] = {"message", "notice", "network notice"};
  const std::time_t time = static_cast<std::time_t>(unixTime);
  std::tm local{};
  // Stays as it is when the time cannot be converted.
  char stamp[32] = "0000-00-00 00:00:00";
  if (::localtime_r(&time, &local) != nullptr)
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
  std::string line = "Syslog: ";
  line += stamp;
  line += ' ';
  line += kKindNames[static_cast<int>(kind)];
  line += ": ";
  for (char c : text) {
    // Where char is signed, a UTF-8 byte such as 0xC3 would be -61, below 0x20, and turn blank.
    const auto byte = static_cast<unsigned char>(c);
    line += byte < 0x20 || byte == 0x7F ? ' ' : c;
  }
  line += '\n';
  return line;
}

void WriteMessageLine(MessageKind kind, std::string_view text) {
  const std::string line = MessageLine(kind, text, static_cast<std::int64_t>(std::time(nullptr)));
  // One write call: the line reaches a pipe or the journal whole, also
  // while other threads write theirs.
  [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, line.data(), line.size());
}

}  // namespace platform
