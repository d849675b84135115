// The optional command-line argument "address:port".
#pragma once

#include <cstdint>
#include <string>

namespace app {

// When `commandLine` is a dotted address with a non-zero value followed by a
// ':', the text after the first ':' (read like atoi) becomes `listenPort`.
// The address is only tested, never used. Anything else leaves the port.
void ApplyCommandLinePort(const std::string& commandLine, std::int32_t& listenPort);

}  // namespace app
