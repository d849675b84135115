#include "app/command_line.h"

#include <string_view>

#include "intake/ipv4_text.h"
#include "ui/setting_ranges.h"

namespace app {

using ui::kPortRange;

bool ApplyCommandLinePort(const std::string& commandLine, std::int32_t& listenPort) {
  if (commandLine.empty() || intake::ParseIPv4(commandLine.c_str()) == 0)
    return true;
  const auto colon = commandLine.find(':');
  if (colon == std::string::npos)
    return true;
  // Digits only, after a plus sign if there is one: "0", "", "abc", " 80"
  // or "80x" would bind a port nobody asked for. Leading zeros are no
  // digits of the value, so "05140" is port 5140; of the others, more than
  // five could only make a value out of range, and are not read into one
  // that might overflow.
  std::string_view text(commandLine);
  text.remove_prefix(colon + 1);
  if (!text.empty() && text.front() == '+')
    text.remove_prefix(1);
  if (text.empty())
    return false;
  while (text.size() > 1 && text.front() == '0') text.remove_prefix(1);
  if (text.size() > 5)
    return false;
  std::int32_t port = 0;
  for (char c : text) {
    if (c < '0' || c > '9')
      return false;
    port = port * 10 + (c - '0');
  }
  if (!kPortRange.Contains(port))
    return false;
  listenPort = port;
  return true;
}

bool TakeFreshSwitch(std::string& commandLine) {
  const std::string word = kFreshSwitch;
  std::size_t at = 0;
  while ((at = commandLine.find(word, at)) != std::string::npos) {
    const std::size_t end = at + word.size();
    const bool starts = at == 0 || commandLine[at - 1] == ' ';
    const bool ends = end == commandLine.size() || commandLine[end] == ' ';
    if (starts && ends) {
      const std::size_t from = at > 0 ? at - 1 : at;
      const std::size_t to = at > 0 || end == commandLine.size() ? end : end + 1;
      commandLine.erase(from, to - from);
      return true;
    }
    at = end;
  }
  return false;
}

std::optional<std::string> TakeWebSwitch(std::string& commandLine) {
  const std::string word = kWebSwitch;
  std::size_t at = 0;
  while ((at = commandLine.find(word, at)) != std::string::npos) {
    const std::size_t end = at + word.size();
    if ((at == 0 || commandLine[at - 1] == ' ') &&
        (end == commandLine.size() || commandLine[end] == ' ')) {
      // The value is the next word; the switch, the value and the blank
      // before them (or after them, at the start) leave the line.
      std::size_t valueStart = end;
      while (valueStart < commandLine.size() && commandLine[valueStart] == ' ') ++valueStart;
      std::size_t valueEnd = commandLine.find(' ', valueStart);
      if (valueEnd == std::string::npos)
        valueEnd = commandLine.size();
      std::string value = commandLine.substr(valueStart, valueEnd - valueStart);
      const std::size_t from = at > 0 ? at - 1 : at;
      std::size_t to = valueEnd;
      if (at == 0)
        while (to < commandLine.size() && commandLine[to] == ' ') ++to;
      commandLine.erase(from, to - from);
      return value;
    }
    at = end;
  }
  return std::nullopt;
}

std::string BadWebSwitchText(const std::string& address) {
  return "Bad command line: \"--web " + address +
         "\" must name ADDRESS:PORT or PORT, a port from 1 to 65535.";
}

std::string BadCommandLineText(const std::string& commandLine) {
  return "Bad command line \"" + commandLine + "\": the port after ':' must be a number from " +
         std::to_string(kPortRange.minimum) + " to " + std::to_string(kPortRange.maximum) + ".";
}

}  // namespace app
