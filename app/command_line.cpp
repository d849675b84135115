#include "app/command_line.h"

#include "intake/ipv4_text.h"
#include "intake/number_text.h"

namespace app {

void ApplyCommandLinePort(const std::string& commandLine, std::int32_t& listenPort) {
  if (commandLine.empty() || intake::ParseIPv4(commandLine.c_str()) == 0) return;
  const auto colon = commandLine.find(':');
  if (colon == std::string::npos) return;
  listenPort = intake::TextToInt32(commandLine.c_str() + colon + 1);
}

}  // namespace app
