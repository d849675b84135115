/*
 * TakeWebSwitch is checked to cut a whole-word --web and the word after it out of the command line
 * in place and return that word, giving nullopt and an unchanged line when the switch is absent.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "app/command_line.h"

namespace {

TEST(CommandLine, WebSwitchAndItsAddressAreTakenOutOfTheArgument) {
  struct Case {
    const char* name;
    std::string commandLine;
    std::optional<std::string> address;
    std::string rest;
  };
  const Case cases[] = {
      {"alone", "--web 8080", "8080", ""},
      {"before_the_port", "--web 0.0.0.0:8080 10.0.0.1:5514", "0.0.0.0:8080", "10.0.0.1:5514"},
      {"after_the_port", "10.0.0.1:5514 --web 8080", "8080", "10.0.0.1:5514"},
      {"with_fresh", "--fresh --web 127.0.0.1:80 x", "127.0.0.1:80", "--fresh x"},
      {"no_value", "10.0.0.1:5514 --web", "", "10.0.0.1:5514"},
      {"longer_word", "--website 1", std::nullopt, "--website 1"},
      {"inside_a_word", "x--web 1", std::nullopt, "x--web 1"},
      {"absent", "10.0.0.1:5514", std::nullopt, "10.0.0.1:5514"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string commandLine = c.commandLine;
    EXPECT_EQ(app::TakeWebSwitch(commandLine), c.address);
    EXPECT_EQ(commandLine, c.rest);
  }
  EXPECT_NE(app::BadWebSwitchText("x").find("\"--web x\""), std::string::npos);
}

}  // namespace
