// The rows of the client tables: merging, filters, grand total and order.
#include <gtest/gtest.h>

#include <cstring>

#include "diagram/client_table.h"
#include "diagram/view_state.h"
#include "diagram_fixture.h"

namespace diagram {
namespace {

using testing_support::Address;

constexpr std::uint32_t kClientA = Address(192, 168, 1, 10);
constexpr std::uint32_t kClientB = Address(192, 168, 1, 20);
constexpr std::uint32_t kFirewall1 = Address(10, 0, 0, 1);
constexpr std::uint32_t kFirewall2 = Address(10, 0, 0, 2);

// Fills the history with records whose sums can be worked out by hand; view_ starts without
// filters.
class ClientTable : public testing_support::DiagramFixture {
 protected:
  // A record with `sent` and `received` bits spread over two buckets of the
  // selected scale, so that the whole ring is summed.
  stats::ClientRecord& Record(std::uint32_t client, std::uint32_t firewall, const char* name,
                              std::uint32_t sent, std::uint32_t received) {
    stats::ClientRecord& record = AddRecord(client, firewall, name);
    // The second part takes the remainder, so an odd value loses no bit: 5 gives 2 and 3.
    Counter(record, stats::kSent, 0) = sent / 2;
    Counter(record, stats::kSent, 1799) = sent - sent / 2;
    Counter(record, stats::kReceived, 5) = received;
    return record;
  }
  // Returns the grand total that shares relate to, not the number of rows; rows_ takes the rows of
  // the chosen table.
  std::int64_t Build(std::int32_t mode = kDestinationPortTable) {
    return BuildClientRows(statistics_.clientRecords, view_, statistics_.clock.scaleIndex,
                           *TableModeFor(mode), rows_);
  }
  // The `order` of the row at a position is the index of the row to show there; reading rows_
  // directly would miss the sorting.
  const ClientRow& Shown(std::int32_t position) {
    return *rows_.GetAt(rows_.GetAt(position)->order);
  }

  stats::OwnedRecordArray<ClientRow> rows_;
};

TEST_F(ClientTable, RecordsOfOneClientMergeIntoOneRow) {
  SetTimes(1000, 2000);
  Record(kClientA, kFirewall1, "eth0", 100, 10);
  Record(kClientA, kFirewall2, "eth0", 200, 20);
  Record(kClientB, kFirewall1, "eth0", 5, 0);
  // The fourth record puts client A at indexes 0, 1 and 3 with client B in between, so merging
  // can't rely on neighbouring records.
  Record(kClientA, kFirewall1, "eth1", 300, 30);
  // Taken after the last record was added: adding may move the records.
  stats::ClientRecord* records[] = {statistics_.clientRecords.GetAt(0),
                                    statistics_.clientRecords.GetAt(1),
                                    statistics_.clientRecords.GetAt(3)};
  intake::OpenSession session{};
  session.protocolLetter = 'T';
  for (int i = 0; i < 3; ++i) {
    stats::ClientRecord& record = *records[i];
    record.totalBits = 1000 * (i + 1);
    for (int s = 0; s <= i; ++s)
      ASSERT_TRUE(statistics_.clientRecords.AddOpenSession(record, session));
    // The merged row adds the records' maxima, 10 + 20 + 30 = 60, instead of taking the largest.
    record.maxOpenSessions = 10 * (i + 1);
    // Port 443 is common to the three records and merges to 100 + 200 + 300 = 600; 8000, 8001 and
    // 8002 appear once each, which makes four keys.
    record.topDestinationPorts.Add(443, 100 * (i + 1));
    record.topDestinationPorts.Add(static_cast<std::uint32_t>(8000 + i), 50);
    record.topDestinationPorts.Sort();
  }

  EXPECT_EQ(Build(), 660 + 5);
  ASSERT_EQ(rows_.GetCount(), 2);
  const ClientRow& a = Shown(0);
  EXPECT_EQ(a.clientAddress, kClientA);
  EXPECT_EQ(a.sentSum, 600);
  EXPECT_EQ(a.receivedSum, 60);
  EXPECT_EQ(a.totalBits, 6000);
  EXPECT_EQ(a.openSessionCount, 1 + 2 + 3);
  EXPECT_EQ(a.maxOpenSessions, 60);
  ASSERT_EQ(a.topList.count, 4);
  EXPECT_EQ(a.topList.keys[0], 443u);
  EXPECT_EQ(a.topList.values[0], 600);
  EXPECT_EQ(Shown(1).clientAddress, kClientB);

  // The destination-address table merges the other list: empty here.
  Build(kDestinationAddressTable);
  EXPECT_EQ(Shown(0).topList.count, 0);
}

TEST_F(ClientTable, SharesRelateToEverythingTheFirewallAndInterfaceFiltersPass) {
  SetTimes(1000, 2000);
  Record(kClientA, kFirewall1, "eth0", 100, 0);
  Record(kClientB, kFirewall1, "eth0", 300, 0);
  Record(kClientB, kFirewall2, "eth0", 1000, 0);
  Record(kClientA, kFirewall1, "ETH0", 7000, 0);
  Record(kClientA, kFirewall1, "eth01", 20000, 0);

  view_.filterClient = kClientA;
  // The client filter narrows the rows but not the total: 100 + 300 + 1000 + 7000 + 20000 = 28400,
  // while client A alone sent 27100.
  EXPECT_EQ(Build(), 28400);
  ASSERT_EQ(rows_.GetCount(), 1);
  EXPECT_EQ(Shown(0).sentSum, 27100);

  // The interface filter compares the whole name, case included.
  std::strcpy(view_.filterInterface, "eth0");
  // "ETH0" and "eth01" drop out, leaving 100 + 300 + 1000.
  EXPECT_EQ(Build(), 1400);
  ASSERT_EQ(rows_.GetCount(), 1);
  EXPECT_EQ(Shown(0).sentSum, 100);

  view_.filterFirewall = kFirewall1;
  // The second firewall's 1000 goes too; clearing the client filter with 0 then adds a row without
  // moving the total.
  EXPECT_EQ(Build(), 400);
  view_.filterClient = 0;
  EXPECT_EQ(Build(), 400);
  EXPECT_EQ(rows_.GetCount(), 2);
}

TEST_F(ClientTable, EmptyHistoryGivesAGrandTotalOfOne) {
  SetTimes(1000, 2000);
  // An empty sum is reported as 1, so it can serve as a divisor; a client without traffic still
  // gets its row.
  EXPECT_EQ(Build(), 1);
  EXPECT_EQ(rows_.GetCount(), 0);
  Record(kClientA, kFirewall1, "eth0", 0, 0);
  EXPECT_EQ(Build(), 1);
  EXPECT_EQ(rows_.GetCount(), 1);
}

TEST_F(ClientTable, EqualTrafficKeepsTheOrderOfFirstAppearance) {
  SetTimes(1000, 2000);
  const std::uint32_t sums[] = {10, 20, 10, 30, 20, 10};
  for (std::uint32_t i = 0; i < 6; ++i) {
    Record(Address(172, 16, 0, i + 1), kFirewall1, "eth0", sums[i], 0);
  }
  // A later record of the first client lifts it to 25.
  Record(Address(172, 16, 0, 1), kFirewall2, "eth0", 15, 0);
  // Sums are now 25, 20, 10, 30, 20, 10: the merged total decides the place, and the ties 2 and 5,
  // then 3 and 6, stay in order of appearance.
  Build();
  const std::uint32_t expected[] = {4, 1, 2, 5, 3, 6};
  ASSERT_EQ(rows_.GetCount(), 6);
  for (int p = 0; p < 6; ++p) {
    EXPECT_EQ(Shown(p).clientAddress, Address(172, 16, 0, expected[p])) << "position " << p;
  }
}

TEST_F(ClientTable, ViewRule) {
  stats::ClientRecord& record = AddRecord(kClientA, kFirewall1, "eth0");
  EXPECT_TRUE(view_.InView(record));
  view_.filterFirewall = kFirewall2;
  EXPECT_FALSE(view_.PassesFirewallAndInterface(record));
  view_.filterFirewall = kFirewall1;
  // A mere prefix of the record's name doesn't pass.
  std::strcpy(view_.filterInterface, "eth");
  EXPECT_FALSE(view_.PassesFirewallAndInterface(record));
  std::strcpy(view_.filterInterface, "eth0");
  EXPECT_TRUE(view_.PassesFirewallAndInterface(record));
  view_.filterClient = kClientB;
  // Of the two checks, InView alone applies the client filter.
  EXPECT_TRUE(view_.PassesFirewallAndInterface(record));
  EXPECT_FALSE(view_.InView(record));
}

}  // namespace
}  // namespace diagram
