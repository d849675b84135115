// The reverse lookups against a real name server (dnsmasq), through the
// service the window asks.
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "intake/ipv4_text.h"
#include "names/name_service.h"
#include "stats/client_budget.h"
#include "stats/client_records.h"
#include "tests/names/dnsmasq_server.h"

namespace {

using Clock = std::chrono::steady_clock;
using names::NameService;
using names::ReverseResolver;
using names_test::DnsmasqServer;

// Used for addresses that are looked up as well as for the base that the loops below add a number
// to.
std::uint32_t Ip(const char* text) {
  std::uint32_t address = 0;
  EXPECT_TRUE(intake::ParseStrictIPv4(text, address)) << text;
  return address;
}

// Points the resolver at the test's own server and shortens the timeout to 300 milliseconds, so
// that failures come well within the 3 seconds TickUntil waits. The other options keep their
// defaults.
ReverseResolver::Options AskOnly(const DnsmasqServer& server) {
  ReverseResolver::Options options;
  options.nameServer = server.Address();
  options.timeout = std::chrono::milliseconds(300);
  return options;
}

// Gives each test a fresh service and empty client records. Two clocks are at work: `now` is a
// made-up second that decides when cached answers run out, while the real clock only limits how
// long a test waits for packets. A test can thus jump past a lifetime without sleeping through it.
class ReverseLookupTest : public testing::Test {
 protected:
  // Ticks the service (at the steady second `now`) until `done` holds or
  // `limit` has passed; returns whether it held.
  template <typename Done>
  bool TickUntil(std::int64_t now, Done done,
                 std::chrono::milliseconds limit = std::chrono::milliseconds(3000)) {
    const Clock::time_point end = Clock::now() + limit;
    for (;;) {
      // The service is ticked before `done` is asked, so at least one tick happens even with a
      // limit of zero.
      service_.Tick(records_, now);
      if (done())
        return true;
      // The limit is checked after `done`, so a result that arrives with the last tick still
      // counts.
      if (Clock::now() >= end)
        return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  // Ticks for a while, for checking that nothing more happens.
  void TickFor(std::int64_t now, std::chrono::milliseconds span) {
    // The condition never holds, so the ticks go on for the whole span, and the result is of no
    // interest.
    TickUntil(
        now, [] { return false; }, span);
  }

  // Declared before the service that is ticked with it, and so destroyed after it.
  stats::ClientRecords records_;
  NameService service_;
};

TEST_F(ReverseLookupTest, NamesArriveForTheAddressesOnTheScreen) {
  DnsmasqServer server({{"10.1.4.23", "printer.example"}, {"10.1.4.24", "scanner.example"}}, 600);
  if (!server.Ready())
    GTEST_SKIP() << "dnsmasq is not available";
  // An empty text means the setting was accepted; otherwise it would hold the reason.
  ASSERT_EQ(service_.SetLookups(true, AskOnly(server)), "");
  const std::uint64_t before = service_.Generation();
  // The server has no name for 10.1.4.99.
  const std::vector<std::uint32_t> shown = {Ip("10.1.4.23"), Ip("10.1.4.24"), Ip("10.1.4.99")};
  service_.Prefer(shown);
  // Waits for three entries rather than for names, since the NXDOMAIN for the third address is
  // cached as well but leaves its name empty.
  EXPECT_TRUE(TickUntil(0, [&] { return service_.Cache().Size() == 3; }));
  EXPECT_EQ(service_.ClientName(Ip("10.1.4.23")), "printer.example");
  EXPECT_EQ(service_.ClientName(Ip("10.1.4.24")), "scanner.example");
  EXPECT_EQ(service_.ClientName(Ip("10.1.4.99")), "");
  EXPECT_GT(service_.Generation(), before);
}

TEST_F(ReverseLookupTest, NameIsAskedAgainOnlyWhenItsTtlHasPassed) {
  DnsmasqServer server({{"10.1.4.23", "printer.example"}}, 5);
  if (!server.Ready())
    GTEST_SKIP() << "dnsmasq is not available";
  names::LookupCache::Lifetimes lifetimes;
  // With a higher lower limit the TTL of 5 seconds would be held up to it, and the second query
  // would not come at 105.
  lifetimes.shortestName = 1;
  service_.SetLifetimes(lifetimes);
  ASSERT_EQ(service_.SetLookups(true, AskOnly(server)), "");
  const std::vector<std::uint32_t> shown = {Ip("10.1.4.23")};
  service_.Prefer(shown);
  // The answer is stored at second 100 with a TTL of 5, so it holds through 104 and is due at 105.
  ASSERT_TRUE(TickUntil(100, [&] { return !service_.ClientName(shown[0]).empty(); }));
  // Within the TTL of 5 seconds the cache answers.
  TickFor(104, std::chrono::milliseconds(300));
  EXPECT_EQ(server.PtrQueries(), 1);
  // Past it the name is asked for again, and shown meanwhile.
  EXPECT_TRUE(TickUntil(105, [&] { return server.PtrQueries() == 2; }));
  EXPECT_EQ(service_.ClientName(shown[0]), "printer.example");
}

TEST_F(ReverseLookupTest, NxdomainIsCachedForItsOwnLifetime) {
  DnsmasqServer server({{"10.1.4.23", "printer.example"}}, 600);
  if (!server.Ready())
    GTEST_SKIP() << "dnsmasq is not available";
  names::LookupCache::Lifetimes lifetimes;
  // The server's TTL of 600 is for names it holds. An answer without a name follows this setting
  // instead.
  lifetimes.noName = 30;
  service_.SetLifetimes(lifetimes);
  ASSERT_EQ(service_.SetLookups(true, AskOnly(server)), "");
  const std::vector<std::uint32_t> shown = {Ip("203.0.113.7")};
  service_.Prefer(shown);
  // The name stays empty before and after the answer, so only the cache size tells that it has
  // come.
  ASSERT_TRUE(TickUntil(0, [&] { return service_.Cache().Size() == 1; }));
  EXPECT_EQ(service_.ClientName(shown[0]), "");
  // Stored at 0 for 30 seconds, the answer still holds at 29, and the query count must stay at 1
  // until 30.
  TickFor(29, std::chrono::milliseconds(300));
  EXPECT_EQ(server.PtrQueries(), 1);
  EXPECT_TRUE(TickUntil(30, [&] { return server.PtrQueries() == 2; }));
}

TEST_F(ReverseLookupTest, StoppedServerCostsOnlyTheName) {
  DnsmasqServer server({{"10.1.4.23", "printer.example"}}, 600);
  if (!server.Ready())
    GTEST_SKIP() << "dnsmasq is not available";
  // Ready() stays true after this and Address() still gives the old port, but the server process
  // has ended and answers nothing.
  server.Stop();
  ASSERT_EQ(service_.SetLookups(true, AskOnly(server)), "");
  const std::vector<std::uint32_t> shown = {Ip("10.1.4.23"), Ip("10.1.4.24")};
  service_.Prefer(shown);
  // Every tick returns at once while the queries wait for their timeout.
  const Clock::time_point start = Clock::now();
  service_.Tick(records_, 0);
  // 50 milliseconds is far below the timeout of 300, so a tick that waited for an answer would
  // fail here.
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(50));
  // The failures come within the timeout and are cached: no name, and no
  // query again until their lifetime has passed.
  EXPECT_TRUE(TickUntil(0, [&] { return service_.Cache().Size() == 2; }));
  EXPECT_EQ(service_.ClientName(shown[0]), "");
  TickFor(1, std::chrono::milliseconds(100));
  // One query for each of the two addresses: neither was sent again, during the first wait or
  // after the failure was cached.
  EXPECT_EQ(service_.Resolver().QueriesSent(), 2u);
  // A lookup that still waits does not hold up the end.
  const std::vector<std::uint32_t> other = {Ip("10.1.4.25")};
  // A new address is needed for a lookup that is still open, as the first two are answered from
  // the cache by now.
  service_.Prefer(other);
  service_.Tick(records_, 1);
  const Clock::time_point stopping = Clock::now();
  service_.SetLookups(false, {});
  // The limit is shorter than the 300 milliseconds of the timeout, so switching lookups off may
  // not wait for the open query to run out.
  EXPECT_LT(Clock::now() - stopping, std::chrono::milliseconds(200));
}

TEST_F(ReverseLookupTest, FloodOfSourcesIsAskedAtTheRateLimit) {
  DnsmasqServer server({{"10.1.4.23", "printer.example"}}, 600);
  if (!server.Ready())
    GTEST_SKIP() << "dnsmasq is not available";
  ReverseResolver::Options options = AskOnly(server);
  ASSERT_EQ(service_.SetLookups(true, options), "");
  // 100,000 made-up sources scroll past the screen, a new page each tick.
  constexpr std::uint32_t kSources = 100000;
  constexpr std::uint32_t kFirst = 0x0A000000;  // 10.0.0.0
  // Each page is as large as Prefer is meant to take, so there are far more addresses waiting than
  // queries allowed.
  std::vector<std::uint32_t> page(NameService::kMostPreferred);
  std::uint32_t next = 0;
  const auto window = std::chrono::milliseconds(2000);
  const Clock::time_point end = Clock::now() + window;
  while (Clock::now() < end) {
    // `next` runs on from page to page, so addresses do not repeat until all 100,000 have passed
    // and the cache cannot spare queries. From then on the remainder starts again at 10.0.0.0.
    for (std::uint32_t& address : page) address = kFirst + (next++ % kSources);
    service_.Prefer(page);
    service_.Tick(records_, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Taken before lookups are switched off, so that the count belongs to the running resolver.
  const std::uint64_t sent = service_.Resolver().QueriesSent();
  service_.SetLookups(false, {});
  const double seconds = std::chrono::duration<double>(window).count();
  // At most the full burst at the start and then the steady rate: over these 2 seconds, twice the
  // rate plus the burst.
  const double most = options.queriesPerSecond * seconds + options.burst;
  EXPECT_LE(sent, most);
  // The limit is what holds it back, not something else.
  EXPECT_GE(sent, options.queriesPerSecond * seconds);
  // Lookups are off by now, so no more queries go out and the ticks only give the server time to
  // write its log. Equal counts mean that every query sent also reached it.
  EXPECT_TRUE(TickUntil(0, [&] { return server.PtrQueries() == static_cast<int>(sent); }));
}

TEST_F(ReverseLookupTest, BusiestClientsAreNamedWithoutBeingShown) {
  std::vector<std::pair<std::string, std::string>> hosts;
  // The server knows a name for all 100 clients, so the names missing at the end were never asked
  // for.
  for (int i = 1; i <= 100; ++i)
    hosts.push_back({"10.2.0." + std::to_string(i), "host" + std::to_string(i) + ".example"});
  DnsmasqServer server(hosts, 600);
  if (!server.Ready())
    GTEST_SKIP() << "dnsmasq is not available";
  // Every tenth client is busy; the others carry a forged source's share.
  for (std::uint32_t i = 1; i <= 100; ++i) {
    stats::ClientRecord* record = records_.CreateClient(Ip("10.2.0.0") + i, 1, "wan");
    ASSERT_NE(record, nullptr);
    // Clients 10, 20 and so on to 100 get 10 to 100 times the busy amount, the other ninety only
    // 100 bits each.
    record->totalBits = i % 10 == 0 ? stats::ClientBudget::kBusyBits * i : 100;
    // The total is written straight into the record, so the key has to be brought up to date
    // afterwards.
    records_.UpdateEvictionKey(*record);
  }
  ASSERT_EQ(service_.SetLookups(true, AskOnly(server)), "");
  // Prefer is never called in this test, so these lookups come from the walk over the records
  // alone.
  EXPECT_TRUE(TickUntil(0, [&] { return service_.Cache().Size() == 10; }));
  // Ten entries might be only the first ten of more. Ticking on gives an eleventh lookup the time
  // to show itself.
  TickFor(0, std::chrono::milliseconds(200));
  EXPECT_EQ(service_.Cache().Size(), 10u);
  for (std::uint32_t i = 1; i <= 100; ++i) {
    SCOPED_TRACE(i);
    const std::string expected = i % 10 == 0 ? "host" + std::to_string(i) + ".example" : "";
    EXPECT_EQ(service_.ClientName(Ip("10.2.0.0") + i), expected);
  }
}

TEST_F(ReverseLookupTest, EntryGoesWithItsRecord) {
  DnsmasqServer server({{"10.2.0.1", "one.example"}, {"10.2.0.2", "two.example"}}, 600);
  if (!server.Ready())
    GTEST_SKIP() << "dnsmasq is not available";
  for (const char* address : {"10.2.0.1", "10.2.0.2"}) {
    stats::ClientRecord* record = records_.CreateClient(Ip(address), 1, "wan");
    ASSERT_NE(record, nullptr);
    // Exactly the busy amount is enough for a client to be looked up; the wait for two entries
    // below depends on it.
    record->totalBits = stats::ClientBudget::kBusyBits;
    records_.UpdateEvictionKey(*record);
  }
  ASSERT_EQ(service_.SetLookups(true, AskOnly(server)), "");
  // Both names must be in the cache before one record goes, or the single entry awaited below
  // could be one that had merely arrived first.
  ASSERT_TRUE(TickUntil(0, [&] { return service_.Cache().Size() == 2; }));
  records_.DeleteClient(records_.FindClient(Ip("10.2.0.1"), 1, "wan"));
  // Two whole walks: the first begins to mark, the second lets go.
  EXPECT_TRUE(TickUntil(0, [&] { return service_.Cache().Size() == 1; }));
  EXPECT_EQ(service_.ClientName(Ip("10.2.0.1")), "");
  // The client whose record remains keeps its name through the same walks.
  EXPECT_EQ(service_.ClientName(Ip("10.2.0.2")), "two.example");
}

}  // namespace
