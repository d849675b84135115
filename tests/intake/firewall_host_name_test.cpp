// The firewalls' own host names: read from the syslog header, and taken by
// the receiver from one batch a second, not from every datagram.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "intake/event_queue.h"
#include "intake/firewall_host_names.h"
#include "intake/intake_state.h"
#include "intake/receiver.h"
#include "intake/syslog_host_name.h"
#include "platform/log_file.h"

namespace {

// Each row is a whole datagram with the host expected from it, and an empty host means that no
// name is read. The rows too_long and longest fix the limit: 64 characters are taken whole, while
// 65 give no name at all rather than one cut short.
TEST(SyslogHostNameTest, HeaderFormatsAreRead) {
  struct Row {
    const char* label;
    std::string datagram;
    const char* host;
  };
  const Row rows[] = {
      {"classic", "<134>Dec 15 15:00:25 fw01 FW: CONN: prio=1", "fw01"},
      {"classic_day_padded", "<134>Dec  5 15:00:25 fw01 FW: CONN:", "fw01"},
      {"classic_dotted", "<13>Jan 31 23:59:59 fw01.example.net kernel: x", "fw01.example.net"},
      {"classic_host_last", "<0>Dec 15 15:00:25 edge-1", "edge-1"},
      {"newer", "<134>1 2026-12-15T15:00:25.003Z fw02 FW - - - x", "fw02"},
      {"newer_nil_host", "<134>1 2026-12-15T15:00:25Z - FW - - - x", ""},
      {"no_priority", "Dec 15 15:00:25 fw01 FW: x", ""},
      {"priority_unclosed", "<134 Dec 15 15:00:25 fw01 FW: x", ""},
      {"priority_too_long", "<13456>Dec 15 15:00:25 fw01 FW: x", ""},
      {"no_stamp", "<134>fw01 FW: CONN: prio=1", ""},
      {"stamp_only", "<134>Dec 15 15:00:25 ", ""},
      {"odd_characters", "<134>Dec 15 15:00:25 fw<01> FW: x", ""},
      {"too_long", "<134>Dec 15 15:00:25 " + std::string(65, 'a') + " FW: x", ""},
      {"longest", "<134>Dec 15 15:00:25 " + std::string(64, 'a') + " FW: x",
       "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"},
      {"empty", "", ""},
  };
  for (const Row& row : rows) {
    // Names the row in a failure message, since a failed EXPECT lets the loop go on to the next
    // rows.
    SCOPED_TRACE(row.label);
    EXPECT_EQ(intake::SyslogHostName(row.datagram), row.host);
  }
}

// Drives the receiver on the test's own thread, without Start or a socket, so each test decides
// what makes up a batch and in which second it arrives.
class HostNameSamplingTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(queue_.Allocate(1000));
    receiver_.SetFirewallHostNames(&names_);
  }

  // One batch of datagrams from the given senders, at the cycle second
  // `second`.
  void Batch(std::int64_t second, const std::vector<std::pair<std::uint32_t, std::string>>& sent) {
    // The sampling goes by this stored second, not the real clock, so a test moves time on just by
    // passing another number.
    state_.currentTime.store(second);
    std::vector<std::vector<char>> buffers;
    std::vector<platform::Datagram> batch;
    for (const auto& [sender, text] : sent) {
      buffers.emplace_back(text.begin(), text.end());
      buffers.back().push_back('\0');
    }
    // A batch entry only points into buffers, so the pointers are taken once buffers has stopped
    // growing, and buffers must live until HandleBatch returns.
    for (std::size_t i = 0; i < sent.size(); ++i) {
      batch.push_back(
          {buffers[i].data(), static_cast<std::int32_t>(sent[i].second.size()), sent[i].first});
    }
    receiver_.HandleBatch(batch.data(), static_cast<int>(batch.size()));
    while (queue_.QueueFill() > 0) queue_.PopFront();
  }

  // An address without an entry gives an empty string, the same as an entry with an empty name
  // would.
  std::string NameOf(std::uint32_t address) {
    intake::FirewallHostNames::Map map;
    names_.CopyTo(map);
    const auto found = map.find(address);
    return found == map.end() ? std::string() : found->second;
  }

  // The receiver is built from the queue, state and log, so it has to stay declared after them.
  intake::EventQueue queue_;
  intake::IntakeState state_;
  platform::LogFile log_;
  intake::FirewallHostNames names_;
  intake::Receiver receiver_{queue_, state_, log_};
};

std::string Noise(const char* host) {
  return std::string("<134>Dec 15 15:00:25 ") + host + " FW: RULE: prio=3 event=drop";
}

TEST_F(HostNameSamplingTest, OneBatchASecondIsRead) {
  Batch(100, {{1, Noise("fw01")}, {2, Noise("fw02")}, {1, Noise("fw01")}});
  EXPECT_EQ(NameOf(1), "fw01");
  EXPECT_EQ(NameOf(2), "fw02");
  // A baseline for the later checks, which then don't depend on how many steps the first batch
  // took.
  const std::uint64_t version = names_.Version();
  // Within the same second a new name is not read...
  Batch(100, {{1, Noise("renamed")}});
  EXPECT_EQ(NameOf(1), "fw01");
  EXPECT_EQ(names_.Version(), version);
  // ...but in the next one it is.
  Batch(101, {{1, Noise("renamed")}});
  EXPECT_EQ(NameOf(1), "renamed");
  EXPECT_GT(names_.Version(), version);
  // An unchanged name leaves the version alone.
  Batch(102, {{1, Noise("renamed")}});
  // Exactly one step since the baseline: the rename in second 101 adds it, and second 102 adds
  // none.
  EXPECT_EQ(names_.Version(), version + 1);
}

TEST_F(HostNameSamplingTest, DatagramWithoutHeaderLeavesTheNameAlone) {
  Batch(100, {{1, Noise("fw01")}});
  // A new second, so this batch is due for reading and only the missing header can keep the name
  // as it was.
  Batch(101, {{1, "no header here"}});
  EXPECT_EQ(NameOf(1), "fw01");
}

TEST(FirewallHostNamesTest, ForgedSendersCannotGrowTheMapWithoutEnd) {
  intake::FirewallHostNames names;
  // Twice as many distinct senders as the map may hold. The size must end exactly at the limit;
  // which senders are kept is not checked.
  for (std::uint32_t sender = 1; sender <= 2 * intake::FirewallHostNames::kMostFirewalls; ++sender)
    names.Note(sender, "fw");
  intake::FirewallHostNames::Map map;
  names.CopyTo(map);
  EXPECT_EQ(map.size(), intake::FirewallHostNames::kMostFirewalls);
}

}  // namespace
