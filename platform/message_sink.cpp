#include "platform/message_sink.h"

#include <atomic>
#include <cstdio>

namespace platform {
namespace {

class StderrSink final : public MessageSink {
 public:
  void ShowMessage(const std::string& text) override {
    std::fprintf(stderr, "Syslog: %s\n", text.c_str());
  }
  void ShowNetworkNotice(const std::string& text) override {
    std::fprintf(stderr, "Syslog: notice: %s\n", text.c_str());
  }
  void ShowNotice(const std::string& text) override {
    std::fprintf(stderr, "Syslog: %s\n", text.c_str());
  }
  void RequestClose() override { std::fprintf(stderr, "Syslog: close requested\n"); }
};

StderrSink defaultSink;
std::atomic<MessageSink*> currentSink{&defaultSink};

}  // namespace

MessageSink& Messages() {
  return *currentSink.load(std::memory_order_acquire);
}

MessageSink* SetMessageSink(MessageSink* sink) {
  MessageSink* previous =
      currentSink.exchange(sink ? sink : &defaultSink, std::memory_order_acq_rel);
  return previous == &defaultSink ? nullptr : previous;
}

void ShowMessage(const std::string& text) {
  Messages().ShowMessage(text);
}

}  // namespace platform
