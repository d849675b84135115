/*
 * Checks what NameService answers from the names file and from the firewalls' own host names, and
 * how a name server setting is read. The book counts at once when it is set, while noted host
 * names are taken over by Tick. Each visible change raises Generation, which tells a caller when
 * names have to be read again. No lookup is sent in these tests.
 */
#include "names/name_service.h"

#include <gtest/gtest.h>

#include "intake/ipv4_text.h"
#include "names/name_server.h"

namespace {

using names::NameService;

std::uint32_t Ip(const char* text) {
  std::uint32_t address = 0;
  EXPECT_TRUE(intake::ParseStrictIPv4(text, address)) << text;
  return address;
}

TEST(NameServiceTest, NamesFileWinsOverTheFirewallsHostName) {
  intake::FirewallHostNames hostNames;
  NameService service;
  service.SetFirewallHostNames(&hostNames);
  // There are no clients in the records, so the ticks below have only the host names to take over.
  const stats::ClientRecords records;
  hostNames.Note(Ip("192.0.2.1"), "fw01");
  hostNames.Note(Ip("192.0.2.2"), "fw02");
  const std::uint64_t before = service.Generation();
  // Noting a host name alone shows nothing; the service picks it up in the Tick that follows.
  EXPECT_EQ(service.FirewallName(Ip("192.0.2.1")), "");
  service.Tick(records, 0);
  EXPECT_GT(service.Generation(), before);
  EXPECT_EQ(service.FirewallName(Ip("192.0.2.1")), "fw01");
  service.SetBook(names::NameBook(names::ParseNamesFile("192.0.2.2 Edge firewall\n")));
  // The tick had already brought "fw02" for this address, and the file's name replaces it without
  // another tick.
  EXPECT_EQ(service.FirewallName(Ip("192.0.2.2")), "Edge firewall");
  EXPECT_EQ(service.FirewallName(Ip("192.0.2.3")), "");
  // A renamed firewall is seen at the next tick, and only a change counts.
  hostNames.Note(Ip("192.0.2.1"), "fw01");
  // Read after SetBook, so that only the two ticks below can move it. Noting "fw01" once more is
  // no change.
  const std::uint64_t settled = service.Generation();
  service.Tick(records, 1);
  EXPECT_EQ(service.Generation(), settled);
  hostNames.Note(Ip("192.0.2.1"), "fw01-new");
  service.Tick(records, 2);
  EXPECT_EQ(service.FirewallName(Ip("192.0.2.1")), "fw01-new");
  EXPECT_GT(service.Generation(), settled);
}

TEST(NameServiceTest, FileAnswersClientsAndGroups) {
  NameService service;
  // Before a book is set the service answers with empty values, not with an error.
  EXPECT_EQ(service.ClientName(Ip("10.1.4.23")), "");
  EXPECT_EQ(service.GroupOf(Ip("10.1.4.23")), nullptr);
  EXPECT_TRUE(service.Groups().empty());
  const std::uint64_t before = service.Generation();
  service.SetBook(names::NameBook(names::ParseNamesFile(
      "10.1.4.23 Accounting printer\n10.1.0.0/16 Office\n10.1.4.0/24 Floor 4\n")));
  EXPECT_GT(service.Generation(), before);
  EXPECT_EQ(service.ClientName(Ip("10.1.4.23")), "Accounting printer");
  ASSERT_NE(service.GroupOf(Ip("10.1.4.23")), nullptr);
  EXPECT_EQ(service.GroupOf(Ip("10.1.4.23"))->name, "Floor 4");
  EXPECT_EQ(service.GroupOf(Ip("10.1.5.1"))->name, "Office");
  EXPECT_EQ(service.Groups().size(), 2u);
}

TEST(NameServiceTest, BadNameServerIsSaid) {
  NameService service;
  // A host name cannot be the server's address. SetLookups hands back the reason as text and
  // leaves lookups off, though they were asked for.
  const std::string reason = service.SetLookups(true, {.nameServer = "ns.example"});
  EXPECT_EQ(reason, "\"ns.example\" is no name server (address or address:port)");
  EXPECT_FALSE(service.LookupsOn());
}

TEST(NameServerTest, SettingTextIsRead) {
  struct Row {
    const char* text;
    bool good;
    const char* server;
  };
  // A missing port means 53, but a colon with nothing after it is an error. Port 0, a port above
  // 65535, trailing letters and a leading blank are refused as well.
  const Row rows[] = {
      {"127.0.0.1", true, "127.0.0.1:53"},
      {"127.0.0.1:5353", true, "127.0.0.1:5353"},
      {"", false, ""},
      {"127.0.0.1:", false, ""},
      {"127.0.0.1:0", false, ""},
      {"127.0.0.1:65536", false, ""},
      {"127.0.0.1:53x", false, ""},
      {"localhost:53", false, ""},
      {" 127.0.0.1", false, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    names::NameServer server;
    EXPECT_EQ(names::ParseNameServer(row.text, server), row.good);
    // The server is compared only after a successful parse, so nothing is asked about its contents
    // after a failed one.
    if (row.good) {
      EXPECT_EQ(names::NameServerText(server), row.server);
    }
  }
}

}  // namespace
