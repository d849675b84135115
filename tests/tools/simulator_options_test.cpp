/*
 * Checks how the simulator's argument list is parsed, through the two parts of the result: the
 * options and an error text that is empty on success. One test reads a full list back and then the
 * defaults of an empty one; the other runs a table of bad lists, each of which must be refused.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tools/simulator/simulator_options.h"

namespace {

using simulator::ParseSimulatorOptions;

TEST(SimulatorOptionsTest, ReadsEveryOptionAndTheDestination) {
  const auto parsed =
      ParseSimulatorOptions({"--rate", "2500.5", "--count", "90", "--duration", "3", "--seed", "77",
                             "--firewalls", "5", "--clients", "300", "192.168.1.20:5514"});
  ASSERT_EQ(parsed.error, "");
  const simulator::SimulatorOptions& o = parsed.options;
  EXPECT_DOUBLE_EQ(o.rate, 2500.5);
  EXPECT_EQ(o.count, 90u);
  EXPECT_DOUBLE_EQ(o.durationSeconds, 3.0);
  EXPECT_EQ(o.seed, 77u);
  EXPECT_EQ(o.firewalls, 5);
  EXPECT_EQ(o.clients, 300);
  // The first octet is the highest byte: 192, 168, 1, 20 give C0, A8, 01, 14.
  EXPECT_EQ(o.destinationAddress, 0xC0A80114u);
  EXPECT_EQ(o.destinationPort, 5514);

  const auto defaults = ParseSimulatorOptions({});
  EXPECT_EQ(defaults.error, "");
  EXPECT_EQ(defaults.options.destinationAddress, 0x7F000001u);
  EXPECT_EQ(defaults.options.destinationPort, 514);
}

TEST(SimulatorOptionsTest, RefusesBadArgumentsByName) {
  const std::vector<std::vector<std::string>> bad = {
      {"--rate", "0"},       {"--rate", "fast"},
      {"--count", "-1"},     {"--count"},
      {"--duration", "nan"}, {"--firewalls", "201"},
      {"--clients", "0"},    {"--seed", "1x"},
      {"--colour", "red"},   {"127.0.0.1"},
      {"127.0.0.1:0"},       {"127.0.0.1:70000"},
      {"10.1.2:514"},        {"1.2.3.4:5", "1.2.3.4:6"},
  };
  for (const auto& arguments : bad) {
    const auto parsed = ParseSimulatorOptions(arguments);
    // The message names the argument at fault.
    bool named = false;
    // One argument found in the message is enough: for "--rate", "0" either will do. An empty
    // error contains neither, so a bad list that was accepted fails too.
    for (const std::string& argument : arguments) {
      named = named || parsed.error.find(argument) != std::string::npos;
    }
    EXPECT_TRUE(named) << "for " << arguments.front() << ": \"" << parsed.error << '"';
  }
}

}  // namespace
