// A diagram window over a mix of clients for the tests of the work done in
// slices: clients seen behind two firewalls and on two interfaces (several
// records each), sums with many ties, sessions and top lists. The tests
// lower the window's threshold to drive the sliced path with these few
// records and hold it against the paint in one go on the same records.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "diagram/client_table.h"
#include "diagram/compact_table.h"
#include "diagram_fixture.h"

namespace diagram::testing_support {

inline constexpr std::uint32_t kSlicedFirewalls[] = {Address(10, 0, 0, 1), Address(10, 0, 0, 2)};
inline constexpr const char* kSlicedInterfaces[] = {"eth0", "wan"};

// A row as the one-go table gives it: by display position.
struct ExpectedTable {
  std::vector<ClientRow> rows;
  std::int64_t grandTotal = 0;
};

// Fills `statistics` (its clock already set) with `clients` clients, each
// with a record on one to four of the firewall and interface pairs; sums
// drawn from a few values (so that many tie, some at zero) on scales 0 and
// 2, sessions, all-time bits and top lists. Every merged top list stays
// below 16 keys, so that merging never draws.
inline void FillClients(stats::Statistics& statistics, std::uint32_t seed, std::uint32_t clients) {
  std::mt19937 random(seed);
  auto draw = [&random](std::uint32_t below) {
    return std::uniform_int_distribution<std::uint32_t>(0, below - 1)(random);
  };
  std::vector<std::int32_t> created;
  for (std::uint32_t c = 0; c < clients; ++c) {
    const std::uint32_t client = Address(192, 168, 3, 1 + c);
    const std::uint32_t pairs = 1 + draw(4);
    for (std::uint32_t k = 0; k < pairs; ++k) {
      const std::uint32_t pair = (c + k) % 4;
      stats::ClientRecord* record = statistics.clientRecords.CreateClient(
          client, kSlicedFirewalls[pair / 2], kSlicedInterfaces[pair % 2]);
      ASSERT_NE(record, nullptr);
      created.push_back(statistics.clientRecords.IndexOf(*record));
    }
  }
  // Records move while the list grows: they are filled once all exist.
  const std::uint32_t sums[] = {0, 500, 500, 2000, 7000, 123456};
  intake::OpenSession session{};
  session.protocolLetter = 'T';
  for (const std::int32_t index : created) {
    stats::ClientRecord& record = *statistics.clientRecords.GetAt(index);
    for (const std::int32_t scale : {0, 2}) {
      const std::int32_t cursor = statistics.clock.bucketCursor[scale];
      ASSERT_TRUE(
          statistics.histories.RestoreBucket(record, stats::kSent, scale, cursor, sums[draw(6)]));
      ASSERT_TRUE(statistics.histories.RestoreBucket(record, stats::kReceived, scale,
                                                     (cursor + 1790) % 1800, sums[draw(6)] / 2));
    }
    record.totalBits = 1000 + draw(100000);
    record.maxOpenSessions = static_cast<std::int32_t>(draw(9));
    for (std::uint32_t s = draw(3); s > 0; --s)
      ASSERT_TRUE(statistics.clientRecords.AddOpenSession(record, session));
    for (std::uint32_t k = draw(4); k > 0; --k) {
      record.topDestinationPorts.Add(80 + draw(5), 1 + draw(900));
      record.topSourcePorts.Add(40000 + draw(5), 1 + draw(900));
      record.topDestinationAddresses.Add(Address(8, 8, 4, draw(5)), 1 + draw(900));
    }
    record.topDestinationPorts.Sort();
    record.topSourcePorts.Sort();
    record.topDestinationAddresses.Sort();
  }
}

// The table a paint in one go builds from the records as they stand.
inline ExpectedTable OneGoTable(const stats::ClientRecords& records, const ViewState& view,
                                std::int32_t scale, std::int32_t mode) {
  stats::OwnedRecordArray<ClientRow> rows;
  ExpectedTable expected;
  expected.grandTotal = BuildClientRows(records, view, scale, *TableModeFor(mode), rows);
  for (std::int32_t p = 0; p < rows.GetCount(); ++p)
    expected.rows.push_back(*rows.GetAt(rows.GetAt(p)->order));
  return expected;
}

inline void ExpectRow(const ClientRow& row, const ClientRow& expected, const std::string& name,
                      std::int32_t position) {
  SCOPED_TRACE(::testing::Message() << name << ", position " << position);
  EXPECT_EQ(row.clientAddress, expected.clientAddress);
  EXPECT_EQ(row.sentSum, expected.sentSum);
  EXPECT_EQ(row.receivedSum, expected.receivedSum);
  EXPECT_EQ(row.totalBits, expected.totalBits);
  EXPECT_EQ(row.openSessionCount, expected.openSessionCount);
  EXPECT_EQ(row.maxOpenSessions, expected.maxOpenSessions);
  ASSERT_EQ(row.topList.count, expected.topList.count);
  for (std::int32_t k = 0; k < row.topList.count; ++k) {
    EXPECT_EQ(row.topList.keys[k], expected.topList.keys[k]) << "entry " << k;
    EXPECT_EQ(row.topList.values[k], expected.topList.values[k]) << "entry " << k;
  }
}

// Every row of `table` against `expected`: client, sums, sessions,
// all-time bits and the merged top list of `mode`, position by position.
inline void ExpectTable(const CompactTable& table, const stats::ClientRecords& records,
                        const ExpectedTable& expected, std::int32_t mode, const std::string& name) {
  EXPECT_EQ(table.GrandTotal(), expected.grandTotal) << name;
  ASSERT_EQ(table.RowCount(), static_cast<std::int32_t>(expected.rows.size())) << name;
  std::vector<std::int32_t> indices;
  for (std::int32_t p = 0; p < table.RowCount(); ++p) {
    const ClientRow row = table.FullRow(p, records, *TableModeFor(mode), indices);
    ExpectRow(row, expected.rows[static_cast<std::size_t>(p)], name, p);
  }
}

class SlicedFixture : public DiagramFixture {
 protected:
  static constexpr std::int64_t kStart = 1'700'000'000;

  void FillClients(std::uint32_t seed, std::uint32_t clients) {
    SetTimes(kStart, kStart + 5000);
    testing_support::FillClients(statistics_, seed, clients);
  }

  // Runs the window's slices until its work is done; false when it never
  // ends.
  bool FinishSlices() {
    for (int slice = 0; slice < 100000; ++slice) {
      if (!dgr_->RunSlice())
        return true;
    }
    return false;
  }
};

}  // namespace diagram::testing_support
