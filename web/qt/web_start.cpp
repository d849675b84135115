/*
 * Settles at start-up whether the web view runs, and returns the listening server or null. The
 * address is parsed first, since whether it is loopback decides if a token is needed; the access
 * rule is built from both, and only then does the server listen. Null without a message means that
 * no address was asked for; every failure is told on the error stream.
 */
#include "web/qt/web_start.h"

#include <ostream>

#include "platform/qt/settings_store.h"

namespace web {

std::unique_ptr<WebServer> StartWebView(const std::optional<std::string>& switchAddress,
                                        platform::SettingsStore& store, ui::ProcessState& state,
                                        std::ostream& errors) {
  // A switch that is present but empty still wins over the setting, so it keeps the view off for
  // this run.
  const std::string text = switchAddress ? *switchAddress : store.ReadText(kWebAddressSetting);
  if (text.empty())
    return nullptr;
  const std::optional<WebAddress> address = ParseWebAddress(text);
  if (!address) {
    errors << "syslog: the web address \"" << text
           << "\" is not ADDRESS:PORT or PORT; the web view stays off.\n";
    return nullptr;
  }
  std::string token;
  bool newToken = false;
  // For a loopback address the token stays empty, which also selects the last of the three
  // messages below.
  if (!IsLoopback(address->address)) {
    token = store.ReadText(kWebTokenSetting);
    if (token.empty()) {
      token = NewToken();
      newToken = true;
      store.WriteText(kWebTokenSetting, token);
      store.Flush();
    }
  }
  auto server = std::make_unique<WebServer>(AccessRuleFor(address->address, token), state);
  std::string error;
  if (!server->Listen(*address, &error)) {
    errors << "syslog: the web view cannot listen on " << WebAddressText(*address) << ": " << error
           << "\n";
    return nullptr;
  }
  const std::string page = "http://" + WebAddressText(*address) + "/";
  if (newToken) {
    // The one place the token is ever written out: the person needs it
    // once, and it is kept in the settings from now on.
    errors << "syslog: web view at " << page << "?token=" << token
           << " (the token is stored as the \"" << kWebTokenSetting << "\" setting)\n";
  } else if (!token.empty()) {
    errors << "syslog: web view at " << page << " (token: the \"" << kWebTokenSetting
           << "\" setting)\n";
  } else {
    errors << "syslog: web view at " << page << "\n";
  }
  errors.flush();
  return server;
}

}  // namespace web
