// The client find at a million clients: the time of one keystroke, against
// a plain scan of every entry's text in the same run (what a find through
// the selector's own rows would do).
//
//   BM_ScanEveryEntry      the baseline: every address written as the list
//                          writes it, blanks taken out, compared with the text
//   BM_FindAddress         ClientFind::Find for an address typed a character
//                          at a time ("1", "10", ... "10.0.31.1"), per keystroke
//   BM_FindName            the same for a name ("p", "pr", ... "printer")
//   BM_FindNoMatch         a name no client has: the whole index is read
//   BM_MakeIndex           ClientFind::Update: the index of names made anew
//   BM_PopupKeystroke      the find's field given a key: find and list
//
// Arg: how many of the clients have a name, in percent.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QWidget>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "intake/ipv4_text.h"
#include "tests/diagram/fake_name_source.h"
#include "ui/client_find.h"
#include "ui/client_find_popup.h"

namespace {

constexpr std::size_t kClients = 1'000'000;
constexpr std::size_t kListed = ui::ClientFindPopup::kListedClients;

struct World {
  ui::AddressSet addresses;
  testing_support::FakeNameSource names;
  ui::ClientFind find;
};

// A million distinct clients spread over 10.0.0.0/8 and a few public
// ranges, and names for `namedPercent` of them ("host-123456.printer" and
// the like).
World& MakeWorld(int namedPercent) {
  static World* worlds[101] = {};
  if (worlds[namedPercent] != nullptr)
    return *worlds[namedPercent];
  auto* world = new World;
  std::mt19937 random(7);
  std::vector<std::uint32_t> addresses;
  while (world->addresses.Size() < kClients) {
    const std::uint32_t address = (random() % 4 == 0 ? random() : (10u << 24) | (random() >> 8));
    if (world->addresses.Insert(address))
      addresses.push_back(address);
  }
  static const char* const kKinds[] = {"printer", "laptop", "phone", "camera", "server"};
  for (std::size_t i = 0; i < addresses.size(); ++i) {
    if (static_cast<int>(i % 100) < namedPercent)
      world->names.clients[addresses[i]] = "host-" + std::to_string(i) + "." + kKinds[i % 5];
  }
  world->find.Update(world->addresses, &world->names, true);
  worlds[namedPercent] = world;
  return *world;
}

// Every keystroke of `text`, in turn.
void Keystrokes(benchmark::State& state, const std::string& text) {
  World& world = MakeWorld(static_cast<int>(state.range(0)));
  std::size_t length = 0;
  for (auto _ : state) {
    length = length % text.size() + 1;
    benchmark::DoNotOptimize(world.find.Find(text.substr(0, length), world.addresses, kListed));
  }
}

void BM_ScanEveryEntry(benchmark::State& state) {
  World& world = MakeWorld(static_cast<int>(state.range(0)));
  const std::string typed = "10.0.31.1";
  for (auto _ : state) {
    std::size_t matches = 0;
    world.addresses.ForEach([&](std::uint32_t address) {
      char text[intake::kIPv4BufferSize];
      intake::FormatIPv4(address, text);
      std::string plain;
      for (const char* c = text; *c != '\0'; ++c) {
        if (*c != ' ')
          plain += *c;
      }
      if (plain.compare(0, typed.size(), typed) == 0 && matches < kListed)
        ++matches;
    });
    benchmark::DoNotOptimize(matches);
  }
}

void BM_FindAddress(benchmark::State& state) {
  Keystrokes(state, "10.0.31.1");
}
void BM_FindName(benchmark::State& state) {
  Keystrokes(state, "printer");
}
void BM_FindNoMatch(benchmark::State& state) {
  Keystrokes(state, "zzzz");
}

void BM_MakeIndex(benchmark::State& state) {
  World& world = MakeWorld(static_cast<int>(state.range(0)));
  ui::ClientFind find;
  for (auto _ : state) find.Update(world.addresses, &world.names, true);
  state.counters["index_MiB"] = static_cast<double>(find.IndexBytes()) / (1024.0 * 1024.0);
}

void BM_PopupKeystroke(benchmark::State& state) {
  World& world = MakeWorld(static_cast<int>(state.range(0)));
  QWidget anchor;
  anchor.resize(100, 21);
  ui::ClientFindPopup popup(&anchor);
  popup.Open(&anchor, QString(), world.addresses, &world.names, true);
  // Every name indexed, as a while after the find opened.
  while (!popup.IndexComplete()) QApplication::processEvents();
  const QString text = QStringLiteral("10.0.31.1");
  int typed = 0;
  for (auto _ : state) {
    if (typed == text.size()) {
      popup.Field()->clear();
      typed = 0;
    }
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(text[typed++]));
    QApplication::sendEvent(popup.Field(), &press);
  }
  popup.hide();
}

BENCHMARK(BM_ScanEveryEntry)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindAddress)->Arg(10)->Arg(100)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FindName)->Arg(10)->Arg(100)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FindNoMatch)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MakeIndex)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PopupKeystroke)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);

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
