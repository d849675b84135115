// The selector model against a plain rendering of the selector refresh: a
// list of records in creation order, three sorted lists of texts with
// positional selections, the lookups as scans, and one full rescan for each
// refresh. Qt's own case-insensitive comparison orders the reference lists.
#include "ui/selector_model.h"

#include <QString>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <random>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ui/address_map.h"
#include "ui/address_order.h"

#include <gtest/gtest.h>

namespace {

using ui::Selector;
using ui::SelectorModel;

constexpr std::uint32_t Ip(unsigned a, unsigned b, unsigned c, unsigned d) {
  return a << 24 | b << 16 | c << 8 | d;
}

std::string AddressText(std::uint32_t address) {
  char text[16];
  std::snprintf(text, sizeof text, "%3u.%3u.%3u.%3u", address >> 24, address >> 16 & 255u,
                address >> 8 & 255u, address & 255u);
  return text;
}

std::uint32_t ParseText(const std::string& text) {
  unsigned a = 0, b = 0, c = 0, d = 0;
  std::sscanf(text.c_str(), "%u.%u.%u.%u", &a, &b, &c, &d);
  return Ip(a, b, c, d);
}

QString Latin1(const std::string& text) {
  return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

struct Record {
  std::uint32_t client;
  std::uint32_t firewall;
  std::string name;
};

// One drop-down list as the platform keeps it: "   TOTAL" at position 0,
// the rest in case-insensitive order, a new text after those that compare
// equal, and a selection that is a position.
struct ReferenceList {
  std::vector<std::string> texts{"   TOTAL"};
  int selected = 0;

  bool Holds(const std::string& text) const {
    for (const std::string& listed : texts) {
      if (listed == text)
        return true;
    }
    return false;
  }
  void Add(const std::string& text) {
    std::size_t at = 1;
    while (at < texts.size() &&
           QString::compare(Latin1(texts[at]), Latin1(text), Qt::CaseInsensitive) <= 0)
      ++at;
    texts.insert(texts.begin() + static_cast<std::ptrdiff_t>(at), text);
    if (selected >= static_cast<int>(at))
      ++selected;
  }
  void Delete(int index) {
    texts.erase(texts.begin() + index);
    if (selected == index)
      selected = -1;
    else if (selected > index)
      --selected;
  }
  std::optional<std::string> SelectedText() const {
    if (selected < 0)
      return std::nullopt;
    return texts[static_cast<std::size_t>(selected)];
  }
};

struct Reference {
  std::vector<Record> records;  // in creation order
  ReferenceList firewalls, interfaces, clients;
  std::uint32_t filterFirewall = 0;
  std::string filterInterface;
  std::uint32_t filterClient = 0;

  bool FirewallInterfaceFound(std::uint32_t firewall, const std::string& name) const {
    for (const Record& r : records) {
      if (r.firewall == firewall && r.name == name)
        return true;
    }
    return false;
  }
  bool FilteredClientFound(std::uint32_t firewall, const std::string& name,
                           std::uint32_t client) const {
    for (const Record& r : records) {
      if (r.client == client && (firewall == 0 || r.firewall == firewall) &&
          (name.empty() || r.name == name))
        return true;
    }
    return false;
  }

  void Refresh() {
    if (firewalls.selected <= 0) {
      filterFirewall = 0;
    } else {
      filterFirewall = ParseText(firewalls.texts[static_cast<std::size_t>(firewalls.selected)]);
      for (int i = 1; i < static_cast<int>(interfaces.texts.size());) {
        if (!FirewallInterfaceFound(filterFirewall, interfaces.texts[static_cast<std::size_t>(i)]))
          interfaces.Delete(i);
        else
          ++i;
      }
    }
    if (interfaces.selected < 0)
      interfaces.selected = 0;
    filterInterface = interfaces.selected == 0
                          ? std::string()
                          : interfaces.texts[static_cast<std::size_t>(interfaces.selected)];
    for (int i = 1; i < static_cast<int>(clients.texts.size());) {
      if (!FilteredClientFound(filterFirewall, filterInterface,
                               ParseText(clients.texts[static_cast<std::size_t>(i)])))
        clients.Delete(i);
      else
        ++i;
    }
    for (const Record& r : records) {
      if (!firewalls.Holds(AddressText(r.firewall)))
        firewalls.Add(AddressText(r.firewall));
      if (filterFirewall != 0 && filterFirewall != r.firewall)
        continue;
      // An empty name is never added: the list's search finds "   TOTAL"
      // for it.
      if (!r.name.empty() && !interfaces.Holds(r.name))
        interfaces.Add(r.name);
      if ((filterInterface.empty() || filterInterface == r.name) &&
          !clients.Holds(AddressText(r.client)))
        clients.Add(AddressText(r.client));
    }
    if (clients.selected < 0)
      clients.selected = 0;
    filterClient = clients.selected == 0
                       ? 0
                       : ParseText(clients.texts[static_cast<std::size_t>(clients.selected)]);
  }
};

// Drives the model and the reference with the same steps.
class Pair {
 public:
  void Create(const Record& r) {
    for (const Record& existing : reference_.records) {
      if (existing.client == r.client && existing.firewall == r.firewall && existing.name == r.name)
        return;  // a record is created only for a key that has none
    }
    reference_.records.push_back(r);
    reference_.Refresh();
    model_.ClientCreated(r.client, r.firewall, r.name.c_str());
    model_.Refresh();
  }
  void Delete(std::size_t index) {
    const Record r = reference_.records[index];
    reference_.records.erase(reference_.records.begin() + static_cast<std::ptrdiff_t>(index));
    model_.ClientDeleted(r.client, r.firewall, r.name.c_str());
  }
  // A person's choice: the entry is selected, then the refresh runs.
  void Choose(Selector selector, std::size_t index) {
    ReferenceList& list = List(selector);
    list.selected = static_cast<int>(index);
    model_.SelectText(selector, list.texts[index]);
    reference_.Refresh();
    model_.Refresh();
  }
  // The diagram's click: a client entry or none, and no refresh.
  void Click(std::uint32_t client) {
    const std::string text = AddressText(client);
    reference_.clients.selected = -1;
    for (std::size_t i = 0; i < reference_.clients.texts.size(); ++i) {
      if (reference_.clients.texts[i] == text)
        reference_.clients.selected = static_cast<int>(i);
    }
    model_.SelectText(Selector::kClient, text);
  }

  void ExpectSame(const std::string& where) {
    const Selector selectors[] = {Selector::kFirewall, Selector::kInterface, Selector::kClient};
    for (const Selector selector : selectors) {
      const int s = static_cast<int>(selector);
      EXPECT_EQ(model_.Texts(selector), List(selector).texts) << where << " list " << s;
      EXPECT_EQ(model_.SelectedText(selector), List(selector).SelectedText())
          << where << " list " << s;
      EXPECT_EQ(model_.Count(selector), List(selector).texts.size()) << where << " list " << s;
    }
    EXPECT_EQ(model_.FilterFirewall(), reference_.filterFirewall) << where;
    EXPECT_EQ(model_.FilterInterface(), reference_.filterInterface) << where;
    EXPECT_EQ(model_.FilterClient(), reference_.filterClient) << where;
  }

  ReferenceList& List(Selector selector) {
    switch (selector) {
      case Selector::kFirewall:
        return reference_.firewalls;
      case Selector::kInterface:
        return reference_.interfaces;
      case Selector::kClient:
        break;
    }
    return reference_.clients;
  }
  const Reference& Ref() const { return reference_; }
  SelectorModel& Model() { return model_; }

 private:
  Reference reference_;
  SelectorModel model_;
};

TEST(SelectorModelTest, NameOrderIsQtsCaseInsensitiveOrderForEveryLatin1Character) {
  for (int a = 1; a < 256; ++a) {
    for (int b = 1; b < 256; ++b) {
      const std::string left{static_cast<char>(a), 'x'};
      const std::string right{static_cast<char>(b)};
      const int expected = QString::compare(Latin1(left), Latin1(right), Qt::CaseInsensitive);
      const int got = SelectorModel::CompareNames(left, right);
      EXPECT_EQ(got < 0, expected < 0) << a << " " << b;
      EXPECT_EQ(got == 0, expected == 0) << a << " " << b;
    }
  }
}

// Random creations, deletions, choices and clicks over a few keys, so that
// records are deleted and created again, names collide in case, and
// selections fall back; after every step the model must equal the rescan.
TEST(SelectorModelTest, EveryStepMatchesAFullRescanPerRefresh) {
  const std::uint32_t clients[] = {Ip(10, 0, 0, 1),  Ip(10, 0, 0, 2),    Ip(10, 0, 0, 3),
                                   Ip(10, 0, 0, 20), Ip(192, 168, 0, 1), Ip(1, 2, 3, 4)};
  // A firewall of 0.0.0.0 too: its entry, once chosen, prunes like any
  // other, although the filter it sets reads as no filter.
  const std::uint32_t firewalls[] = {Ip(10, 1, 1, 1), Ip(10, 2, 2, 2), Ip(172, 16, 0, 1),
                                     Ip(0, 0, 0, 0)};
  const std::string names[] = {"lan",   "LAN",      "dmz",      "wan",  "wan2", "",   "   TOTAL",
                               "\xB5x", "\xCC\x62", "\xEC\x62", "\xDF", "\xFF", "\tx"};
  for (std::uint32_t seed = 1; seed <= 60; ++seed) {
    std::mt19937 random(seed);
    auto pick = [&random](std::size_t count) { return static_cast<std::size_t>(random() % count); };
    Pair pair;
    std::string trace;  // the steps so far, shown when one fails
    for (int step = 0; step < 300; ++step) {
      const std::size_t what = pick(20);
      std::string where = "seed " + std::to_string(seed) + " step " + std::to_string(step);
      if (what < 9) {
        const Record r{clients[pick(std::size(clients))], firewalls[pick(std::size(firewalls))],
                       names[pick(std::size(names))]};
        pair.Create(r);
        where += " create " + AddressText(r.client) + "/" + AddressText(r.firewall) + "/" + r.name;
      } else if (what < 14) {
        if (pair.Ref().records.empty())
          continue;
        const std::size_t index = pick(pair.Ref().records.size());
        const Record r = pair.Ref().records[index];
        pair.Delete(index);
        where += " delete " + AddressText(r.client) + "/" + AddressText(r.firewall) + "/" + r.name;
      } else if (what < 19) {
        const Selector selector = static_cast<Selector>(pick(3));
        const std::size_t index = pick(pair.List(selector).texts.size());
        pair.Choose(selector, index);
        where += " choose " + std::to_string(static_cast<int>(selector)) + " " +
                 pair.List(selector).texts[index];
      } else {
        const std::uint32_t client = clients[pick(std::size(clients))];
        pair.Click(client);
        where += " click " + AddressText(client);
      }
      trace += where + "\n";
      pair.ExpectSame(where);
      if (testing::Test::HasFailure()) {
        ADD_FAILURE() << trace;
        return;
      }
    }
  }
}

// Drains as a flood of sources brings them: many records deleted between
// two refreshes (the ageing, or a budget of records), then records created
// with a refresh each. Each drain aims at one client, often the selected
// one: all its records go, or all but one, and its first new record, if
// any, has a key just deleted or another firewall or name, so that the
// client loses its last record that fits the filters and may get one back
// before the refresh, or only later in the drain. Filters are chosen now
// and then and kept for the drains after; after every refresh the model
// must equal the rescan.
TEST(SelectorModelTest, ManyDeletionsBetweenRefreshesMatchAFullRescan) {
  const std::uint32_t firewalls[] = {Ip(10, 1, 1, 1), Ip(10, 2, 2, 2), Ip(172, 16, 0, 1)};
  const std::string names[] = {"lan", "LAN", "dmz", "wan"};
  for (std::uint32_t seed = 1; seed <= 12; ++seed) {
    std::mt19937 random(seed);
    auto pick = [&random](std::size_t count) { return static_cast<std::size_t>(random() % count); };
    auto fresh = [&] {
      return Record{Ip(10, 0, static_cast<unsigned>(pick(2)), 1 + static_cast<unsigned>(pick(60))),
                    firewalls[pick(std::size(firewalls))], names[pick(std::size(names))]};
    };
    Pair pair;
    for (int i = 0; i < 150; ++i) pair.Create(fresh());
    for (int drain = 0; drain < 30; ++drain) {
      const std::string where = "seed " + std::to_string(seed) + " drain " + std::to_string(drain);
      const auto& records = pair.Ref().records;
      if (records.empty())
        break;
      const Record aim = records[pick(records.size())];
      if (pick(2) == 0)
        pair.Click(aim.client);
      // The aimed client's records, all or all but one, and a random share
      // of the others, up to half of them, in random order.
      bool keepOne = pick(3) == 0;
      std::vector<Record> gone;
      for (const Record& r : records) {
        if (r.client != aim.client ? pick(2) == 0 : !std::exchange(keepOne, false))
          gone.push_back(r);
      }
      std::shuffle(gone.begin(), gone.end(), random);
      for (const Record& r : gone) {
        for (std::size_t i = 0; i < records.size(); ++i) {
          if (records[i].client == r.client && records[i].firewall == r.firewall &&
              records[i].name == r.name) {
            pair.Delete(i);
            break;
          }
        }
      }
      // The aimed client first, or later, or not at all; then others.
      std::vector<Record> created;
      for (std::size_t i = 1 + pick(30); i-- > 0;) created.push_back(fresh());
      Record back = gone.empty() ? aim : gone[pick(gone.size())];
      back.client = aim.client;
      if (pick(2) == 0) {
        back.firewall = firewalls[pick(std::size(firewalls))];
        back.name = names[pick(std::size(names))];
      }
      const std::size_t at = pick(3) == 0   ? created.size()
                             : pick(2) == 0 ? 0
                                            : pick(created.size());
      if (at < created.size())
        created.insert(created.begin() + static_cast<std::ptrdiff_t>(at), back);
      for (std::size_t i = 0; i < created.size(); ++i) {
        pair.Create(created[i]);
        pair.ExpectSame(where + " creation " + std::to_string(i));
      }
      if (pick(4) == 0) {
        const Selector selector = static_cast<Selector>(pick(3));
        pair.Choose(selector, pick(pair.List(selector).texts.size()));
        pair.ExpectSame(where + " choice");
      }
      if (testing::Test::HasFailure())
        return;
    }
  }
}

// The cases where one refresh after a drain ends differently from one
// refresh per created record: an earlier record's refresh prunes a
// selection that a later record of the same drain would have kept.
TEST(SelectorModelTest, EachCreatedRecordGetsItsOwnRefresh) {
  const std::uint32_t fw = Ip(10, 1, 1, 1);
  const std::uint32_t c1 = Ip(10, 0, 0, 1), c2 = Ip(10, 0, 0, 2), c3 = Ip(10, 0, 0, 3);
  struct Step {
    enum Kind { kCreate, kDelete, kChoose } kind;
    Record record;      // kCreate, kDelete
    Selector selector;  // kChoose
    std::string text;   // kChoose
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::vector<std::string> interfaces, clients;
    std::string interfaceSelected, clientSelected;
    std::string filterInterface;
    std::uint32_t filterClient;
  };
  const Case cases[] = {
      {"selected client purged, then recreated after another client",
       {{Step::kCreate, {c1, fw, "lan"}, {}, {}},
        {Step::kCreate, {c2, fw, "lan"}, {}, {}},
        {Step::kChoose, {}, Selector::kClient, AddressText(c2)},
        {Step::kDelete, {c2, fw, "lan"}, {}, {}},
        {Step::kCreate, {c3, fw, "lan"}, {}, {}},
        {Step::kCreate, {c2, fw, "lan"}, {}, {}}},
       {"   TOTAL", "lan"},
       {"   TOTAL", AddressText(c1), AddressText(c2), AddressText(c3)},
       "   TOTAL",
       "   TOTAL",
       "",
       0},
      {"selected interface purged, then recreated after another interface's record",
       {{Step::kCreate, {c1, fw, "lan"}, {}, {}},
        {Step::kCreate, {c2, fw, "dmz"}, {}, {}},
        {Step::kChoose, {}, Selector::kFirewall, AddressText(fw)},
        {Step::kChoose, {}, Selector::kInterface, "dmz"},
        {Step::kChoose, {}, Selector::kClient, AddressText(c2)},
        {Step::kDelete, {c2, fw, "dmz"}, {}, {}},
        {Step::kCreate, {c3, fw, "lan"}, {}, {}},
        {Step::kCreate, {c2, fw, "dmz"}, {}, {}}},
       {"   TOTAL", "dmz", "lan"},
       {"   TOTAL", AddressText(c1), AddressText(c2), AddressText(c3)},
       "   TOTAL",
       "   TOTAL",
       "",
       0},
      {"client of the selected interface drops when the interface falls back",
       {{Step::kCreate, {c1, fw, "dmz"}, {}, {}},
        {Step::kCreate, {c2, Ip(10, 2, 2, 2), "dmz"}, {}, {}},
        {Step::kChoose, {}, Selector::kFirewall, AddressText(fw)},
        {Step::kChoose, {}, Selector::kInterface, "dmz"},
        {Step::kDelete, {c1, fw, "dmz"}, {}, {}},
        {Step::kCreate, {c3, fw, "lan"}, {}, {}},
        {Step::kCreate, {c1, fw, "dmz"}, {}, {}}},
       {"   TOTAL", "dmz", "lan"},
       {"   TOTAL", AddressText(c1), AddressText(c3)},
       "   TOTAL",
       "   TOTAL",
       "",
       0},
      {"selection kept when the selected client's record comes back first",
       {{Step::kCreate, {c1, fw, "lan"}, {}, {}},
        {Step::kCreate, {c2, fw, "lan"}, {}, {}},
        {Step::kChoose, {}, Selector::kClient, AddressText(c2)},
        {Step::kDelete, {c2, fw, "lan"}, {}, {}},
        {Step::kCreate, {c2, fw, "lan"}, {}, {}},
        {Step::kCreate, {c3, fw, "lan"}, {}, {}}},
       {"   TOTAL", "lan"},
       {"   TOTAL", AddressText(c1), AddressText(c2), AddressText(c3)},
       "   TOTAL",
       AddressText(c2),
       "",
       c2},
  };
  for (const Case& c : cases) {
    SelectorModel model;
    for (const Step& step : c.steps) {
      switch (step.kind) {
        case Step::kCreate:
          model.ClientCreated(step.record.client, step.record.firewall, step.record.name.c_str());
          model.Refresh();
          break;
        case Step::kDelete:
          model.ClientDeleted(step.record.client, step.record.firewall, step.record.name.c_str());
          break;
        case Step::kChoose:
          model.SelectText(step.selector, step.text);
          model.Refresh();
          break;
      }
    }
    EXPECT_EQ(model.Texts(Selector::kInterface), c.interfaces) << c.name;
    EXPECT_EQ(model.Texts(Selector::kClient), c.clients) << c.name;
    EXPECT_EQ(model.SelectedText(Selector::kInterface), c.interfaceSelected) << c.name;
    EXPECT_EQ(model.SelectedText(Selector::kClient), c.clientSelected) << c.name;
    EXPECT_EQ(model.FilterInterface(), c.filterInterface) << c.name;
    EXPECT_EQ(model.FilterClient(), c.filterClient) << c.name;
  }
}

// The mirror is told each change while there are few, and to rebuild once
// there are many; either way the changes are handed over once.
TEST(SelectorModelTest, ChangesAreHandedOverOnceAndTurnIntoARebuildWhenMany) {
  SelectorModel model;
  model.ClientCreated(Ip(10, 0, 0, 1), Ip(10, 1, 1, 1), "lan");
  model.Refresh();
  SelectorModel::Changes changes = model.TakeChanges(Selector::kClient);
  EXPECT_FALSE(changes.rebuild);
  ASSERT_EQ(changes.changes.size(), 1u);
  EXPECT_TRUE(changes.changes[0].added);
  EXPECT_EQ(changes.changes[0].text, " 10.  0.  0.  1");
  EXPECT_TRUE(model.TakeChanges(Selector::kClient).changes.empty());

  for (std::uint32_t i = 0; i < 1000; ++i) {
    model.ClientCreated(Ip(10, 0, 1, 0) + i, Ip(10, 1, 1, 1), "lan");
    model.Refresh();
  }
  changes = model.TakeChanges(Selector::kClient);
  EXPECT_TRUE(changes.rebuild);
  EXPECT_TRUE(changes.changes.empty());
  EXPECT_EQ(model.Count(Selector::kClient), 1002u);
  EXPECT_FALSE(model.TakeChanges(Selector::kClient).rebuild);
}

// A long list is sorted in pieces (with the core offered in between): the
// texts still come in address order, runs and their merges included, with
// random addresses so that every run holds some of every range.
TEST(SelectorModelTest, ALongClientListComesInAddressOrder) {
  SelectorModel model;
  std::mt19937 random(7);
  std::vector<std::uint32_t> addresses;
  for (int i = 0; i < 20000; ++i) {
    const std::uint32_t address = static_cast<std::uint32_t>(random());
    addresses.push_back(address);
    model.ClientCreated(address, Ip(10, 1, 1, 1), "wan");
    model.Refresh();
  }
  std::sort(addresses.begin(), addresses.end());
  addresses.erase(std::unique(addresses.begin(), addresses.end()), addresses.end());
  std::vector<std::string> expected{SelectorModel::kTotalText};
  for (const std::uint32_t address : addresses) expected.push_back(AddressText(address));
  EXPECT_EQ(model.Texts(Selector::kClient), expected);
}

}  // namespace

namespace {

// The flat address table against the standard one, over dense and sparse
// keys, so that probes collide, wrap around the end and holes are closed,
// also while a grown table is still being moved over (every key is looked
// up now and then, not only the one just changed).
TEST(AddressMapTest, AgreesWithAStandardMapUnderRandomInsertsAndErases) {
  for (const std::uint32_t range : {16u, 64u, 200u, 1000u, 100000u, 0xFFFFFFFFu}) {
    std::mt19937 random(range);
    ui::AddressMap<std::int32_t> map;
    std::unordered_map<std::uint32_t, std::int32_t> expected;
    for (std::int32_t step = 0; step < 50000; ++step) {
      const std::uint32_t key = static_cast<std::uint32_t>(random()) % range;
      if (random() % 3 == 0) {
        EXPECT_EQ(map.Erase(key), expected.erase(key) == 1) << range << " " << step;
      } else {
        EXPECT_EQ(map.Insert(key, step), expected.emplace(key, step).second)
            << range << " " << step;
      }
      const std::int32_t* found = map.Find(key);
      EXPECT_EQ(found != nullptr, expected.contains(key)) << range << " " << step;
      if (found != nullptr) {
        EXPECT_EQ(*found, expected[key]) << range << " " << step;
      }
      if (step % 997 == 0) {
        for (const auto& [other, value] : expected) {
          const std::int32_t* there = map.Find(other);
          ASSERT_NE(there, nullptr) << range << " " << step << " " << other;
          EXPECT_EQ(*there, value) << range << " " << step << " " << other;
        }
        EXPECT_EQ(map.Size(), expected.size()) << range << " " << step;
      }
    }
    EXPECT_EQ(map.Size(), expected.size()) << range;
    std::size_t visited = 0;
    map.ForEach([&](std::uint32_t key, std::int32_t value) {
      ++visited;
      EXPECT_EQ(expected.at(key), value) << range;
    });
    EXPECT_EQ(visited, expected.size()) << range;
  }
}

// The kept order against the list itself: random adds, removals and adds
// again between looks, looks with nothing changed, the smallest and the
// largest address, the list emptied, and runs of changes long enough that
// the order is given up and made anew.
TEST(AddressOrderTest, FollowsTheListThroughChangesBetweenLooks) {
  for (const std::uint32_t range : {50u, 5000u, 0xFFFFFFFFu}) {
    std::mt19937 random(range);
    ui::AddressMap<std::uint8_t> entries;
    std::set<std::uint32_t> expected;
    ui::AddressOrder order;
    stats::CoreOffer coreOffer;
    const auto change = [&](std::uint32_t address, bool add) {
      if (add ? entries.Insert(address, 0) : entries.Erase(address))
        order.Touch(address);
      if (add) {
        expected.insert(address);
      } else {
        expected.erase(address);
      }
    };
    for (int look = 0; look < 60; ++look) {
      // Mostly a few changes, none every seventh look, and now and then
      // more than the order keeps (for the smaller ranges, whose lists
      // stay small).
      const bool longRun = look % 10 == 9;
      const int changes = longRun ? 20000 : look % 7 == 6 ? 0 : static_cast<int>(random() % 300);
      for (int i = 0; i < changes; ++i) {
        change(static_cast<std::uint32_t>(random()) % range, random() % 3 != 0);
      }
      if (look % 11 == 5) {
        change(0, true);
        change(0xFFFFFFFFu, true);
      } else if (look == 40) {
        for (const std::uint32_t address : std::set<std::uint32_t>(expected)) {
          change(address, false);
        }
      }
      const std::size_t fullSortsBefore = order.FullSorts();
      const std::vector<std::uint32_t>& sorted = order.Sorted(entries, coreOffer);
      ASSERT_EQ(sorted, std::vector<std::uint32_t>(expected.begin(), expected.end()))
          << range << " " << look;
      // Only the first look and one after a long run sort the whole list;
      // the others merge what changed into the kept order. (Whether a long
      // run, or the emptying, gives the order up depends on how large the
      // list was; for the largest range that is not asked.)
      const bool wholeSort = look == 0 || (longRun && range != 0xFFFFFFFFu);
      if (range != 0xFFFFFFFFu || !(longRun || look == 40)) {
        EXPECT_EQ(order.FullSorts() - fullSortsBefore, wholeSort ? 1u : 0u) << range << " " << look;
      }
    }
  }
}

}  // namespace
