// Which refused senders are named, and the one notice about the others,
// with the time given by the test.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "intake/refused_senders.h"
#include "tests/intake/test_addresses.h"

namespace {

using namespace std::chrono_literals;
using intake::RefusedSenders;
using testing_support::Ip;

const RefusedSenders::Clock::time_point kStart{std::chrono::hours(1000)};

TEST(RefusedSenders, NamesTheFirstSixteenSendersOnceEach) {
  RefusedSenders senders;
  // Sender 0 as well: it is no free slot of the set.
  for (std::uint32_t i = 0; i < RefusedSenders::kNamedSenders; ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(senders.Note(i == 0 ? 0 : Ip(192, 0, 2, i), kStart));
    EXPECT_FALSE(senders.Note(i == 0 ? 0 : Ip(192, 0, 2, i), kStart));
  }
  // Every one of them again, in another order: none is named twice, and
  // none counts among the further senders.
  for (std::uint32_t i = RefusedSenders::kNamedSenders; i-- > 0;)
    EXPECT_FALSE(senders.Note(i == 0 ? 0 : Ip(192, 0, 2, i), kStart + 1s)) << i;
  EXPECT_EQ(senders.MoreSenders(), 0u);
  EXPECT_FALSE(senders.TakeMoreSendersNotice(kStart + 1h).has_value());

  // The seventeenth is not named, and counts once however often it comes.
  EXPECT_FALSE(senders.Note(Ip(198, 51, 100, 1), kStart + 2s));
  EXPECT_FALSE(senders.Note(Ip(198, 51, 100, 1), kStart + 2s));
  EXPECT_EQ(senders.MoreSenders(), 1u);
}

TEST(RefusedSenders, SaysHowManyMoreSendersCameOnceTheDelayAfterTheFirstOfThem) {
  RefusedSenders senders;
  for (std::uint32_t i = 1; i <= RefusedSenders::kNamedSenders; ++i)
    ASSERT_TRUE(senders.Note(Ip(192, 0, 2, i), kStart));
  // The named ones start no clock.
  EXPECT_FALSE(senders.TakeMoreSendersNotice(kStart + 20s).has_value());

  const auto first = kStart + 30s;
  for (std::uint32_t i = 0; i < 1200; ++i)
    EXPECT_FALSE(senders.Note(Ip(203, 0, 113, 0) + i, first + 5s * (i % 2)));
  // Senders that come later still count, and repeats count once.
  for (std::uint32_t i = 0; i < 34; ++i) {
    senders.Note(Ip(198, 51, 100, i), first + 9s);
    senders.Note(Ip(198, 51, 100, i), first + 9s);
  }
  EXPECT_FALSE(senders.TakeMoreSendersNotice(first).has_value());
  EXPECT_FALSE(senders.TakeMoreSendersNotice(first + 10s - 1ns).has_value());
  EXPECT_EQ(senders.TakeMoreSendersNotice(first + 10s),
            "Refused datagrams from 1,234 more senders not in the \"Firewalls\" setting; they "
            "are counted as refused without a notice each.");
  // Once only, also when more senders come.
  senders.Note(Ip(198, 51, 100, 200), first + 11s);
  EXPECT_FALSE(senders.TakeMoreSendersNotice(first + 11s).has_value());
  EXPECT_FALSE(senders.TakeMoreSendersNotice(first + 1h).has_value());
  EXPECT_EQ(senders.MoreSenders(), 1235u);
}

TEST(RefusedSenders, CountsAtMostTheTrackedSendersAndThenSaysAtLeast) {
  RefusedSenders senders;
  const std::uint32_t total =
      RefusedSenders::kNamedSenders + RefusedSenders::kTrackedMoreSenders + 1000;
  int named = 0;
  // Neighbouring addresses, as a flood from one network brings them.
  for (std::uint32_t i = 0; i < total; ++i) named += senders.Note(Ip(10, 0, 0, 0) + i, kStart);
  EXPECT_EQ(named, RefusedSenders::kNamedSenders);
  EXPECT_EQ(senders.MoreSenders(), RefusedSenders::kTrackedMoreSenders);
  // The named ones are still known.
  EXPECT_FALSE(senders.Note(Ip(10, 0, 0, 0), kStart));
  EXPECT_EQ(senders.TakeMoreSendersNotice(kStart + RefusedSenders::kMoreSendersDelay),
            "Refused datagrams from at least 65,536 more senders not in the \"Firewalls\" "
            "setting; they are counted as refused without a notice each.");
}

TEST(RefusedSenders, MoreSendersTextGroupsThousandsAndSaysOneSender) {
  struct Case {
    std::uint32_t count;
    bool atLeast;
    const char* senders;
  };
  const Case cases[] = {
      {2, false, "2 more senders"},
      {999, false, "999 more senders"},
      {1000, false, "1,000 more senders"},
      {65536, true, "at least 65,536 more senders"},
      {4294967295u, false, "4,294,967,295 more senders"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.senders);
    EXPECT_EQ(RefusedSenders::MoreSendersText(c.count, c.atLeast),
              "Refused datagrams from " + std::string(c.senders) +
                  " not in the \"Firewalls\" setting; they are counted as refused without a "
                  "notice each.");
  }
  EXPECT_EQ(RefusedSenders::MoreSendersText(1, false),
            "Refused datagrams from 1 more sender not in the \"Firewalls\" setting; it is "
            "counted as refused without a notice of its own.");
  EXPECT_EQ(RefusedSenders::RefusedSenderText(Ip(192, 0, 2, 7)),
            "Refused datagrams from 192.0.2.7: the sender is not in the \"Firewalls\" setting.");
}

}  // namespace
