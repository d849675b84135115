#include "app/command_line.h"

#include <algorithm>

#include "intake/ipv4_text.h"
#include "ui/setting_ranges.h"

namespace app {
namespace {

using ui::kPortRange;

// The options QApplication takes out of the command line itself (Qt's
// documented ones, of the GUI, the widgets and the X11 platform), and
// whether a value follows as the next word. Qt also accepts them with two
// dashes, and those that take a value also as "-option=value".
struct QtOption {
  std::string_view name;
  bool takesValue;
};
constexpr QtOption kQtOptions[] = {
    {"platform", true},
    {"platformpluginpath", true},
    {"platformtheme", true},
    {"plugin", true},
    {"qwindowgeometry", true},
    {"qwindowicon", true},
    {"qwindowtitle", true},
    {"session", true},
    {"display", true},
    {"geometry", true},
    {"name", true},
    {"title", true},
    {"visual", true},
    {"style", true},
    {"stylesheet", true},
    {"qmljsdebugger", true},
    {"reverse", false},
    {"widgetcount", false},
    {"sync", false},
    {"nograb", false},
    {"dograb", false},
    {"testability", false},
};

// The Qt option `word` names (with one or two dashes, with or without
// "=value"), or null. May return null.
const QtOption* FindQtOption(std::string_view word) {
  if (word.size() < 2 || word[0] != '-')
    return nullptr;
  word.remove_prefix(word[1] == '-' ? 2 : 1);
  const std::string_view name = word.substr(0, word.find('='));
  for (const QtOption& option : kQtOptions) {
    if (option.name == name)
      return &option;
  }
  return nullptr;
}

std::string BadPortText(std::string_view word) {
  return "Bad command line \"" + std::string(word) +
         "\": the port after ':' must be a number from " + std::to_string(kPortRange.minimum) +
         " to " + std::to_string(kPortRange.maximum) + ".";
}

std::string NotAddressPortText(std::string_view word) {
  return "Bad command line \"" + std::string(word) +
         "\": the port is given as address:port, with a dotted address other than 0.0.0.0, "
         "e.g. 127.0.0.1:5140 (syslog --help tells more).";
}

}  // namespace

std::optional<std::int32_t> ParseAddressPort(std::string_view word, std::string& error) {
  const std::string text(word);
  const auto colon = text.find(':');
  if (colon == std::string::npos || intake::ParseIPv4(text.c_str()) == 0) {
    error = NotAddressPortText(word);
    return std::nullopt;
  }
  // Digits only, after a plus sign if there is one: "0", "", "abc", " 80"
  // or "80x" would bind a port nobody asked for. Leading zeros are no
  // digits of the value, so "05140" is port 5140; of the others, more than
  // five could only make a value out of range, and are not read into one
  // that might overflow.
  std::string_view digits(word);
  digits.remove_prefix(colon + 1);
  if (!digits.empty() && digits.front() == '+')
    digits.remove_prefix(1);
  while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
  std::int32_t port = 0;
  bool valid = !digits.empty() && digits.size() <= 5;
  for (std::size_t i = 0; valid && i < digits.size(); ++i) {
    valid = digits[i] >= '0' && digits[i] <= '9';
    port = port * 10 + (digits[i] - '0');
  }
  if (!valid || !kPortRange.Contains(port)) {
    error = BadPortText(word);
    return std::nullopt;
  }
  return port;
}

CommandLine ParseCommandLine(const std::vector<std::string>& arguments) {
  CommandLine line;
  auto fail = [&line](std::string text) {
    if (line.error.empty())
      line.error = std::move(text);
  };
  bool addressGiven = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& word = arguments[i];
    if (word == kHelpSwitch) {
      line.help = true;
    } else if (word == kFreshSwitch) {
      line.fresh = true;
    } else if (word == kHeadlessSwitch) {
      line.headless = true;
    } else if (word == kWebSwitch || word.starts_with(std::string(kWebSwitch) + "=")) {
      std::string value;
      if (word.size() > sizeof kWebSwitch) {
        value = word.substr(sizeof kWebSwitch);
      } else if (i + 1 < arguments.size() && !arguments[i + 1].starts_with("-")) {
        value = arguments[++i];
      }
      if (value.empty())
        fail("Bad command line: \"--web\" needs ADDRESS:PORT after it, e.g. --web 127.0.0.1:8080.");
      line.web = value;
    } else if (const QtOption* option = FindQtOption(word)) {
      // Qt's, with its value; QApplication reads them.
      if (option->takesValue && word.find('=') == std::string::npos)
        ++i;
    } else if (word.starts_with("-")) {
      fail("Bad command line: unknown switch \"" + word + "\" (syslog --help lists them).");
    } else if (addressGiven) {
      fail("Bad command line \"" + word + "\": only one address:port may be given.");
    } else {
      addressGiven = true;
      std::string error;
      line.port = ParseAddressPort(word, error);
      if (!line.port)
        fail(std::move(error));
    }
  }
  return line;
}

std::vector<std::string> SplitCommandLine(std::string_view text) {
  std::vector<std::string> words;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t start = text.find_first_not_of(' ', at);
    if (start == std::string_view::npos)
      break;
    const std::size_t end = std::min(text.find(' ', start), text.size());
    words.emplace_back(text.substr(start, end - start));
    at = end;
  }
  return words;
}

std::string UsageText() {
  return "Usage: syslog [--fresh] [--headless] [--web ADDRESS:PORT] [ADDRESS:PORT]\n"
         "\n"
         "Receives a firewall's connection log as syslog datagrams over UDP and shows\n"
         "the traffic of each client.\n"
         "\n"
         "  ADDRESS:PORT        listen on PORT (1 to 65535) instead of the stored port,\n"
         "                      e.g. 127.0.0.1:5140; the port is stored for the next run.\n"
         "                      ADDRESS must be a dotted address other than 0.0.0.0, but\n"
         "                      it is only checked, never used: the socket listens on\n"
         "                      every local address (or on the \"Listen address\" setting).\n"
         "  --fresh             start without the saved statistics; the file is replaced\n"
         "                      at the next save\n"
         "  --headless          run without a window, a notification-area icon or a\n"
         "                      display (as a service); messages go to standard error,\n"
         "                      and a first run takes the default settings\n"
         "  --web ADDRESS:PORT  serve the web view on ADDRESS:PORT\n"
         "  --help              print this text and exit\n"
         "\n"
         "SIGTERM, SIGINT and SIGQUIT end the run normally; SIGHUP reopens Syslog.txt.\n"
         "Exit status: 0 after a normal end, 1 after an error, 2 for a bad command line.\n";
}

std::string BadWebSwitchText(const std::string& address) {
  return "Bad command line: \"--web " + address +
         "\" must name ADDRESS:PORT or PORT, a port from 1 to 65535.";
}

}  // namespace app
