// A diagram window with everything it reads: the statistics, the current
// time, the view state and a parent that notes every client the window
// reports as picked. Nothing is shown; tests call the handlers and paint
// directly.
#pragma once

#include <gtest/gtest.h>

#include <QWidget>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "diagram/dgr.h"
#include "diagram/view_state.h"
#include "intake/intake_state.h"
#include "platform/qt/control_id.h"
#include "stats/statistics.h"

namespace diagram::testing_support {

// Written 10.0.0.n and so on: the address value of a.b.c.d.
constexpr std::uint32_t Address(std::uint32_t a, std::uint32_t b, std::uint32_t c,
                                std::uint32_t d) {
  return a << 24 | b << 16 | c << 8 | d;
}

class DiagramFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    parent_ = std::make_unique<QWidget>();
    dgr_ = Dgr::Create(parent_.get(), QRect(0, 25, 918, 203), Dgr::kDiagramId, statistics_, intake_,
                       view_);
    QObject::connect(dgr_, &Dgr::clientPicked, [this](std::uint32_t client, bool allClients) {
      picks_.emplace_back(client, allClients);
    });
  }

  // A record of `client` behind `firewall` on `interfaceName`, all zero.
  stats::ClientRecord& AddRecord(std::uint32_t client,
                                 std::uint32_t firewall = Address(10, 0, 0, 1),
                                 const char* interfaceName = "eth0") {
    stats::ClientRecord* record =
        statistics_.clientRecords.CreateClient(client, firewall, interfaceName);
    EXPECT_NE(record, nullptr);
    return *record;
  }

  // Starts the run at `start` and lets the clock run to `now`.
  void SetTimes(std::int64_t start, std::int64_t now) {
    statistics_.startTime = start;
    intake_.currentTime.store(now);
    statistics_.clock.Advance(start, now);
  }

  void SelectScale(std::int32_t scale) { statistics_.clock.SelectScale(scale); }

  // The ring counter of `record` `age` buckets before the current one on the
  // selected scale, to be set by assignment: Counter(record, kSent, 0) = 5.
  struct CounterRef {
    stats::HistoryKeeper& histories;
    stats::ClientRecord& record;
    std::int32_t direction;
    std::int32_t scale;
    std::int32_t bucket;
    void operator=(std::uint32_t value) {
      ASSERT_TRUE(histories.RestoreBucket(record, direction, scale, bucket, value));
    }
  };
  CounterRef Counter(stats::ClientRecord& record, stats::Direction direction, std::int32_t age) {
    const std::int32_t scale = statistics_.clock.scaleIndex;
    const std::int32_t bucket =
        ((statistics_.clock.bucketCursor[scale] - age) % stats::kBucketsPerRing +
         stats::kBucketsPerRing) %
        stats::kBucketsPerRing;
    return {statistics_.histories, record, direction, scale, bucket};
  }

  stats::Statistics statistics_;
  intake::IntakeState intake_;
  ViewState view_;
  // Declared after what the window reads, so that the window goes first.
  std::unique_ptr<QWidget> parent_;
  Dgr* dgr_ = nullptr;
  // (client, all clients) of every clientPicked signal, in order.
  std::vector<std::pair<std::uint32_t, bool>> picks_;
};

}  // namespace diagram::testing_support
