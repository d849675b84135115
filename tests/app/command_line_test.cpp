// The command line: "address:port" read exactly as the program always read
// it, the switches, Qt's own options passed over, and every word the
// program cannot use refused by name.
#include "app/command_line.h"

#include <gtest/gtest.h>

namespace {

// Table-driven: each word goes through app::ParseAddressPort and must land in one of three
// outcomes. The port is decimal, may carry one leading plus and any number of leading zeros shown
// here, and must end up in 1 to 65535, so "005140" gives 5140 while "0065536" is refused for its
// value, not its length.
TEST(CommandLine, AddressPortGivesThePortOrNamesTheWord) {
  enum Outcome { kPort, kBadPort, kNotAddressPort };
  struct Case {
    const char* word;
    Outcome outcome;
    std::int32_t port;
  };
  const Case cases[] = {
      {"192.168.1.1:600", kPort, 600},
      {"192.168.1.1:65535", kPort, 65535},
      {"192.168.1.1:1", kPort, 1},
      {"192.168.1.1:005140", kPort, 5140},
      {"192.168.1.1:+5140", kPort, 5140},
      {"192.168.1.1:0000000000000000080", kPort, 80},
      {"192.168.1.1:", kBadPort, 0},
      {"127.0.0.1:0", kBadPort, 0},
      {"127.0.0.1:abc", kBadPort, 0},
      {"1.2.3.4:99x", kBadPort, 0},
      {"1.2.3.4:-1", kBadPort, 0},
      {"1.2.3.4:+", kBadPort, 0},
      {"1.2.3.4:++80", kBadPort, 0},
      {"1.2.3.4:000", kBadPort, 0},
      {"1.2.3.4:0065536", kBadPort, 0},
      {"1.2.3.4:65536", kBadPort, 0},
      {"1.2.3.4:99999999999", kBadPort, 0},
      {"192.168.1.1:600:700", kBadPort, 0},
      // Once ignored without a word, so that the run used the stored port.
      {"5140", kNotAddressPort, 0},
      {"localhost:5140", kNotAddressPort, 0},
      {"host:600", kNotAddressPort, 0},
      {"0.0.0.0:600", kNotAddressPort, 0},
      {"192.168.1.1", kNotAddressPort, 0},
      {":5140", kNotAddressPort, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    std::string error;
    // The error string is new for each case, so text left by an earlier word cannot satisfy or
    // spoil the checks below.
    const std::optional<std::int32_t> port = app::ParseAddressPort(c.word, error);
    EXPECT_EQ(port.has_value(), c.outcome == kPort);
    if (c.outcome == kPort) {
      // value_or keeps a wrongly refused word a plain test failure: reading an empty optional
      // directly would be undefined, and EXPECT_EQ above does not stop the loop.
      EXPECT_EQ(port.value_or(0), c.port);
      EXPECT_EQ(error, "");
      continue;
    }
    EXPECT_NE(error.find(std::string("\"") + c.word + "\""), std::string::npos) << error;
    // The two messages must exclude each other: the range is named only for a bad port, the
    // expected form "address:port" only for a word of another shape.
    const bool saysTheRange = error.find("from 1 to 65535") != std::string::npos;
    EXPECT_EQ(saysTheRange, c.outcome == kBadPort) << error;
    EXPECT_EQ(error.find("address:port") != std::string::npos, c.outcome == kNotAddressPort)
        << error;
  }
}

// An error does not end the parsing. "-x" is refused, yet the port after it is still taken, and
// "--web" followed by "--fresh" reports the missing value and still sets fresh. Of two ports the
// first stays, and of two errors the first is kept. In the Qt case "offscreen" and "fusion" must
// be consumed as values of the options before them, or they would be refused as stray words.
TEST(CommandLine, SwitchesAndQtOptionsAreReadAndOtherWordsRefusedByName) {
  struct Case {
    const char* name;
    std::vector<std::string> words;
    bool help, fresh, headless;
    std::int32_t port;  // 0: none
    const char* web;
    const char* error;  // a part of the error; "" when there is none
  };
  const Case cases[] = {
      {"nothing", {}, false, false, false, 0, "", ""},
      {"port_only", {"127.0.0.1:5140"}, false, false, false, 5140, "", ""},
      {"fresh_before_the_port", {"--fresh", "10.0.0.1:5514"}, false, true, false, 5514, "", ""},
      {"fresh_after_the_port", {"10.0.0.1:5514", "--fresh"}, false, true, false, 5514, "", ""},
      {"headless", {"--headless", "127.0.0.1:5140"}, false, false, true, 5140, "", ""},
      {"help", {"--help"}, true, false, false, 0, "", ""},
      {"web", {"--web", "127.0.0.1:8080"}, false, false, false, 0, "127.0.0.1:8080", ""},
      {"web_with_equals", {"--web=0.0.0.0:80"}, false, false, false, 0, "0.0.0.0:80", ""},
      {"web_and_port",
       {"--web", "127.0.0.1:8080", "127.0.0.1:5140"},
       false,
       false,
       false,
       5140,
       "127.0.0.1:8080",
       ""},
      {"qt_options",
       {"-platform", "offscreen", "--style", "fusion", "-reverse", "-stylesheet=a.qss",
        "127.0.0.1:5140"},
       false,
       false,
       false,
       5140,
       "",
       ""},
      {"unknown_switch", {"--bogus"}, false, false, false, 0, "", "unknown switch \"--bogus\""},
      {"longer_switch", {"--freshen"}, false, false, false, 0, "", "\"--freshen\""},
      {"single_dash", {"-x", "127.0.0.1:5140"}, false, false, false, 5140, "", "\"-x\""},
      {"bare_port", {"5140"}, false, false, false, 0, "", "\"5140\""},
      {"host_name", {"localhost:5140"}, false, false, false, 0, "", "\"localhost:5140\""},
      {"two_ports",
       {"127.0.0.1:5140", "127.0.0.1:5141"},
       false,
       false,
       false,
       5140,
       "",
       "\"127.0.0.1:5141\": only one"},
      {"web_without_value", {"--web"}, false, false, false, 0, "", "\"--web\" needs"},
      {"web_before_a_switch", {"--web", "--fresh"}, false, true, false, 0, "", "\"--web\" needs"},
      {"first_error_is_said", {"--a", "--b"}, false, false, false, 0, "", "\"--a\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const app::CommandLine line = app::ParseCommandLine(c.words);
    EXPECT_EQ(line.help, c.help);
    EXPECT_EQ(line.fresh, c.fresh);
    EXPECT_EQ(line.headless, c.headless);
    // Zero can stand for "no port" because it lies outside the accepted range.
    EXPECT_EQ(line.port.value_or(0), c.port);
    EXPECT_EQ(line.web, c.web);
    // An empty expectation needs its own branch: find("") succeeds at position 0 in every string,
    // so the search below would pass whatever the error said.
    if (*c.error == '\0') {
      EXPECT_EQ(line.error, "");
    } else {
      EXPECT_NE(line.error.find(c.error), std::string::npos) << line.error;
    }
  }
}

// Runs of blanks count as one separator, and blanks at either end yield no empty words, so "  a  b
// " gives exactly two.
TEST(CommandLine, OneTextSplitsAtItsBlanks) {
  EXPECT_EQ(app::SplitCommandLine(""), std::vector<std::string>{});
  EXPECT_EQ(app::SplitCommandLine("   "), std::vector<std::string>{});
  EXPECT_EQ(app::SplitCommandLine("--fresh 10.0.0.1:5514"),
            (std::vector<std::string>{"--fresh", "10.0.0.1:5514"}));
  EXPECT_EQ(app::SplitCommandLine("  a  b "), (std::vector<std::string>{"a", "b"}));
}

TEST(CommandLine, UsageNamesEverySwitchAndSaysTheAddressIsOnlyChecked) {
  const std::string usage = app::UsageText();
  // Only these fragments are pinned, so the wording around them may change freely.
  for (const char* part : {"ADDRESS:PORT", "--fresh", "--headless", "--web ADDRESS:PORT", "--help",
                           "only checked", "Exit status"}) {
    EXPECT_NE(usage.find(part), std::string::npos) << part;
  }
  EXPECT_EQ(usage.back(), '\n');
}

}  // namespace
