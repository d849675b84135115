// Turning the web view on at start-up: the address from --web (which wins
// for the run) or from the "Web address" setting, and on any address other
// than loopback the token from the "Web token" setting, made and stored at
// the first such start.
#pragma once

#include <iosfwd>
#include <memory>
#include <optional>
#include <string>

#include "web/qt/web_server.h"

namespace platform {
class SettingsStore;
}

namespace web {

inline constexpr char kWebAddressSetting[] = "Web address";
inline constexpr char kWebTokenSetting[] = "Web token";

// Starts the web view when `switchAddress` or the setting asks for one, and
// writes its address to `errors` (with a new token, the token too: the one
// time it is shown). Null when neither asks, or when it cannot start (said
// on `errors`; the run goes on without it).
std::unique_ptr<WebServer> StartWebView(const std::optional<std::string>& switchAddress,
                                        platform::SettingsStore& store, ui::ProcessState& state,
                                        std::ostream& errors);

}  // namespace web
