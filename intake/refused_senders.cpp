#include "intake/refused_senders.h"

#include "intake/ipv4_text.h"
#include "intake/number_text.h"

namespace intake {
namespace {

// "65,536": a count grouped in thousands, as the person reads it.
std::string GroupedCount(std::uint32_t count) {
  const std::string digits = UIntToText(count);
  std::string text;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0)
      text += ',';
    text += digits[i];
  }
  return text;
}

}  // namespace

RefusedSenders::RefusedSenders() = default;
RefusedSenders::~RefusedSenders() = default;

bool RefusedSenders::Insert(std::uint32_t sender) {
  if (sender == 0) {
    const bool isNew = !haveZero_;
    haveZero_ = true;
    return isNew;
  }
  if (slots_ == nullptr)
    slots_ = std::make_unique<std::uint32_t[]>(kSlots);  // zeroed: every slot free
  // Fibonacci hashing: the top bits of the product spread neighbouring
  // addresses, which a flood from one network brings, over the table. The
  // product wraps in 32 bits, as it is meant to.
  std::uint32_t slot = (sender * 0x9E3779B1u) >> (32 - kSlotBits);
  for (;;) {
    const std::uint32_t held = slots_[slot];
    if (held == sender)
      return false;
    if (held == 0) {
      slots_[slot] = sender;
      return true;
    }
    slot = (slot + 1) & (kSlots - 1);
  }
}

bool RefusedSenders::Note(std::uint32_t sender, Clock::time_point now) {
  // Once as many senders are told apart as the table is meant for, a new
  // one cannot be told from an old one; the named ones are long done.
  if (distinct_ >= kNamedSenders + kTrackedMoreSenders || !Insert(sender))
    return false;
  ++distinct_;
  if (distinct_ <= kNamedSenders)
    return true;
  const std::uint32_t more = distinct_ - kNamedSenders;
  moreSenders_.store(more, std::memory_order_relaxed);
  if (more == 1)
    firstMoreTicks_.store(now.time_since_epoch().count(), std::memory_order_release);
  return false;
}

std::optional<std::string> RefusedSenders::TakeMoreSendersNotice(Clock::time_point now) {
  if (moreNoticeTaken_)
    return std::nullopt;
  const std::int64_t firstTicks = firstMoreTicks_.load(std::memory_order_acquire);
  if (firstTicks == kNoTime ||
      now - Clock::time_point(Clock::duration(firstTicks)) < kMoreSendersDelay) {
    return std::nullopt;
  }
  moreNoticeTaken_ = true;
  const std::uint32_t count = moreSenders_.load(std::memory_order_relaxed);
  return MoreSendersText(count, count >= kTrackedMoreSenders);
}

std::string RefusedSenders::RefusedSenderText(std::uint32_t sender) {
  return "Refused datagrams from " + PlainIPv4Text(sender) +
         ": the sender is not in the \"Firewalls\" setting.";
}

std::string RefusedSenders::MoreSendersText(std::uint32_t count, bool atLeast) {
  const bool one = count == 1 && !atLeast;
  return std::string("Refused datagrams from ") + (atLeast ? "at least " : "") +
         GroupedCount(count) + (one ? " more sender" : " more senders") +
         " not in the \"Firewalls\" setting; " +
         (one ? "it is counted as refused without a notice of its own."
              : "they are counted as refused without a notice each.");
}

}  // namespace intake
