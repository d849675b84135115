#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "intake/conn_parser.h"
#include "intake/conn_parser_reference.h"
#include "intake/conn_parser_scan.h"
#include "intake/conn_parser_values.h"
#include "intake/ipv4_text.h"
#include "intake/number_text.h"
#include "tools/simulator/random_source.h"
#include "tools/simulator/traffic_model.h"

namespace {

using intake::ConnEvent;
using intake::ParseConnEvent;
using intake::ParseOutcome;
using intake::ParserBuild;

// The builds of the parser this processor can run: every one of them is
// held to the reference.
std::vector<ParserBuild> UsableBuilds() {
  std::vector<ParserBuild> builds;
  for (const ParserBuild build : {ParserBuild::kBaseline, ParserBuild::kWide}) {
    if (intake::CanUseParserBuild(build))
      builds.push_back(build);
  }
  return builds;
}

constexpr std::uint32_t Ip(unsigned a, unsigned b, unsigned c, unsigned d) {
  return a << 24 | b << 16 | c << 8 | d;
}

// A close message as the firewall writes it, with fields between the keys.
const std::string kClose =
    "<134>Dec 15 15:00:25 fw01 [2026-12-15 15:00:25] FW: CONN: prio=1 id=00600005 rev=1 "
    "event=conn_close action=close rule=lan_to_wan conn=close connipproto=TCP connrecvif=lan "
    "connsrcip=10.1.2.3 connsrcport=1234 conndestif=wan1 conndestip=192.0.2.9 conndestport=80 "
    "connnewsrcip=203.0.113.5 connnewsrcport=1234 connnewdestip=192.0.2.9 connnewdestport=80 "
    "origsent=500 termsent=900";

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  const auto at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos)
    text.replace(at, from.size(), to);
  return text;
}

struct Expected {
  ParseOutcome outcome;
  std::uint8_t isClose = 1;
  char protocol = 'T';
  std::uint32_t source = Ip(10, 1, 2, 3);
  std::uint16_t sourcePort = 1234;
  const char* interfaceName = "wan1";
  std::uint32_t destination = Ip(192, 0, 2, 9);
  std::uint16_t destinationPort = 80;
  std::int64_t origSent = 4000;
  std::int64_t termSent = 7200;
};

struct Case {
  const char* name;
  std::string text;
  Expected expected;
};

Expected Unrecognised() {
  return Expected{ParseOutcome::kUnrecognised};
}
Expected Event() {
  return Expected{ParseOutcome::kEvent};
}
Expected Open() {
  Expected e{ParseOutcome::kEvent};
  e.isClose = 0;
  return e;
}
template <typename F>
Expected With(Expected e, F change) {
  change(e);
  return e;
}

// The table of named texts and what the parser must make of each.
std::vector<Case> Cases() {
  const std::string open =
      Replace(Replace(kClose, "conn=close", "conn=open"), " origsent=500 termsent=900", "");
  const std::string longPadding(1700, 'x');
  return {
      {"close", kClose, Event()},
      {"open_without_counts", open, Open()},
      {"open_ignores_counts", Replace(kClose, "conn=close", "conn=open"), Open()},
      {"ids_instead_of_ports",
       Replace(Replace(kClose, "connsrcport=1234", "connsrcid=77"), "conndestport=80",
               "conndestid=88"),
       With(Event(), [](Expected& e) { e.sourcePort = 77, e.destinationPort = 88; })},
      {"port_key_wins_over_earlier_id",
       Replace(kClose, "connsrcport=1234", "connsrcid=77 x=1 connsrcport=1234"), Event()},
      {"destination_port_key_wins_over_earlier_id",
       Replace(kClose, "conndestport=80", "conndestid=88 x=1 conndestport=80"), Event()},
      {"last_key_ends_the_text", Replace(kClose, "termsent=900", "termsent="),
       With(Event(), [](Expected& e) { e.termSent = 0; })},
      {"closed_is_a_close", Replace(kClose, "conn=close", "conn=closed"), Event()},
      {"opening_is_an_open", Replace(open, "conn=open", "conn=opening"), Open()},
      {"kind_in_other_case", Replace(open, "conn=open", "conn=Open"), Unrecognised()},
      {"no_blank_before_conn", "conn=close" + kClose.substr(kClose.find(" connipproto")),
       Unrecognised()},
      {"no_conn_at_all", Replace(kClose, " conn=close", " connx=close"), Unrecognised()},
      {"interface_before_source_port",
       Replace(kClose, "connsrcport=1234 conndestif=wan1", "conndestif=wan1 connsrcport=1234"),
       Unrecognised()},
      {"close_without_termsent", Replace(kClose, " termsent=900", ""), Unrecognised()},
      {"termsent_before_origsent",
       Replace(kClose, "origsent=500 termsent=900", "termsent=900 origsent=500"), Unrecognised()},
      {"interface_at_end_of_text", kClose.substr(0, kClose.find("conndestif=")) + "conndestif=wan1",
       Unrecognised()},
      {"empty_interface", Replace(kClose, "conndestif=wan1", "conndestif="),
       With(Event(), [](Expected& e) { e.interfaceName = ""; })},
      {"tab_does_not_end_interface", Replace(kClose, "conndestif=wan1", "conndestif=a\tb"),
       With(Event(), [](Expected& e) { e.interfaceName = "a\tb"; })},
      {"fifteen_character_interface",
       Replace(kClose, "conndestif=wan1", "conndestif=abcdefghijklmno"),
       With(Event(), [](Expected& e) { e.interfaceName = "abcdefghijklmno"; })},
      {"sixteen_character_interface_is_cut",
       Replace(kClose, "conndestif=wan1", "conndestif=abcdefghijklmnop"),
       With(Event(), [](Expected& e) { e.interfaceName = "abcdefghijklmno"; })},
      {"forty_character_interface_is_cut",
       Replace(kClose, "conndestif=wan1", "conndestif=" + std::string(40, 'q')),
       With(Event(), [](Expected& e) { e.interfaceName = "qqqqqqqqqqqqqqq"; })},
      {"port_beyond_16_bits", Replace(kClose, "conndestport=80", "conndestport=65537"),
       With(Event(), [](Expected& e) { e.destinationPort = 1; })},
      {"negative_port", Replace(kClose, "connsrcport=1234", "connsrcport=-1"),
       With(Event(), [](Expected& e) { e.sourcePort = 65535; })},
      {"missing_port_value", Replace(kClose, "connsrcport=1234", "connsrcport="),
       With(Event(), [](Expected& e) { e.sourcePort = 0; })},
      {"protocol_letter_is_one_character", Replace(kClose, "connipproto=TCP", "connipproto=UDP"),
       With(Event(), [](Expected& e) { e.protocol = 'U'; })},
      {"zero_counts", Replace(kClose, "origsent=500 termsent=900", "origsent=0 termsent=0"),
       With(Expected{ParseOutcome::kEventZeroCounts},
            [](Expected& e) { e.origSent = 0, e.termSent = 0; })},
      {"huge_count_wraps_in_64_bits",
       Replace(kClose, "origsent=500", "origsent=9223372036854775807"),
       With(Event(), [](Expected& e) { e.origSent = -8; })},
      {"negative_count", Replace(kClose, "termsent=900", "termsent=-2"),
       With(Event(), [](Expected& e) { e.termSent = -16; })},
      {"source_address_reads_on_into_later_fields",
       Replace(kClose, "connsrcip=10.1.2.3", "connsrcip=10.0.0"),
       With(Event(), [](Expected& e) { e.source = Ip(10, 0, 0, 0); })},
      {"nul_byte_ends_the_text", Replace(kClose, " conndestip", std::string("\0 conndestip", 12)),
       Unrecognised()},
      {"long_text_with_fields_between_keys",
       Replace(kClose, "connnewsrcip=203.0.113.5", "pad=" + longPadding), Event()},
      {"alg_event",
       "<134>Dec 15 15:00:25 fw01 FW: ALG: prio=2 id=00200001 event=alg_session_open "
       "connipproto=TCP connsrcip=10.0.0.5 connsrcport=5060 conndestif=wan conndestip=192.0.2.1 "
       "conndestport=5060 origsent=10 termsent=20",
       Unrecognised()},
      {"tcp_flag_event",
       "<134>Dec 15 15:00:25 fw01 FW: TCP_FLAG: prio=2 event=tcp_flags_set "
       "connipproto=TCP connsrcip=10.0.0.5 connsrcport=4444 conndestif=wan "
       "conndestip=192.0.2.1 conndestport=443 origsent=0 termsent=0",
       Unrecognised()},
      {"rule_event",
       "<134>Dec 15 15:00:25 fw01 FW: RULE: prio=3 id=06000051 rev=1 event=ruleset_drop_packet "
       "action=drop rule=Default_Rule recvif=lan srcip=192.168.200.170 destip=192.0.2.7 "
       "ipproto=ICMP",
       Unrecognised()},
      {"empty_text", "", Unrecognised()},
  };
}

TEST(ParseConnEvent, ReadsTheKeysInTheirOrder) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    ConnEvent slot;
    std::memset(&slot, 0x5A, sizeof slot);
    const std::string text = c.text.c_str();  // as the receiver sees it: up to the first NUL
    const ParseOutcome outcome = ParseConnEvent(text.c_str(), slot);
    ASSERT_EQ(outcome, c.expected.outcome);
    if (outcome == ParseOutcome::kUnrecognised)
      continue;
    const Expected& e = c.expected;
    EXPECT_EQ(slot.session.isClose, e.isClose);
    EXPECT_EQ(slot.session.protocolLetter, e.protocol);
    EXPECT_EQ(slot.sourceAddress, e.source);
    EXPECT_EQ(slot.session.sourcePort, e.sourcePort);
    EXPECT_STREQ(slot.interfaceName, e.interfaceName);
    EXPECT_EQ(slot.session.destinationAddress, e.destination);
    EXPECT_EQ(slot.session.destinationPort, e.destinationPort);
    if (e.isClose == 1) {
      EXPECT_EQ(slot.origSent, e.origSent);
      EXPECT_EQ(slot.termSent, e.termSent);
    } else {
      // An open event leaves the counts of the slot's earlier use alone.
      EXPECT_EQ(static_cast<std::uint64_t>(slot.origSent), 0x5A5A5A5A5A5A5A5Aull);
    }
  }
}

TEST(ParseConnEvent, RejectedTextKeepsWhatItWroteAndTheNextEventOverwritesIt) {
  ConnEvent slot{};
  const std::string rejected = kClose.substr(0, kClose.find(" conndestip")) + " nothing-more";
  ASSERT_EQ(ParseConnEvent(rejected.c_str(), slot), ParseOutcome::kUnrecognised);
  EXPECT_STREQ(slot.interfaceName, "wan1");
  const std::string other = Replace(kClose, "conndestif=wan1", "conndestif=dmz");
  ASSERT_EQ(ParseConnEvent(other.c_str(), slot), ParseOutcome::kEvent);
  EXPECT_STREQ(slot.interfaceName, "dmz");
}

// Values at the edges of the conversions and of the quick reads.
const std::vector<std::string>& OddValues() {
  static const std::vector<std::string> values = {
      "0",
      "7",
      "65535",
      "65536",
      "99999",
      "123456",
      "-1",
      " 80",
      "+443",
      "",
      "12345678",
      "123456789",
      "123456789012345",
      "1234567890123456",
      "99999999999999999999",
      "00000000000000000007",
      "1.2.3.4",
      "10.0.20.122",
      "255.255.255.255",
      "256.1.1.1",
      "1.2.3.256",
      "1.2.3.-1",
      "1.2.3",
      "1..2.3",
      "1x.2.3.4",
      "0001.2.3.4",
      "1.2.3.4567",
      " 1.2.3.4",
      "1.2.3.4.5",
      "999.999.999.999",
      "12.34.56.78x",
      "1.2.3. 4",
  };
  return values;
}

TEST(ConnParserValues, GiveTheGeneralConversionsFigureForEveryTextAndPlace) {
  // Each value is tried with 0 to 20 bytes of text after it before the
  // terminating zero, so that the quick reads and the general conversion
  // both get every text: the quick ones need 8 or 16 bytes to load.
  const std::vector<std::string>& values = OddValues();
  for (const std::string& value : values) {
    for (std::size_t after = 0; after <= 20; ++after) {
      // With its terminating zero, which the conversions may read.
      std::string text = value + std::string(after, after % 2 == 0 ? ' ' : '.');
      text.push_back('\0');
      const std::unique_ptr<char[]> buffer(new char[text.size()]);
      std::memcpy(buffer.get(), text.data(), text.size());
      const intake::ValueText at{buffer.get(), buffer.get() + text.size()};
      SCOPED_TRACE(value + " with " + std::to_string(after) + " bytes after it");
      const auto port = intake::ReadPort(at);
      const auto bits = intake::ReadBits(at);
      const auto address = intake::ReadAddress(at);
      EXPECT_EQ(port.value, static_cast<std::uint16_t>(intake::TextToInt32(buffer.get())));
      EXPECT_EQ(bits.value,
                static_cast<std::int64_t>(
                    static_cast<std::uint64_t>(intake::TextToInt64(buffer.get())) * 8u));
      EXPECT_EQ(address.value, intake::ParseIPv4(buffer.get()));
      // A length given covers the value's digits (and dots) up to the first
      // byte after its last digit: the parser looks for the next key there.
      const auto ends = [&text](std::size_t length, const char* allowed) {
        return text.find_first_not_of(allowed) >= length &&
               (text[length] < '0' || text[length] > '9');
      };
      EXPECT_TRUE(port.length == 0 || ends(port.length, "0123456789"));
      EXPECT_TRUE(bits.length == 0 || ends(bits.length, "0123456789"));
      EXPECT_TRUE(address.length == 0 || ends(address.length, "0123456789."));
    }
  }
}

TEST(ConnParserValues, PlainValuesTellTheirLength) {
  // The parser looks for the next key right after a value of known length;
  // without the lengths it would search every time, correct but slow.
  const std::string text = "80 10.1.2.3 500 conndestif=wan1 and more";
  const char* end = text.c_str() + text.size() + 1;
  EXPECT_EQ(intake::ReadPort({text.c_str(), end}).length, 2u);
  EXPECT_EQ(intake::ReadAddress({text.c_str() + 3, end}).length, 8u);
  EXPECT_EQ(intake::ReadBits({text.c_str() + 12, end}).length, 3u);
}

// The key search against strstr on every short buffer: each size, each
// place of the key (or none), each place of a zero byte (or none) and
// each start up to the zero, in a buffer of exactly that size, with bytes
// around that begin or end like a key.
TEST(KeyScan, FindsWhatStrstrFindsInShortBuffers) {
  static constexpr char kKey[] = "connsrcip=";
  constexpr std::size_t kLength = sizeof kKey - 1;
  constexpr char kFill[] = {'c', 'p', '=', ' ', 'x'};
  simulator::RandomSource random(7);
  std::size_t found = 0;
  for (std::size_t size = 0; size <= 48; ++size) {
    for (std::size_t keyAt = 0; keyAt <= size + 1; ++keyAt) {
      for (std::size_t zeroAt = 0; zeroAt <= size; ++zeroAt) {
        const std::unique_ptr<char[]> buffer(new char[size + 1]);
        for (std::size_t i = 0; i < size; ++i)
          buffer[i] = kFill[random.Between(0, static_cast<std::uint32_t>(std::size(kFill) - 1))];
        // keyAt beyond the last place a key fits stands for "no key".
        if (keyAt + kLength <= size)
          std::memcpy(buffer.get() + keyAt, kKey, kLength);
        buffer[zeroAt] = '\0';  // zeroAt == size: only the terminating zero
        buffer[size] = '\0';
        const intake::KeyScan scan(buffer.get(), size);
        for (std::size_t from = 0; from <= zeroAt; ++from) {
          const char* hit = std::strstr(buffer.get() + from, kKey);
          const std::size_t expected = hit == nullptr
                                           ? intake::KeyScan::kNone
                                           : static_cast<std::size_t>(hit - buffer.get());
          found += hit != nullptr ? 1 : 0;
          ASSERT_EQ(scan.Find(from, kKey), expected) << "size " << size << ", key at " << keyAt
                                                     << ", zero at " << zeroAt << ", from " << from;
        }
      }
    }
  }
  EXPECT_GT(found, 0u);
}

// The fast parser against the key-by-key reference: texts that take every
// turn of the rules, and random edits of them.

bool SameFields(const ConnEvent& a, const ConnEvent& b) {
  return std::memcmp(a.interfaceName, b.interfaceName, sizeof a.interfaceName) == 0 &&
         a.origSent == b.origSent && a.termSent == b.termSent &&
         a.session.openTime == b.session.openTime &&
         a.session.destinationAddress == b.session.destinationAddress &&
         a.session.sourcePort == b.session.sourcePort &&
         a.session.destinationPort == b.session.destinationPort &&
         a.session.protocolLetter == b.session.protocolLetter &&
         a.session.isClose == b.session.isClose && a.sourceAddress == b.sourceAddress &&
         a.firewallAddress == b.firewallAddress;
}

// Runs the reference and each build of the parser from the same slot bytes
// and returns the common outcome: on the text up to its first zero byte
// (also through the entry point that measures the text), and on the whole
// datagram as the receiver hands it over (zero bytes and all, and a zero
// after it), where the text still ends at the first zero.
ParseOutcome ExpectSameAsReference(const std::string& datagram) {
  // Blocks of exactly the text's size, so that a sanitizer build sees any
  // read past the terminating zero.
  const std::string cut = datagram.c_str();
  const std::unique_ptr<char[]> text(new char[cut.size() + 1]);
  std::memcpy(text.get(), cut.c_str(), cut.size() + 1);
  ConnEvent reference;
  std::memset(&reference, 0x5A, sizeof reference);
  const ParseOutcome outcome = intake::reference::ParseConnEvent(text.get(), reference);

  ConnEvent fast;
  std::memset(&fast, 0x5A, sizeof fast);
  EXPECT_EQ(ParseConnEvent(text.get(), fast), outcome) << cut;
  EXPECT_TRUE(SameFields(fast, reference)) << cut;

  const std::unique_ptr<char[]> whole(new char[datagram.size() + 1]);
  std::memcpy(whole.get(), datagram.data(), datagram.size());
  whole[datagram.size()] = '\0';
  for (const ParserBuild build : UsableBuilds()) {
    const char* name = build == ParserBuild::kWide ? "wide build: " : "baseline build: ";
    std::memset(&fast, 0x5A, sizeof fast);
    EXPECT_EQ(intake::ParseConnEventWith(build, text.get(), cut.size(), fast), outcome)
        << name << cut;
    EXPECT_TRUE(SameFields(fast, reference)) << name << cut;
    std::memset(&fast, 0x5A, sizeof fast);
    EXPECT_EQ(intake::ParseConnEventWith(build, whole.get(), datagram.size(), fast), outcome)
        << name << cut;
    EXPECT_TRUE(SameFields(fast, reference)) << name << cut;
  }
  return outcome;
}

// What edits splice in: the keys, near misses of them, and values at the
// edges of the conversions.
constexpr const char* kFragments[] = {
    " conn=",
    "conn=",
    "close",
    "open",
    "connipproto=",
    "connsrcip=",
    "connsrcport=",
    "connsrcid=",
    "conndestif=",
    "conndestip=",
    "conndestport=",
    "conndestid=",
    "origsent=",
    "termsent=",
    "connsrcport",
    "sent=",
    "=",
    " ",
    "\t",
    ".",
    "-",
    "+",
    "0",
    "65536",
    "4294967295",
    "99999999999999999999",
    "1.2.3",
    "256.0.0.1",
    "abcdefghijklmnopq",
};

std::string Mutate(std::string text, simulator::RandomSource& random) {
  const std::uint32_t edits = random.Between(1, 4);
  for (std::uint32_t edit = 0; edit < edits; ++edit) {
    const auto size = static_cast<std::uint32_t>(text.size());
    const std::size_t at = random.Between(0, size);
    const std::size_t span = random.Between(1, 24);
    switch (random.Between(0, 4)) {
      case 0:
        text.insert(
            at,
            kFragments[random.Between(0, static_cast<std::uint32_t>(std::size(kFragments)) - 1)]);
        break;
      case 1:
        text.erase(at, span);
        break;
      case 2:
        // A zero byte too: the text ends there, the datagram does not.
        if (at < text.size())
          text[at] = " =.-+09cnopt\t"[random.Between(0, 13)];
        break;
      case 3:
        text.resize(at);
        break;
      default:
        // A copy of a piece elsewhere: keys repeated, out of their order.
        text.insert(random.Between(0, size), text.substr(at, span));
        break;
    }
  }
  return text;
}

TEST(ParseConnEventDifferential, TableTextsAndEditsOfThemMatchTheReference) {
  simulator::RandomSource random(20261215);
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ExpectSameAsReference(c.text), c.expected.outcome);
    for (int i = 0; i < 300; ++i) ExpectSameAsReference(Mutate(c.text, random));
  }
}

// Each odd value in the place of every value of a close, with the line
// moved along so that the values meet every place in the builds' windows.
TEST(ParseConnEventDifferential, OddValuesInEveryPlaceMatchTheReference) {
  const char* const places[] = {"10.1.2.3 ", "1234 ", "192.0.2.9 ", "=80 ", "500 ", "900"};
  for (const std::string& value : OddValues()) {
    for (const char* place : places) {
      const std::string from = place;
      // Keep what surrounds the value ('=' or the blank after it).
      const bool equalsFirst = from[0] == '=';
      const bool blankAfter = from.back() == ' ';
      const std::string to = (equalsFirst ? "=" : "") + value + (blankAfter ? " " : "");
      const std::string line = Replace(kClose, from, to);
      for (std::size_t shift = 0; shift < 32; ++shift) {
        SCOPED_TRACE(value + " for " + from + ", moved by " + std::to_string(shift));
        ExpectSameAsReference(std::string(shift, 'x') + line);
      }
    }
  }
}

TEST(ParseConnEventDifferential, SimulatorLinesAndEditsOfThemMatchTheReference) {
  simulator::TrafficConfig config;
  config.seed = 5;
  config.firewalls = 3;
  config.clients = 300;
  simulator::TrafficModel model(config);
  simulator::RandomSource random(77);
  int outcomes[3] = {};
  int withIds = 0;
  for (int i = 0; i < 5000; ++i) {
    const std::string& text = model.Next().text;
    ++outcomes[static_cast<int>(ExpectSameAsReference(text))];
    withIds += text.find("connsrcid=") != std::string::npos;
    for (int j = 0; j < 4; ++j) ExpectSameAsReference(Mutate(text, random));
  }
  // The lines took every way through the parser, the id fallback included.
  EXPECT_GT(outcomes[static_cast<int>(ParseOutcome::kUnrecognised)], 0);
  EXPECT_GT(outcomes[static_cast<int>(ParseOutcome::kEvent)], 0);
  EXPECT_GT(withIds, 0);
}

}  // namespace
