// The optional command-line argument "address:port".
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace app {

// When `commandLine` is a dotted address with a non-zero value followed by a
// ':', the text after the first ':' is the port for this run: it must be a
// decimal number from 1 to 65535 and nothing else. Such a port replaces
// `listenPort`; anything else after the ':' is refused (false returned, the
// port left as it was). The address is only tested, never used. A command
// line without such an address, or without a ':', leaves the port and is
// no error.
bool ApplyCommandLinePort(const std::string& commandLine, std::int32_t& listenPort);

// The switch that starts without the saved statistics.
inline constexpr char kFreshSwitch[] = "--fresh";

// Takes the word "--fresh" out of `commandLine` (with the blank that parted
// it from the rest) and returns whether it was there.
bool TakeFreshSwitch(std::string& commandLine);

// The switch that turns the web view on for this run: "--web ADDRESS:PORT"
// or "--web PORT".
inline constexpr char kWebSwitch[] = "--web";

// Takes "--web" and the word after it out of `commandLine` and returns that
// word (empty when none follows); nothing when there is no "--web".
std::optional<std::string> TakeWebSwitch(std::string& commandLine);

// The message for a "--web" whose address cannot be used.
std::string BadWebSwitchText(const std::string& address);

// The message for a command line that ApplyCommandLinePort refused.
std::string BadCommandLineText(const std::string& commandLine);

}  // namespace app
