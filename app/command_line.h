// The command line: the optional "address:port" and the switches, read
// before anything else happens, so that a word the program cannot use ends
// the run before a display is opened or anything is stored.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace app {

// The switches.
inline constexpr char kHelpSwitch[] = "--help";
inline constexpr char kFreshSwitch[] = "--fresh";
inline constexpr char kHeadlessSwitch[] = "--headless";
inline constexpr char kWebSwitch[] = "--web";

// What the command line asks for.
struct CommandLine {
  bool help = false;      // "--help": the usage, and nothing else
  bool fresh = false;     // "--fresh": start without the saved statistics
  bool headless = false;  // "--headless": no window, no tray, no display
  // The port of "address:port", for this run (it replaces the stored one);
  // empty when none was given.
  std::optional<std::int32_t> port;
  // The value of "--web ADDRESS:PORT" as given (the web view checks it);
  // empty when the switch was not given.
  std::string web;
  // Why the command line cannot be used, naming the word at fault; empty
  // when it can. The run then ends with exit status 2.
  std::string error;
};

// Reads the words after the program's name. Qt's own options ("-platform
// offscreen", "-style=fusion", ...) are passed over: QApplication takes
// them out later. Every other word starting with '-' is a switch of ours or
// an error; the one word that is not is "address:port". The first error
// found is the one reported.
CommandLine ParseCommandLine(const std::vector<std::string>& arguments);

// Splits a command line given as one text at its blanks (tests and callers
// that hold it that way).
std::vector<std::string> SplitCommandLine(std::string_view text);

// The port of an "address:port" word, as the program has always read it:
// a dotted address whose value is not 0, a ':', and a decimal number from
// 1 to 65535 (leading zeros and one plus sign allowed). The address is only
// checked, never used. Returns the port, or sets `error` (naming the word)
// and returns nothing.
std::optional<std::int32_t> ParseAddressPort(std::string_view word, std::string& error);

// The usage that "--help" prints, ending in a newline.
std::string UsageText();

// The message for a "--web" whose address cannot be used.
std::string BadWebSwitchText(const std::string& address);

}  // namespace app
