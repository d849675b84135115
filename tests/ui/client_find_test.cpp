// The client find: address starts as people write them, names that
// contain the text, the bound on what one keystroke lists, and the index
// of names following the source.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "intake/ipv4_text.h"
#include "tests/diagram/fake_name_source.h"
#include "ui/client_find.h"

namespace ui {
namespace {

constexpr std::uint32_t Ip(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
  return a << 24 | b << 16 | c << 8 | d;
}

std::vector<std::string> Texts(const std::vector<std::uint32_t>& addresses) {
  std::vector<std::string> texts;
  for (const std::uint32_t address : addresses) texts.push_back(intake::PlainIPv4Text(address));
  return texts;
}

TEST(AddressStartRanges, ReadsTheTextAsTheStartOfAnAddress) {
  struct Case {
    const char* name;
    const char* typed;
    std::vector<AddressRange> expected;
  };
  const Case cases[] = {
      {"empty", "", {}},
      {"whole address",
       "10.0.31.1",
       {{Ip(10, 0, 31, 1), Ip(10, 0, 31, 1)},
        {Ip(10, 0, 31, 10), Ip(10, 0, 31, 19)},
        {Ip(10, 0, 31, 100), Ip(10, 0, 31, 199)}}},
      {"padded as listed",
       " 10.  0. 31.  1",
       {{Ip(10, 0, 31, 1), Ip(10, 0, 31, 1)},
        {Ip(10, 0, 31, 10), Ip(10, 0, 31, 19)},
        {Ip(10, 0, 31, 100), Ip(10, 0, 31, 199)}}},
      {"part cut at 255",
       "10.0.31.25",
       {{Ip(10, 0, 31, 25), Ip(10, 0, 31, 25)}, {Ip(10, 0, 31, 250), Ip(10, 0, 31, 255)}}},
      {"three digits", "10.0.31.200", {{Ip(10, 0, 31, 200), Ip(10, 0, 31, 200)}}},
      {"after a dot", "10.0.", {{Ip(10, 0, 0, 0), Ip(10, 0, 255, 255)}}},
      {"first part",
       "9",
       {{Ip(9, 0, 0, 0), Ip(9, 255, 255, 255)}, {Ip(90, 0, 0, 0), Ip(99, 255, 255, 255)}}},
      {"zero starts only zero", "10.0", {{Ip(10, 0, 0, 0), Ip(10, 0, 255, 255)}}},
      {"leading zero", "10.01", {}},
      {"part above 255", "10.256", {}},
      {"fifth part", "10.0.31.1.", {}},
      {"letters", "printer", {}},
      {"empty part", "10..1", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(AddressStartRanges(c.typed), c.expected);
  }
}

class ClientFindTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const std::uint32_t address :
         {Ip(10, 0, 31, 1), Ip(10, 0, 31, 12), Ip(10, 0, 31, 150), Ip(10, 0, 31, 2),
          Ip(10, 0, 3, 1), Ip(10, 1, 4, 23), Ip(192, 168, 1, 2), Ip(203, 0, 113, 7)}) {
      addresses_.Insert(address);
    }
    names_.clients[Ip(10, 1, 4, 23)] = "Accounting printer";
    names_.clients[Ip(203, 0, 113, 7)] = "mail.example.org";
    names_.clients[Ip(10, 0, 31, 12)] = "Print server";
    names_.clients[Ip(10, 9, 9, 9)] = "Gone printer";  // no longer listed
    names_.groups = {{"Office", Ip(10, 1, 0, 0), 16}, {"Lab", Ip(10, 0, 31, 0), 24}};
    find_.Update(addresses_, &names_, true);
  }

  AddressSet addresses_;
  testing_support::FakeNameSource names_;
  ClientFind find_;
};

TEST_F(ClientFindTest, FindsByAddressStartThenByName) {
  struct Case {
    const char* name;
    const char* typed;
    std::vector<std::string> clients;
    std::vector<std::string> groups;
  };
  const Case cases[] = {
      {"unpadded address", "10.0.31.1", {"10.0.31.1", "10.0.31.12", "10.0.31.150"}, {}},
      {"padded entry text", "10.  0. 31.  1", {"10.0.31.1", "10.0.31.12", "10.0.31.150"}, {}},
      {"prefix", "10.0.3", {"10.0.3.1", "10.0.31.1", "10.0.31.2", "10.0.31.12", "10.0.31.150"}, {}},
      {"name contains, any case", "PRINT", {"10.0.31.12", "10.1.4.23"}, {}},
      {"name in the middle", "example", {"203.0.113.7"}, {}},
      {"numeric order",
       "1",
       {"10.0.3.1", "10.0.31.1", "10.0.31.2", "10.0.31.12", "10.0.31.150", "10.1.4.23",
        "192.168.1.2"},
       {}},
      {"name with digits", "113", {}, {}},
      {"address, then name", "mail", {"203.0.113.7"}, {}},
      {"group by name", "offi", {}, {"Office"}},
      {"no match", "10.0.99", {}, {}},
      {"nothing typed", "", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ClientFind::Result result = find_.Find(c.typed, addresses_, 100);
    EXPECT_EQ(Texts(result.clients), c.clients);
    std::vector<std::string> groups;
    for (const names::Group* group : result.groups) groups.push_back(group->name);
    EXPECT_EQ(groups, c.groups);
    EXPECT_FALSE(result.more);
  }
}

TEST_F(ClientFindTest, ListsAtMostTheLimitAndSaysMoreMatch) {
  const ClientFind::Result result = find_.Find("10.0.31", addresses_, 2);
  EXPECT_EQ(Texts(result.clients), (std::vector<std::string>{"10.0.31.1", "10.0.31.2"}));
  EXPECT_TRUE(result.more);
  const ClientFind::Result byName = find_.Find("print", addresses_, 1);
  EXPECT_EQ(Texts(byName.clients), (std::vector<std::string>{"10.0.31.12"}));
  EXPECT_TRUE(byName.more);
}

TEST_F(ClientFindTest, NamesFollowTheSourceAndTheSet) {
  names_.clients[Ip(192, 168, 1, 2)] = "Kiosk";
  // The same generation and set: the index is kept, the new name unseen.
  find_.Update(addresses_, &names_, false);
  EXPECT_TRUE(find_.Find("kiosk", addresses_, 10).clients.empty());
  ++names_.generation;
  find_.Update(addresses_, &names_, false);
  EXPECT_EQ(Texts(find_.Find("kiosk", addresses_, 10).clients),
            (std::vector<std::string>{"192.168.1.2"}));
  // A client that left the set is not found by its name, even from an
  // index made before it left.
  addresses_.Erase(Ip(192, 168, 1, 2));
  addresses_.Insert(Ip(192, 168, 1, 3));
  EXPECT_TRUE(find_.Find("kiosk", addresses_, 10).clients.empty());
  // Without a source, only addresses are found.
  find_.Update(addresses_, nullptr, true);
  EXPECT_TRUE(find_.Find("print", addresses_, 10).clients.empty());
  EXPECT_EQ(find_.NamedClients(), 0u);
}

TEST_F(ClientFindTest, AnIndexMadeInStepsFindsWhatOneMadeAtOnceFinds) {
  ClientFind stepped;
  ASSERT_TRUE(stepped.Begin(addresses_, &names_, true));
  EXPECT_FALSE(stepped.Step(addresses_, 4));
  // Only the part made so far is searched: 10.1.4.23 is the sixth address.
  EXPECT_EQ(Texts(stepped.Find("print", addresses_, 10).clients),
            (std::vector<std::string>{"10.0.31.12"}));
  // The set changes between two steps: a client joins before the part
  // already read, another after it.
  addresses_.Insert(Ip(10, 0, 0, 5));
  addresses_.Insert(Ip(172, 16, 0, 1));
  names_.clients[Ip(172, 16, 0, 1)] = "Printer in the lab";
  while (!stepped.Step(addresses_, 2)) {
  }
  EXPECT_TRUE(stepped.Complete());
  EXPECT_EQ(Texts(stepped.Find("print", addresses_, 10).clients),
            (std::vector<std::string>{"10.0.31.12", "10.1.4.23", "172.16.0.1"}));
  // The set grew since the index began: a new one is due, and once made,
  // none is due while nothing changes.
  EXPECT_TRUE(stepped.Begin(addresses_, &names_, false));
  stepped.Update(addresses_, &names_, false);
  EXPECT_FALSE(stepped.Begin(addresses_, &names_, false));
}

}  // namespace
}  // namespace ui
