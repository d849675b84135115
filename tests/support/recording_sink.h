// A message sink for tests: records every message, notice and close request
// instead of showing them, and installs itself for its lifetime.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "platform/message_sink.h"

namespace testing_support {

// One mutex guards the three lists and the counter, so messages may come in from another thread
// while the test reads them.
class RecordingSink final : public platform::MessageSink {
 public:
  // The sink replaced here is kept for the destructor to put back, so nested recorders must end in
  // reverse order of their creation.
  RecordingSink() { previous_ = platform::SetMessageSink(this); }
  ~RecordingSink() override { platform::SetMessageSink(previous_); }

  void ShowMessage(const std::string& text) override {
    std::lock_guard lock(mutex_);
    messages_.push_back(text);
  }
  void ShowNetworkNotice(const std::string& text) override {
    std::lock_guard lock(mutex_);
    notices_.push_back(text);
  }
  void ShowNotice(const std::string& text) override {
    std::lock_guard lock(mutex_);
    ownNotices_.push_back(text);
  }
  void RequestClose() override {
    std::lock_guard lock(mutex_);
    ++closeRequests_;
  }

  // Returns a copy made under the lock, which the caller can go through while further messages are
  // added.
  std::vector<std::string> Messages() const {
    std::lock_guard lock(mutex_);
    return messages_;
  }
  // Holds the ShowNetworkNotice texts only; those of ShowNotice are in OwnNotices.
  std::vector<std::string> Notices() const {
    std::lock_guard lock(mutex_);
    return notices_;
  }
  std::vector<std::string> OwnNotices() const {
    std::lock_guard lock(mutex_);
    return ownNotices_;
  }
  int CloseRequests() const {
    std::lock_guard lock(mutex_);
    return closeRequests_;
  }

 private:
  platform::MessageSink* previous_ = nullptr;
  mutable std::mutex mutex_;
  std::vector<std::string> messages_;
  std::vector<std::string> notices_;
  std::vector<std::string> ownNotices_;
  int closeRequests_ = 0;
};

}  // namespace testing_support
