// The senders whose datagrams the "Firewalls" setting refused, for telling
// the person about them without a notice per datagram or per sender: the
// first kNamedSenders distinct senders are named once each, and the ones
// after them are counted and said in one notice, kMoreSendersDelay after
// the first of them, so that a flood from many senders makes two handfuls
// of lines and not thousands. The receiver thread feeds it; the
// user-interface thread polls it.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>

namespace intake {

class RefusedSenders {
 public:
  using Clock = std::chrono::steady_clock;

  // Senders named in a notice of their own, the first ones refused.
  static constexpr int kNamedSenders = 16;
  // Further distinct senders told apart; past this many the count stops
  // and the notice says "at least". The table for them is allocated at the
  // first refused sender and holds kSlots addresses (512 KiB).
  static constexpr std::uint32_t kTrackedMoreSenders = 65536;
  // How long after the first unnamed sender the notice about them comes,
  // so that it can say how many a flood brought.
  static constexpr std::chrono::seconds kMoreSendersDelay{10};

  RefusedSenders();
  ~RefusedSenders();
  RefusedSenders(const RefusedSenders&) = delete;
  RefusedSenders& operator=(const RefusedSenders&) = delete;

  // A datagram from `sender` was refused at `now`. Returns true when the
  // sender is to be named now (RefusedSenderText): it was not refused
  // before, and fewer than kNamedSenders senders were. Receiver thread (or
  // a test standing in for it) only.
  bool Note(std::uint32_t sender, Clock::time_point now);

  // Distinct senders refused after the named ones, as far as they are
  // told apart (at most kTrackedMoreSenders). Any thread.
  std::uint32_t MoreSenders() const { return moreSenders_.load(std::memory_order_relaxed); }

  // The one notice about the unnamed senders: returns its text once, at
  // the first call at least kMoreSendersDelay after the first unnamed
  // sender was refused, and nothing before or after. The user-interface
  // thread calls it every cycle with the time of the cycle; only that one
  // thread may call it.
  std::optional<std::string> TakeMoreSendersNotice(Clock::time_point now);

  // The notice naming one refused sender.
  static std::string RefusedSenderText(std::uint32_t sender);
  // The notice about `count` further senders; `atLeast` when more came than
  // were told apart.
  static std::string MoreSendersText(std::uint32_t count, bool atLeast);

 private:
  // Adds `sender` to the set of refused senders; returns whether it was new.
  bool Insert(std::uint32_t sender);

  // An open-addressing set of the senders refused so far, the named ones
  // included, at most a little over half full, so that a lookup takes
  // about two probes, and never full, so that a probe always ends. 0 marks
  // a free slot; the address 0 itself is kept in `haveZero_`. Receiver
  // thread only, as are the counts below it.
  static constexpr std::uint32_t kSlotBits = 17;
  static constexpr std::uint32_t kSlots = 1u << kSlotBits;
  static_assert(kNamedSenders + kTrackedMoreSenders < kSlots);
  std::unique_ptr<std::uint32_t[]> slots_;
  bool haveZero_ = false;
  std::uint32_t distinct_ = 0;

  // Written by the receiver thread only: the unnamed senders so far, and
  // when the first of them came (Clock ticks; kNoTime until then). The
  // time is published after the count, so a reader that sees it sees a
  // count of at least one.
  static constexpr std::int64_t kNoTime = std::numeric_limits<std::int64_t>::min();
  std::atomic<std::uint32_t> moreSenders_{0};
  std::atomic<std::int64_t> firstMoreTicks_{kNoTime};
  // User-interface thread only: whether the notice about them was taken.
  bool moreNoticeTaken_ = false;
};

}  // namespace intake
