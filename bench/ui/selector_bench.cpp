// What the selector refresh costs when a drain creates many records, when
// one more record comes to lists that already hold many, and when a person
// picks a firewall with many records listed.
//
// Baseline in the same run: the refresh it replaces, which ran once per
// drain and rescanned every record and every listed client (each client
// checked by a scan of the records), and inserted into the drop-down lists
// one by one. The baseline scans light key structs instead of the 58 KB
// records, which flatters it: the real scans also miss the cache.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QComboBox>
#include <QHash>
#include <QSignalBlocker>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "intake/ipv4_text.h"
#include "ui/selector_model.h"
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
