// What the selector refresh costs when a drain creates many records, when
// one more record comes to lists that already hold many, and when a person
// picks a firewall with many records listed.
//
// Baseline in the same run: the refresh it replaces, which ran once per
// drain and rescanned every record and every listed client (each client
// checked by a scan of the records), and inserted into the drop-down lists
// one by one. The baseline scans light key structs instead of the 58 KB
// records, which flatters it: the real scans also miss the cache.
//
// Last, a flood of forged sources at 100,000 to 4,000,000 listed clients:
// a drain that deletes 30,000 records and creates 30,000 (BM_FloodDrain),
// against the client list as it was kept before it was a sorted set of its
// own that the drop-down list shows (BM_FloodDrainRebuild: a hash table of
// the entries, their order merged anew at each look, and the drop-down list
// refilled with a text for each entry), and the bytes per listed client of
// either (BM_ListMemory).
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <QApplication>
#include <QComboBox>
#include <QHash>
#include <QSignalBlocker>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "intake/ipv4_text.h"
#include "stats/core_offer.h"
#include "ui/address_map.h"
#include "ui/address_order.h"
#include "ui/address_set.h"
#include "ui/combo_list_model.h"
#include "ui/selector_model.h"
#include "ui/selector_records.h"
#include "ui/sorted_combo.h"

namespace {

struct Key {
  std::uint32_t client;
  std::uint32_t firewall;
  char name[16];
};

// Distinct clients in random order, behind four firewalls and three
// interfaces, as many internet sources reach a firewall.
std::vector<Key> MakeKeys(std::size_t count) {
  std::vector<std::uint32_t> clients(count);
  for (std::size_t i = 0; i < count; ++i) clients[i] = 0x50000000u + 7u * i;
  std::mt19937 random(42);
  std::shuffle(clients.begin(), clients.end(), random);
  const char* names[] = {"wan", "dmz", "lan"};
  std::vector<Key> keys(count);
  for (std::size_t i = 0; i < count; ++i) {
    keys[i] = {clients[i], 0x0A0000F0u + static_cast<std::uint32_t>(i % 4), {}};
    std::strcpy(keys[i].name, names[i % 3]);
  }
  return keys;
}

QString AddressText(std::uint32_t address) {
  char text[intake::kIPv4BufferSize];
  intake::FormatIPv4(address, text);
  return QString::fromLatin1(text);
}

// The replaced refresh: its list (a sorted insert into the drop-down list
// and a table of texts) and its five steps, over the records in order.
class RescanList {
 public:
  RescanList() {
    box_.addItem(QStringLiteral("   TOTAL"));
    texts_.insert(QStringLiteral("   TOTAL"), 1);
    box_.setCurrentIndex(0);
  }
  void Add(const QString& text) {
    int low = 1, high = box_.count();
    while (low < high) {
      const int middle = low + (high - low) / 2;
      if (QString::compare(box_.itemText(middle), text, Qt::CaseInsensitive) <= 0)
        low = middle + 1;
      else
        high = middle;
    }
    const QSignalBlocker blocker(&box_);
    box_.insertItem(low, text);
    ++texts_[text];
  }
  void Delete(int index) {
    const QSignalBlocker blocker(&box_);
    const bool wasSelected = index == box_.currentIndex();
    if (--texts_[box_.itemText(index)] == 0)
      texts_.remove(box_.itemText(index));
    box_.removeItem(index);
    if (wasSelected)
      box_.setCurrentIndex(-1);
  }
  bool Holds(const QString& text) const { return texts_.contains(text); }
  QComboBox& Box() { return box_; }

 private:
  QComboBox box_;
  QHash<QString, int> texts_;
};

struct RescanSelectors {
  RescanList firewalls, interfaces, clients;
  std::uint32_t filterFirewall = 0;
  std::string filterInterface;
  std::uint32_t filterClient = 0;

  static int FindFirewallInterface(const std::vector<Key>& keys, std::size_t count,
                                   std::uint32_t firewall, const std::string& name) {
    for (std::size_t i = 0; i < count; ++i) {
      if (keys[i].firewall == firewall && name == keys[i].name)
        return static_cast<int>(i);
    }
    return -1;
  }
  static int FindFilteredClient(const std::vector<Key>& keys, std::size_t count,
                                std::uint32_t firewall, const std::string& name,
                                std::uint32_t client) {
    for (std::size_t i = 0; i < count; ++i) {
      if (keys[i].client == client && (firewall == 0 || keys[i].firewall == firewall) &&
          (name.empty() || name == keys[i].name))
        return static_cast<int>(i);
    }
    return -1;
  }

  void Refresh(const std::vector<Key>& keys, std::size_t count) {
    const int firewall = firewalls.Box().currentIndex();
    if (firewall <= 0) {
      filterFirewall = 0;
    } else {
      filterFirewall = intake::ParseIPv4(firewalls.Box().itemText(firewall).toLatin1().constData());
      for (int i = 1; i < interfaces.Box().count();) {
        if (FindFirewallInterface(keys, count, filterFirewall,
                                  interfaces.Box().itemText(i).toStdString()) == -1)
          interfaces.Delete(i);
        else
          ++i;
      }
    }
    int interface = interfaces.Box().currentIndex();
    if (interface < 0)
      interfaces.Box().setCurrentIndex(interface = 0);
    filterInterface =
        interface == 0 ? std::string() : interfaces.Box().itemText(interface).toStdString();
    for (int i = 1; i < clients.Box().count();) {
      const std::uint32_t client =
          intake::ParseIPv4(clients.Box().itemText(i).toLatin1().constData());
      if (FindFilteredClient(keys, count, filterFirewall, filterInterface, client) == -1)
        clients.Delete(i);
      else
        ++i;
    }
    for (std::size_t r = 0; r < count; ++r) {
      const QString firewallText = AddressText(keys[r].firewall);
      if (!firewalls.Holds(firewallText))
        firewalls.Add(firewallText);
      if (filterFirewall != 0 && filterFirewall != keys[r].firewall)
        continue;
      const QString name = QString::fromLatin1(keys[r].name);
      if (!name.isEmpty() && !interfaces.Holds(name))
        interfaces.Add(name);
      if (filterInterface.empty() || filterInterface == keys[r].name) {
        const QString clientText = AddressText(keys[r].client);
        if (!clients.Holds(clientText))
          clients.Add(clientText);
      }
    }
    const int client = clients.Box().currentIndex();
    if (client < 0)
      clients.Box().setCurrentIndex(0);
    filterClient =
        client <= 0 ? 0 : intake::ParseIPv4(clients.Box().itemText(client).toLatin1().constData());
  }
};

// The new way, as the main window runs it: the model's refresh for every
// created record, then the drop-down lists mirrored once.
struct ModelSelectors {
  ModelSelectors() {
    for (auto* list : {&firewallBox, &interfaceBox, &clientBox}) {
      list->addItem(QStringLiteral("   TOTAL"));
      list->setCurrentIndex(0);
    }
  }
  void Create(const Key& key) {
    model.ClientCreated(key.client, key.firewall, key.name);
    model.Refresh();
  }
  // The first `count` keys created, one refresh each, and mirrored.
  void List(const std::vector<Key>& keys, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) Create(keys[i]);
    Mirror();
  }
  void Mirror() {
    firewalls.Mirror(model, ui::Selector::kFirewall);
    interfaces.Mirror(model, ui::Selector::kInterface);
    clients.Mirror(model, ui::Selector::kClient);
  }
  ui::SelectorModel model;
  QComboBox firewallBox, interfaceBox, clientBox;
  ui::SortedCombo firewalls{&firewallBox, true};
  ui::SortedCombo interfaces{&interfaceBox, true};
  ui::SortedCombo clients{&clientBox, true};
};

// One drain creates every record: the old refresh once after it.
void BM_DrainRescanOnce(benchmark::State& state) {
  const std::vector<Key> keys = MakeKeys(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    auto selectors = std::make_unique<RescanSelectors>();
    state.ResumeTiming();
    selectors->Refresh(keys, keys.size());
    benchmark::DoNotOptimize(selectors->filterClient);
    state.PauseTiming();
    selectors.reset();
    state.ResumeTiming();
  }
}

// One drain creates every record: a model refresh for each, lists not
// mirrored (what the drain itself pays).
void BM_DrainModelPerRecord(benchmark::State& state) {
  const std::vector<Key> keys = MakeKeys(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    auto selectors = std::make_unique<ModelSelectors>();
    state.ResumeTiming();
    for (const Key& key : keys) selectors->Create(key);
    benchmark::DoNotOptimize(selectors->model.FilterClient());
    state.PauseTiming();
    selectors.reset();
    state.ResumeTiming();
  }
}

// The same, and the drop-down lists mirrored after the drain.
void BM_DrainModelPerRecordAndMirror(benchmark::State& state) {
  const std::vector<Key> keys = MakeKeys(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    auto selectors = std::make_unique<ModelSelectors>();
    state.ResumeTiming();
    for (const Key& key : keys) selectors->Create(key);
    selectors->Mirror();
    benchmark::DoNotOptimize(selectors->clientBox.count());
    state.PauseTiming();
    selectors.reset();
    state.ResumeTiming();
  }
}

// The mirror alone: the drop-down lists filled anew from the model after a
// drain that created every record.
void BM_MirrorAfterDrain(benchmark::State& state) {
  const std::vector<Key> keys = MakeKeys(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    auto selectors = std::make_unique<ModelSelectors>();
    for (const Key& key : keys) selectors->Create(key);
    state.ResumeTiming();
    selectors->Mirror();
    benchmark::DoNotOptimize(selectors->clientBox.count());
    state.PauseTiming();
    selectors.reset();
    state.ResumeTiming();
  }
}

// The lists hold `range(0)` records; a drain creates one more. The old
// refresh checks every listed client by a scan of the records.
void BM_OneMoreRescan(benchmark::State& state) {
  const std::size_t count = static_cast<std::size_t>(state.range(0));
  std::vector<Key> keys = MakeKeys(count + 1);
  RescanSelectors selectors;
  selectors.Refresh(keys, count);
  std::size_t listed = count;
  for (auto _ : state) {
    // Each round adds a record; the few extra are noise against `count`.
    if (listed < keys.size())
      ++listed;
    selectors.Refresh(keys, listed);
  }
}

void BM_OneMoreModel(benchmark::State& state) {
  const std::size_t count = static_cast<std::size_t>(state.range(0));
  const std::vector<Key> keys = MakeKeys(count + 1000);
  ModelSelectors selectors;
  selectors.List(keys, count);
  std::size_t next = count;
  for (auto _ : state) {
    if (next == keys.size()) {
      state.SkipWithError("out of keys");
      break;
    }
    selectors.Create(keys[next++]);
    selectors.Mirror();
  }
}

// The lists hold `range(0)` records; a drain creates a thousand more, too
// many to replay one by one, so the client list is emptied and filled anew:
// what every cycle pays on a firewall that sees new sources all the time.
void BM_RebuildFullList(benchmark::State& state) {
  const std::size_t count = static_cast<std::size_t>(state.range(0));
  constexpr std::size_t kNew = 1000;
  const std::vector<Key> keys = MakeKeys(count + kNew * 8);
  ModelSelectors selectors;
  selectors.List(keys, count);
  std::size_t next = count;
  for (auto _ : state) {
    state.PauseTiming();
    if (next + kNew > keys.size()) {
      state.SkipWithError("out of keys");
      break;
    }
    for (std::size_t i = 0; i < kNew; ++i) selectors.Create(keys[next++]);
    state.ResumeTiming();
    selectors.Mirror();
    benchmark::DoNotOptimize(selectors.clientBox.count());
  }
}

// The same, and only the mirror timed: the drop-down list's own share.
void BM_OneMoreMirror(benchmark::State& state) {
  const std::size_t count = static_cast<std::size_t>(state.range(0));
  const std::vector<Key> keys = MakeKeys(count + 1000);
  ModelSelectors selectors;
  selectors.List(keys, count);
  std::size_t next = count;
  for (auto _ : state) {
    state.PauseTiming();
    if (next == keys.size()) {
      state.SkipWithError("out of keys");
      break;
    }
    selectors.Create(keys[next++]);
    state.ResumeTiming();
    selectors.Mirror();
  }
}

// A person picks a firewall, then "   TOTAL" again, with `range(0)`
// records listed: every entry and record is looked at once per choice.
void BM_ChooseFirewallRescan(benchmark::State& state) {
  const std::vector<Key> keys = MakeKeys(static_cast<std::size_t>(state.range(0)));
  RescanSelectors selectors;
  selectors.Refresh(keys, keys.size());
  int choice = 0;
  for (auto _ : state) {
    QComboBox& box = selectors.firewalls.Box();
    box.setCurrentIndex(choice = choice == 0 ? 1 : 0);
    selectors.Refresh(keys, keys.size());
    benchmark::DoNotOptimize(selectors.filterFirewall);
  }
}

void BM_ChooseFirewallModel(benchmark::State& state) {
  const std::vector<Key> keys = MakeKeys(static_cast<std::size_t>(state.range(0)));
  ModelSelectors selectors;
  selectors.List(keys, keys.size());
  int choice = 0;
  for (auto _ : state) {
    selectors.firewallBox.setCurrentIndex(choice = choice == 0 ? 1 : 0);
    selectors.model.SelectText(ui::Selector::kFirewall,
                               selectors.firewallBox.currentText().toStdString());
    selectors.model.Refresh();
    selectors.Mirror();
    benchmark::DoNotOptimize(selectors.model.FilterFirewall());
  }
}

// ---- A flood of forged sources ----

constexpr std::size_t kFloodChanges = 30000;  // records deleted and created per drain
constexpr int kFloodDrains = 4;

// Distinct random clients, one firewall and interface: the oldest
// `listed` are there at the start, and each drain deletes the oldest
// kFloodChanges and creates as many new ones, as a budget of client
// records does under a flood.
std::vector<Key> FloodKeys(std::size_t listed) {
  const std::size_t count = listed + (kFloodDrains + 1) * kFloodChanges;
  // Distinct and scattered: an invertible mix of the numbers 0, 1, 2, ...
  // (A multiple of the golden ratio would do for distinctness, but the hash
  // tables hash by the same multiplier and would find them in order.)
  auto mix = [](std::uint32_t x) {
    x ^= x >> 16;
    x *= 0x7FEB352Du;
    x ^= x >> 15;
    x *= 0x846CA68Bu;
    return x ^ (x >> 16);
  };
  std::vector<Key> keys(count);
  for (std::size_t i = 0; i < count; ++i) {
    keys[i] = {mix(static_cast<std::uint32_t>(i)), 0x0A0000F0u, {}};
    std::strcpy(keys[i].name, "wan");
  }
  return keys;
}

using Clock = std::chrono::steady_clock;
double Milliseconds(Clock::duration duration) {
  return std::chrono::duration<double, std::milli>(duration).count();
}

// What a drain costs the window's thread, split as the profiler sees it:
// the refreshes (with the records' creation), the deletions, the mirror;
// the first refresh, which takes the drain's deletions, and the longest
// single call of any kind (wall time: on a busy machine a call may also
// have waited for the processor).
struct DrainTimes {
  double refresh = 0, deletion = 0, mirror = 0, first = 0, longest = 0;
  template <class Call>
  double Time(double& sum, Call call) {
    const Clock::time_point start = Clock::now();
    call();
    const double spent = Milliseconds(Clock::now() - start);
    sum += spent;
    longest = std::max(longest, spent);
    return spent;
  }
  void Report(benchmark::State& state, int drains) const {
    state.counters["refresh_ms"] = refresh / drains;
    state.counters["delete_ms"] = deletion / drains;
    state.counters["mirror_ms"] = mirror / drains;
    state.counters["first_refresh_ms"] = first / drains;
    state.counters["longest_call_ms"] = longest;
  }
};

// The window's way: a refresh per created record, the lists mirrored once.
void BM_FloodDrain(benchmark::State& state) {
  const std::size_t listed = static_cast<std::size_t>(state.range(0));
  const std::vector<Key> keys = FloodKeys(listed);
  ModelSelectors selectors;
  selectors.List(keys, listed);
  std::size_t oldest = 0, next = listed;
  DrainTimes times;
  int drains = 0;
  for (auto _ : state) {
    for (std::size_t i = 0; i < kFloodChanges; ++i, ++oldest) {
      const Key& key = keys[oldest];
      times.Time(times.deletion,
                 [&] { selectors.model.ClientDeleted(key.client, key.firewall, key.name); });
    }
    for (std::size_t i = 0; i < kFloodChanges; ++i) {
      const double spent = times.Time(times.refresh, [&] { selectors.Create(keys[next++]); });
      times.first += i == 0 ? spent : 0;
    }
    times.Time(times.mirror, [&] { selectors.Mirror(); });
    ++drains;
    benchmark::DoNotOptimize(selectors.clientBox.count());
  }
  times.Report(state, drains);
}

// The client list as it was kept before, with the same records: a hash
// table of the entries, the addresses touched since the last look (which
// merges them into the order it kept), a logged text for each of the
// first changes, and at the mirror the drop-down list refilled with a
// text for each entry, at once, as the model's rebuild did.
class RebuildClientList {
 public:
  RebuildClientList() {
    list_ = new ui::ComboListModel(&box_);
    box_.setModel(list_);
  }
  void Create(const Key& key) {
    ClientCreated(key);
    Refresh();
  }
  void ClientCreated(const Key& key) {
    const auto made = ui::SelectorRecords::Key::Make(key.client, key.firewall, key.name);
    if (records_.Add(made, number_))
      created_.push_back(made);
    ++number_;
  }
  void ClientDeleted(const Key& key) {
    const auto made = ui::SelectorRecords::Key::Make(key.client, key.firewall, key.name);
    if (records_.Remove(made))
      deleted_.push_back(made);
  }
  void Refresh() {
    std::vector<std::uint32_t> gone;
    for (const auto& key : deleted_) {
      if (entries_.Contains(key.client) && !records_.ClientFits(0, std::string(), key.client))
        gone.push_back(key.client);
    }
    for (const std::uint32_t client : gone) {
      if (entries_.Erase(client))
        Changed(client);
    }
    for (const auto& key : created_) {
      if (entries_.Insert(key.client, 0))
        Changed(key.client);
    }
    created_.clear();
    deleted_.clear();
  }
  void Mirror() {
    stats::CoreOffer coreOffer;
    const std::vector<std::uint32_t>& sorted = order_.Sorted(entries_, coreOffer);
    std::vector<std::string> texts = list_->TakeSpare();
    texts.reserve(sorted.size() + 1);
    texts.emplace_back(ui::SelectorModel::kTotalText);
    for (const std::uint32_t address : sorted) {
      char text[intake::kIPv4BufferSize];
      intake::FormatIPv4(address, text);
      texts.emplace_back(text);
      coreOffer.Step();
    }
    const QSignalBlocker blocker(&box_);
    list_->Reset(std::move(texts));
    box_.setCurrentIndex(0);
    logged_.clear();
  }
  QComboBox& Box() { return box_; }

 private:
  void Changed(std::uint32_t client) {
    order_.Touch(client);
    if (logged_.size() < 256) {
      char text[intake::kIPv4BufferSize];
      intake::FormatIPv4(client, text);
      logged_.emplace_back(text);
    }
  }

  ui::SelectorRecords records_;
  std::vector<ui::SelectorRecords::Key> created_, deleted_;
  std::uint64_t number_ = 0;
  ui::AddressMap<std::uint8_t> entries_;
  ui::AddressOrder order_;
  std::vector<std::string> logged_;
  QComboBox box_;
  ui::ComboListModel* list_ = nullptr;
};

void BM_FloodDrainRebuild(benchmark::State& state) {
  const std::size_t listed = static_cast<std::size_t>(state.range(0));
  const std::vector<Key> keys = FloodKeys(listed);
  RebuildClientList list;
  for (std::size_t i = 0; i < listed; ++i) list.ClientCreated(keys[i]);
  list.Refresh();
  list.Mirror();
  std::size_t oldest = 0, next = listed;
  DrainTimes times;
  int drains = 0;
  for (auto _ : state) {
    for (std::size_t i = 0; i < kFloodChanges; ++i, ++oldest) {
      times.Time(times.deletion, [&] { list.ClientDeleted(keys[oldest]); });
    }
    for (std::size_t i = 0; i < kFloodChanges; ++i) {
      const double spent = times.Time(times.refresh, [&] { list.Create(keys[next++]); });
      times.first += i == 0 ? spent : 0;
    }
    times.Time(times.mirror, [&] { list.Mirror(); });
    ++drains;
    benchmark::DoNotOptimize(list.Box().count());
  }
  times.Report(state, drains);
}

// Heap bytes in use, as the C library counts them.
std::size_t HeapInUse() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

// Bytes per listed client of the list alone (the records aside), after a
// drain: the sorted set that the drop-down list shows (and the copy the
// list takes while it is open), against the hash table, the kept order and
// the drop-down list's texts (with the spare array of the last rebuild) of
// before. And what the whole selector model takes, records included.
void BM_ListMemory(benchmark::State& state) {
  const std::size_t listed = static_cast<std::size_t>(state.range(0));
  const std::vector<Key> keys = FloodKeys(listed);
  const auto perClient = [listed](std::size_t bytes) {
    return static_cast<double>(bytes) / static_cast<double>(listed);
  };
  for (auto _ : state) {
    std::size_t start = HeapInUse();
    {
      ui::AddressSet set;
      for (std::size_t i = 0; i < listed; ++i) set.Insert(keys[i].client);
      state.counters["set_bytes_per_client"] = perClient(HeapInUse() - start);
      state.counters["open_list_copy_bytes_per_client"] = perClient(set.Size() * 4);
    }
    start = HeapInUse();
    {
      auto selectors = std::make_unique<ModelSelectors>();
      selectors->List(keys, listed);
      state.counters["model_bytes_per_client"] = perClient(HeapInUse() - start);
    }
    {
      auto list = std::make_unique<RebuildClientList>();
      for (std::size_t i = 0; i < listed; ++i) list->ClientCreated(keys[i]);
      const std::size_t records = HeapInUse();
      list->Refresh();
      list->Mirror();
      // One more drain, so that the order has merged once and the list has
      // a spare array, as at every drain under a flood.
      for (std::size_t i = 0; i < kFloodChanges; ++i) list->ClientDeleted(keys[i]);
      for (std::size_t i = 0; i < kFloodChanges; ++i) list->Create(keys[listed + i]);
      list->Mirror();
      state.counters["rebuild_bytes_per_client"] = perClient(HeapInUse() - records);
    }
  }
}

BENCHMARK(BM_DrainRescanOnce)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);
BENCHMARK(BM_DrainModelPerRecord)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_DrainModelPerRecordAndMirror)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_MirrorAfterDrain)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_RebuildFullList)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(200000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(4);
BENCHMARK(BM_OneMoreRescan)->Arg(2000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ChooseFirewallRescan)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(4);
BENCHMARK(BM_ChooseFirewallModel)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(4);
BENCHMARK(BM_OneMoreModel)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond)->Iterations(500);
BENCHMARK(BM_OneMoreMirror)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(500);
BENCHMARK(BM_FloodDrain)
    ->Arg(100000)
    ->Arg(1000000)
    ->Arg(4000000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(kFloodDrains);
BENCHMARK(BM_FloodDrainRebuild)
    ->Arg(100000)
    ->Arg(1000000)
    ->Arg(4000000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(kFloodDrains);
BENCHMARK(BM_ListMemory)
    ->Arg(100000)
    ->Arg(1000000)
    ->Arg(4000000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
