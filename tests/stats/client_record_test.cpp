/*
 * Drives ClientRecords through creation, lookup, session changes, deletion and eviction, and
 * compares what it reports with answers worked out by hand or by a plain scan. A record is known
 * by its index, and that index changes when an earlier record is deleted or the last one is put
 * into a gap, so keys are looked up again after such changes. Sessions are added and removed
 * through the list, not through the record alone, because the list also keeps the open total and
 * the digests. Two tests make allocations fail through a hook, which they take out again before
 * they go on.
 */
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/movable_memory.h"
#include "stats/client_budget.h"
#include "stats/client_records.h"
#include "stats/grow_failures.h"
#include "tests/support/recording_sink.h"

namespace {

using intake::OpenSession;
using stats::ClientRecord;
using stats::ClientRecords;

OpenSession Session(std::uint32_t destination, std::uint16_t sourcePort,
                    std::uint16_t destinationPort, char protocol, std::int64_t time) {
  // The braces zero the fields that are not set below, so isClose is 0 unless a test sets it.
  OpenSession session{};
  session.openTime = time;
  session.destinationAddress = destination;
  session.sourcePort = sourcePort;
  session.destinationPort = destinationPort;
  session.protocolLetter = protocol;
  return session;
}

// What the lookup has always been: the first record, from index 0 up, with
// the key.
std::int32_t ScanForClient(const ClientRecords& records, std::uint32_t client,
                           std::uint32_t firewall, const char* name) {
  for (std::int32_t i = 0; i < records.GetCount(); ++i) {
    const ClientRecord* record = records.GetAt(i);
    // strcmp stops at the first NUL and tells upper from lower case, which is the comparison the
    // indexed lookup has to agree with.
    if (record->clientAddress == client && record->firewallAddress == firewall &&
        std::strcmp(record->interfaceName, name) == 0) {
      return i;
    }
  }
  return -1;
}

TEST(ClientRecords, EveryPartOfTheKeySeparatesRecords) {
  ClientRecords records;
  struct Key {
    std::uint32_t client;
    std::uint32_t firewall;
    const char* name;
  };
  // The position in this array is also the index the record gets, since records are created in
  // this order; the second loop relies on that.
  const Key keys[] = {
      {0x0A000001, 0xC0A80001, "wan"},
      {0x0A000001, 0xC0A80001, "WAN"},  // letter case counts
      {0x0A000001, 0xC0A80002, "wan"},
      {0x0A000002, 0xC0A80001, "wan"},
      {0x0A000001, 0xC0A80001, "abcdefghijklmno"},  // 15 characters
      {0x0A000001, 0xC0A80001, ""},
  };
  // Looking each key up just before it is created shows that no earlier record, differing in one
  // part only, is taken for it.
  for (const Key& key : keys) {
    ASSERT_EQ(records.FindClient(key.client, key.firewall, key.name), -1) << key.name;
    ASSERT_NE(records.CreateClient(key.client, key.firewall, key.name), nullptr);
  }
  for (std::int32_t i = 0; i < static_cast<std::int32_t>(std::size(keys)); ++i) {
    EXPECT_EQ(records.FindClient(keys[i].client, keys[i].firewall, keys[i].name), i);
  }
  EXPECT_STREQ(records.GetAt(4)->interfaceName, "abcdefghijklmno");
  // Sixteen characters against a stored name of 15: the lookup must not cut the name it is given
  // and then find record 4.
  EXPECT_EQ(records.FindClient(0x0A000001, 0xC0A80001, "abcdefghijklmnop"), -1);

  // An event's name may carry old bytes behind its NUL; they do not count.
  char eventName[16];
  std::memset(eventName, 'x', sizeof eventName);
  // Four bytes take in the NUL, so the buffer holds "wan", a NUL and then twelve old 'x' bytes,
  // with no other NUL behind them.
  std::memcpy(eventName, "wan", 4);
  EXPECT_EQ(records.FindClient(0x0A000001, 0xC0A80001, eventName), 0);
}

TEST(ClientRecords, FilteredLookupsTakeTheFirstRecordInIndexOrder) {
  ClientRecords records;
  records.CreateClient(0x0A000001, 0xC0A80001, "lan");  // 0
  records.CreateClient(0x0A000002, 0xC0A80002, "wan");  // 1
  records.CreateClient(0x0A000001, 0xC0A80002, "wan");  // 2
  records.CreateClient(0x0A000001, 0xC0A80002, "dmz");  // 3

  struct Case {
    const char* name;
    std::uint32_t firewall;
    const char* interfaceName;
    std::uint32_t client;
    std::int32_t expected;
  };
  // A firewall of 0 leaves the firewall out of the comparison: interface_only finds record 3
  // although its firewall is 0xC0A80002. In firewall_only the client has records 0, 2 and 3; the
  // firewall rules out 0, and 2 comes before 3.
  const Case filtered[] = {
      {"any_firewall_any_interface", 0, "", 0x0A000001, 0},
      {"firewall_only", 0xC0A80002, "", 0x0A000001, 2},
      {"interface_only", 0, "dmz", 0x0A000001, 3},
      {"both", 0xC0A80002, "wan", 0x0A000002, 1},
      {"no_such_client", 0, "", 0x0A000009, -1},
      {"interface_case_differs", 0, "DMZ", 0x0A000001, -1},
  };
  for (const Case& c : filtered) {
    EXPECT_EQ(records.FindFilteredClient(c.firewall, c.interfaceName, c.client), c.expected)
        << c.name;
  }
  // Records 1 and 2 both have this firewall and interface; the client is not asked for, so the
  // lower index is the answer.
  EXPECT_EQ(records.FindFirewallInterface(0xC0A80002, "wan"), 1);
  EXPECT_EQ(records.FindFirewallInterface(0xC0A80001, "wan"), -1);
}

TEST(ClientRecords, DeletionShiftsLaterRecordsAndTheLookupFollows) {
  ClientRecords records;
  for (std::uint32_t client = 1; client <= 3; ++client) {
    ClientRecord* record = records.CreateClient(client, 9, "wan");
    ASSERT_NE(record, nullptr);
    // The destination address repeats the client number, so that a session can later be traced to
    // the record it was added to.
    ASSERT_TRUE(records.AddOpenSession(*record, Session(client, 1, 2, 'T', 0)));
  }
  // Client 1 goes, and clients 2 and 3 move from indices 1 and 2 to 0 and 1.
  records.DeleteClient(0);
  records.DeleteClient(7);  // outside: ignored
  ASSERT_EQ(records.GetCount(), 2);
  EXPECT_EQ(records.FindClient(1, 9, "wan"), -1);
  EXPECT_EQ(records.FindClient(2, 9, "wan"), 0);
  EXPECT_EQ(records.FindClient(3, 9, "wan"), 1);
  EXPECT_EQ(records.GetAt(1)->OpenSessions().GetAt(0)->destinationAddress, 3u);
}

TEST(ClientRecords, IndexedLookupAgreesWithAScanThroughCreationsAndDeletions) {
  ClientRecords records;
  std::mt19937 random(7);
  const char* names[] = {"wan", "lan", "dmz"};
  for (int step = 0; step < 600; ++step) {
    // There are 40 * 3 * 3 = 360 possible keys for 600 steps, so lookups both hit and miss, and
    // deleted keys can be created again.
    const std::uint32_t client = random() % 40;
    const std::uint32_t firewall = random() % 3;
    const char* name = names[random() % 3];
    const std::int32_t found = records.FindClient(client, firewall, name);
    ASSERT_EQ(found, ScanForClient(records, client, firewall, name)) << step;
    if (found < 0) {
      ASSERT_NE(records.CreateClient(client, firewall, name), nullptr);
    } else if (random() % 2 == 0) {
      // A hit means that the list holds at least one record, so the divisor is not zero. The
      // record deleted is a random one, not the one found, so that gaps open anywhere in the list.
      records.DeleteClient(static_cast<std::int32_t>(random() % records.GetCount()));
    }
  }
  EXPECT_GT(records.GetCount(), 20);
}

TEST(ClientRecords, DuplicateKeysMadeDirectlyStillLookUpLikeAScan) {
  // Only a direct caller can make two records with one key (a name cut to
  // 15 characters that the lookup did not find); the first one counts.
  const char* longName = "abcdefghijklmnopq";
  ClientRecords records;
  // CreateClient does not look for an existing record, so three calls make three records with the
  // same cut name.
  for (int i = 0; i < 3; ++i) ASSERT_NE(records.CreateClient(1, 2, longName), nullptr);
  const char* cut = "abcdefghijklmno";
  // First the last duplicate goes and index 0 is still the answer; then the first goes and the one
  // behind it moves down to 0; then the only one left goes and nothing is found.
  for (std::int32_t deleted : {2, 0, 0}) {
    records.DeleteClient(deleted);
    EXPECT_EQ(records.FindClient(1, 2, cut), ScanForClient(records, 1, 2, cut)) << deleted;
  }
  EXPECT_EQ(records.FindClient(1, 2, cut), -1);
}

TEST(ClientRecords, CreationWithoutMemoryChangesNothing) {
  testing_support::RecordingSink sink;
  const std::uint64_t failuresBefore = stats::GrowFailureCount();
  ClientRecords records;
  // Fill the first block, so that the next record needs a larger one.
  std::uint32_t client = 1;
  // The body has to run before the first comparison: an empty list without a block would have a
  // count equal to its capacity, and the loop would end with nothing created.
  do {
    ASSERT_NE(records.CreateClient(client++, 1, "wan"), nullptr);
  } while (records.GetCount() < records.GetCapacity());
  const std::int32_t full = records.GetCount();
  ASSERT_GE(full, 2);
  // The hook refuses every allocation, whatever its size. It has to be taken out right after the
  // one creation under test, or later allocations would be refused too.
  platform::SetAllocationFailureHook([](std::size_t) { return true; });
  EXPECT_EQ(records.CreateClient(client, 1, "wan"), nullptr);
  platform::SetAllocationFailureHook(nullptr);
  EXPECT_EQ(records.GetCount(), full);
  EXPECT_EQ(records.FindClient(client, 1, "wan"), -1);
  // The loop left client one past the last number created, so client itself must be missing and
  // client - 1 must sit at the last index.
  EXPECT_EQ(records.FindClient(client - 1, 1, "wan"), full - 1);
  EXPECT_EQ(stats::GrowFailureCount() - failuresBefore, 1u);
}

// The index of the records grows on its own; when it cannot, the creation
// fails as a failed growth of the list does, and the list stays whole.
TEST(ClientRecords, CreationWhoseIndexCannotGrowChangesNothing) {
  testing_support::RecordingSink sink;
  const std::uint64_t failuresBefore = stats::GrowFailureCount();
  ClientRecords records;
  // The index starts with 64 slots and keeps at most half of them in use.
  constexpr std::uint32_t kFirstIndexFull = 32;
  for (std::uint32_t client = 1; client <= kFirstIndexFull; ++client)
    ASSERT_NE(records.CreateClient(client, 1, "wan"), nullptr);
  constexpr std::size_t kGrownIndexBytes = 128 * 32;
  // Only a request of exactly 128 * 32 = 4096 bytes fails, the index at twice its first 64 slots.
  // Requests of other sizes still succeed, so the failure comes from the index and not from the
  // list of records.
  platform::SetAllocationFailureHook([](std::size_t bytes) { return bytes == kGrownIndexBytes; });
  EXPECT_EQ(records.CreateClient(kFirstIndexFull + 1, 1, "wan"), nullptr);
  platform::SetAllocationFailureHook(nullptr);
  EXPECT_EQ(stats::GrowFailureCount() - failuresBefore, 1u);
  EXPECT_EQ(records.GetCount(), static_cast<std::int32_t>(kFirstIndexFull));
  // The range takes in client 33, whose creation failed: the scan gives -1 for it, and the index
  // must not have kept its key.
  for (std::uint32_t client = 1; client <= kFirstIndexFull + 1; ++client)
    EXPECT_EQ(records.FindClient(client, 1, "wan"), ScanForClient(records, client, 1, "wan"));
  // With the hook gone the same creation succeeds and takes index 32, so the failure left nothing
  // behind that blocks a second try.
  ASSERT_NE(records.CreateClient(kFirstIndexFull + 1, 1, "wan"), nullptr);
  EXPECT_EQ(records.FindClient(kFirstIndexFull + 1, 1, "wan"),
            static_cast<std::int32_t>(kFirstIndexFull));
}

// What the cycle does with a close: the session it takes goes, and its
// open time comes back.
bool MatchSession(ClientRecords& records, ClientRecord& record, const OpenSession& close,
                  std::int64_t* openTime) {
  const std::int32_t i = record.FindSession(close);
  // Without a match *openTime is left as the caller set it, which the callers below check or allow
  // for.
  if (i < 0)
    return false;
  *openTime = record.OpenSessions().GetAt(i)->openTime;
  // The open time has to be read before this, since removal takes session i out of the list that
  // GetAt(i) reads.
  records.RemoveSession(record, i);
  return true;
}

TEST(OpenSessions, CloseMatchesTheNewestEqualSession) {
  ClientRecords records;
  ClientRecord* record = records.CreateClient(1, 1, "wan");
  ASSERT_NE(record, nullptr);
  std::int64_t openTime = -1;
  EXPECT_FALSE(MatchSession(records, *record, Session(5, 1000, 80, 'T', 0), &openTime));
  EXPECT_EQ(openTime, -1);

  ASSERT_TRUE(records.AddOpenSession(*record, Session(5, 1000, 80, 'T', 100)));
  ASSERT_TRUE(records.AddOpenSession(*record, Session(6, 1000, 80, 'T', 150)));
  ASSERT_TRUE(records.AddOpenSession(*record, Session(5, 1000, 80, 'T', 200)));
  EXPECT_EQ(record->maxOpenSessions, 3);
  EXPECT_EQ(records.OpenSessionTotal(), 3);

  struct Step {
    const char* name;
    OpenSession close;
    bool found;
    std::int64_t openTime;
  };
  // The time 999 belongs to no open session, so a match shows that it was not compared.
  OpenSession isClose = Session(5, 1000, 80, 'T', 999);
  isClose.isClose = 1;  // neither the flag nor the time is compared
  // The steps share one record and depend on their order: the two matching closes use up the
  // sessions opened at 200 and 100, and the last close, equal to them, then finds nothing.
  const Step steps[] = {
      {"other_protocol", Session(5, 1000, 80, 'U', 0), false, 0},
      {"other_source_port", Session(5, 1001, 80, 'T', 0), false, 0},
      {"other_destination_port", Session(5, 1000, 81, 'T', 0), false, 0},
      {"newest_first", isClose, true, 200},
      {"then_the_earlier", Session(5, 1000, 80, 'T', 0), true, 100},
      {"none_left", Session(5, 1000, 80, 'T', 0), false, 0},
  };
  for (const Step& step : steps) {
    std::int64_t time = 0;
    EXPECT_EQ(MatchSession(records, *record, step.close, &time), step.found) << step.name;
    if (step.found) {
      EXPECT_EQ(time, step.openTime) << step.name;
    }
  }
  ASSERT_EQ(record->OpenSessions().GetCount(), 1);
  EXPECT_EQ(record->OpenSessions().GetAt(0)->destinationAddress, 6u);
  EXPECT_EQ(record->maxOpenSessions, 3);  // the peak stays
  EXPECT_EQ(records.OpenSessionTotal(), 1);
}

// Eviction puts the last record in the place of the one that goes: the
// lookup follows both, the others keep their places, and the sessions of
// the one that went leave the open count.
TEST(ClientRecords, EvictionMovesTheLastRecordIntoTheGap) {
  ClientRecords records;
  for (std::uint32_t client = 1; client <= 5; ++client) {
    ClientRecord* record = records.CreateClient(client, 9, "wan");
    ASSERT_NE(record, nullptr);
    // Client n gets n sessions, 1 + 2 + 3 + 4 + 5 = 15 in all, so a client's number also tells how
    // many sessions leave with it.
    for (std::uint32_t k = 0; k < client; ++k)
      ASSERT_TRUE(records.AddOpenSession(*record, Session(client, 1, 2, 'T', k)));
  }
  ASSERT_EQ(records.OpenSessionTotal(), 15);
  struct Step {
    const char* name;
    std::int32_t index;
    std::uint32_t gone;
    std::vector<std::uint32_t> after;  // the clients in index order
  };
  // From {1, 2, 3, 4, 5}, evicting index 1 puts client 5 in its place. Index 3 is then the last,
  // so nothing moves. Evicting index 0 brings client 3 to the front.
  const Step steps[] = {
      {"middle", 1, 2, {1, 5, 3, 4}},
      {"last", 3, 4, {1, 5, 3}},
      {"first", 0, 1, {3, 5}},
      {"outside", 7, 0, {3, 5}},
  };
  std::int32_t open = 15;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    records.EvictClient(step.index);
    // The total goes from 15 to 13, 9 and 8, which is 3 + 5 for the two clients left; a step with
    // gone 0 takes nothing away.
    open -= static_cast<std::int32_t>(step.gone);
    ASSERT_EQ(records.GetCount(), static_cast<std::int32_t>(step.after.size()));
    EXPECT_EQ(records.OpenSessionTotal(), open);
    if (step.gone != 0) {
      EXPECT_EQ(records.FindClient(step.gone, 9, "wan"), -1);
    }
    for (std::int32_t i = 0; i < records.GetCount(); ++i) {
      const std::uint32_t client = step.after[static_cast<std::size_t>(i)];
      EXPECT_EQ(records.GetAt(i)->clientAddress, client);
      EXPECT_EQ(records.FindClient(client, 9, "wan"), i);
      // The sessions travelled with their record.
      EXPECT_EQ(records.GetAt(i)->OpenSessions().GetCount(), static_cast<std::int32_t>(client));
    }
  }
}

// The digest beside each record says what its rings and sessions say,
// through creations, sessions, evictions and deletions in any order.
TEST(ClientRecords, DigestsFollowTheRecordsThroughEveryChange) {
  ClientRecords records;
  std::mt19937 random(11);
  for (int step = 0; step < 2000; ++step) {
    const std::uint32_t choice = random() % 10;
    const std::int32_t count = records.GetCount();
    // An empty list is sent here whatever was drawn, so the other branches can divide by count.
    if (choice < 3 || count == 0) {
      const auto client = static_cast<std::uint32_t>(random() % 500);
      if (records.FindClient(client, 1, "wan") < 0)
        records.CreateClient(client, 1, "wan");
    } else if (choice < 6) {
      ClientRecord& record = *records.GetAt(static_cast<std::int32_t>(random() % count));
      ASSERT_TRUE(
          records.AddOpenSession(record, Session(1, 2, 3, 'T', static_cast<std::int64_t>(step))));
    } else if (choice < 8) {
      ClientRecord& record = *records.GetAt(static_cast<std::int32_t>(random() % count));
      if (record.OpenSessions().GetCount() > 0) {
        records.RemoveSession(
            record, static_cast<std::int32_t>(random() % record.OpenSessions().GetCount()));
      }
    } else if (choice < 9) {
      records.EvictClient(static_cast<std::int32_t>(random() % count));
    } else {
      // One flag for each record, in index order; about one in eight is set, so a single call may
      // delete several records or none.
      std::vector<std::uint8_t> doomed(static_cast<std::size_t>(count), 0);
      for (auto& flag : doomed) flag = random() % 8 == 0;
      records.DeleteClients(doomed);
    }
    std::uint32_t open = 0;
    for (std::int32_t i = 0; i < records.GetCount(); ++i) {
      const ClientRecord& record = *records.GetAt(i);
      open += static_cast<std::uint32_t>(record.OpenSessions().GetCount());
      // The age key follows the session at position 0, so adding the first session, removing that
      // one or emptying the record must each change it.
      const std::int64_t expected = record.OpenSessions().GetCount() > 0
                                        ? record.OpenSessions().GetAt(0)->openTime
                                        : stats::RecordKeys::kIdle;
      ASSERT_EQ(records.KeysAt(i).ageKey, expected) << "step " << step << ", record " << i;
      ASSERT_EQ(records.KeysAt(i).evictionKey, stats::ClientBudget::EvictionKey(record))
          << "step " << step << ", record " << i;
      ASSERT_EQ(records.FindClient(record.clientAddress, 1, "wan"), i) << "step " << step;
    }
    // The total is kept up step by step inside the list; here it is compared with a fresh count
    // over the records.
    ASSERT_EQ(static_cast<std::uint32_t>(records.OpenSessionTotal()), open) << "step " << step;
  }
}

}  // namespace
