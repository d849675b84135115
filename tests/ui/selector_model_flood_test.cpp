// The client list at the sizes a flood of forged sources brings, against a
// plain count of each client's records: drains that delete and create tens
// of thousands of records, clients with several records of which only some
// go, and a selected client that loses its records. Without filters, a
// refresh lists exactly the clients that have a record, and keeps a
// selected client while it has one.
#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <gtest/gtest.h>

#include "ui/address_set.h"
#include "ui/selector_model.h"

namespace {

using ui::Selector;
using ui::SelectorModel;

constexpr std::uint32_t kFirewall = 0x0A0000F0u;
const char* const kNames[] = {"wan", "dmz", "lan"};

// A record's key: one of three firewalls and of three interface names.
struct Record {
  std::uint32_t client;
  unsigned firewall;
  unsigned name;
  std::uint64_t Key() const { return std::uint64_t{client} << 8 | firewall << 4 | name; }
};

class Flood {
 public:
  explicit Flood(std::uint32_t seed) : random_(seed) {}

  // A record of a new client, or another of a listed one.
  Record NewRecord() {
    Record r{static_cast<std::uint32_t>(random_()), static_cast<unsigned>(random_() % 3),
             static_cast<unsigned>(random_() % 3)};
    if (!records_.empty() && random_() % 4 == 0)
      r.client = records_[random_() % records_.size()].client;
    return r;
  }
  // Created and told to the model, without a refresh; false when the key
  // has a record already.
  bool Create(const Record& r) {
    if (!keys_.insert(r.Key()).second)
      return false;
    records_.push_back(r);
    ++counts_[r.client];
    model_.ClientCreated(r.client, kFirewall + r.firewall, kNames[r.name]);
    return true;
  }
  void Delete(std::size_t index) {
    const Record r = records_[index];
    records_[index] = records_.back();
    records_.pop_back();
    keys_.erase(r.Key());
    if (--counts_[r.client] == 0)
      counts_.erase(r.client);
    model_.ClientDeleted(r.client, kFirewall + r.firewall, kNames[r.name]);
  }
  void Refresh() {
    model_.Refresh();
    if (selected_ != 0 && !counts_.contains(selected_))
      selected_ = 0;
  }
  void Select(std::uint32_t client) {
    model_.SelectText(Selector::kClient, SelectorModel::AddressText(client));
    selected_ = client;
  }

  void ExpectSelection(const std::string& where) const {
    EXPECT_EQ(model_.FilterClient(), selected_) << where;
    EXPECT_EQ(model_.SelectedText(Selector::kClient),
              selected_ == 0 ? SelectorModel::kTotalText : SelectorModel::AddressText(selected_))
        << where;
  }
  // The whole list: its texts, count and positions, and lookups of listed
  // and unlisted clients.
  void ExpectList(const std::string& where) {
    std::vector<std::uint32_t> clients;
    for (const auto& [client, count] : counts_) clients.push_back(client);
    std::sort(clients.begin(), clients.end());
    std::vector<std::string> texts{SelectorModel::kTotalText};
    for (const std::uint32_t client : clients) texts.push_back(SelectorModel::AddressText(client));
    EXPECT_EQ(model_.Texts(Selector::kClient), texts) << where;
    EXPECT_EQ(model_.Count(Selector::kClient), texts.size()) << where;
    const ui::AddressSet& listed = *model_.Addresses(Selector::kClient);
    ASSERT_EQ(listed.Size(), clients.size()) << where;
    for (int i = 0; i < 2000 && !clients.empty(); ++i) {
      const std::size_t position = random_() % clients.size();
      EXPECT_EQ(listed.At(position), clients[position]) << where;
      EXPECT_EQ(listed.Rank(clients[position]), position) << where;
      EXPECT_TRUE(model_.Holds(Selector::kClient, texts[position + 1])) << where;
      const std::uint32_t other = static_cast<std::uint32_t>(random_());
      EXPECT_EQ(model_.Holds(Selector::kClient, SelectorModel::AddressText(other)),
                counts_.contains(other))
          << where;
    }
  }

  std::size_t Records() const { return records_.size(); }
  const Record& At(std::size_t index) const { return records_[index]; }
  std::mt19937& Random() { return random_; }

 private:
  std::mt19937 random_;
  std::vector<Record> records_;
  std::unordered_set<std::uint64_t> keys_;
  std::unordered_map<std::uint32_t, int> counts_;
  std::uint32_t selected_ = 0;
  SelectorModel model_;
};

TEST(SelectorModelFloodTest, DrainsOfManyDeletionsAndCreationsKeepTheClientListExact) {
  const struct {
    const char* name;
    std::size_t listed;
    std::size_t perDrain;
  } cases[] = {
      {"small", 2000, 1500},
      {"large", 200000, 30000},
  };
  for (const auto& c : cases) {
    Flood flood(static_cast<std::uint32_t>(c.listed));
    // The records of a restored run, listed by one refresh.
    while (flood.Records() < c.listed) flood.Create(flood.NewRecord());
    flood.Refresh();
    flood.ExpectList(std::string(c.name) + " at the start");
    for (int drain = 0; drain < 4; ++drain) {
      const std::string where = std::string(c.name) + " drain " + std::to_string(drain);
      std::mt19937& random = flood.Random();
      // A client selected before the drain, whose records go in it on
      // every other drain.
      const Record aim = flood.At(random() % flood.Records());
      flood.Select(aim.client);
      for (std::size_t i = 0; i < c.perDrain; ++i) flood.Delete(random() % flood.Records());
      if (drain % 2 == 0) {
        for (std::size_t i = flood.Records(); i-- > 0;) {
          if (flood.At(i).client == aim.client)
            flood.Delete(i);
        }
      }
      for (std::size_t i = 0; i < c.perDrain; ++i) {
        if (!flood.Create(flood.NewRecord()))
          continue;
        flood.Refresh();
        if (i % 1000 == 0)
          flood.ExpectSelection(where + " creation " + std::to_string(i));
      }
      flood.ExpectSelection(where);
      flood.ExpectList(where);
      if (HasFailure())
        return;
    }
  }
}

}  // namespace
