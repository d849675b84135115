// Reverse lookups (PTR) on a thread of their own, through c-ares. The
// user-interface thread says which addresses it wants named, in the order
// it wants them, and later takes the answers; it never waits for the
// network. The thread asks at most a set number of queries a second and
// keeps at most a set number outstanding, whatever is wanted: a flood of
// made-up sources must not become a flood of queries.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "platform/wake_event.h"

namespace names {

class ReverseResolver {
 public:
  struct Options {
    // "address[:port]" of the one server to ask; empty asks the servers of
    // the system's configuration (/etc/resolv.conf).
    std::string nameServer;
    // The steady rate of queries, and how many may go at once after a
    // quiet spell (a token bucket of this depth).
    std::int32_t queriesPerSecond = 20;
    std::int32_t burst = 20;
    // Queries waiting for their answer at most.
    std::int32_t outstanding = 8;
    // How long one server is given to answer; each server is asked once.
    std::chrono::milliseconds timeout{2000};
  };

  // The addresses waiting to be asked at most: Want() keeps the first this
  // many of what it is given.
  static constexpr std::size_t kMostWaiting = 256;

  enum class Outcome {
    kName,    // the server gave a name
    kNoName,  // the server says there is none (NXDOMAIN or no PTR record)
    kFailed,  // no usable answer: a timeout, a refusal, a server failure
  };
  struct Answer {
    std::uint32_t address = 0;
    Outcome outcome = Outcome::kFailed;
    std::string name;
    std::uint32_t ttlSeconds = 0;  // the record's time to live, for kName
  };

  ReverseResolver() = default;
  ~ReverseResolver();
  ReverseResolver(const ReverseResolver&) = delete;
  ReverseResolver& operator=(const ReverseResolver&) = delete;

  // Starts the thread with these options (stopping one that runs). Returns
  // empty text, or why no lookups can be made (then no thread runs).
  std::string Start(const Options& options);
  // Stops the thread and waits for it; queries still out are abandoned.
  // Safe to call more than once.
  void Stop();
  bool Running() const { return thread_.joinable(); }

  // Replaces the addresses waiting to be asked with these, the first to be
  // asked first. An address being asked, or answered but not yet taken, is
  // not asked again. Any thread.
  void Want(std::span<const std::uint32_t> addresses);
  // Appends the answers that came since the last call. Any thread.
  void TakeAnswers(std::vector<Answer>& answers);

  // Queries sent since Start().
  std::uint64_t QueriesSent() const { return queriesSent_.load(std::memory_order_relaxed); }

 private:
  struct Query;
  static void OnReply(void* arg, int status, int timeouts, unsigned char* reply, int length);

  void Run(void* channel);
  void Finish(std::uint32_t address, Answer answer);

  Options options_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  platform::WakeEvent wake_;
  std::atomic<std::uint64_t> queriesSent_{0};

  // Shared with the user-interface thread, under mutex_: the addresses
  // waiting, those being asked or answered and not yet taken, and the
  // answers. The resolver thread moves an address from waiting to busy
  // when it asks, and its answer in when it comes; TakeAnswers() lets the
  // answered ones go.
  std::mutex mutex_;
  std::deque<std::uint32_t> waiting_;
  std::unordered_set<std::uint32_t> busy_;
  std::vector<Answer> answers_;
};

}  // namespace names
